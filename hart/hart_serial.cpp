#include "hart_serial.h"

#include <QTimer>

Hart_serial::Hart_serial(QObject *parent) : QObject(parent) {}
Hart_serial::~Hart_serial() = default;
bool Hart_serial::openPort(const QString &) { return false; }
bool Hart_serial::probePort(const QString &) { return false; }
bool Hart_serial::isOpen() const { return false; }
void Hart_serial::send(HartCommand command) { request = command; }
void Hart_serial::stop() { emit SendStatus(2); }
void Hart_serial::onReadyReadSerial() {}
void Hart_serial::onTimerTimeout() {}
void Hart_serial::onTimerTimeout1() {}
void Hart_serial::transmit() {}
void Hart_serial::handleBlock(const QByteArray &) {}

#pragma once

#include "hart_types.h"
#include "hart_frame.h"

#include <QObject>
#include <QSerialPort>
#include <QString>

class QTimer;

// The link engine: one request at a time on one serial port, polled by two timers.
// Everything runs on the thread that owns the engine; nothing here ever blocks.
class Hart_serial : public QObject
{
    Q_OBJECT

public:
    explicit Hart_serial(QObject *parent = nullptr);
    ~Hart_serial() override;

    bool openPort(const QString &name);
    bool probePort(const QString &name);
    bool isOpen() const;
    bool isAwaitingAnswer() const { return awaitingAnswer; }
    void send(HartCommand command);
    void stop();

signals:
    void ValueUpdate(HartValue value);
    void SendStatus(int status);

public slots:
    void onReadyReadSerial();
    void onTimerTimeout();   // transaction tick, 250 ms
    void onTimerTimeout1();  // receive tick, 5 ms

private:
    // Closes the port if open, then opens `name` for reading and writing.
    bool reopenAs(const QString &name);
    void transmit();
    void handleBlock(const QByteArray &block);
    void onPortError(QSerialPort::SerialPortError error);
    void dropVanishedPort();

    QSerialPort *port = nullptr;
    QTimer *transactionTimer = nullptr;
    QTimer *receiveTimer = nullptr;
    int receiveState = 0;
    int receiveTicks = 0;
    bool awaitingAnswer = false;
    bool sendPending = false;
    int sendCountdown = 0;
    int answerTicks = 0;
    int resendCount = 0;
    HartCommand request;
    quint8 txBuffer[hart::kBufferSize] = {};
    int txLength = 0;
    quint8 rxBuffer[hart::kBufferSize] = {};
    HartValue answer;
};

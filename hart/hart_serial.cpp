#include "hart_serial.h"

#include "port_name.h"

#include <QFileInfo>
#include <QTimer>

#include <climits>
#include <cstring>

namespace {

constexpr int kTransactionPeriodMs = 250;
constexpr int kReceivePeriodMs = 5;
constexpr int kAnswerTimeoutTicks = 4;  // give up waiting when answerTicks exceeds this
constexpr int kChainCountdown = 4;      // ticks between an accepted answer and the next request
constexpr int kReceiveWindowTicks = 40; // receive ticks from the first byte to the read

} // namespace

Hart_serial::Hart_serial(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<HartValue>("HartValue");
    qRegisterMetaType<HartCommand>("HartCommand");

    port = new QSerialPort(this);
    connect(port, &QSerialPort::readyRead, this, &Hart_serial::onReadyReadSerial);
    connect(port, &QSerialPort::errorOccurred, this, &Hart_serial::onPortError);

    transactionTimer = new QTimer(this);
    transactionTimer->setInterval(kTransactionPeriodMs);
    connect(transactionTimer, &QTimer::timeout, this, &Hart_serial::onTimerTimeout);
    receiveTimer = new QTimer(this);
    receiveTimer->setInterval(kReceivePeriodMs);
    connect(receiveTimer, &QTimer::timeout, this, &Hart_serial::onTimerTimeout1);
}

Hart_serial::~Hart_serial()
{
    port->close();
}

namespace {

// Where the port would open, or empty. A device file that is not there is turned down before
// QSerialPort takes its lock file for it: the start-up probe tries 256 names.
QString portLocation(const QString &name)
{
    const QString location = hart::resolvePortName(name);
#ifndef Q_OS_WIN
    if (!location.isEmpty() && !QFileInfo::exists(location))
        return QString();
#endif
    return location;
}

} // namespace

bool Hart_serial::reopenAs(const QString &name)
{
    if (port->isOpen())
        port->close();
    const QString location = portLocation(name);
    if (location.isEmpty())
        return false;
    port->setPortName(location);
    port->clearError();
    return port->open(QIODevice::ReadWrite);
}

bool Hart_serial::openPort(const QString &name)
{
    if (!reopenAs(name))
        return false;
    port->setBaudRate(QSerialPort::Baud9600);
    port->setParity(QSerialPort::NoParity);
    port->setDataBits(QSerialPort::Data8);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    // Bytes that reached the line while the port was closed (a late answer to a stopped
    // transaction) must not pass for the answer to the next request.
    port->clear(QSerialPort::Input);
    transactionTimer->start(kTransactionPeriodMs);
    receiveTimer->start(kReceivePeriodMs);
    return port->isOpen();
}

bool Hart_serial::probePort(const QString &name)
{
    const bool opened = reopenAs(name);
    if (opened)
        port->close();
    return opened;
}

bool Hart_serial::isOpen() const
{
    return port->isOpen();
}

void Hart_serial::send(HartCommand command)
{
    request = command;
    sendCountdown = 0;
    sendPending = true;
    answerTicks = 0;
    resendCount = 0;
}

void Hart_serial::stop()
{
    awaitingAnswer = false;
    sendPending = false;
    answerTicks = 0;
    resendCount = 0;
    request.command = -1; // no request left
    port->close();
    transactionTimer->stop();
    receiveTimer->stop();
    emit SendStatus(2);
}

void Hart_serial::onReadyReadSerial()
{
    if (receiveState <= 0) {
        receiveTicks = 0;
        receiveState = 1;
    }
}

void Hart_serial::onTimerTimeout()
{
    bool resendDue = false;
    if (awaitingAnswer) {
        ++answerTicks;
        if (answerTicks > kAnswerTimeoutTicks) {
            answerTicks = 0;
            ++resendCount;
            if (resendCount <= 1) {
                resendDue = true;
            } else {
                const int givenUp = request.command;
                stop();
                emit SendStatus(givenUp == 1 ? 1 : 10);
            }
        }
    }

    bool transmitted = false;
    if (sendCountdown > 0)
        --sendCountdown;
    if (sendCountdown == 0) {
        sendCountdown = -1;
        if (sendPending) {
            sendPending = false;
            if (request.command >= 0) {
                const int length = hart::buildRequest(request, txBuffer, hart::kBufferSize);
                if (length > 0) {
                    txLength = length;
                    resendCount = 0;
                    awaitingAnswer = true;
                    transmit();
                    transmitted = true;
                } else if (request.command != 0) {
                    stop(); // no such request in this transmitter's set
                }
            }
        }
    }

    if (resendDue && !transmitted)
        transmit();
}

void Hart_serial::onTimerTimeout1()
{
    if (receiveTicks < INT_MAX) // counts while no window is open too; never let it wrap
        ++receiveTicks;
    if (receiveState != 1 || receiveTicks < kReceiveWindowTicks)
        return;
    receiveTicks = 0;
    // A port dropped after a device vanished reads as nothing: a short block closes the window.
    handleBlock(port->isOpen() ? port->readAll() : QByteArray());
}

void Hart_serial::transmit()
{
    answerTicks = 0;
    const int length = txLength >= 0 && txLength <= hart::kBufferSize ? txLength : 0;
    if (port->isOpen() && length > 0)
        port->write(reinterpret_cast<const char *>(txBuffer), length);
}

void Hart_serial::handleBlock(const QByteArray &block)
{
    const int length = qMin(block.size(), hart::kBufferSize); // surplus of a long read is dropped
    std::memcpy(rxBuffer, block.constData(), size_t(length));
    const hart::CheckResult result = hart::checkAnswer(rxBuffer, length, answer);

    switch (result.finding) {
    case hart::Finding::Discarded:
        receiveState = 0;
        break;
    case hart::Finding::NoFrame:
        break; // window stays open: read again 40 ticks later
    case hart::Finding::Rejected:
        answerTicks = kAnswerTimeoutTicks; // resend (or give up) on the next tick
        receiveState = 0;
        break;
    case hart::Finding::Unlisted:
        stop();
        receiveState = 0;
        break;
    case hart::Finding::Accepted:
        if (result.command == 1) {
            emit ValueUpdate(answer);
            emit SendStatus(3);
            request.command = 1;
            sendPending = true;
            sendCountdown = kChainCountdown;
            answerTicks = 0;
            resendCount = 0;
        } else if (result.command == 3) {
            request.command = 2; // read the configuration back
            sendPending = true;
            sendCountdown = kChainCountdown;
            answerTicks = 0;
            resendCount = 0;
        } else {
            stop();
            emit ValueUpdate(answer);
        }
        receiveState = 0;
        break;
    }
}

// A vanished device (USB modem pulled) reports ResourceError, possibly over and over while the
// descriptor stays open. The port is dropped quietly, outside QSerialPort's own notification;
// the timers keep running, so the transaction runs into the answer timeout and gives up.
void Hart_serial::onPortError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::ResourceError)
        QMetaObject::invokeMethod(this, &Hart_serial::dropVanishedPort, Qt::QueuedConnection);
    // Anything else (DTR/RTS unsupported on a pty, a failed write) shows as a missing answer.
}

void Hart_serial::dropVanishedPort()
{
    if (port->isOpen() && port->error() == QSerialPort::ResourceError)
        port->close();
}

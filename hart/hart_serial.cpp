#include "hart_serial.h"

#include "port_name.h"

#include <QFileInfo>
#include <QTimer>

#include <climits>
#include <cstring>

namespace {

constexpr int kTransactionPeriodMs = 250;
constexpr int kReceiveTickMs = 5;
constexpr int kAnswerTimeoutTicks = 4;  // give up waiting when answerTicks exceeds this
constexpr int kChainCountdown = 4;      // ticks between an accepted answer and the next request
constexpr int kReceiveWindowTicks = 40; // receive ticks from the first byte to the read
constexpr int kReceiveWindowMs = kReceiveWindowTicks * kReceiveTickMs;

// How long after a frame left the engine takes its answer: until the tick that resends it.
// An interrupted frame's answer may come as late as that, so the next frame is held as long.
constexpr int kAnswerDeadlineMs = (kAnswerTimeoutTicks + 1) * kTransactionPeriodMs;

} // namespace

Hart_serial::Hart_serial(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<HartValue>("HartValue");
    qRegisterMetaType<HartCommand>("HartCommand");
    qRegisterMetaType<hart::CheckResult>("hart::CheckResult");

    port = new QSerialPort(this);
    connect(port, &QSerialPort::readyRead, this, &Hart_serial::onReadyReadSerial);
    connect(port, &QSerialPort::errorOccurred, this, &Hart_serial::onPortError);

    // Precise timers: a coarse one may fire 5 % late, and a read that slips past the next
    // tick stretches a monitoring cycle by a whole tick.
    transactionTimer = new QTimer(this);
    transactionTimer->setTimerType(Qt::PreciseTimer);
    transactionTimer->setInterval(kTransactionPeriodMs);
    connect(transactionTimer, &QTimer::timeout, this, &Hart_serial::onTimerTimeout);
    // One shot per receive window instead of a 5 ms tick for as long as the port is open.
    receiveTimer = new QTimer(this);
    receiveTimer->setTimerType(Qt::PreciseTimer);
    receiveTimer->setSingleShot(true);
    receiveTimer->setInterval(kReceiveWindowMs);
    connect(receiveTimer, &QTimer::timeout, this, [this] {
        receiveTicks = kReceiveWindowTicks;
        readWindow();
    });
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
    armReceiveTimer(); // a window left open by stop() completes now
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
    readingBack = false;
    sendCountdown = 0;
    sendPending = true;
    answerTicks = 0;
    resendCount = 0;
}

void Hart_serial::stop()
{
    // An unanswered frame's answer may still be on its way: the next frame waits for it.
    if (frameCommand >= 0)
        holdForLateAnswer = true;
    frameCommand = -1;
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

void Hart_serial::finishWriting(int msecs)
{
    if (port->isOpen() && port->bytesToWrite() > 0)
        port->waitForBytesWritten(msecs);
}

void Hart_serial::onReadyReadSerial()
{
    if (receiveState > 0)
        return; // the window is not extended
    if (frameCommand < 0 && !holdForLateAnswer) {
        dropInput(); // no frame of ours is out: nothing here can be an answer
        return;
    }
    openReceiveWindow();
}

void Hart_serial::openReceiveWindow()
{
    receiveTicks = 0;
    receiveState = 1;
    armReceiveTimer();
}

// While a test drives the ticks by hand the transaction timer is stopped, and so is this one.
void Hart_serial::armReceiveTimer()
{
    if (receiveState == 1 && transactionTimer->isActive())
        receiveTimer->start(qMax(0, kReceiveWindowTicks - receiveTicks) * kReceiveTickMs);
}

void Hart_serial::dropInput()
{
    if (!port->isOpen())
        return;
    const QByteArray dropped = port->readAll();
    port->clear(QSerialPort::Input); // and what the driver holds but has not handed up yet
    if (!dropped.isEmpty())
        emit BytesDropped(dropped);
}

// The frame of an interrupted transaction may still be answered. That answer must not pass for
// the next request's, whatever its command, so the next frame waits until the answer has come
// and been dropped (a receive window opened for it and was read) or can no longer come.
bool Hart_serial::holding()
{
    if (!holdForLateAnswer)
        return false;
    if (receiveState == 1 || frameClock.elapsed() < kAnswerDeadlineMs)
        return true;
    holdForLateAnswer = false;
    return false;
}

void Hart_serial::onTimerTimeout()
{
    bool resendDue = false;
    if (awaitingAnswer) {
        ++answerTicks;
        if (answerTicks > kAnswerTimeoutTicks) {
            answerTicks = 0;
            ++resendCount;
            const bool step =
                hart::requestKind(request.command, request.data) == hart::RequestKind::Step;
            if (resendCount <= 1 && !step) {
                resendDue = true;
            } else {
                const int givenUp = request.command;
                const bool readBack = readingBack;
                frameCommand = -1; // five ticks after the last frame, or its answer spoilt
                stop();
                emit SendStatus(step       ? kStepGivenUp
                                : readBack ? kReadBackGivenUp
                                : givenUp == 1 ? 1
                                               : 10);
            }
        }
    }

    bool transmitted = false;
    if (sendCountdown > 0)
        --sendCountdown;
    if (sendCountdown == 0 && sendPending && hart::requestDataLength(request.command) >= 0
        && holding()) {
        // held: try again on the next tick
    } else if (sendCountdown == 0) {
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
    readWindow();
}

void Hart_serial::readWindow()
{
    if (receiveState != 1)
        return;
    receiveTicks = 0;
    receiveTimer->stop();
    // A port dropped after a device vanished reads as nothing: a short block closes the window.
    const QByteArray block = port->isOpen() ? port->readAll() : QByteArray();
    if (frameCommand < 0) {
        // The late answer of an interrupted transaction, now complete: dropped, the hold ends.
        receiveState = 0;
        holdForLateAnswer = false;
        if (!block.isEmpty())
            emit BytesDropped(block);
        return;
    }
    handleBlock(block);
}

void Hart_serial::transmit()
{
    answerTicks = 0;
    const int length = txLength >= 0 && txLength <= hart::kBufferSize ? txLength : 0;
    if (!port->isOpen() || length <= 0)
        return;
    // Whatever came before this frame is not its answer.
    receiveState = 0;
    receiveTimer->stop();
    dropInput();
    holdForLateAnswer = false;
    frameCommand = txBuffer[11];
    frameClock.start();
    const QByteArray frame(reinterpret_cast<const char *>(txBuffer), length);
    port->write(frame);
    emit FrameSent(frame);
}

void Hart_serial::handleBlock(const QByteArray &block)
{
    const int length = qMin(block.size(), hart::kBufferSize); // surplus of a long read is dropped
    std::memcpy(rxBuffer, block.constData(), size_t(length));
    const int expected = frameCommand;
    const hart::CheckResult result = hart::checkAnswer(rxBuffer, length, expected, answer);
    emit BlockRead(block, expected, result);

    switch (result.finding) {
    case hart::Finding::Discarded:
        receiveState = 0;
        break;
    case hart::Finding::NoFrame:
    case hart::Finding::Stale:
        armReceiveTimer(); // window stays open: read again 40 ticks later
        break;
    case hart::Finding::Refused:
        if (hart::requestKind(request.command, request.data) != hart::RequestKind::Read) {
            frameCommand = -1; // answered: not carried out
            receiveState = 0;
            stop();
            emit Refused(answer);
            break;
        }
        // A read answered without data to show: as damaged, the resend may find it ready.
        Q_FALLTHROUGH();
    case hart::Finding::Rejected:
    case hart::Finding::Unlisted: // not an answer of this transmitter's set: as damaged
        answerTicks = kAnswerTimeoutTicks; // resend (or give up) on the next tick
        receiveState = 0;
        break;
    case hart::Finding::Accepted:
        frameCommand = -1; // answered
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
            readingBack = true;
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

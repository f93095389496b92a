#include "hart_serial.h"

#include "line.h"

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

// An answer still arriving when its window is read is waited for until the line has been quiet
// this long. HART sends a frame's characters back to back and takes a pause of a few character
// times as the end of a frame; five leave room for a modem that forwards each character with
// some jitter of its own. Never under 30 ms: USB serial chips hand received bytes up in bursts
// (every 16 ms by default) and the event loop adds a few milliseconds of its own.
constexpr int kGapCharacters = 5;
constexpr int kMinGapMs = 30;

} // namespace

Hart_serial::Hart_serial(QObject *parent) : Hart_serial(hart::createLine(QString(), nullptr), parent)
{
    lineFixed = false;
}

Hart_serial::Hart_serial(hart::Line *givenLine, QObject *parent) : QObject(parent)
{
    qRegisterMetaType<HartValue>("HartValue");
    qRegisterMetaType<HartCommand>("HartCommand");
    qRegisterMetaType<hart::CheckResult>("hart::CheckResult");

    lineFixed = true;
    attachLine(givenLine);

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
        if (trailing) {
            takeTrailingBytes(true);
            return;
        }
        receiveTicks = kReceiveWindowTicks;
        readWindow();
    });
    lineClock.start();
}

Hart_serial::~Hart_serial()
{
    line->close();
}

void Hart_serial::attachLine(hart::Line *newLine)
{
    line = newLine;
    line->setParent(this);
    connect(line, &hart::Line::bytesArrived, this, &Hart_serial::onReadyReadSerial);
    connect(line, &hart::Line::ready, this, &Hart_serial::onLineReady);
    connect(line, &hart::Line::lost, this, &Hart_serial::onLineLost);
    connect(line, &hart::Line::openFailed, this, &Hart_serial::onLineOpenFailed);
    connect(line, &hart::Line::messageTraced, this, &Hart_serial::LineMessage);
    connect(line, &hart::Line::problem, this, &Hart_serial::LineProblem);
}

hart::Line *Hart_serial::lineFor(const QString &name)
{
    if (lineFixed || line->accepts(name))
        return line;
    line->close();
    line->disconnect(this);
    line->deleteLater(); // it may be the line whose signal brought us here
    transmitWhenReady = false;
    attachLine(hart::createLine(name, this));
    return line;
}

void Hart_serial::setLineSetting(const hart::LineSetting &newSetting)
{
    setting = &newSetting;
}

bool Hart_serial::openPort(const QString &name)
{
    lineFor(name)->setLineSetting(*setting);
    if (!line->open(name))
        return false;
    transactionTimer->start(kTransactionPeriodMs);
    armReceiveTimer(); // a window left open by stop() completes now
    return line->isOpen();
}

bool Hart_serial::probePort(const QString &name)
{
    return lineFor(name)->probe(name);
}

QString Hart_serial::lineError() const
{
    return line->errorString();
}

bool Hart_serial::isOpen() const
{
    return line->isOpen();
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
    transmitWhenReady = false;
    dropTrailing(); // the window stays open: what is left of that answer is dropped after the reopen
    line->close();
    transactionTimer->stop();
    receiveTimer->stop();
    emit SendStatus(2);
}

void Hart_serial::finishWriting(int msecs)
{
    if (line->isOpen() && line->bytesToWrite() > 0)
        line->waitForBytesWritten(msecs);
}

void Hart_serial::onReadyReadSerial()
{
    lastArrival = lineTime();
    if (trailing) {
        takeTrailingBytes(false);
        return;
    }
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
    if (!line->isOpen())
        return;
    const QByteArray dropped = line->readAll();
    line->discardInput(); // and what the driver holds but has not handed up yet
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
    // An answer still arriving is judged as it stands before its time runs out.
    if (trailing && awaitingAnswer && answerTicks + 1 > kAnswerTimeoutTicks)
        judgeTrailing();

    bool resendDue = false;
    if (awaitingAnswer && !transmitWhenReady) {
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
                    heardLast = hart::Heard::Nothing;
                    awaitingAnswer = true;
                    transmit();
                    transmitted = true;
                } else if (request.command != 0) {
                    stop(); // no such request in this transmitter's set
                }
            }
        }
    }

    if (resendDue && !transmitted) {
        line->beforeResend();
        transmit();
    }
}

void Hart_serial::onTimerTimeout1()
{
    if (receiveTicks < INT_MAX) // counts while no window is open too; never let it wrap
        ++receiveTicks;
    ++handTicks;
    if (trailing) {
        if (lineTime() - lastArrival >= gapMs())
            takeTrailingBytes(true);
        return;
    }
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
    const QByteArray block = line->isOpen() ? line->readAll() : QByteArray();
    if (frameCommand < 0) {
        // The late answer of an interrupted transaction: dropped. One that still comes a
        // character at a time keeps the hold until the line has been quiet for a gap, or its
        // tail would pass for part of the next frame's answer. Bounded, against a noisy line.
        if (!block.isEmpty())
            emit BytesDropped(block);
        if (!block.isEmpty() && lineTime() - lastArrival < gapMs()
            && frameClock.elapsed() < 2 * kAnswerDeadlineMs) {
            const int gapTicks = (gapMs() + kReceiveTickMs - 1) / kReceiveTickMs;
            receiveTicks = qMax(0, kReceiveWindowTicks - gapTicks);
            armReceiveTimer();
            return;
        }
        receiveState = 0;
        holdForLateAnswer = false;
        return;
    }
    if (endsInsideAFrame(block)) {
        // Bytes the event loop has not announced yet (a busy loop) count as arriving.
        line->collectInput();
        const QByteArray whole = block + line->readAll();
        if (stillArriving(whole)) {
            trailing = true;
            trailingBlock = whole;
            armGapTimer();
            return;
        }
        handleBlock(whole);
        return;
    }
    handleBlock(block);
}

// Real time while the engine's timers run; while a test drives the receive ticks by hand, the
// time those ticks stand for.
qint64 Hart_serial::lineTime() const
{
    return transactionTimer->isActive() ? lineClock.elapsed() : handTicks * kReceiveTickMs;
}

int Hart_serial::gapMs() const
{
    return qMax(kMinGapMs, (kGapCharacters * line->characterMicroseconds() + 999) / 1000);
}

bool Hart_serial::endsInsideAFrame(const QByteArray &block) const
{
    HartValue scratch;
    return hart::checkAnswer(reinterpret_cast<const quint8 *>(block.constData()), block.size(),
                             frameCommand, scratch, txBuffer, txLength)
        .incomplete;
}

// The block ends inside the answer (or the echo before it) and the line has not been quiet
// for a gap since its last byte.
bool Hart_serial::stillArriving(const QByteArray &block) const
{
    return endsInsideAFrame(block) && lineTime() - lastArrival < gapMs();
}

void Hart_serial::armGapTimer()
{
    if (transactionTimer->isActive())
        receiveTimer->start(int(qMax<qint64>(0, gapMs() - (lineTime() - lastArrival))));
}

// More of an answer still arriving: judged once it is whole or the line has gone quiet.
void Hart_serial::takeTrailingBytes(bool gapPassed)
{
    if (gapPassed) {
        line->collectInput(); // may take the bytes (and judge) from within
        if (!trailing)
            return;
    }
    const QByteArray more = line->isOpen() ? line->readAll() : QByteArray();
    trailingBlock += more;
    if (gapPassed && !more.isEmpty())
        lastArrival = lineTime(); // announced late: not quiet after all
    if (stillArriving(trailingBlock))
        armGapTimer();
    else
        judgeTrailing();
}

void Hart_serial::judgeTrailing()
{
    if (!trailing)
        return;
    trailing = false;
    receiveTicks = 0;
    receiveTimer->stop();
    const QByteArray block = trailingBlock + (line->isOpen() ? line->readAll() : QByteArray());
    trailingBlock.clear();
    handleBlock(block);
}

void Hart_serial::dropTrailing()
{
    if (!trailing)
        return;
    trailing = false;
    if (!trailingBlock.isEmpty())
        emit BytesDropped(trailingBlock);
    trailingBlock.clear();
}

void Hart_serial::transmit()
{
    answerTicks = 0;
    const int length = txLength >= 0 && txLength <= hart::kBufferSize ? txLength : 0;
    if (!line->isOpen() || length <= 0)
        return;
    // A line still opening takes the frame when it is ready; until then no answer is awaited.
    transmitWhenReady = !line->isReady();
    if (transmitWhenReady)
        return;
    // Whatever came before this frame is not its answer.
    receiveState = 0;
    receiveTimer->stop();
    dropTrailing();
    dropInput();
    holdForLateAnswer = false;
    frameCommand = txBuffer[11];
    frameClock.start();
    const QByteArray frame(reinterpret_cast<const char *>(txBuffer), length);
    line->write(frame);
    emit FrameSent(frame);
}

namespace {

// Bytes that are not preamble and formed no frame.
bool isNoise(const QByteArray &block, hart::Finding finding)
{
    if (finding != hart::Finding::Discarded && finding != hart::Finding::NoFrame)
        return false;
    for (char byte : block)
        if (quint8(byte) != 0xFF)
            return true;
    return false;
}

} // namespace

void Hart_serial::handleBlock(const QByteArray &block)
{
    const int length = qMin(block.size(), hart::kBufferSize); // surplus of a long read is dropped
    std::memcpy(rxBuffer, block.constData(), size_t(length));
    const int expected = frameCommand;
    const hart::CheckResult result =
        hart::checkAnswer(rxBuffer, length, expected, answer, txBuffer, txLength);
    const hart::Heard seen = hart::heard(result);
    if (seen != hart::Heard::Nothing)
        heardLast = seen;
    else if (heardLast == hart::Heard::Nothing && isNoise(block, result.finding))
        heardLast = hart::Heard::Noise; // anything a frame showed tells more
    emit BlockRead(block, expected, result);

    switch (result.finding) {
    case hart::Finding::Discarded:
        receiveState = 0;
        break;
    case hart::Finding::NoFrame:
    case hart::Finding::Stale:
    case hart::Finding::Echo:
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

void Hart_serial::onLineReady()
{
    if (transmitWhenReady)
        transmit();
}

// The line dropped itself (a vanished device). The timers keep running, so the transaction runs
// into the answer timeout and gives up.
void Hart_serial::onLineLost()
{
    transmitWhenReady = false;
}

// An open that was to complete later did not: the transaction ends as if the port had not opened.
void Hart_serial::onLineOpenFailed()
{
    transmitWhenReady = false;
    if (!awaitingAnswer && !sendPending)
        return;
    frameCommand = -1; // nothing went out on this line
    stop();
    emit SendStatus(kPortNotOpened);
}

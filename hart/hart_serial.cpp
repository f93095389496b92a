#include "hart_serial.h"

#include "engine_time.h"
#include "line.h"

#include <cstring>

namespace {

constexpr int kTransactionPeriodMs = 250;
constexpr int kAnswerTimeoutTicks = 4;  // give up waiting when answerTicks exceeds this
constexpr int kChainCountdown = 4;      // ticks between an accepted answer and the next request
constexpr int kReceiveWindowMs = 200;   // from an answer's first byte to the read
constexpr int kReceiveStepMs = 5;       // the grain the late-answer gap is rounded up to

// How long after a frame left the engine takes its answer: until the tick that resends it.
// An interrupted frame's answer may come as late as that.
constexpr int kAnswerDeadlineMs = (kAnswerTimeoutTicks + 1) * kTransactionPeriodMs;

// An answer still arriving when its window is read is waited for until the line has been quiet
// this long. HART sends a frame's characters back to back and takes a pause of a few character
// times as the end of a frame; five leave room for a modem that forwards each character with
// some jitter of its own. Never under 30 ms: USB serial chips hand received bytes up in bursts
// (every 16 ms by default) and the event loop adds a few milliseconds of its own.
constexpr int kGapCharacters = 5;
constexpr int kMinGapMs = 30;

// Bytes that are not preamble and formed no frame.
bool isNoise(const QByteArray &block, hart::Finding finding)
{
    if (finding != hart::Finding::Discarded && finding != hart::Finding::NoFrame)
        return false;
    for (char byte : block)
        if (quint8(byte) != hart::kPreambleByte)
            return true;
    return false;
}

} // namespace

namespace hart {

int endingStatus(Outcome outcome, int command)
{
    switch (outcome) {
    case Outcome::NoAnswer:
        return command == 1 ? 1 : 10;
    case Outcome::StepGaveUp:
        return Hart_serial::kStepGivenUp;
    case Outcome::ReadBackLost:
        return Hart_serial::kReadBackGivenUp;
    case Outcome::PortNotOpened:
        return Hart_serial::kPortNotOpened;
    case Outcome::Answered:
    case Outcome::Refused:
    case Outcome::NotInSet:
    case Outcome::Stopped:
        break;
    }
    return 0;
}

} // namespace hart

Hart_serial::Hart_serial(QObject *parent) : Hart_serial(nullptr, nullptr, parent) {}

Hart_serial::Hart_serial(hart::Line *givenLine, QObject *parent)
    : Hart_serial(givenLine, nullptr, parent)
{
}

Hart_serial::Hart_serial(hart::Line *givenLine, hart::EngineTime *givenTime, QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<HartValue>("HartValue");
    qRegisterMetaType<HartCommand>("HartCommand");
    qRegisterMetaType<hart::CheckResult>("hart::CheckResult");
    qRegisterMetaType<hart::Outcome>("hart::Outcome");

    lineFixed = givenLine != nullptr;
    attachLine(givenLine ? givenLine : hart::createLine(QString(), nullptr));
    time = givenTime ? givenTime : new hart::TimerTime;
    time->setParent(this);
    connect(time, &hart::EngineTime::ticked, this, &Hart_serial::onTick);
    connect(time, &hart::EngineTime::deadlineReached, this, &Hart_serial::onDeadline);
}

Hart_serial::~Hart_serial()
{
    line->close();
}

void Hart_serial::attachLine(hart::Line *newLine)
{
    line = newLine;
    line->setParent(this);
    connect(line, &hart::Line::bytesArrived, this, &Hart_serial::onBytesArrived);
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
    if (phase == Phase::Opening)
        phase = Phase::Awaiting; // the frame never reached a line: runs into the answer timeout
    late = LateAnswer(); // it would come on the line let go
    attachLine(hart::createLine(name, this));
    return line;
}

bool Hart_serial::byteStream() const
{
    return line->framing() == hart::Framing::ByteStream;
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
    time->startTicks(kTransactionPeriodMs);
    if (late.draining) // a window left open by stop() completes now
        time->startDeadline(int(qMax<qint64>(0, windowDue - time->now())));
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

bool Hart_serial::isAwaitingAnswer() const
{
    switch (phase) {
    case Phase::Idle:
    case Phase::Held:
        return false;
    case Phase::Waiting:
        return countdown > 0; // a chained request: the transaction goes on
    case Phase::Opening:
    case Phase::Awaiting:
    case Phase::Receiving:
    case Phase::Trailing:
        break;
    }
    return true;
}

void Hart_serial::send(HartCommand command)
{
    request = command;
    readingBack = false;
    countdown = 0;
    answerTicks = 0;
    resends = 0;
    phase = Phase::Waiting;
    // Over a message line nothing is gained by waiting for the tick.
    if (!byteStream() && line->isOpen())
        tickWaiting();
}

void Hart_serial::stop()
{
    // On a byte stream an unanswered frame's answer may still be on its way; the window reading
    // it stays open (what is left of it is dropped after the reopen). Over messages, answers to
    // an earlier frame are told apart by the line.
    if (frameCommand >= 0 && byteStream()) {
        late.command = frameCommand;
        late.sentAt = frameSentAt;
        late.draining = phase == Phase::Receiving || phase == Phase::Trailing;
    }
    frameCommand = -1;
    shutDown();
    emit SendStatus(2);
    emit Ended(hart::Outcome::Stopped);
}

void Hart_serial::finishWriting(int msecs)
{
    if (line->isOpen() && line->bytesToWrite() > 0)
        line->waitForBytesWritten(msecs);
}

// The transaction is over: the line closes and nothing is timed.
void Hart_serial::shutDown()
{
    phase = Phase::Idle;
    countdown = 0;
    answerTicks = 0;
    resends = 0;
    request.command = -1;
    dropTrailing();
    line->close();
    time->stopTicks();
    time->stopDeadline();
}

// Every ending but stop(): status 2 first, then what it brought, then Ended.
void Hart_serial::finish(hart::Outcome outcome)
{
    const int command = request.command;
    frameCommand = -1; // answered, or no answer is taken any more
    shutDown();
    emit SendStatus(2);
    switch (outcome) {
    case hart::Outcome::Answered:
        emit ValueUpdate(answer);
        break;
    case hart::Outcome::Refused:
        emit Refused(answer);
        break;
    default:
        if (const int status = hart::endingStatus(outcome, command))
            emit SendStatus(status);
        break;
    }
    emit Ended(outcome);
}

// ---- time ----

void Hart_serial::onTick()
{
    // An answer still arriving is judged as it stands before its time runs out.
    if (phase == Phase::Trailing && answerTicks + 1 > kAnswerTimeoutTicks)
        judgeTrailing();

    switch (phase) {
    case Phase::Idle:
    case Phase::Opening: // no answer is awaited before the frame is out
        return;
    case Phase::Waiting:
    case Phase::Held:
        tickWaiting();
        return;
    case Phase::Awaiting:
    case Phase::Receiving:
    case Phase::Trailing:
        tickAwaiting();
        return;
    }
}

void Hart_serial::tickWaiting()
{
    if (countdown > 0 && --countdown > 0)
        return;
    if (mustWaitForLateAnswer()) {
        phase = Phase::Held; // tried again on the next tick
        return;
    }
    phase = Phase::Waiting;
    sendRequest();
}

// The answer to an interrupted frame must not pass for the answer to the next one. Answers are
// matched to their request by command, so only a request of the same command waits: until that
// answer has come and been dropped (a window opened for it and was read) or can no longer come.
bool Hart_serial::mustWaitForLateAnswer()
{
    if (late.command < 0)
        return false;
    if (late.command != request.command)
        return false;
    if (late.draining || time->now() - late.sentAt < kAnswerDeadlineMs)
        return true;
    late = LateAnswer();
    return false;
}

void Hart_serial::tickAwaiting()
{
    if (++answerTicks <= kAnswerTimeoutTicks)
        return;
    answerTicks = 0;
    const bool step = hart::requestKind(request.command, request.data) == hart::RequestKind::Step;
    if (step) {
        finish(hart::Outcome::StepGaveUp);
        return;
    }
    if (resends < 1) {
        resend();
        return;
    }
    finish(readingBack ? hart::Outcome::ReadBackLost : hart::Outcome::NoAnswer);
}

// ---- sending ----

void Hart_serial::sendRequest()
{
    const int length = hart::buildRequest(request, txBuffer, hart::kBufferSize);
    if (length <= 0) {
        // Command 0 and negative numbers ask for nothing: nothing happens and nothing is said.
        // Any other command without a frame is one this transmitter does not know.
        if (request.command <= 0)
            phase = Phase::Idle;
        else
            finish(hart::Outcome::NotInSet);
        return;
    }
    txLength = length;
    resends = 0;
    heardLast = hart::Heard::Nothing;
    transmit();
}

void Hart_serial::resend()
{
    ++resends;
    line->beforeResend();
    transmit();
}

void Hart_serial::transmit()
{
    answerTicks = 0;
    phase = Phase::Awaiting; // a line that cannot take the frame runs into the answer timeout
    const int length = txLength >= 0 && txLength <= hart::kBufferSize ? txLength : 0;
    if (!line->isOpen() || length <= 0)
        return;
    if (!line->isReady()) {
        phase = Phase::Opening; // the frame goes when the line is ready
        return;
    }
    // Whatever came before this frame is not its answer.
    time->stopDeadline();
    dropTrailing();
    dropInput();
    late = LateAnswer(); // from here a late answer is one more stale answer
    frameCommand = txBuffer[11];
    frameSentAt = time->now();
    const QByteArray frame(reinterpret_cast<const char *>(txBuffer), length);
    line->write(frame);
    emit FrameSent(frame);
}

// ---- receiving ----

void Hart_serial::onBytesArrived()
{
    lastArrival = time->now();
    if (!byteStream()) {
        takeMessage();
        return;
    }
    switch (phase) {
    case Phase::Trailing:
        takeTrailingBytes(false);
        return;
    case Phase::Receiving:
        return; // the window is not extended
    case Phase::Awaiting:
        openReceiveWindow();
        return;
    case Phase::Idle:
    case Phase::Waiting:
    case Phase::Held:
    case Phase::Opening:
        break;
    }
    if (late.draining)
        return;
    if (late.command < 0) {
        dropInput(); // no frame of ours is out: nothing here can be an answer
        return;
    }
    late.draining = true;
    windowDue = time->now() + kReceiveWindowMs;
    time->startDeadline(kReceiveWindowMs);
}

// A message is whole: judged at once, without window or gap. It can only be an answer while a
// frame is out.
void Hart_serial::takeMessage()
{
    const QByteArray message = line->readAll();
    if (message.isEmpty())
        return;
    if (phase != Phase::Awaiting || frameCommand < 0) {
        emit BytesDropped(message);
        return;
    }
    // The answer check reads a block as a wire carries it, the frame behind its preambles.
    const QByteArray block = QByteArray(hart::kPreambleLength, char(hart::kPreambleByte)) + message;
    const int length = qMin(block.size(), hart::kBufferSize);
    std::memcpy(rxBuffer, block.constData(), size_t(length));
    hart::CheckResult result = hart::checkAnswer(rxBuffer, length, frameCommand, answer);
    if (result.delimiterIndex >= 0)
        result.delimiterIndex -= hart::kPreambleLength;
    judge(message, result);
}

void Hart_serial::openReceiveWindow()
{
    phase = Phase::Receiving;
    windowDue = time->now() + kReceiveWindowMs;
    time->startDeadline(kReceiveWindowMs);
}

void Hart_serial::onDeadline()
{
    switch (phase) {
    case Phase::Receiving:
        readWindow();
        return;
    case Phase::Trailing:
        takeTrailingBytes(true);
        return;
    case Phase::Idle:
    case Phase::Waiting:
    case Phase::Held:
    case Phase::Opening:
    case Phase::Awaiting:
        break;
    }
    if (late.draining)
        readLateAnswer();
}

void Hart_serial::readWindow()
{
    // A port dropped after a device vanished reads as nothing: a short block closes the window.
    const QByteArray block = line->isOpen() ? line->readAll() : QByteArray();
    if (!endsInsideAFrame(block)) {
        judgeBlock(block);
        return;
    }
    // Bytes the event loop has not announced yet (a busy loop) count as arriving.
    line->collectInput();
    const QByteArray whole = block + line->readAll();
    if (stillArriving(whole)) {
        phase = Phase::Trailing;
        trailingBlock = whole;
        armGapDeadline();
        return;
    }
    judgeBlock(whole);
}

// The late answer of an interrupted transaction: dropped. One that still comes a character at a
// time keeps the window until the line has been quiet for a gap, or its tail would pass for part
// of the next frame's answer. Bounded, against a noisy line.
void Hart_serial::readLateAnswer()
{
    const QByteArray block = line->isOpen() ? line->readAll() : QByteArray();
    if (!block.isEmpty())
        emit BytesDropped(block);
    const qint64 now = time->now();
    if (!block.isEmpty() && now - lastArrival < gapMs() && now - late.sentAt < 2 * kAnswerDeadlineMs) {
        const int gap = (gapMs() + kReceiveStepMs - 1) / kReceiveStepMs * kReceiveStepMs;
        windowDue = now + gap;
        time->startDeadline(gap);
        return;
    }
    late = LateAnswer();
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
    return endsInsideAFrame(block) && time->now() - lastArrival < gapMs();
}

void Hart_serial::armGapDeadline()
{
    time->startDeadline(int(qMax<qint64>(0, gapMs() - (time->now() - lastArrival))));
}

// More of an answer still arriving: judged once it is whole or the line has gone quiet.
void Hart_serial::takeTrailingBytes(bool gapPassed)
{
    if (gapPassed) {
        line->collectInput(); // may take the bytes (and judge) from within
        if (phase != Phase::Trailing)
            return;
    }
    const QByteArray more = line->isOpen() ? line->readAll() : QByteArray();
    trailingBlock += more;
    if (gapPassed && !more.isEmpty())
        lastArrival = time->now(); // announced late: not quiet after all
    if (stillArriving(trailingBlock))
        armGapDeadline();
    else
        judgeTrailing();
}

void Hart_serial::judgeTrailing()
{
    if (phase != Phase::Trailing)
        return;
    time->stopDeadline();
    const QByteArray block = trailingBlock + (line->isOpen() ? line->readAll() : QByteArray());
    trailingBlock.clear();
    phase = Phase::Receiving;
    judgeBlock(block);
}

void Hart_serial::dropTrailing()
{
    if (!trailingBlock.isEmpty())
        emit BytesDropped(trailingBlock);
    trailingBlock.clear();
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

// A byte stream's block: checked with the echo of the frame skipped.
void Hart_serial::judgeBlock(const QByteArray &block)
{
    const int length = qMin(block.size(), hart::kBufferSize); // surplus of a long read is dropped
    std::memcpy(rxBuffer, block.constData(), size_t(length));
    judge(block, hart::checkAnswer(rxBuffer, length, frameCommand, answer, txBuffer, txLength));
}

void Hart_serial::judge(const QByteArray &block, const hart::CheckResult &result)
{
    const hart::Heard seen = hart::heard(result);
    if (seen != hart::Heard::Nothing)
        heardLast = seen;
    else if (heardLast == hart::Heard::Nothing && isNoise(block, result.finding))
        heardLast = hart::Heard::Noise; // anything a frame showed tells more
    emit BlockRead(block, frameCommand, result);
    act(result);
}

void Hart_serial::act(const hart::CheckResult &result)
{
    switch (result.finding) {
    case hart::Finding::Discarded:
        phase = Phase::Awaiting; // the next byte opens a new window
        return;
    case hart::Finding::NoFrame:
    case hart::Finding::Stale:
    case hart::Finding::Echo:
        // Not the answer yet: a byte stream reads again a window later, without a new first
        // byte resetting it; over messages the next message may be the answer.
        if (byteStream()) {
            phase = Phase::Receiving;
            windowDue = time->now() + kReceiveWindowMs;
            time->startDeadline(kReceiveWindowMs);
        } else {
            phase = Phase::Awaiting;
        }
        return;
    case hart::Finding::Refused:
        if (hart::requestKind(request.command, request.data) != hart::RequestKind::Read) {
            finish(hart::Outcome::Refused);
            return;
        }
        // A read answered without data to show: as damaged, the resend may find it ready.
        Q_FALLTHROUGH();
    case hart::Finding::Rejected:
    case hart::Finding::Unlisted: // not an answer of this transmitter's set: as damaged
        answerTicks = kAnswerTimeoutTicks; // resend (or give up) on the next tick
        phase = Phase::Awaiting;
        return;
    case hart::Finding::Accepted:
        break;
    }
    frameCommand = -1; // answered
    if (result.command == 1) {
        emit ValueUpdate(answer);
        emit SendStatus(3);
        chain(1); // monitoring goes on
    } else if (result.command == 3) {
        readingBack = true;
        chain(2); // read the configuration back
    } else {
        finish(hart::Outcome::Answered);
    }
}

// The transaction goes on with `command` a few ticks after the answer.
void Hart_serial::chain(int command)
{
    request.command = command;
    countdown = kChainCountdown;
    answerTicks = 0;
    resends = 0;
    phase = Phase::Waiting;
}

// ---- the line ----

void Hart_serial::onLineReady()
{
    if (phase == Phase::Opening)
        transmit();
}

// The line dropped itself (a vanished device). The ticks go on, so the transaction runs into the
// answer timeout and gives up.
void Hart_serial::onLineLost()
{
    if (phase == Phase::Opening)
        phase = Phase::Awaiting;
}

// An open that was to complete later did not: the transaction ends as if the port had not opened.
void Hart_serial::onLineOpenFailed()
{
    if (phase == Phase::Idle)
        return;
    finish(hart::Outcome::PortNotOpened);
}

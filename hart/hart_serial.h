#pragma once

#include "hart_types.h"
#include "hart_frame.h"
#include "line_settings.h"

#include <QObject>
#include <QString>

namespace hart {
class EngineTime;
class Line;

// How a transaction ended. Each ends once, and says so with Ended after the signals that carry
// what it brought (ValueUpdate, Refused, the SendStatus numbers).
enum class Outcome {
    Answered,      // ValueUpdate carried the answer
    NoAnswer,      // unanswered after its resend: SendStatus 1 (monitoring) or 10
    StepGaveUp,    // a step went unanswered; it is never resent: SendStatus 11
    ReadBackLost,  // an acknowledged command 3's read-back was lost: SendStatus 12
    PortNotOpened, // a line that opens later did not open: SendStatus 13
    Refused,       // Refused carried the answer
    NotInSet,      // a command outside this transmitter's set: nothing went out
    Stopped,       // stop()
};

// The SendStatus number that follows the status 2 of an ending, 0 when none does.
int endingStatus(Outcome outcome, int command);

} // namespace hart

Q_DECLARE_METATYPE(hart::Outcome)

// The link engine: one request at a time on one line (hart::Line; a serial port for COM names).
// A transaction goes through named phases (see Phase), moved by the line's signals and by the
// time it is given: a 250 ms tick and one deadline at a time. On a byte-stream line an answer is
// read 200 ms after its first byte; on a message line it is judged as it comes, and a request
// goes out at once instead of on the next tick. A frame goes out only once the line is ready;
// the time a line takes to get ready does not count against the answer. Everything runs on the
// thread that owns the engine; nothing here ever blocks.
//
// An answer counts only for the request frame transmitted last: bytes that arrive before it
// leaves, or while no frame is out, are dropped unexamined; well-formed answers to another
// command are stale and skipped.
class Hart_serial : public QObject
{
    Q_OBJECT

public:
    explicit Hart_serial(QObject *parent = nullptr);
    // An engine on a line of the caller's, kept for every name (it becomes the engine's child).
    explicit Hart_serial(hart::Line *line, QObject *parent = nullptr);
    // The same on the caller's time (null line: one chosen by name at each open). Both become
    // the engine's children.
    Hart_serial(hart::Line *line, hart::EngineTime *time, QObject *parent = nullptr);
    ~Hart_serial() override;

    bool openPort(const QString &name);
    bool probePort(const QString &name);
    bool isOpen() const;
    // A frame is out or about to go, or a monitoring chain runs.
    bool isAwaitingAnswer() const;
    // The line setting the next openPort applies (the table's default until set).
    void setLineSetting(const hart::LineSetting &setting);
    const hart::LineSetting &lineSetting() const { return *setting; }
    void send(HartCommand command);
    void stop();
    // Waits up to `msecs` until a frame handed to the port has left it whole. The one call here
    // that blocks: for a program that is about to stop and must not leave half a request.
    void finishWriting(int msecs);

    // SendStatus numbers beyond 1, 2, 3 and 10, each right after the status 2 of the ending.
    static constexpr int kStepGivenUp = 11;
    static constexpr int kReadBackGivenUp = 12;
    static constexpr int kPortNotOpened = 13; // lineError() says why

    // Why the line last failed to open, or what went wrong on it.
    QString lineError() const;
    // What the answers to the request last sent showed (any answer counts over none), for the
    // give-up that follows: Nothing until a request went out.
    hart::Heard lastHeard() const { return heardLast; }

signals:
    void ValueUpdate(HartValue value);
    // 2 when a transaction ends (first), 3 for each monitoring reading, then the give-up's number.
    void SendStatus(int status);
    // A write (command 3, 4, or 5 and 11 writing) answered as not carried out: response code
    // other than 0 or acknowledgement 0. Emitted after the status 2 of the stop; `value` holds
    // the command and the status bytes. Such an answer to a read is rejected instead.
    void Refused(HartValue value);
    // Last of every ending, after what it brought.
    void Ended(hart::Outcome outcome);
    // Trace of the line: every request frame as written (resends included), every block read
    // (a byte stream's at the end of a receive window, a message as it came) with its verdict,
    // and every run of bytes dropped unread.
    void FrameSent(const QByteArray &frame);
    void BlockRead(const QByteArray &block, int expectedCommand, const hart::CheckResult &result);
    void BytesDropped(const QByteArray &bytes);
    // Messages of the line's own protocol (HART-IP headers and sessions), for the trace.
    void LineMessage(bool outgoing, const QByteArray &message);
    // What the line dropped and a failure line should name (an error response's status).
    void LineProblem(const QString &text);

private:
    enum class Phase {
        Idle,      // nothing asked
        Waiting,   // a request waits for its tick (the next one, or the end of a countdown)
        Held,      // it waits for the late answer of an interrupted frame of the same command
        Opening,   // its frame waits for the line to get ready
        Awaiting,  // the frame is out; no answer is being read
        Receiving, // byte stream: bytes came, the receive window runs
        Trailing,  // byte stream: the window was read while the answer was still arriving
    };
    // The frame of an interrupted transaction, whose answer may still come on a byte stream.
    struct LateAnswer
    {
        int command = -1; // -1: none expected
        qint64 sentAt = 0;
        bool draining = false; // bytes came: a window runs to read and drop them
    };

    void attachLine(hart::Line *newLine);
    // The line that opens `name`: the present one, or a new one of the right kind.
    hart::Line *lineFor(const QString &name);
    bool byteStream() const;

    // Time
    void onTick();
    void onDeadline();
    void tickWaiting();
    void tickAwaiting();
    bool mustWaitForLateAnswer();

    // Sending
    void sendRequest();
    void transmit();
    void resend();

    // Receiving
    void onBytesArrived();
    void takeMessage();
    void openReceiveWindow();
    void readWindow();
    void readLateAnswer();
    int gapMs() const;
    bool endsInsideAFrame(const QByteArray &block) const;
    bool stillArriving(const QByteArray &block) const;
    void armGapDeadline();
    void takeTrailingBytes(bool gapPassed);
    void judgeTrailing();
    void dropTrailing();
    void dropInput();
    void judgeBlock(const QByteArray &block);
    void judge(const QByteArray &block, const hart::CheckResult &result);
    void act(const hart::CheckResult &result);
    void chain(int command);

    // Endings
    void onLineReady();
    void onLineLost();
    void onLineOpenFailed();
    void shutDown();
    void finish(hart::Outcome outcome);

    hart::Line *line = nullptr;
    hart::EngineTime *time = nullptr;
    bool lineFixed = false; // given by the caller: never replaced
    const hart::LineSetting *setting = &hart::defaultLineSetting();

    Phase phase = Phase::Idle;
    HartCommand request;
    bool readingBack = false; // the request is the read-back of an acknowledged command 3
    int countdown = 0;        // ticks until the request goes out
    int answerTicks = 0;      // ticks since the frame went out
    int resends = 0;          // of the frame out
    quint8 txBuffer[hart::kBufferSize] = {};
    int txLength = 0;
    quint8 rxBuffer[hart::kBufferSize] = {};
    HartValue answer;
    int frameCommand = -1; // command of the frame out and unanswered, -1 when none
    qint64 frameSentAt = 0;
    LateAnswer late;
    qint64 windowDue = 0;      // when the window running is read
    QByteArray trailingBlock;  // what has been read of an answer still arriving
    qint64 lastArrival = 0;    // time of the last bytes announced
    hart::Heard heardLast = hart::Heard::Nothing;
};

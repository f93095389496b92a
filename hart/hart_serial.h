#pragma once

#include "hart_types.h"
#include "hart_frame.h"
#include "line_settings.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QTimer;

namespace hart {
class Line;
}

// The link engine: one request at a time on one line (hart::Line; a serial port for COM names),
// paced by a 250 ms transaction tick and a receive window that closes 200 ms after an answer's
// first byte. Both timers run only while they have something to time. A frame goes out only once
// the line is ready; the time a line takes to get ready does not count against the answer. Everything runs on the thread that owns the engine;
// nothing here ever blocks.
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
    ~Hart_serial() override;

    bool openPort(const QString &name);
    bool probePort(const QString &name);
    bool isOpen() const;
    bool isAwaitingAnswer() const { return awaitingAnswer; }
    // The line setting the next openPort applies (the table's default until set).
    void setLineSetting(const hart::LineSetting &setting);
    const hart::LineSetting &lineSetting() const { return *setting; }
    void send(HartCommand command);
    void stop();
    // Waits up to `msecs` until a frame handed to the port has left it whole. The one call here
    // that blocks: for a program that is about to stop and must not leave half a request.
    void finishWriting(int msecs);

    // SendStatus codes beyond 1, 2, 3 and 10, each right after the status 2 of the stop:
    static constexpr int kStepGivenUp = 11;     // a step went unanswered; it is never resent
    static constexpr int kReadBackGivenUp = 12; // an acknowledged command 3's read-back was lost
    static constexpr int kPortNotOpened = 13;   // a line that opens later did not open; lineError() says why

    // Why the line last failed to open, or what went wrong on it.
    QString lineError() const;
    // What the answers to the request last sent showed (any answer counts over none), for the
    // give-up that follows: Nothing until a request went out.
    hart::Heard lastHeard() const { return heardLast; }

signals:
    void ValueUpdate(HartValue value);
    void SendStatus(int status);
    // A write (command 3, 4, or 5 and 11 writing) answered as not carried out: response code
    // other than 0 or acknowledgement 0. Emitted after the status 2 of the stop; `value` holds
    // the command and the status bytes. Such an answer to a read is rejected instead.
    void Refused(HartValue value);
    // Trace of the line: every request frame as written (resends included), every block read
    // at the end of a receive window with its verdict, and every run of bytes dropped unread.
    void FrameSent(const QByteArray &frame);
    void BlockRead(const QByteArray &block, int expectedCommand, const hart::CheckResult &result);
    void BytesDropped(const QByteArray &bytes);
    // Messages of the line's own protocol (HART-IP headers and sessions), for the trace.
    void LineMessage(bool outgoing, const QByteArray &message);
    // What the line dropped and a failure line should name (an error response's status).
    void LineProblem(const QString &text);

public slots:
    void onReadyReadSerial();
    void onTimerTimeout();   // transaction tick, 250 ms
    void onTimerTimeout1();  // 5 ms of receive window; the window is read after 40

private:
    void attachLine(hart::Line *newLine);
    // The line that opens `name`: the present one, or a new one of the right kind.
    hart::Line *lineFor(const QString &name);
    void onLineReady();
    void onLineLost();
    void onLineOpenFailed();
    void transmit();
    void openReceiveWindow();
    void armReceiveTimer();
    void readWindow();
    qint64 lineTime() const;
    int gapMs() const;
    bool endsInsideAFrame(const QByteArray &block) const;
    bool stillArriving(const QByteArray &block) const;
    void armGapTimer();
    void takeTrailingBytes(bool gapPassed);
    void judgeTrailing();
    void dropTrailing();
    void handleBlock(const QByteArray &block);
    void dropInput();
    bool holding();

    hart::Line *line = nullptr;
    bool lineFixed = false;         // given by the caller: never replaced
    bool transmitWhenReady = false; // a frame waits for the line to finish opening
    const hart::LineSetting *setting = &hart::defaultLineSetting();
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
    int frameCommand = -1;      // command of the frame out and unanswered, -1 when none
    QElapsedTimer frameClock;   // since that frame was written
    bool holdForLateAnswer = false; // an interrupted frame's answer may still arrive
    bool readingBack = false;   // the request is the read-back of an acknowledged command 3
    bool trailing = false;      // the window was read while its answer was still arriving
    QByteArray trailingBlock;   // what has been read of it so far
    QElapsedTimer lineClock;
    qint64 handTicks = 0;       // receive ticks a test gave by hand
    qint64 lastArrival = 0;     // lineTime() of the last bytes announced
    hart::Heard heardLast = hart::Heard::Nothing;
};

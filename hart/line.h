#pragma once

#include "line_settings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace hart {

// How a line hands answers up.
enum class Framing {
    ByteStream, // characters as they come off a wire: preambles, echo, pauses; a read may hold
                // part of a frame, or more than one
    Messages,   // each answer comes up whole and alone, its frame from the delimiter on
};

// What the link engine talks through: a serial port behind a HART modem, or a network
// connection. A frame goes out in one write; arriving bytes are announced and read without
// waiting. Everything runs on the thread that owns the line.
class Line : public QObject
{
    Q_OBJECT

public:
    explicit Line(QObject *parent = nullptr);
    ~Line() override;

    // Whether `name` is opened by a line of this kind; the engine takes another line for a name
    // its line does not accept.
    virtual bool accepts(const QString &name) const = 0;
    virtual Framing framing() const { return Framing::ByteStream; }
    // Closes whatever is open, then opens `name`. False when it cannot open at all. A line whose
    // open completes later is open but not yet ready, and then announces ready() or lost().
    virtual bool open(const QString &name) = 0;
    // Whether `name` opens; the line is left closed.
    virtual bool probe(const QString &name);
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Frames may go out now. A serial line is ready as soon as it is open.
    virtual bool isReady() const { return isOpen(); }
    virtual void write(const QByteArray &frame) = 0;
    // A byte stream: what came so far. Messages: the one that was just announced.
    virtual QByteArray readAll() = 0;
    // Takes up what the driver has received but not announced yet (bytesArrived may come
    // from within).
    virtual void collectInput() {}
    // Drops everything received and not read yet, what the driver still holds included.
    virtual void discardInput() = 0;
    // Bytes handed to the line that have not left it yet.
    virtual qint64 bytesToWrite() const = 0;
    virtual bool waitForBytesWritten(int msecs) = 0;
    // A frame went without any answer and goes again now: a line that can tell a dead session
    // from a silent device renews the session first (not ready until it stands).
    virtual void beforeResend() {}
    virtual QString errorString() const = 0;

    // The setting the next open applies; a line without characters on a wire ignores it.
    virtual void setLineSetting(const LineSetting &setting) { Q_UNUSED(setting) }
    // How long one character takes on the wire, 0 when frames arrive whole.
    virtual int characterMicroseconds() const { return 0; }

signals:
    void bytesArrived();
    void ready();
    // The line went away under the engine (device unplugged, connection closed); it is closed.
    void lost();
    // An open that completes later did not complete (target unreachable, session refused, no
    // answer in time): as a port that cannot be opened. errorString() says why. The line is closed.
    void openFailed();
    // A whole message of the line's own protocol around the frames (HART-IP), for the trace.
    void messageTraced(bool outgoing, const QByteArray &message);
    // Something the line dropped that the user may need to hear of in a failure line (an error
    // response and its status, say). Frames are not held back by it.
    void problem(const QString &text);
};

// A new line of the kind that opens `name`: the one place that chooses a line by its name.
Line *createLine(const QString &name, QObject *parent);

} // namespace hart

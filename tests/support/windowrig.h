#pragma once

// One Termiva window on COM1, driven through its real buttons and fields, with a transmitter at
// the other end of a pseudo-terminal: the virtual transmitter in this process, or a peer the
// test scripts.

#include "boxcatcher.h"
#include "ptypeer.h"
#include "simfixture.h"
#include "testenvironment.h"
#include "windowtexts.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QScopedPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <optional>

class Hart_serial;
class MainWindow;
class QWidget;

// Measures how long the GUI thread went without running its event loop: a 10 ms timer that
// notes the longest gap between its ticks. Modal boxes run nested loops, so they do not count.
class GuiWatchdog : public QObject
{
    Q_OBJECT

public:
    explicit GuiWatchdog(QObject *parent = nullptr);
    void restart();
    qint64 longestGapMs() const;

    static constexpr qint64 kHangMs = 1000; // a stall this long is a hang, not slowness

private:
    QTimer timer;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
};

class WindowRig;

// A suite's record of its rigs: each checked rig's boxes were well formed and its GUI thread
// never hung; the longest stall seen is printed at the end.
class RigHealth
{
public:
    // Fails the running row (QVERIFY) when the rig hung or showed a malformed box.
    void check(WindowRig &rig);
    qint64 longestGapMs() const { return longest; }

private:
    qint64 longest = 0;
};

class WindowRig
{
public:
    enum class Line {
        Simulator, // the virtual transmitter
        Scripted,  // a bare peer: `answers`, `script`, or a responder the test writes
    };
    enum class Input {
        Events, // mouse clicks and key strokes, as the user gives them (focus, validators)
        Calls,  // the widgets' own click(), setText() and setCurrentIndex()
    };
    explicit WindowRig(Line line = Line::Simulator, Input input = Input::Events);
    // The virtual transmitter reached over HART-IP instead of COM1: `scheme` "hart-ip" (TCP) or
    // "hart-ip+udp", `route` "" (direct) or "/CARD:CHANNEL" (through the multiplexer). The window
    // starts with that target listed and remembered, so it is selected; `extraTargets` are
    // listed after it.
    WindowRig(const QString &scheme, const QString &route, const QStringList &extraTargets = {});
    // The target the window was given (HART-IP rigs).
    QString target() const { return hartIpTarget; }
    ~WindowRig();

    bool isValid() const { return win && (peerLine ? peerLine->isValid() : fixture->isValid()); }

    SimFixture &sim() { return *fixture; }   // Line::Simulator
    PtyPeer &peer() { return *peerLine; }    // Line::Scripted
    sim::DeviceModel &device() { return fixture->device(); }
    MainWindow &window() { return *win; }
    Hart_serial &engine() { return *link; }
    BoxCatcher &catcher() { return *catching; }
    const QList<BoxCatcher::Box> &boxes() const { return catching->boxes; }
    GuiWatchdog &watchdog() { return *dog; }

    // No transaction: port closed, nothing outstanding. Nothing can happen until the next click.
    bool idle() const;

    QWidget *widget(const QString &name) const; // aborts the suite when the form lacks it
    void click(const QString &button);
    void setText(const QString &lineEdit, const QString &text);
    void select(const QString &combo, int index);
    QString text(const QString &name) const; // line edit, label, button or combo's current text
    QString status() const { return text(QStringLiteral("label_Status")); }

    // Scripted line, until a test sets peer().responder itself: answer data by command; a
    // command without an entry is never answered.
    QMap<int, QByteArray> answers;
    // When set, it decides instead of `answers`: answer data, or nothing for silence.
    std::function<std::optional<QByteArray>(int command, const QByteArray &data)> script;
    // Request frames the scripted peer received so far, as spaced upper-case hex.
    QStringList frames() const;

    // What happened, in order: "request 5", "answer 5" (scripted line), and each box as
    // boxLog() lists it.
    QStringList events;
    // Called with each box while it is open (window state can be sampled there).
    std::function<void(const BoxCatcher::Box &)> onBox;

    // Milliseconds since the simulator last saw a request frame (-1: none yet).
    qint64 sinceLastRequestMs() const;

    // Every box so far: the window's title, a single OK button that is also the default.
    bool boxesWellFormed(QString *why) const;
    // "warning: <text>" / "information: <text>" for each box so far.
    QStringList boxLog() const;

    // Forgets requests, boxes, events, answers and script so far and restarts the watchdog;
    // the window and the transmitter's memory stay as they are.
    void startOver();

private:
    QByteArray answer(const QByteArray &frame);
    void openWindow(const QString &portDir);

    Input input;
    QTemporaryDir peerDir;
    QScopedPointer<PtyPeer> peerLine;
    QScopedPointer<SimFixture> fixture;
    QScopedPointer<BoxCatcher> catching;
    QScopedPointer<MainWindow> win;
    Hart_serial *link = nullptr;
    QScopedPointer<GuiWatchdog> dog;
    QElapsedTimer lastRequest;
    int firstFrame = 0;
    QString hartIpTarget;
};

// Holds the rig of a suite: a new window for each test function, shared by its data rows when
// asked (each row starts over on it), and a new one after any failed row.
class RigSeat
{
public:
    RigSeat(WindowRig::Line line, WindowRig::Input input) : line(line), input(input) {}

    void init(bool shareRows = true);
    // Fails the current row when a box was malformed.
    void cleanup();
    void release() { rig.reset(); }

    WindowRig &operator*() { return *rig; }
    WindowRig *operator->() { return rig.data(); }

private:
    const WindowRig::Line line;
    const WindowRig::Input input;
    QScopedPointer<WindowRig> rig;
    QByteArray function;
};

// "warning: <text>" or "information: <text>", as boxLog() and events list them.
QString warningBox(const QString &text);
QString informationBox(const QString &text);

QByteArray bytes(const char *hex);
QString spaced(const QByteArray &bytes);
// The whole request frame for `command` with `data` (hex), as frames() lists it.
QString requestHex(int command, const char *data);

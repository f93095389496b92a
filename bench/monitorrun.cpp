/*
 * Clicks the real window's buttons and times the requests that then leave on its line. Hooks on
 * the serial port and on the engine's messages stamp each request frame into one list, and the
 * first frame wakes the nap that the click helpers wait in. Each helper empties that list before
 * its click, so run() has to take its figures before the next click.
 */
#include "monitorrun.h"

#include "hart_serial.h"
#include "hartip.h"
#include "hartip_mux.h"
#include "mainwindow.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSerialPort>
#include <QSocketNotifier>

namespace {

// Measured from the previous write, not from the frame's start: writes at 0, 20 and 60 ms are one
// frame, one at 111 ms begins the next.
constexpr qint64 kFrameGapNs = 50 * 1000000LL; // writes closer than this belong to one frame
constexpr int kFirstFrameTimeoutMs = 3000;
constexpr int kSettleMs = 300; // after a stop: lets a late answer land on the closed port
constexpr int kReadEndMs = 1500; // a read of a prompt transmitter is over by then
constexpr int kBusyPeriodMs = 30;

} // namespace

MonitorBench::MonitorBench(MainWindow *w, const BoxCloser &b, QObject *parent)
    : QObject(parent), window(w), boxes(b)
{
    // The window owns all of these. A child that is not found stays null, and ready() reports it,
    // so call that before run().
    port = window->findChild<QSerialPort *>();
    startButton = window->findChild<QAbstractButton *>(QStringLiteral("pushButton_MonitoringStart"));
    stopButton = window->findChild<QAbstractButton *>(QStringLiteral("pushButton_MonitoringStop"));
    readButton = window->findChild<QAbstractButton *>(QStringLiteral("pushButton_ReadConfigure"));
    typing = window->findChild<QLineEdit *>(QStringLiteral("lineEdit_Lsp"));
    if (port) {
        // A write can be noticed twice, here and by the event filter just before it happens.
        // onLineWrite() merges the two when they fall within the frame gap.
        connect(port, &QSerialPort::bytesWritten, this, &MonitorBench::onLineWrite);
        // Its notifiers are made anew at each open.
        port->installEventFilter(this);
        for (QSocketNotifier *n : port->findChildren<QSocketNotifier *>())
            n->installEventFilter(this);
        connect(port, &QSerialPort::readyRead, this, &MonitorBench::onReadyRead);
    }
    // The engine outlives its lines; only a HART-IP line says what it sends.
    if (auto *engine = window->findChild<Hart_serial *>())
        connect(engine, &Hart_serial::LineMessage, this, &MonitorBench::onLineMessage);
    busyTimer.setInterval(kBusyPeriodMs);
    connect(&busyTimer, &QTimer::timeout, this, &MonitorBench::busyStep);
    // All stamps count from here, so any two can be subtracted.
    clock.start();
}

bool MonitorBench::ready(QString *error) const
{
    if (!port || !startButton || !stopButton || !readButton || !typing) {
        *error = QStringLiteral("the window lacks its serial port, monitoring buttons, "
                                "pushButton_ReadConfigure or lineEdit_Lsp");
        return false;
    }
    return true;
}

bool MonitorBench::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == port && event->type() == QEvent::ChildAdded) {
        // Not yet a QSocketNotifier while being constructed: told apart when it fires.
        static_cast<QChildEvent *>(event)->child()->installEventFilter(this);
    } else if (event->type() == QEvent::SockAct) {
        auto *notifier = qobject_cast<QSocketNotifier *>(watched);
        // The filter sees the event before the notifier acts on it, so the stamp is taken just
        // ahead of the write. With nothing queued the event means no request.
        if (notifier && notifier->parent() == port && notifier->type() == QSocketNotifier::Write
            && port->bytesToWrite() > 0)
            onLineWrite(); // the write follows at once
    }
    return QObject::eventFilter(watched, event);
}

void MonitorBench::onLineWrite()
{
    const qint64 now = clock.nsecsElapsed();
    const bool newFrame = lastWriteNs < 0 || now - lastWriteNs > kFrameGapNs;
    // Updated for continued writes too, so a long frame sent in pieces is not split.
    lastWriteNs = now;
    if (!newFrame)
        return;
    frames.push_back(now);
    answerSeen = false;
    // Only the wait for a first frame may be cut short; later ones must not end the monitoring
    // sleep.
    if (frames.size() == 1)
        nap.wake();
}

void MonitorBench::onReadyRead()
{
    // An answer arriving in several pieces counts once per request frame.
    if (!frames.empty() && !answerSeen) {
        answerSeen = true;
        ++answered;
    }
}

void MonitorBench::onLineMessage(bool outgoing, const QByteArray &message)
{
    const hart::ip::ParseResult parsed = hart::ip::parse(message);
    if (parsed.status != hart::ip::Parse::Complete
        || parsed.message.header.id != hart::ip::TokenPassingPdu)
        return; // session messages are not monitoring
    if (!outgoing) {
        if (parsed.message.header.type == hart::ip::Response)
            onReadyRead();
        return;
    }
    // The multiplexer's command 0 belongs to opening the session, not to monitoring.
    if (parsed.message.body == hart::ip::withoutPreambles(hart::ip::pollFrame()))
        return;
    // A message is a whole frame, so no gap test is needed.
    const qint64 now = clock.nsecsElapsed();
    lastWriteNs = now;
    frames.push_back(now);
    answerSeen = false;
    if (frames.size() == 1)
        nap.wake();
}

bool MonitorBench::startMonitoring(qint64 *clickNs)
{
    frames.clear();
    answered = 0;
    answerSeen = false;
    *clickNs = clock.nsecsElapsed();
    startButton->click();
    // The click may already have sent the frame; its wake would then be over and the sleep would
    // last the full timeout.
    if (frames.empty())
        nap.sleep(kFirstFrameTimeoutMs);
    return !frames.empty();
}

bool MonitorBench::readRightAfterStop(double *ms)
{
    qint64 clickNs = 0;
    if (!startMonitoring(&clickNs)) {
        stopMonitoring();
        return false;
    }
    // Nothing waits between the two clicks, so the sample includes whatever the stopped monitoring
    // still holds up. Frames are cleared in between to leave the read's request first in the list.
    stopButton->click();
    frames.clear();
    const qint64 readNs = clock.nsecsElapsed();
    readButton->click();
    if (frames.empty())
        nap.sleep(kFirstFrameTimeoutMs);
    if (frames.empty())
        return false;
    *ms = double(frames.front() - readNs) / 1e6;
    // Lets the read finish before the next click.
    nap.sleep(kReadEndMs);
    return true;
}

void MonitorBench::stopMonitoring()
{
    stopButton->click();
    nap.sleep(kSettleMs);
}

RunFigures MonitorBench::run(const RunPlan &plan)
{
    RunFigures f;
    // The counter runs on across runs, so only the difference belongs to this one.
    const int boxesBefore = boxes.closed();
    for (int i = 0; i < plan.clicks; ++i) {
        qint64 clickNs = 0;
        if (startMonitoring(&clickNs))
            f.clickMs.push_back(double(frames.front() - clickNs) / 1e6);
        stopMonitoring();
    }
    for (int i = 0; i < plan.readClicks; ++i) {
        double ms = 0;
        if (readRightAfterStop(&ms))
            f.readAfterStopMs.push_back(ms);
    }

    qint64 clickNs = 0;
    if (startMonitoring(&clickNs)) {
        f.clickMs.push_back(double(frames.front() - clickNs) / 1e6);
        // Taken after the first frame, which keeps the click and its wait out of the cost.
        const Usage from = Usage::now();
        if (plan.busy)
            busyTimer.start();
        nap.sleep(plan.seconds * 1000);
        busyTimer.stop();
        f.monitoring = Cost::between(from, Usage::now());
        f.frames = int(frames.size());
        f.answered = answered;
        // Frames at 0, 1000 and 2003 ms give periods of 1000 and 1003; fewer than two frames give
        // none.
        for (size_t i = 1; i < frames.size(); ++i)
            f.periodsMs.push_back(double(frames[i] - frames[i - 1]) / 1e6);
    }
    // Also after a start that sent nothing, so the idle spell begins with monitoring off.
    stopMonitoring();

    if (plan.idleSeconds > 0) {
        const Usage from = Usage::now();
        nap.sleep(plan.idleSeconds * 1000);
        f.idle = Cost::between(from, Usage::now());
        f.idleMeasured = true;
    }
    f.boxes = boxes.closed() - boxesBefore;
    return f;
}

// What a user does to a window while it monitors: types, drags it about, and every change is
// painted at once.
void MonitorBench::busyStep()
{
    ++busyStepCount;
    if (typing->text().size() >= 12)
        typing->clear();
    const QChar c = QLatin1Char(char('0' + busyStepCount % 10));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + busyStepCount % 10, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_0 + busyStepCount % 10, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(typing, &press);
    QCoreApplication::sendEvent(typing, &release);
    const int phase = busyStepCount % 40; // back and forth over 40 px
    // Steps 10 and 30 both give 10 and the position (120, 110); step 20 is the far end, at (140,
    // 120).
    const int offset = phase < 20 ? phase : 40 - phase;
    window->move(100 + 2 * offset, 100 + offset);
    // Paints at once, where update() could merge several changes into one.
    window->repaint();
}

/*
 * Builds a window with a transmitter behind it and drives it as a user would. The constructors set
 * up the far end first, then openWindow() publishes the port folder, starts catching boxes and
 * creates the window. Requests, answers and boxes meet in one events list, which gives tests their
 * relative order. RigSeat decides between rows whether a rig is reused through startOver() or
 * replaced, since the environment and settings belong to the whole process.
 */
#include "windowrig.h"

#include "hart_frame.h"
#include "hart_serial.h"
#include "hartipserver.h"
#include "mainwindow.h"
#include "storedsettings.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

QString logEntry(const BoxCatcher::Box &b)
{
    switch (b.icon) {
    case QMessageBox::Warning:
        return warningBox(b.text);
    case QMessageBox::Information:
        return informationBox(b.text);
    default:
        // Other icons keep their number, so a question box is listed as "icon 4: ..." and can't
        // pass for a warning.
        return QStringLiteral("icon %1: %2").arg(int(b.icon)).arg(b.text);
    }
}

} // namespace

// --- GuiWatchdog ---

GuiWatchdog::GuiWatchdog(QObject *parent) : QObject(parent)
{
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, [this] {
        // restart() returns the time since the last tick and begins the next measurement in the
        // same call.
        longest = qMax(longest, sinceTick.restart());
    });
    restart();
}

void GuiWatchdog::restart()
{
    longest = 0;
    sinceTick.start();
    timer.start(10);
}

void RigHealth::check(WindowRig &rig)
{
    QString why;
    QVERIFY2(rig.boxesWellFormed(&why), qPrintable(why));
    const qint64 gap = rig.watchdog().longestGapMs();
    // Recorded before the verdict, because QVERIFY2 returns from this function on failure and the
    // stall would be missing from the suite's maximum.
    longest = qMax(longest, gap);
    QVERIFY2(gap < GuiWatchdog::kHangMs,
             qPrintable(QStringLiteral("the GUI thread stalled for %1 ms").arg(gap)));
}

qint64 GuiWatchdog::longestGapMs() const
{
    // Counts the gap still running: with a longest of 12 ms and the last tick 300 ms ago, the
    // result is 300, even though the timer has had no chance to fire.
    return qMax(longest, sinceTick.elapsed());
}

// --- WindowRig ---

WindowRig::WindowRig(Line line, Input input) : input(input)
{
    QString portDir;
    if (line == Line::Scripted) {
        // When the far end can't be set up, the constructor returns before openWindow(), so win
        // stays null and isValid() is false. The other accessors must not be used then.
        peerLine.reset(new PtyPeer(peerDir.path(), 1));
        if (!peerLine->isValid())
            return;
        peerLine->responder = [this](const QByteArray &frame) { return answer(frame); };
        portDir = peerDir.path();
    } else {
        fixture.reset(new SimFixture(1));
        if (!fixture->isValid())
            return;
        // The simulator is also the context object, so the connection ends with it.
        QObject::connect(&fixture->sim(), &sim::Simulator::requestReceived, &fixture->sim(),
                         [this](int) { lastRequest.start(); });
        portDir = fixture->portDir();
    }
    openWindow(portDir);
}

WindowRig::WindowRig(const QString &scheme, const QString &route, const QStringList &extraTargets)
    : input(Input::Events)
{
    sim::HartIpOptions options;
    options.enabled = true;
    fixture.reset(new SimFixture(1, QString(), QStringLiteral("none"), options));
    if (!fixture->isValid() || !fixture->hartIp())
        return;
    QObject::connect(&fixture->sim(), &sim::Simulator::requestReceived, &fixture->sim(),
                     [this](int) { lastRequest.start(); });
    hartIpTarget = scheme + QStringLiteral("://127.0.0.1:") + QString::number(fixture->hartIp()->port())
                 + route;
    // Targets must be stored before openWindow(), so that the new window finds this one listed and
    // selected.
    transmitter::storedsettings::rememberTargets(QStringList{hartIpTarget} + extraTargets);
    transmitter::storedsettings::rememberPort(hartIpTarget);
    openWindow(fixture->portDir());
}

void WindowRig::openWindow(const QString &portDir)
{
    qputenv("TERMIVA_PORT_DIR", QFile::encodeName(portDir));
    // The catcher is in place before the window exists, so a box shown during construction is
    // caught too.
    catching.reset(new BoxCatcher);
    catching->onBox = [this](const BoxCatcher::Box &box) {
        // Logged before the test's hook runs, so the hook already finds its box at the end of
        // events.
        events << logEntry(box);
        if (onBox)
            onBox(box);
    };
    win.reset(new MainWindow);
    link = win->findChild<Hart_serial *>();
    win->show();
    if (!QTest::qWaitForWindowExposed(win.data()))
        qWarning("the window was never exposed");
    dog.reset(new GuiWatchdog);
}

WindowRig::~WindowRig()
{
    dog.reset();
    win.reset(); // the window first: its port is the line's other end
    catching.reset();
    fixture.reset();
    peerLine.reset();
}

QByteArray WindowRig::answer(const QByteArray &frame)
{
    const hart::ParsedRequest request = hart::parseRequest(frame);
    events << QStringLiteral("request %1").arg(request.command);
    // No value means silence, while an empty array is still answered, with a frame that carries no
    // data. A set script has the last word: when it returns nothing, answers is not consulted.
    std::optional<QByteArray> data;
    if (script)
        data = script(request.command, request.data);
    else if (answers.contains(request.command))
        data = answers.value(request.command);
    if (!data)
        return {};
    events << QStringLiteral("answer %1").arg(request.command);
    return hart::buildAnswer(request.command, *data);
}

bool WindowRig::idle() const
{
    // Without an engine this is false, so a wait for idle can't succeed by mistake.
    return link && !link->isOpen() && !link->isAwaitingAnswer();
}

QWidget *WindowRig::widget(const QString &name) const
{
    QWidget *w = win->findChild<QWidget *>(name);
    if (!w)
        qFatal("the form has no widget %s", qPrintable(name));
    return w;
}

void WindowRig::click(const QString &button)
{
    auto *b = qobject_cast<QAbstractButton *>(widget(button));
    if (!b)
        qFatal("%s is not a button", qPrintable(button));
    if (input == Input::Calls)
        b->click();
    else
        QTest::mouseClick(b, Qt::LeftButton);
}

void WindowRig::setText(const QString &lineEdit, const QString &text)
{
    auto *e = qobject_cast<QLineEdit *>(widget(lineEdit));
    if (!e)
        qFatal("%s is not a line edit", qPrintable(lineEdit));
    if (input == Input::Calls) {
        e->setText(text);
        return;
    }
    // Real keys pass through the validator, so the old text is selected and deleted first, and the
    // new text is typed one character at a time.
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    if (!text.isEmpty())
        QTest::keyClicks(e, text);
    // A validator may swallow a key; stopping here keeps the test from going on with a value it
    // did not ask for.
    if (e->text() != text)
        qFatal("typing into %s gave \"%s\"", qPrintable(lineEdit), qPrintable(e->text()));
}

void WindowRig::select(const QString &combo, int index)
{
    auto *c = qobject_cast<QComboBox *>(widget(combo));
    if (!c || index < 0 || index >= c->count())
        qFatal("%s has no entry %d", qPrintable(combo), index);
    // Both input modes take this path. Choosing the entry that is already current emits no signal,
    // so the slot does not run.
    c->setCurrentIndex(index); // the user's choice: currentIndexChanged runs the window's slot
}

QString WindowRig::text(const QString &name) const
{
    QWidget *w = widget(name);
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    qFatal("%s has no text", qPrintable(name));
    return {};
}

QStringList WindowRig::frames() const
{
    QStringList out;
    const QList<QByteArray> all = peerLine->frames();
    // The peer keeps its whole history; firstFrame is its length at the last startOver(). With 12
    // frames before that, the list starts at index 12. Scripted line only, as there is no peer
    // otherwise.
    for (int i = firstFrame; i < all.size(); ++i)
        out << spaced(all.at(i));
    return out;
}

qint64 WindowRig::sinceLastRequestMs() const
{
    return lastRequest.isValid() ? lastRequest.elapsed() : -1;
}

bool WindowRig::boxesWellFormed(QString *why) const
{
    // Stops at the first malformed box and writes why only then; an empty fault means the box
    // passed.
    for (const BoxCatcher::Box &b : catching->boxes) {
        QString fault;
        if (b.title != texts::title)
            fault = QStringLiteral("title \"%1\"").arg(b.title);
        else if (b.icon == QMessageBox::Question)
            // the one question: what becomes of a fixed output; leaving it is the default
            fault = b.buttonCount != 3 || b.defaultButton != QMessageBox::Yes
                        ? QStringLiteral("not the three-button question")
                        : QString();
        else if (b.buttonCount != 1)
            fault = QStringLiteral("%1 buttons").arg(b.buttonCount);
        else if (!b.okIsDefault)
            fault = QStringLiteral("OK is not the default");
        if (!fault.isEmpty()) {
            *why = QStringLiteral("box \"%1\": %2").arg(b.text, fault);
            return false;
        }
    }
    return true;
}

QStringList WindowRig::boxLog() const
{
    QStringList out;
    for (const BoxCatcher::Box &b : catching->boxes)
        out << logEntry(b);
    return out;
}

void WindowRig::startOver()
{
    answers.clear();
    script = nullptr;
    onBox = nullptr;
    events.clear();
    catching->clear();
    // Hides earlier frames by moving the start index, since the peer's own list is not cleared.
    if (peerLine)
        firstFrame = peerLine->frames().size();
    if (fixture)
        fixture->clearRequests();
    dog->restart();
}

// --- RigSeat ---

void RigSeat::init(bool shareRows)
{
    const QByteArray current = QTest::currentTestFunction();
    // Rows share a window only within one test function; a rig dropped by cleanup() or release()
    // also leads to a new one.
    if (rig && shareRows && current == function) {
        rig->startOver();
        return;
    }
    rig.reset(); // one window at a time: the port folder and settings are the process's
    rig.reset(new WindowRig(line, input));
    function = current;
}

void RigSeat::cleanup()
{
    QString why;
    const bool wellFormed = rig->boxesWellFormed(&why);
    // Dropped before the QVERIFY2 below, which returns on failure; the next init() then builds a
    // new rig, so a bad state does not reach the following row.
    if (QTest::currentTestFailed() || !wellFormed)
        rig.reset();
    QVERIFY2(wellFormed, qPrintable(why));
}

// --- texts and bytes ---

QString warningBox(const QString &text)
{
    return QStringLiteral("warning: ") + text;
}

QString informationBox(const QString &text)
{
    return QStringLiteral("information: ") + text;
}

QByteArray bytes(const char *hex)
{
    // fromHex() skips characters that are not hex digits, so spaced input works: "05 1A" gives two
    // bytes.
    return QByteArray::fromHex(QByteArray(hex));
}

QString spaced(const QByteArray &bytes)
{
    // The reverse of bytes(), in one fixed form so frames compare as text: 0x05 0x1a becomes "05
    // 1A".
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString requestHex(int command, const char *data)
{
    return spaced(requestFrame(command, bytes(data)));
}

/*
 * Builds one window with a transmitter or scripted peer behind it and drives it through real
 * widget events. The constructor first sets up the line, then points TERMIVA_PORT_DIR at its
 * folder, and only then creates the window; the destructor takes the parts down in reverse. Tests
 * act through click(), setText() and select(), and read back through text() and boxLog(). A wrong
 * widget name or entry ends the process with qFatal(), since it is a mistake in the test and not a
 * result.
 */
#include "rig.h"

#include "hart_serial.h"
#include "mainwindow.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

RigEnvironment::RigEnvironment()
{
    // Before the first QSettings: the window remembers its port there.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // Owner-only access, as the XDG rules demand of a runtime folder.
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ExeOwner);
}

// --- GuiWatchdog ---

GuiWatchdog::GuiWatchdog(QObject *parent) : QObject(parent)
{
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, [this] {
        // restart() returns the time since the previous tick and starts over: if the event loop is
        // blocked for 400 ms, the next tick records about 400.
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

qint64 GuiWatchdog::longestGapMs() const
{
    // Counts the gap still running too, so a stall is seen even before the timer has had a chance
    // to tick again.
    return qMax(longest, sinceTick.elapsed());
}

// --- Rig ---

Rig::Rig(Line line)
{
    // If the line cannot be set up, the constructor returns before there is a window; isValid() is
    // then false and the other accessors must not be used.
    QString portDir;
    if (line == Line::Scripted) {
        peerLine.reset(new PtyPeer(peerDir.path(), 1));
        if (!peerLine->isValid())
            return;
        portDir = peerDir.path();
    } else {
        fixture.reset(new SimFixture(1));
        if (!fixture->isValid())
            return;
        QObject::connect(&fixture->sim(), &sim::Simulator::requestReceived, &fixture->sim(),
                         [this](int) { lastRequest.start(); });
        portDir = fixture->portDir();
    }
    // The variable belongs to the whole process, so a second rig alive at the same time would
    // redirect the first one's port lookups.
    qputenv("TERMIVA_PORT_DIR", QFile::encodeName(portDir));
    boxes.reset(new BoxCatcher);
    win.reset(new MainWindow);
    link = win->findChild<Hart_serial *>();
    win->show();
    if (!QTest::qWaitForWindowExposed(win.data()))
        qWarning("the window was never exposed");
    // Started last, so the time spent building and showing the window is not counted as a stall.
    dog.reset(new GuiWatchdog);
}

Rig::~Rig()
{
    dog.reset();
    win.reset(); // the window first: its port is the line's other end
    boxes.reset();
    // Released here and not by member order, because the request handler writes to lastRequest,
    // which would otherwise be destroyed first.
    fixture.reset();
    peerLine.reset();
}

bool Rig::idle() const
{
    // Both conditions are needed, and a window without an engine never counts as idle.
    return link && !link->isOpen() && !link->isAwaitingAnswer();
}

QWidget *Rig::widget(const QString &name) const
{
    QWidget *w = win->findChild<QWidget *>(name);
    if (!w)
        qFatal("the form has no widget %s", qPrintable(name));
    return w;
}

void Rig::click(const QString &button)
{
    auto *b = qobject_cast<QAbstractButton *>(widget(button));
    if (!b)
        qFatal("%s is not a button", qPrintable(button));
    QTest::mouseClick(b, Qt::LeftButton);
}

void Rig::setText(const QString &lineEdit, const QString &text)
{
    auto *e = qobject_cast<QLineEdit *>(widget(lineEdit));
    if (!e)
        qFatal("%s is not a line edit", qPrintable(lineEdit));
    // Typed key by key, so validators and edit signals act as they do for a user. A refused
    // character leaves a different text, which the check at the end turns into a fatal error.
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    if (!text.isEmpty())
        QTest::keyClicks(e, text);
    if (e->text() != text)
        qFatal("typing into %s gave \"%s\"", qPrintable(lineEdit), qPrintable(e->text()));
}

void Rig::select(const QString &combo, int index)
{
    auto *c = qobject_cast<QComboBox *>(widget(combo));
    if (!c || index < 0 || index >= c->count())
        qFatal("%s has no entry %d", qPrintable(combo), index);
    // Choosing the entry that is already current emits no signal, so the slot does not run then.
    c->setCurrentIndex(index); // the user's choice: currentIndexChanged runs the window's slot
}

QString Rig::text(const QString &name) const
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

qint64 Rig::sinceLastRequestMs() const
{
    // Only the simulator line starts this timer; with a scripted peer the result stays -1.
    return lastRequest.isValid() ? lastRequest.elapsed() : -1;
}

// Reports the first bad box and leaves `why` alone otherwise; with no boxes at all the result is
// true.
bool Rig::boxesWellFormed(QString *why) const
{
    for (const BoxCatcher::Box &b : boxes->boxes) {
        QString fault;
        if (b.title != texts::title)
            fault = QStringLiteral("title \"%1\"").arg(b.title);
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

QStringList Rig::boxLog() const
{
    QStringList out;
    for (const BoxCatcher::Box &b : boxes->boxes) {
        switch (b.icon) {
        case QMessageBox::Warning:
            out << warningBox(b.text);
            break;
        case QMessageBox::Information:
            out << informationBox(b.text);
            break;
        default:
            // Other icons are listed by number and not dropped, so an unexpected box still shows
            // up in a comparison.
            out << QStringLiteral("icon %1: %2").arg(int(b.icon)).arg(b.text);
        }
    }
    return out;
}

// boxLog() and the expected texts both use these helpers, so the prefixes cannot differ.
QString warningBox(const QString &text)
{
    return QStringLiteral("warning: ") + text;
}

QString informationBox(const QString &text)
{
    return QStringLiteral("information: ") + text;
}

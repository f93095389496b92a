/*
 * Runs the real main window against a scripted transmitter on a pseudo-terminal and logs both
 * sides in one ordered list. The environment variables, the box catcher and the peer's responder
 * must all be in place before the window is built, so that its first request or box is already
 * handled. Each request is parsed, logged and answered from the script or the answer table, and
 * each box is logged and passed on. Widgets are reached by object name, and a wrong name or type
 * ends the run. BenchSeat decides between a new window and a mere reset.
 */
#include "bench.h"

#include "hart_frame.h"
#include "mainwindow.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QtGlobal>
#include <QtTest>

BenchEnvironment::BenchEnvironment()
{
    qputenv("TERMIVA_PORT_DIR", ports.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // A runtime folder already set is kept; the temporary one only fills the gap.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
}

Bench::Bench(const BenchEnvironment &environment)
    : catcher(new BoxCatcher), line(new PtyPeer(environment.portDir(), 1))
{
    catcher->onBox = [this](const BoxCatcher::Box &box) {
        const QString kind = box.icon == QMessageBox::Warning       ? QStringLiteral("warning")
                             : box.icon == QMessageBox::Information ? QStringLiteral("information")
                                                                    : QStringLiteral("box");
        events << kind + QStringLiteral(": ") + box.text;
        if (onBox)
            onBox(box);
    };
    line->responder = [this](const QByteArray &frame) -> QByteArray {
        const hart::ParsedRequest request = hart::parseRequest(frame);
        events << QStringLiteral("request %1").arg(request.command);
        std::optional<QByteArray> data;
        if (script)
            data = script(request.command, request.data);
        else if (answers.contains(request.command))
            data = answers.value(request.command);
        // Silence logs no answer event. A script that returns nothing does not fall back on the
        // table, while an entry with empty data still gets a full frame.
        if (!data)
            return {};
        events << QStringLiteral("answer %1").arg(request.command);
        return hart::buildAnswer(request.command, *data);
    };
    win.reset(new MainWindow);
    win->show();
}

Bench::~Bench()
{
    // The window goes while its peer and the callbacks that write to the event log still exist.
    win.reset();
    line.reset();
}

QWidget *Bench::widget(const QString &name) const
{
    auto *w = win->findChild<QWidget *>(name);
    if (!w)
        qFatal("the window has no widget named %s", qPrintable(name));
    return w;
}

void Bench::click(const QString &button)
{
    auto *b = qobject_cast<QAbstractButton *>(widget(button));
    if (!b)
        qFatal("%s is not a button", qPrintable(button));
    b->click();
}

void Bench::setText(const QString &lineEdit, const QString &text)
{
    auto *e = qobject_cast<QLineEdit *>(widget(lineEdit));
    if (!e)
        qFatal("%s is not a line edit", qPrintable(lineEdit));
    e->setText(text);
}

void Bench::select(const QString &combo, int index)
{
    auto *c = qobject_cast<QComboBox *>(widget(combo));
    if (!c)
        qFatal("%s is not a combo box", qPrintable(combo));
    c->setCurrentIndex(index);
}

QString Bench::text(const QString &name) const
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

QStringList Bench::frames() const
{
    QStringList out;
    const QList<QByteArray> all = line->frames();
    for (int i = firstFrame; i < all.size(); ++i)
        out << spaced(all.at(i));
    return out;
}

void Bench::startOver()
{
    answers.clear();
    script = nullptr;
    onBox = nullptr;
    events.clear();
    catcher->clear();
    // The peer keeps its frames, so only the start index moves: after 7 frames, frames() begins
    // with the eighth.
    firstFrame = line->frames().size();
}

void BenchSeat::init(bool shareRows)
{
    const QByteArray current = QTest::currentTestFunction();
    // A bench dropped by cleanup() after a failed row is null here, so the next row gets a new
    // window.
    if (bench && shareRows && current == function) {
        bench->startOver();
        return;
    }
    bench.reset(); // the old window goes before the new one takes the port link
    bench.reset(new Bench(environment));
    function = current;
}

void BenchSeat::cleanup()
{
    QString why;
    const bool wellFormed = bench->boxesWellFormed(&why);
    // Dropped before the check below, which returns on failure.
    if (QTest::currentTestFailed() || !wellFormed)
        bench.reset();
    QVERIFY2(wellFormed, qPrintable(why));
}

bool Bench::boxesWellFormed(QString *why) const
{
    for (const BoxCatcher::Box &box : catcher->boxes) {
        if (box.title != texts::title || box.buttonCount != 1 || !box.okIsDefault) {
            *why = QStringLiteral("box \"%1\": title \"%2\", %3 buttons, OK default %4")
                       .arg(box.text, box.title)
                       .arg(box.buttonCount)
                       .arg(box.okIsDefault);
            return false;
        }
    }
    return true;
}

QByteArray bytes(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

QString spaced(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString requestFrame(int command, const char *data)
{
    const QByteArray payload = bytes(data);
    // The check byte is the XOR from 82 to the last data byte: command 1 without data gives 84.
    // The five FF bytes go in front afterwards, as they would change it.
    QByteArray frame = bytes("82 11 C8 4C 80 12");
    frame.append(char(command));
    frame.append(char(payload.size()));
    frame.append(payload);
    char check = 0;
    for (char c : frame)
        check ^= c;
    frame.append(check);
    return spaced(bytes("FF FF FF FF FF") + frame);
}

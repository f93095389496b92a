#pragma once

// One Termiva window on COM1 with the virtual transmitter behind it, in this process: the
// window's real buttons and fields on one side, the transmitter's memory on the other.

#include "boxcatcher.h"
#include "ptypeer.h"
#include "simfixture.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QScopedPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

class Hart_serial;
class MainWindow;
class QWidget;

// The window's own texts in this edition.
namespace texts {
inline const QString title = QStringLiteral("Termiva v 3.7");
inline const QString wait = QStringLiteral("Espere a operação");
inline const QString busy = QStringLiteral("System busy...");
inline const QString monitoring = QStringLiteral("Monitoramento de dados em andamento");
inline const QString readingError = QStringLiteral("Erro de leitura.         ");
inline const QString monitoringTimeout = QStringLiteral("Monitoramento de tempo limite.");
inline const QString portNotOpen = QStringLiteral("A porta serial não está aberta.");
inline const QString configWritten = QStringLiteral("1Modify completa.              ");
inline const QString offsetWritten = QStringLiteral("1Modify completa.        ");
inline const QString zeroEmpty = QStringLiteral("Zero não pode ser vazio.");
inline const QString gainEmpty = QStringLiteral("Gaim não pode ser vazio.");
inline const QString lowerEmpty = QStringLiteral("O limite inferior do intervalo não pode ser vazio.");
inline const QString upperEmpty = QStringLiteral("O limite superior do intervalo não pode ser vazio.");
inline const QString calibrationOn = QStringLiteral("Seleção de saída");
inline const QString calibrationOff = QStringLiteral("Em xeque");
} // namespace texts

// Settings and runtime folders for the whole process; create once, before any window.
class RigEnvironment
{
public:
    RigEnvironment();

private:
    QTemporaryDir config;
    QTemporaryDir runtime;
};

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

class Rig
{
public:
    enum class Line {
        Simulator, // the virtual transmitter
        Scripted,  // a bare pseudo-terminal peer whose responder the test writes
    };
    explicit Rig(Line line = Line::Simulator);
    ~Rig();

    bool isValid() const { return win && (peerLine ? peerLine->isValid() : fixture->isValid()); }

    SimFixture &sim() { return *fixture; }
    PtyPeer &peer() { return *peerLine; }
    sim::DeviceModel &device() { return fixture->device(); }
    MainWindow &window() { return *win; }
    Hart_serial &engine() { return *link; }
    BoxCatcher &catcher() { return *boxes; }
    GuiWatchdog &watchdog() { return *dog; }

    // No transaction: port closed, nothing outstanding. Nothing can happen until the next click.
    bool idle() const;

    QWidget *widget(const QString &name) const;
    void click(const QString &button);
    void setText(const QString &lineEdit, const QString &text);
    void select(const QString &combo, int index);
    QString text(const QString &name) const; // line edit, label, button or combo's current text
    QString status() const { return text(QStringLiteral("label_Status")); }

    // Milliseconds since the simulator last saw a request frame (-1: none yet).
    qint64 sinceLastRequestMs() const;

    // Every box so far: the window's title, a single OK button that is also the default.
    bool boxesWellFormed(QString *why) const;
    // "warning: <text>" / "information: <text>" for each box so far.
    QStringList boxLog() const;

private:
    QTemporaryDir peerDir;
    QScopedPointer<PtyPeer> peerLine;
    QScopedPointer<SimFixture> fixture;
    QScopedPointer<BoxCatcher> boxes;
    QScopedPointer<MainWindow> win;
    Hart_serial *link = nullptr;
    QScopedPointer<GuiWatchdog> dog;
    QElapsedTimer lastRequest;
};

// "warning: <text>" or "information: <text>", as boxLog() lists them.
QString warningBox(const QString &text);
QString informationBox(const QString &text);

#pragma once

// A Termiva window on COM1 with a scripted transmitter at the other end of a pseudo-terminal.

#include "boxcatcher.h"
#include "ptypeer.h"

#include <QByteArray>
#include <QMap>
#include <QScopedPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>

class MainWindow;
class QWidget;

// The window's own texts in this edition.
namespace texts {
inline const QString title = QStringLiteral("Termiva v 3.7");
inline const QString wait = QStringLiteral("Espere a operação");
inline const QString busy = QStringLiteral("System busy...");
inline const QString readingError = QStringLiteral("Erro de leitura.         ");
} // namespace texts

// Folders for the whole suite: the port links, settings and runtime. Set before any window.
class BenchEnvironment
{
public:
    BenchEnvironment();
    QString portDir() const { return ports.path(); }

private:
    QTemporaryDir ports;
    QTemporaryDir config;
    QTemporaryDir runtime;
};

class Bench
{
public:
    explicit Bench(const BenchEnvironment &environment);
    ~Bench();

    // Answer data by command; a command without an entry is never answered.
    QMap<int, QByteArray> answers;
    // When set, it decides instead of `answers`: answer data, or nothing for silence.
    std::function<std::optional<QByteArray>(int command, const QByteArray &data)> script;

    // What happened, in order: "request 5", "answer 5", "warning: <text>", "information: <text>".
    QStringList events;

    MainWindow &window() { return *win; }
    PtyPeer &peer() { return *line; }
    const QList<BoxCatcher::Box> &boxes() const { return catcher->boxes; }
    // Called with each box while it is open (window state can be sampled there).
    std::function<void(const BoxCatcher::Box &)> onBox;

    QWidget *widget(const QString &name) const; // aborts the suite when the form lacks it
    void click(const QString &button);
    void setText(const QString &lineEdit, const QString &text);
    void select(const QString &combo, int index);
    // Text of a line edit, label or button, or the current text of a combo box.
    QString text(const QString &name) const;
    QString status() const { return text(QStringLiteral("label_Status")); }

    // Request frames received so far, as spaced upper-case hex.
    QStringList frames() const;

    // Every box so far had the window's title, one button, OK as default. Failures name the box.
    bool boxesWellFormed(QString *why) const;

    // Forgets the script, events, frames and boxes so far; the window stays as it is.
    void startOver();

private:
    int firstFrame = 0;
    QScopedPointer<BoxCatcher> catcher;
    QScopedPointer<PtyPeer> line;
    QScopedPointer<MainWindow> win;
};

// Holds the bench of a suite: a new window for each test function, shared by its data rows
// when asked (each row starts over on it), and a new one after any failed row.
class BenchSeat
{
public:
    explicit BenchSeat(const BenchEnvironment &environment) : environment(environment) {}

    void init(bool shareRows = true);
    // Fails the current row when a box was malformed.
    void cleanup();
    void release() { bench.reset(); }

    Bench &operator*() { return *bench; }
    Bench *operator->() { return bench.data(); }

private:
    const BenchEnvironment &environment;
    QScopedPointer<Bench> bench;
    QByteArray function;
};

QByteArray bytes(const char *hex);
QString spaced(const QByteArray &bytes);
// The whole request frame for `command` with `data` (hex), check byte included.
QString requestFrame(int command, const char *data);

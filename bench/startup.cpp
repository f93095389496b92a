/*
 * Measures a window's time to first paint, its memory and its idle cost in a fresh child process
 * for each sample. runStartupChild() is the child's half: it shows one window and prints a
 * "startup" line and, if asked, an "idle" line. measureStartups() and measureIdleChild() are the
 * parent's half, where runChild() collects the output and field() picks a line by its first word.
 * Both halves must agree on those words and on two values per line.
 */
#include "startup.h"

#include "benchenv.h"
#include "mainwindow.h"
#include "probes.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The child's own limit. The parent allows more than this, so a child that never paints can say so
// itself before it is killed.
constexpr int kPaintTimeoutMs = 20000;

// Runs the child to its end, collecting the lines it prints; the time from just before its start
// to its first line goes to `firstLineMs`.
bool runChild(const QString &program, const QStringList &args, QStringList *lines,
              double *firstLineMs, int timeoutMs, QString *error)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Nap nap;
    QElapsedTimer clock;
    QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] {
        // One signal may bring several lines, or only part of one, which then stays buffered until
        // the rest arrives.
        while (child.canReadLine()) {
            if (lines->isEmpty() && firstLineMs)
                *firstLineMs = double(clock.nsecsElapsed()) / 1e6;
            lines->append(QString::fromUtf8(child.readLine()).trimmed());
        }
    });
    QObject::connect(&child, qOverload<int, QProcess::ExitStatus>(&QProcess::finished),
                     [&] { nap.wake(); });
    QObject::connect(&child, &QProcess::errorOccurred, [&](QProcess::ProcessError e) {
        // A child that never started sends no finished() signal. After a crash finished() does
        // follow, so other errors need no wake here.
        if (e == QProcess::FailedToStart)
            nap.wake();
    });
    clock.start();
    child.start(program, args);
    // start() may already have failed, and its wake came too early for the nap to notice.
    if (child.state() != QProcess::NotRunning)
        nap.sleep(timeoutMs);
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished();
        *error = QStringLiteral("%1 %2 did not finish").arg(program, args.join(QLatin1Char(' ')));
        return false;
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        *error = QStringLiteral("%1 %2 failed").arg(program, args.join(QLatin1Char(' ')));
        return false;
    }
    return true;
}

// For the key "startup" the line "startup 812.40 92160" gives "812.40" and "92160". No match gives
// an empty list, which the callers catch by checking the size.
QStringList field(const QStringList &lines, const QString &key)
{
    for (const QString &line : lines) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.value(0) == key)
            return parts.mid(1);
    }
    return {};
}

} // namespace

int runStartupChild(const QString &kind, int idleSeconds)
{
    BoxCloser boxes; // the window warns in its constructor when no port opens
    QElapsedTimer clock;
    // Started inside the child, so this figure leaves out loading the program; the parent's time
    // to the first line includes it.
    clock.start();
    std::unique_ptr<QMainWindow> window;
    if (kind == QLatin1String("window")) {
        window = std::make_unique<MainWindow>();
    } else {
        window = std::make_unique<QMainWindow>();
        window->resize(621, 416); // the form's own size
    }
    // Installed before show(), or the first paint could pass unseen and wait() would run into its
    // timeout.
    FirstPaint paint(window.get());
    window->show();
    if (!paint.wait(kPaintTimeoutMs)) {
        std::fprintf(stderr, "termiva-bench: the %s never painted\n", qPrintable(kind));
        return 1;
    }
    std::printf("startup %.2f %lld\n", double(clock.nsecsElapsed()) / 1e6, residentKiB());
    // Standard output to a pipe is buffered. Unflushed, the line would reach the parent only at
    // exit and stretch its time to the first line.
    std::fflush(stdout);
    if (idleSeconds > 0) {
        Nap settle;
        // Half a second for start-up work to die down before the first sample, so it is not
        // charged to idling.
        settle.sleep(500);
        const Usage from = Usage::now();
        Nap nap;
        nap.sleep(idleSeconds * 1000);
        const Cost cost = Cost::between(from, Usage::now());
        std::printf("idle %.3f %.4f\n", cost.wakeupsPerSecond, cost.cpuPercent);
        std::fflush(stdout);
    }
    return 0;
}

// Runs each kind of child `runs` times and reports medians, which one slow run hardly moves. The
// results are written only after all runs have succeeded, so a failure leaves both outputs
// untouched.
bool measureStartups(const QString &program, int runs, StartupFigures *window,
                     StartupFigures *bare, QString *error)
{
    struct Samples
    {
        std::vector<double> process, window, rss;
    } samples[2];
    const QString kinds[2] = {QStringLiteral("window"), QStringLiteral("bare")};
    // Taken in turns, so a neighbour's build on the machine spoils both kinds alike.
    for (int i = 0; i < runs; ++i) {
        for (int k = 0; k < 2; ++k) {
            QStringList lines;
            double firstLineMs = 0;
            if (!runChild(program, {QStringLiteral("--child"), kinds[k]}, &lines, &firstLineMs,
                          kPaintTimeoutMs + 5000, error))
                return false;
            const QStringList f = field(lines, QStringLiteral("startup"));
            if (f.size() != 2) {
                *error = QStringLiteral("the %1 child printed no start-up figures").arg(kinds[k]);
                return false;
            }
            samples[k].process.push_back(firstLineMs);
            samples[k].window.push_back(f.at(0).toDouble());
            // The child prints KiB: 92160 / 1024 = 90 MiB.
            samples[k].rss.push_back(f.at(1).toDouble() / 1024.0);
        }
    }
    StartupFigures *out[2] = {window, bare};
    for (int k = 0; k < 2; ++k) {
        out[k]->processMs = median(samples[k].process);
        out[k]->windowMs = median(samples[k].window);
        out[k]->rssMiB = median(samples[k].rss);
        out[k]->runs = runs;
    }
    return true;
}

bool measureIdleChild(const QString &program, const QString &kind, int seconds, IdleFigures *out,
                      QString *error)
{
    QStringList lines;
    // The limit covers painting, the idle stretch and 5 s to spare for settling and exit: for 60 s
    // it is 20000 + 60000 + 5000 = 85000 ms.
    if (!runChild(program,
                  {QStringLiteral("--child"), kind, QStringLiteral("--idle"), QString::number(seconds)},
                  &lines, nullptr, kPaintTimeoutMs + seconds * 1000 + 5000, error))
        return false;
    const QStringList f = field(lines, QStringLiteral("idle"));
    // This also catches `seconds` of 0, for which the child prints no idle line.
    if (f.size() != 2) {
        *error = QStringLiteral("the %1 child printed no idle figures").arg(kind);
        return false;
    }
    out->wakeupsPerSecond = f.at(0).toDouble();
    out->cpuPercent = f.at(1).toDouble();
    return true;
}

// termiva-trendbench: what the trend costs. Paint time of a full day's history at 1920 px, the
// history's memory per hour, and monitoring's wakeups and CPU in the real window against the
// simulator (a process of its own) with the trend closed and open. Prints figures; it does not
// judge them, and fails only when it cannot run.
#include "benchenv.h"
#include "devicestatus.h"
#include "encodings.h"
#include "mainwindow.h"
#include "monitorrun.h"
#include "simprocess.h"
#include "trendwindow.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <time.h>
#include <vector>

using namespace transmitter;

namespace {

// An even count, so each median is the mean of the 15th and 16th of the sorted times. It must stay
// at 1 or more, because paintDay takes the largest element of the list without checking for an
// empty one.
constexpr int kPaintRuns = 30;
constexpr int kDaySeconds = 24 * 3600;

// Returns 1, so main can print the reason and leave with the failure code in one statement.
int fail(const QString &text)
{
    std::fprintf(stderr, "termiva-trendbench: %s\n", qPrintable(text));
    return 1;
}

// Written to stderr, so that stdout carries the figures alone and can be redirected.
void progress(const QString &text)
{
    std::fprintf(stderr, "termiva-trendbench: %s\n", qPrintable(text));
}

// Gives the first candidate that is executable, or an empty string, which main turns into an
// error.
QString findSimulator(const QString &given)
{
    // A path that was given but cannot be run ends the search: falling back would measure another
    // program than the one asked for.
    if (!given.isEmpty())
        return QFileInfo(given).isExecutable() ? given : QString();
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("termiva-sim"));
    if (QFileInfo(beside).isExecutable())
        return beside;
#ifdef TERMIVA_SIM_PATH
    // A path fixed at build time, tried last and only in builds that define it.
    if (QFileInfo(QStringLiteral(TERMIVA_SIM_PATH)).isExecutable())
        return QStringLiteral(TERMIVA_SIM_PATH);
#endif
    return QString();
}

// A day of one reading a second: a slow swing with noise, spikes, flagged stretches and gaps.
void fillDay(TrendHistory &h, qint64 start)
{
    // The fixed seed gives the same day on every run with the same standard library, so paint
    // times can be compared between runs.
    std::mt19937 random(31);
    std::normal_distribution<float> noise(0.0f, 0.4f);
    for (int s = 0; s < kDaySeconds; ++s) {
        const qint64 ms = start + qint64(s) * 1000;
        // Seconds 3600, 10800, ... 82800 give 12 gaps, each in place of that second's reading,
        // which leaves 86388 readings. The last second, 86399, is a reading.
        if (s % 7200 == 3600) {
            h.addGap(ms, QStringLiteral("monitoring gave up: no accepted answer"));
            continue;
        }
        float pv = 250.0f + 40.0f * std::sin(float(s) / 3000.0f) + noise(random);
        // One reading wide: seconds 17, 5017, ... 85017 make 18 spikes. None is lost to a gap, as
        // gaps fall on whole hours.
        if (s % 5000 == 17)
            pv += 120.0f; // a loose thermocouple
        MonitorReading r;
        r.pv = encodeTemperature(pv);
        r.cjc = encodeTemperature(23.0f);
        // Maps 0 ... 600 degrees to 4 ... 20 mA, in thousandths of a mA: 250 gives 4 + 16 * 250 /
        // 600 = 10.667 mA, stored as 10667. Even a spike on top of the swing, about 410, gives
        // 14933, well within 16 bits.
        r.current = quint16(std::lround((4.0 + 16.0 * pv / 600.0) * 1000.0));
        // The day falls into 144 blocks of ten minutes, and blocks 3, 23, ... 143 are flagged: 8
        // stretches, the first from second 1800 to 2399.
        const quint8 status = (s / 600) % 20 == 3 ? devicestatus::PrimaryOutOfLimits : 0;
        h.addReading(ms, r, status);
    }
}

// Takes a copy, so sorting leaves the caller's order alone. With 5 values both indexes are 2; with
// 4 they are 1 and 2, and the mean of the two is returned. An empty list gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2.0;
}

// CPU time of this thread: on a loaded machine the wall clock counts other people's work too.
double threadCpuMs()
{
    // Only differences between two calls on the same thread mean anything; work done on other
    // threads is not counted.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Milliseconds for one painting of the whole image.
struct PaintFigures
{
    double medianMs = 0;
    double worstMs = 0;
    double cpuMs = 0; // median
};

// The image is made once, outside the timed part, so its allocation is not counted. Opening and
// closing the painter are.
PaintFigures paintDay(const TrendHistory &h, qint64 from, qint64 to, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times, cpu;
    for (int run = 0; run < kPaintRuns; ++run) {
        QElapsedTimer t;
        t.start();
        const double cpuStart = threadCpuMs();
        QPainter painter(&image);
        paintTrend(painter, QRectF(QPointF(0, 0), QSizeF(size)), h, from, to, 3);
        // Ended before the clocks are read, so that whatever the painter still has to finish falls
        // inside the measurement.
        painter.end();
        cpu.push_back(threadCpuMs() - cpuStart);
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return {median(times), *std::max_element(times.begin(), times.end()), median(cpu)};
}

QString fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

} // namespace

int main(int argc, char *argv[])
{
    // Declared before the QApplication, so it is in place while Qt starts up and is destroyed only
    // after the application object.
    const ScratchEnvironment scratch;
    silenceOffscreenNotes();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("termiva-trendbench"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Paints a full day of trend history at 1920 px, measures the history's memory per hour, "
        "and monitors with the Termiva window against the virtual transmitter (a separate "
        "process) with the trend closed, then open, printing wakeups and CPU of each."));
    parser.addHelpOption();
    const QCommandLineOption seconds(QStringLiteral("seconds"),
                                     QStringLiteral("Monitoring time per run (default 60)."),
                                     QStringLiteral("n"), QStringLiteral("60"));
    const QCommandLineOption sim(QStringLiteral("sim"),
                                 QStringLiteral("The termiva-sim to run (default: the one beside this program)."),
                                 QStringLiteral("path"));
    parser.addOptions({seconds, sim});
    parser.process(app);
    // Text that is no number clears `ok`; 0 and negative numbers parse, so they need the test of
    // their own.
    bool ok = false;
    const int runSeconds = parser.value(seconds).toInt(&ok);
    if (!ok || runSeconds < 1)
        return fail(QStringLiteral("--seconds needs a positive whole number"));

    // Painting: the widget size of a full-HD screen's width, and a window's usual size.
    progress(QStringLiteral("painting a day's history, %1 times per size").arg(kPaintRuns));
    // A day back from now: the last reading lies one second before the present.
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(kDaySeconds) * 1000;
    // Read directly around the filling, so the growth reported is mainly the history's own.
    const qint64 rssBefore = residentKiB();
    TrendHistory day;
    fillDay(day, start);
    const qint64 rssAfter = residentKiB();
    // One millisecond past the last entry, so that the entry lies inside the painted span and not
    // on its edge.
    const qint64 end = day.last().ms + 1;
    const PaintFigures wide = paintDay(day, start, end, QSize(1920, 1080));
    const PaintFigures usual = paintDay(day, start, end, QSize(900, 480));
    // The same image size as the full day but only about 600 readings, which shows how much of the
    // cost depends on the span.
    const PaintFigures tenMinutes = paintDay(day, end - 600 * 1000, end, QSize(1920, 1080));

    // Monitoring: the trend closed, then open and following.
    const QString simProgram = findSimulator(parser.value(sim));
    if (simProgram.isEmpty())
        return fail(QStringLiteral("termiva-sim not found (build it, or give --sim PATH)"));
    // Declared before the simulator and the window: destruction runs in reverse, so the folder
    // outlives both.
    QTemporaryDir ports;
    if (!ports.isValid())
        return fail(QStringLiteral("no temporary folder for the port link"));
    // Set before the simulator process starts, which inherits it, and before the window is built.
    qputenv("TERMIVA_PORT_DIR", QFile::encodeName(ports.path()));
    SimProcess simulator(simProgram, ports.filePath(QStringLiteral("com1")));
    QString error;
    if (!simulator.start(QStringLiteral("none"), &error))
        return fail(error);
    BoxCloser boxes;
    auto window = std::make_unique<MainWindow>();
    window->show();
    // Checked before measuring, as the runs would otherwise not be talking to the simulator.
    auto *portList = window->findChild<QComboBox *>(QStringLiteral("comboBox_SerialPort"));
    if (!portList || portList->currentText() != QLatin1String("COM1"))
        return fail(QStringLiteral("the window did not list the simulator as COM1"));
    MonitorBench bench(window.get(), boxes);
    if (!bench.ready(&error))
        return fail(error);
    // One plan serves both runs, so that closed and open have the same length and the same number
    // of clicks.
    RunPlan plan;
    plan.clicks = 1;
    plan.seconds = runSeconds;
    progress(QStringLiteral("%1 s monitoring, trend closed").arg(runSeconds));
    const RunFigures closed = bench.run(plan);
    auto *entry = window->findChild<QAction *>(QStringLiteral("trendAction"));
    if (!entry)
        return fail(QStringLiteral("the window has no trend entry"));
    // Opens the trend through the action itself; the window has to exist and be visible as soon as
    // this returns.
    entry->trigger();
    auto *trend = window->findChild<TrendWindow *>();
    if (!trend || !trend->isVisible())
        return fail(QStringLiteral("the trend window did not open"));
    progress(QStringLiteral("%1 s monitoring, trend open").arg(runSeconds));
    const RunFigures open = bench.run(plan);
    // A reference into an object the window owns, so the size printed below is the one after both
    // runs.
    const TrendHistory &kept = window->findChild<TrendKeeper *>()->history();

    // The filled history spans 24 hours: 2359296 bytes, for example, would be 96 KiB per hour and
    // 2.25 MiB for the day.
    const double perHourKiB = double(day.memoryBytes()) / 24.0 / 1024.0;
    std::printf("Trend (Qt %s, %d paint runs each)\n", qVersion(), kPaintRuns);
    std::printf("  paint, 24 h history, 1920 x 1080 px      median %s ms (CPU %s ms), worst %s ms\n",
                qPrintable(fixed(wide.medianMs, 2)), qPrintable(fixed(wide.cpuMs, 2)),
                qPrintable(fixed(wide.worstMs, 2)));
    std::printf("  paint, 24 h history, 900 x 480 px        median %s ms (CPU %s ms), worst %s ms\n",
                qPrintable(fixed(usual.medianMs, 2)), qPrintable(fixed(usual.cpuMs, 2)),
                qPrintable(fixed(usual.worstMs, 2)));
    std::printf("  paint, last 10 min of it, 1920 x 1080 px median %s ms (CPU %s ms), worst %s ms\n",
                qPrintable(fixed(tenMinutes.medianMs, 2)), qPrintable(fixed(tenMinutes.cpuMs, 2)),
                qPrintable(fixed(tenMinutes.worstMs, 2)));
    std::printf("  history memory                           %s KiB per hour (%d bytes a reading), "
                "%s MiB for 24 h; resident set grew %s MiB filling it\n",
                qPrintable(fixed(perHourKiB, 1)), int(sizeof(TrendEntry)),
                qPrintable(fixed(double(day.memoryBytes()) / 1048576.0, 2)),
                qPrintable(fixed(double(rssAfter - rssBefore) / 1024.0, 2)));
    std::printf("  monitoring, trend closed                 %s wakeups/s, %s %% of a core, %d readings\n",
                qPrintable(fixed(closed.monitoring.wakeupsPerSecond, 1)),
                qPrintable(fixed(closed.monitoring.cpuPercent, 2)), closed.answered);
    std::printf("  monitoring, trend open and following     %s wakeups/s, %s %% of a core, %d readings "
                "(%d kept)\n",
                qPrintable(fixed(open.monitoring.wakeupsPerSecond, 1)),
                qPrintable(fixed(open.monitoring.cpuPercent, 2)), open.answered, kept.size());
    return 0;
}

// termiva-bench: what monitoring costs and how steady its period is, in the real window against
// the simulator in a process of its own, beside a bare QMainWindow. Prints one table. Not a test:
// it measures, it does not judge; it fails only when it cannot run.
#include "benchenv.h"
#include "commandline.h"
#include "hart_serial.h"
#include "line_settings.h"
#include "mainwindow.h"
#include "monitorrun.h"
#include "simprocess.h"
#include "startup.h"
#include "target_name.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// Applies to each of the two windows, so ten child processes run before any monitoring starts.
constexpr int kStartupRuns = 5;
// The period a steady monitoring run should show; periodCells() measures the deviation from it.
constexpr double kGridMs = 1000.0;
// Inclusive on both sides: periods from 995.0 to 1005.0 ms count as on the grid.
constexpr double kGridToleranceMs = 5.0;

// Gives the path of an executable simulator, or an empty string that main() turns into an error.
QString findSimulator(const QString &given)
{
    // A path from --sim is final. If it cannot be executed there is no fallback, so a mistyped
    // path ends the program instead of measuring with a different simulator.
    if (!given.isEmpty())
        return QFileInfo(given).isExecutable() ? given : QString();
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("termiva-sim"));
    if (QFileInfo(beside).isExecutable())
        return beside;
#ifdef TERMIVA_SIM_PATH
    // Last resort, and present only when the build defines the path.
    if (QFileInfo(QStringLiteral(TERMIVA_SIM_PATH)).isExecutable())
        return QStringLiteral(TERMIVA_SIM_PATH);
#endif
    return QString();
}

// One decimal for every millisecond and MiB figure: 12.34 becomes "12.3".
QString ms(double v) { return QString::number(v, 'f', 1); }

// The line setting the window's next transaction uses.
void setLine(MainWindow &window, const QString &name)
{
    // Without an engine in the window this does nothing. The lookup's result is dereferenced
    // directly, so `name` has to be one findLineSetting() knows; main() passes only 1200-8O1 and
    // 9600-8N1.
    if (auto *engine = window.findChild<Hart_serial *>())
        engine->setLineSetting(*hart::findLineSetting(name));
}

// One figure across the columns; empty cells stay blank.
struct Row
{
    // Empty for the header row, whose cells are the column titles.
    QString label;
    QStringList cells;
};

// Collects rows of text and sets the column widths only when printing, so rows can be added in any
// length and order.
class Table
{
public:
    // The header is stored as an ordinary first row with an empty label. That way its titles take
    // part in the width calculation and line up with the figures below them.
    explicit Table(QStringList header) : rows{{QString(), header}} {}
    void add(const QString &label, const QStringList &cells) { rows.push_back({label, cells}); }

    // Two passes: the first finds the widest label and the widest cell of each column, the second
    // pads every row to those widths.
    void print() const
    {
        int labelWidth = 0;
        std::vector<int> widths;
        for (const Row &r : rows) {
            labelWidth = std::max(labelWidth, int(r.label.size()));
            for (int i = 0; i < r.cells.size(); ++i) {
                // Rows may differ in length; a longer one adds columns as it is met, starting at
                // width 0.
                if (size_t(i) >= widths.size())
                    widths.push_back(0);
                widths[size_t(i)] = std::max(widths[size_t(i)], int(r.cells.at(i).size()));
            }
        }
        for (const Row &r : rows) {
            // Labels are padded on the right and cells on the left, so figures with the same
            // number of decimals line up.
            QString line = r.label.leftJustified(labelWidth);
            for (int i = 0; i < r.cells.size(); ++i)
                line += QStringLiteral("  ") + r.cells.at(i).rightJustified(widths[size_t(i)]);
            // Blank cells at the end of a row would otherwise leave a tail of padding.
            while (line.endsWith(QLatin1Char(' ')))
                line.chop(1);
            std::printf("%s\n", qPrintable(line));
        }
        // Standard output may be buffered when redirected. Flushing here puts the table out before
        // main() can still write its last error to standard error.
        std::fflush(stdout);
    }

private:
    std::vector<Row> rows;
};

// Borrowed pointers to the figures of the six runs, which must outlive the printTable() call. None
// may be null, since they are dereferenced without a check. The field order is the column order,
// and main() fills them by position.
struct Columns
{
    const RunFigures *prompt;
    const RunFigures *late;
    const RunFigures *modem;
    const RunFigures *busy;
    const RunFigures *hartIpTcp;
    const RunFigures *hartIpMux;
};

// Period figures of one run, or blanks when it had fewer than two frames.
QStringList periodCells(const RunFigures &f, int which)
{
    // Leaves early because the cases below dereference the smallest and largest element and divide
    // by the number of periods.
    if (f.periodsMs.empty())
        return {QStringLiteral("-")};
    const auto &p = f.periodsMs;
    switch (which) {
    case 0:
        return {ms(median(p))};
    case 1:
        return {ms(*std::min_element(p.begin(), p.end()))};
    case 2:
        return {ms(*std::max_element(p.begin(), p.end()))};
    default: {
        // The share of periods on the grid, with the counts behind it: 58 of 59 periods between
        // 995 and 1005 ms give "98 % (58/59)".
        const auto onGrid = std::count_if(p.begin(), p.end(), [](double v) {
            return std::fabs(v - kGridMs) <= kGridToleranceMs;
        });
        return {QStringLiteral("%1 % (%2/%3)")
                    .arg(QString::number(100.0 * double(onGrid) / double(p.size()), 'f', 0))
                    .arg(onGrid)
                    .arg(p.size())};
    }
    }
}

QString ratio(double ours, double bare)
{
    // A bare figure of zero or less gives an empty cell instead of a division by it; 300 against
    // 120 gives "× 2.50".
    return bare > 0 ? QStringLiteral("× %1").arg(QString::number(ours / bare, 'f', 2)) : QString();
}

// Only formats: every figure has been measured by the time it is called. Each row is a list of
// cells matched to the columns by position, so a new run needs its place in the header, in `runs`
// and in the rows written out cell by cell.
void printTable(const Columns &c, int latencyMs, const StartupFigures &window,
                const StartupFigures &bare, const IdleFigures &bareIdle)
{
    // Eight columns: six runs, then the bare window and the ratio of the two windows.
    Table t({QStringLiteral("prompt tx"), QStringLiteral("%1 ms tx").arg(latencyMs),
             QStringLiteral("1200-8O1 modem"), QStringLiteral("busy, prompt tx"),
             QStringLiteral("HART-IP TCP"), QStringLiteral("HART-IP UDP via mux"),
             QStringLiteral("bare QMainWindow"), QStringLiteral("window / bare")});
    // Same order as the first six titles; the loops below rely on it.
    const RunFigures *runs[] = {c.prompt, c.late, c.modem, c.busy, c.hartIpTcp, c.hartIpMux};
    const char *periodLabels[] = {"monitoring period, median (ms)", "  min (ms)", "  max (ms)",
                                  "  on the 1.000 s grid (±5 ms)"};
    // `which` picks both the label here and the case in periodCells(), so the two lists have to be
    // changed together.
    for (int which = 0; which < 4; ++which) {
        QStringList cells;
        for (const RunFigures *r : runs)
            cells += periodCells(*r, which);
        // The last two cells stay blank: a bare window has no monitoring period.
        t.add(QString::fromUtf8(periodLabels[which]), cells << QString() << QString());
    }
    QStringList frames, boxes, clicks, reads;
    // The median with its sample count, so a figure resting on a single click can be told from one
    // resting on several. A dash means that the run took no such sample.
    const auto sampled = [](const std::vector<double> &v) {
        return v.empty() ? QStringLiteral("-") : QStringLiteral("%1 (n=%2)").arg(ms(median(v))).arg(v.size());
    };
    for (const RunFigures *r : runs) {
        frames << QStringLiteral("%1 / %2").arg(r->frames).arg(r->answered);
        boxes << QString::number(r->boxes);
        clicks << sampled(r->clickMs);
        reads << sampled(r->readAfterStopMs);
    }
    t.add(QStringLiteral("request frames / answered"), frames);
    t.add(QStringLiteral("give-up boxes"), boxes);
    t.add(QString::fromUtf8("click → first request byte, median (ms)"), clicks);
    t.add(QString::fromUtf8("Pare, Leitura: click → first request byte (ms)"), reads);

    const auto num = [](double v, int decimals) { return QString::number(v, 'f', decimals); };
    // The busy column gets a dash here and in the CPU row: the bench types, moves and repaints
    // from inside this same process, so the figures would include the load it makes itself.
    t.add(QStringLiteral("wakeups/s while monitoring"),
          {num(c.prompt->monitoring.wakeupsPerSecond, 1), num(c.late->monitoring.wakeupsPerSecond, 1),
           num(c.modem->monitoring.wakeupsPerSecond, 1), QStringLiteral("-"),
           num(c.hartIpTcp->monitoring.wakeupsPerSecond, 1), num(c.hartIpMux->monitoring.wakeupsPerSecond, 1)});
    t.add(QStringLiteral("CPU while monitoring (% of a core)"),
          {num(c.prompt->monitoring.cpuPercent, 2), num(c.late->monitoring.cpuPercent, 2),
           num(c.modem->monitoring.cpuPercent, 2), QStringLiteral("-"),
           num(c.hartIpTcp->monitoring.cpuPercent, 2), num(c.hartIpMux->monitoring.cpuPercent, 2)});
    // Tells an idle spell that was skipped from one that measured close to nothing; the first
    // gives a dash, the second a number.
    const auto idleCell = [&](const RunFigures *r, bool wakeups) {
        if (!r->idleMeasured)
            return QStringLiteral("-");
        return wakeups ? num(r->idle.wakeupsPerSecond, 1) : num(r->idle.cpuPercent, 2);
    };
    // For the bare window a negative figure stands for no value and is shown as a dash. The ratio
    // column is left out, which print() accepts.
    t.add(QStringLiteral("wakeups/s idle, no transaction"),
          {idleCell(c.prompt, true), idleCell(c.late, true), idleCell(c.modem, true), QStringLiteral("-"),
           idleCell(c.hartIpTcp, true), idleCell(c.hartIpMux, true),
           bareIdle.wakeupsPerSecond < 0 ? QStringLiteral("-") : num(bareIdle.wakeupsPerSecond, 1)});
    t.add(QStringLiteral("CPU idle (% of a core)"),
          {idleCell(c.prompt, false), idleCell(c.late, false), idleCell(c.modem, false), QStringLiteral("-"),
           idleCell(c.hartIpTcp, false), idleCell(c.hartIpMux, false),
           bareIdle.cpuPercent < 0 ? QStringLiteral("-") : num(bareIdle.cpuPercent, 2)});

    // The real window's figure goes in the first column, five blanks cover the other runs, then
    // come the bare window and the ratio: 1 + 5 + 2 = 8 cells.
    const QStringList gap{QString(), QString(), QString(), QString(), QString()}; // runs' columns
    t.add(QString::fromUtf8("start-up, exec → window painted (ms)"),
          QStringList{ms(window.processMs)} + gap
              + QStringList{ms(bare.processMs), ratio(window.processMs, bare.processMs)});
    t.add(QStringLiteral("  window built and shown (ms)"),
          QStringList{ms(window.windowMs)} + gap
              + QStringList{ms(bare.windowMs), ratio(window.windowMs, bare.windowMs)});
    t.add(QStringLiteral("RSS once shown (MiB)"),
          QStringList{ms(window.rssMiB)} + gap
              + QStringList{ms(bare.rssMiB), ratio(window.rssMiB, bare.rssMiB)});
    t.print();
}

// Returns the exit code as well, so main() can report and leave in one statement.
int fail(const QString &text)
{
    std::fprintf(stderr, "termiva-bench: %s\n", qPrintable(text));
    return 1;
}

// Goes to standard error, which leaves standard output to the results when it is redirected to a
// file.
void progress(const QString &text)
{
    std::fprintf(stderr, "termiva-bench: %s\n", qPrintable(text));
}

// One line per run, periods in the order they were measured, so a drift or a single late frame
// shows that the median hides. A run without periods prints only its name.
void listPeriods(const char *run, const RunFigures &f)
{
    std::fprintf(stderr, "termiva-bench: periods, %s (ms):", run);
    for (double p : f.periodsMs)
        std::fprintf(stderr, " %.1f", p);
    std::fprintf(stderr, "\n");
}

} // namespace

int main(int argc, char *argv[])
{
    // Comes first because QApplication reads the platform variable when it is constructed. Being
    // the first local, it is also destroyed last, so its folders are still there while the
    // application and the window shut down.
    const ScratchEnvironment scratch;
    silenceOffscreenNotes();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("termiva-bench"));
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    termiva::useUtf8Locale(); // the table's →, ± and ×
#endif

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Monitors with the Termiva window against the virtual transmitter (a separate process), "
        "once answering at once, once late, once behind a standard 1200-8O1 modem that forwards "
        "each character at the loop's pace, once while the window is kept busy, then over HART-IP "
        "directly by TCP and through a multiplexer by UDP, and prints the "
        "monitoring period, click to first request byte, wakeups and CPU while monitoring and "
        "idle, and start-up time and memory beside a bare QMainWindow."));
    parser.addHelpOption();
    const QCommandLineOption seconds(QStringLiteral("seconds"),
                                     QStringLiteral("Monitoring time per run (default 60)."),
                                     QStringLiteral("n"), QStringLiteral("60"));
    const QCommandLineOption latency(QStringLiteral("latency"),
                                     QStringLiteral("Answer delay of the slow transmitter in ms (default 250)."),
                                     QStringLiteral("ms"), QStringLiteral("250"));
    const QCommandLineOption sim(QStringLiteral("sim"),
                                 QStringLiteral("The termiva-sim to run (default: the one beside this program)."),
                                 QStringLiteral("path"));
    const QCommandLineOption periods(QStringLiteral("periods"),
                                     QStringLiteral("Also list every monitoring period on standard error."));
    QCommandLineOption child(QStringLiteral("child"), QStringLiteral("window|bare: one start-up"),
                             QStringLiteral("kind"));
    // Hidden because these options serve the program's own child processes: one start-up of one
    // kind of window, with an optional idle time.
    child.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption idle(QStringLiteral("idle"), QStringLiteral("with --child: seconds idle"),
                            QStringLiteral("n"), QStringLiteral("0"));
    idle.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({seconds, latency, sim, periods, child, idle});
    parser.process(app);

    // Has to come before everything below, or each child would look for a simulator and begin a
    // benchmark of its own. An unreadable --idle counts as 0.
    if (parser.isSet(child))
        return runStartupChild(parser.value(child), parser.value(idle).toInt());

    bool ok1 = false, ok2 = false;
    const int runSeconds = parser.value(seconds).toInt(&ok1);
    const int latencyMs = parser.value(latency).toInt(&ok2);
    // toInt() clears its flag for text such as "1.5" or "60s". A latency of 0 is accepted; a
    // monitoring time of 0 is not.
    if (!ok1 || runSeconds < 1 || !ok2 || latencyMs < 0)
        return fail(QStringLiteral("--seconds needs a positive whole number, --latency milliseconds"));
    // A sixth of the monitoring time, held between 2 and 10 s: 60 gives 10, 30 gives 5, and 5
    // gives 0, which is raised to 2.
    const int idleSeconds = qBound(2, runSeconds / 6, 10);

    const QString simProgram = findSimulator(parser.value(sim));
    if (simProgram.isEmpty())
        return fail(QStringLiteral("termiva-sim not found (build it, or give --sim PATH)"));
    // Declared before the simulator, so the folder with its port link is removed only after the
    // simulator object is gone.
    QTemporaryDir ports;
    if (!ports.isValid())
        return fail(QStringLiteral("no temporary folder for the port link"));
    // Set before the window exists, since its constructor looks for the ports. The link is called
    // com1 and is expected in the port list as COM1, which is checked below.
    qputenv("TERMIVA_PORT_DIR", QFile::encodeName(ports.path()));
    SimProcess simulator(simProgram, ports.filePath(QStringLiteral("com1")));
    QString error;
    if (!simulator.start(QStringLiteral("none"), &error))
        return fail(error);

    // Fresh processes are used because a second window in this one would find libraries, fonts and
    // caches already loaded and look faster than a real start.
    progress(QStringLiteral("start-up, %1 fresh processes of each window").arg(kStartupRuns));
    StartupFigures windowStart, bareStart;
    if (!measureStartups(QCoreApplication::applicationFilePath(), kStartupRuns, &windowStart,
                         &bareStart, &error))
        return fail(error);
    IdleFigures bareIdle;
    progress(QStringLiteral("bare window idle, %1 s").arg(idleSeconds));
    // Measured in a child too, so that the simulator handling and the window of this process add
    // no wakeups to it.
    if (!measureIdleChild(QCoreApplication::applicationFilePath(), QStringLiteral("bare"),
                          idleSeconds, &bareIdle, &error))
        return fail(error);

    // The window probes the ports in its constructor: COM1 is there now.
    BoxCloser boxes;
    // On the heap so that it can be destroyed ahead of the simulator at the end of the runs.
    auto window = std::make_unique<MainWindow>();
    window->show();
    auto *portList = window->findChild<QComboBox *>(QStringLiteral("comboBox_SerialPort"));
    // Without this port selected every serial run would measure nothing, so the program stops
    // here.
    if (!portList || portList->currentText() != QLatin1String("COM1"))
        return fail(QStringLiteral("the window did not list the simulator as COM1"));
    // Keeps pointers into the window and a reference to `boxes`. No run may follow the
    // window.reset() below.
    MonitorBench bench(window.get(), boxes);
    if (!bench.ready(&error))
        return fail(error);

    // One plan serves all the runs and is altered between them; whatever a run does not set again
    // carries over from the one before.
    RunPlan plan;
    plan.seconds = runSeconds;
    plan.idleSeconds = idleSeconds;
    // Pare, then Leitura: on the prompt transmitter and over HART-IP; a smoke run takes none.
    const int readClicks = runSeconds < 10 ? 0 : 5;
    plan.readClicks = readClicks;
    progress(QStringLiteral("prompt transmitter, %1 s monitoring, %2 s idle").arg(runSeconds).arg(idleSeconds));
    const RunFigures prompt = bench.run(plan);
    // The late, modem and busy runs take no read samples: readRightAfterStop() allows a read only
    // as long as a prompt transmitter needs.
    plan.readClicks = 0;

    // Only the far end is restarted. The window and the bench stay as they are, so the runs differ
    // in the transmitter alone.
    if (!simulator.start(QStringLiteral("late=%1").arg(latencyMs), &error))
        return fail(error);
    progress(QStringLiteral("transmitter answering after %1 ms, %2 s monitoring, %3 s idle")
                 .arg(latencyMs).arg(runSeconds).arg(idleSeconds));
    const RunFigures late = bench.run(plan);

    // A standard HART modem: the loop's 1200 baud 8O1 on the PC side too, each answer character
    // forwarded as it comes off the loop.
    const QString standardModem = QStringLiteral("paced,line=1200-8O1");
    if (!simulator.start(QStringLiteral("none"), &error, standardModem))
        return fail(error);
    // The window's side has to match the line the simulated modem was just given, or the two could
    // not understand each other.
    setLine(*window, QStringLiteral("1200-8O1"));
    progress(QStringLiteral("modem %1, %2 s monitoring, %3 s idle")
                 .arg(standardModem).arg(runSeconds).arg(idleSeconds));
    const RunFigures modem = bench.run(plan);
    // The busy run talks to a simulator started without that modem, so the window returns to
    // 9600-8N1 first.
    setLine(*window, QStringLiteral("9600-8N1"));

    if (!simulator.start(QStringLiteral("none"), &error))
        return fail(error);
    // Stays 0 for the HART-IP runs as well, so their idle cells show a dash.
    plan.idleSeconds = 0;
    plan.busy = true;
    progress(QStringLiteral("prompt transmitter, busy window, %1 s monitoring").arg(runSeconds));
    const RunFigures busy = bench.run(plan);

    // Over HART-IP last: the window's engine gives up its serial line for the network's. The
    // target goes into the port list as the user's selection would put it.
    if (!simulator.start(QStringLiteral("none"), &error, QStringLiteral("none"), true))
        return fail(error);
    const QString tcpTarget = simulator.hartIpTarget();
    const hart::ip::Target tcp = hart::ip::parseTarget(tcpTarget);
    // A UDP target is refused too: this one serves the TCP column, and the multiplexer's target is
    // derived from it below.
    if (!tcp.valid || tcp.udp)
        return fail(QStringLiteral("termiva-sim printed no HART-IP target but \"%1\"").arg(tcpTarget));
    // The same server over UDP, through its multiplexer to card 1, channel 1.
    hart::ip::Target routed = tcp;
    routed.udp = true;
    routed.routed = true;
    routed.card = 1;
    routed.channel = 1;
    const QString muxTarget = hart::ip::targetName(routed);
    // Appends the target and selects it by index, so an equal text further up the list cannot be
    // picked instead.
    const auto selectTarget = [&](const QString &target) {
        portList->addItem(target);
        portList->setCurrentIndex(portList->count() - 1);
    };
    // Otherwise the typing and repainting of the busy run would go on in the network runs.
    plan.busy = false;
    // Each click sample costs a second or more: a smoke run takes only the monitoring's own.
    if (runSeconds < 10)
        plan.clicks = 0;
    plan.readClicks = readClicks;
    selectTarget(tcpTarget);
    progress(QStringLiteral("%1, %2 s monitoring").arg(tcpTarget).arg(runSeconds));
    const RunFigures hartIpTcp = bench.run(plan);
    selectTarget(muxTarget);
    progress(QStringLiteral("%1, %2 s monitoring").arg(muxTarget).arg(runSeconds));
    const RunFigures hartIpMux = bench.run(plan);
    window.reset(); // its port is the line's other end
    simulator.stop();

    std::printf("termiva-bench: %d s of monitoring per run, idle %d s, platform %s; start-up: "
                "median of %d fresh processes of each window\n",
                runSeconds, idleSeconds, qPrintable(QGuiApplication::platformName()), kStartupRuns);
    if (parser.isSet(periods)) {
        listPeriods("prompt tx", prompt);
        listPeriods("late tx", late);
        listPeriods("1200-8O1 modem", modem);
        listPeriods("busy window", busy);
        listPeriods("HART-IP TCP", hartIpTcp);
        listPeriods("HART-IP UDP via mux", hartIpMux);
    }
    // The addresses are those of locals that live until main() returns; their order has to match
    // the fields of Columns.
    printTable({&prompt, &late, &modem, &busy, &hartIpTcp, &hartIpMux}, latencyMs, windowStart, bareStart, bareIdle);

    // Tested after printing, so the table is there to look at even on failure. Only the prompt run
    // decides: a late or network run without answers shows in its column and still exits with 0.
    if (prompt.answered == 0)
        return fail(QStringLiteral("the transmitter never answered"));
    return 0;
}

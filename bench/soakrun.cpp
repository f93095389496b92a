/*
 * Drives the real monitoring window against a simulator in the same process, joined through a link
 * in a temporary folder, and counts at both ends. onRequest() picks the fault for the coming
 * answer, onStatus() takes the engine's outcome, and the two share answerOutstanding to tell first
 * tries from resends. poll() closes modal boxes and restarts monitoring, while further timers
 * watch the event loop and memory. start() has to succeed before the event loop is entered;
 * finish() prints the totals and then emits finished().
 */
#include "soakrun.h"

#include "hart_serial.h"
#include "mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>

#include <cstdio>

const char *const SoakRun::kSpoilers[kSpoilerCount] = {
    "bad-check",     // rejected: resend on the next tick
    "wrong-address", // rejected
    "garbage=4",     // no frame found: the answer timeout, then the resend
    "silent",        // lost: the answer timeout, then the resend
    "split=300",     // first half rejected; the second half lands in a later read
};

namespace {

const QString kMonitoringTimeout = QStringLiteral("Monitoramento de tempo limite.");

// Null when no button has that name. start() checks both monitoring buttons, which is why poll()
// may click without a test.
QAbstractButton *button(MainWindow &w, const char *name)
{
    return w.findChild<QAbstractButton *>(QLatin1String(name));
}

} // namespace

SoakRun::SoakRun(const SoakOptions &o, QObject *parent)
    : QObject(parent), options(o), rng(o.seed)
{
}

SoakRun::~SoakRun()
{
    window.reset(); // its port is the line's other end
    simulator.reset();
}

bool SoakRun::start(QString *error)
{
    if (!ports.isValid()) {
        *error = QStringLiteral("no temporary folder for the port link");
        return false;
    }
    sim::Options so;
    so.linkPath = ports.filePath(QStringLiteral("com1"));
    so.seed = options.seed;
    simulator = std::make_unique<sim::Simulator>(so);
    if (!simulator->start(error))
        return false;
    // Emitted before the transmitter looks at the request: the fault set here shapes its answer.
    connect(simulator.get(), &sim::Simulator::requestReceived, this, &SoakRun::onRequest);

    // Has to be set before the window is built, since its constructor may already try to open a
    // port.
    qputenv("TERMIVA_PORT_DIR", QFile::encodeName(ports.path()));
    window = std::make_unique<MainWindow>();
    engine = window->findChild<Hart_serial *>();
    QAbstractButton *startButton = button(*window, "pushButton_MonitoringStart");
    if (!engine || !startButton || !button(*window, "pushButton_MonitoringStop")) {
        *error = QStringLiteral("the window lacks its engine or monitoring buttons");
        return false;
    }
    connect(engine, &Hart_serial::SendStatus, this, &SoakRun::onStatus);
    window->show();

    watchdog.setTimerType(Qt::PreciseTimer);
    connect(&watchdog, &QTimer::timeout, this, [this] {
        // restart() returns the time since the previous tick and begins the next gap. Ticks are
        // due every 10 ms, so a handler that holds the thread for 130 ms yields a gap of at least
        // about that length and is counted below.
        const qint64 gap = sinceTick.restart();
        f.longestGapMs = qMax(f.longestGapMs, gap);
        if (gap > 100)
            ++f.gapsOver100Ms;
    });
    connect(&poller, &QTimer::timeout, this, &SoakRun::poll);
    connect(&progress, &QTimer::timeout, this, [this] { report(false); });
    connect(&memory, &QTimer::timeout, this,
            [this] { f.rssPeakKiB = qMax(f.rssPeakKiB, residentKiB()); });
    QTimer::singleShot(options.seconds * 1000, this, &SoakRun::finish);

    clock.start();
    sinceTick.start();
    watchdog.start(10);
    poller.start(20);
    progress.start(60000);
    memory.start(1000);
    // Clicked only after the timers run, so a box opened from within the click can still be closed
    // by poll().
    startButton->click();
    return true;
}

void SoakRun::onRequest(int)
{
    ++f.requestFrames;
    // A request that arrives before the last one was settled is a repeat: request, request, status
    // 3 counts as one first try, one resend and one cycle.
    if (answerOutstanding)
        ++f.resends;
    else
        ++f.firstTries;
    answerOutstanding = true;

    // The draw lies from 0 up to but not including 100, so a setting of 0 spoils nothing and 100
    // spoils every answer.
    if (percent(rng) < options.corruptPercent) {
        const int kind = int(rng() % kSpoilerCount);
        simulator->setFault(QLatin1String(kSpoilers[kind]));
        ++f.spoilt[kind];
    } else {
        // Set on clean requests too, so the spoiler chosen for an earlier request does not carry
        // over.
        simulator->setFault(sim::Fault{});
    }
}

void SoakRun::onStatus(int status)
{
    // Status 3 is an accepted answer and 1 a give-up. Either settles the request, so the next
    // frame is a first try; other values are ignored.
    if (status == 3) {
        ++f.cycles;
        answerOutstanding = false;
        // The baseline waits for ten cycles to leave start-up allocations out of the growth. It
        // stays 0 in a run that completes fewer.
        if (f.cycles == 10)
            f.rssStartKiB = residentKiB();
    } else if (status == 1) {
        ++f.giveUps;
        answerOutstanding = false;
        restartDue = true;
    }
}

void SoakRun::poll()
{
    // The give-up box opens inside the engine's tick; close it like a user would.
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
        if (box->isVisible()) {
            // The give-up box gets its restart from onStatus(); any other box has to ask for one
            // here.
            if (box->text() != kMonitoringTimeout) {
                ++f.otherBoxes;
                std::fprintf(stderr, "termiva-soak: unexpected box \"%s\"\n",
                             qPrintable(box->text()));
                restartDue = true;
            }
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        }
        // No restart in this pass, since the box's modal loop must first unwind.
        return;
    }
    // While the port is open or an answer is awaited, restartDue stays set and the next pass, 20
    // ms later, tries again.
    if (restartDue && !engine->isOpen() && !engine->isAwaitingAnswer()) {
        restartDue = false;
        ++f.restarts;
        button(*window, "pushButton_MonitoringStart")->click();
    }
}

void SoakRun::report(bool final)
{
    // Progress goes to stderr, so standard output holds just the final figures.
    FILE *out = final ? stdout : stderr;
    const qint64 elapsed = clock.elapsed() / 1000;
    if (!final) {
        std::fprintf(out,
                     "termiva-soak: %lld s: %lld cycles, %lld resends, %lld give-ups, "
                     "RSS %lld KiB, longest GUI gap %lld ms\n",
                     elapsed, f.cycles, f.resends, f.giveUps, residentKiB(), f.longestGapMs);
        return;
    }
    qint64 spoilt = 0;
    for (qint64 n : f.spoilt)
        spoilt += n;
    std::fprintf(out, "termiva-soak: %lld s of monitoring, %.1f %% of answers spoilt (seed %u)\n",
                 elapsed, options.corruptPercent, options.seed);
    std::fprintf(out, "  request frames            %lld (first tries %lld, resends %lld)\n",
                 f.requestFrames, f.firstTries, f.resends);
    std::fprintf(out, "  cycles completed          %lld monitoring answers accepted and shown\n",
                 f.cycles);
    std::fprintf(out, "  give-ups                  %lld (box closed and monitoring restarted %lld times)\n",
                 f.giveUps, f.restarts);
    if (f.otherBoxes)
        std::fprintf(out, "  other boxes               %lld\n", f.otherBoxes);
    std::fprintf(out, "  answers spoilt            %lld:", spoilt);
    for (int k = 0; k < kSpoilerCount; ++k)
        std::fprintf(out, " %s %lld%s", kSpoilers[k], f.spoilt[k], k + 1 < kSpoilerCount ? "," : "\n");
    std::fprintf(out, "  memory (RSS)              after 10 cycles %lld KiB, peak %lld KiB, final %lld KiB\n",
                 f.rssStartKiB, f.rssPeakKiB, f.rssFinalKiB);
    std::fprintf(out, "  GUI thread                longest gap between 10 ms ticks %lld ms; gaps over 100 ms: %lld\n",
                 f.longestGapMs, f.gapsOver100Ms);
    std::fflush(out);
}

void SoakRun::finish()
{
    if (QAbstractButton *stop = button(*window, "pushButton_MonitoringStop"))
        stop->click();
    watchdog.stop();
    poller.stop();
    progress.stop();
    memory.stop();
    f.rssFinalKiB = residentKiB();
    // The once-a-second samples can miss a short peak, so the process's own peak figure is taken
    // in. Including the final value keeps the printed peak from falling below it.
    f.rssPeakKiB = qMax(f.rssPeakKiB, qMax(peakResidentKiB(), f.rssFinalKiB));
    report(true);
    emit finished();
}

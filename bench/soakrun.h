#pragma once

// A long monitoring run of the real window against the virtual transmitter, with a share of the
// answers spoilt, counting what happens on both ends of the line.

#include "benchenv.h"
#include "simulator.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <random>

class Hart_serial;
class MainWindow;

struct SoakOptions
{
    int seconds = 600;
    double corruptPercent = 5.0; // requests whose answer is spoilt
    quint32 seed = 1;
};

struct SoakFigures
{
    qint64 requestFrames = 0; // whole request frames that reached the transmitter
    qint64 firstTries = 0;
    qint64 resends = 0;       // frames sent again for an answer still missing
    qint64 cycles = 0;        // monitoring answers accepted and shown
    qint64 giveUps = 0;       // "Monitoring timeout" boxes
    qint64 restarts = 0;      // monitoring started again after such a box
    qint64 otherBoxes = 0;
    qint64 spoilt[5] = {};    // by kind, see SoakRun::kSpoilers
    qint64 longestGapMs = 0;  // longest the GUI thread went without its event loop
    qint64 gapsOver100Ms = 0;
    qint64 rssStartKiB = 0;   // after the first cycles
    qint64 rssPeakKiB = 0;
    qint64 rssFinalKiB = 0;
};

class SoakRun : public QObject
{
    Q_OBJECT

public:
    explicit SoakRun(const SoakOptions &options, QObject *parent = nullptr);
    ~SoakRun() override;

    // Sets up the line and the window, starts monitoring; false with `error` on failure.
    bool start(QString *error);
    const SoakFigures &figures() const { return f; }

    static constexpr int kSpoilerCount = 5;
    static const char *const kSpoilers[kSpoilerCount];

signals:
    void finished();

private:
    void onRequest(int command);
    void onStatus(int status);
    void poll();        // boxes, restarts, memory
    void report(bool final);
    void finish();

    SoakOptions options;
    SoakFigures f;
    QTemporaryDir ports;
    std::unique_ptr<sim::Simulator> simulator;
    std::unique_ptr<MainWindow> window;
    Hart_serial *engine = nullptr;
    std::mt19937 rng;
    std::uniform_real_distribution<double> percent{0.0, 100.0};
    bool answerOutstanding = false;
    bool restartDue = false;

    QTimer watchdog;
    QElapsedTimer sinceTick;
    QTimer poller;
    QTimer progress;
    QTimer memory; // samples RSS once a second for the peak
    QElapsedTimer clock;
};

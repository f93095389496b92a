#pragma once

// One calibration run (as found or as left) over the operation layer: for each point the
// temperature to apply is named, the reference value is given, monitoring runs until the PV
// has settled, and the point is judged and recorded. termiva-cli and the window's dialog both
// drive it; they only ask for the reference and show what comes.

#include "calibration.h"
#include "operation.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QVector>

#include <functional>
#include <optional>

namespace op {
class Operator;
}

namespace transmitter::calibration {

struct Reading
{
    double pv = 0;      // in the range's unit
    double current = 0; // mA
    qint64 ms = 0;      // when it came (the run's clock)
};

// Settled when the last `count` readings lie within `band` degrees of each other; given up
// (the last reading stands, marked unsettled) once `limitMs` has passed since the first. The
// limit is looked at as readings come: without readings, monitoring gives up and ends the run.
class Settler
{
public:
    enum class State { Waiting, Settled, TimedOut };
    Settler(double band, int count, qint64 limitMs);
    State add(const Reading &reading);
    State state() const { return current; }
    // The mean of the readings that settled (the last one when timed out).
    Reading value() const;
    const QVector<Reading> &readings() const { return seen; }

private:
    double band;
    int count;
    qint64 limitMs;
    State current = State::Waiting;
    QVector<Reading> seen;
};

struct SettleRule
{
    double band = 0;      // degrees of the unit; 0: a quarter of the tolerance, at least 0.1 °C
    int count = 3;
    qint64 limitMs = 60000;
};

// Why monitoring ended before a point settled, in a technician's words: "the transmitter
// stopped answering: ...", "no accepted answer, also not to the resend: the transmitter answered
// ... (response code 64)", "monitoring was stopped before the reading settled" (another
// operation asked for, or a stop).
QString monitoringGaveUpWords(const op::Result &result);

class CalibrationRun : public QObject
{
    Q_OBJECT

public:
    enum class Phase { Idle, AwaitingReference, Settling, Done, Failed };
    enum class Stage { AsFound, AsLeft }; // names the points in the change log

    // `layer` is not owned and must be idle of other work; `clock` gives ms (tests inject one).
    // The record gives the range, the tolerance, the points and the port.
    CalibrationRun(op::Operator *layer, const Record &record, QObject *parent = nullptr,
                   std::function<qint64()> clock = {});
    ~CalibrationRun() override;

    void setSettleRule(const SettleRule &rule);
    void setStage(Stage stage) { stage_ = stage; }
    Stage stage() const { return stage_; }
    // How run().stopped words a monitoring give-up; monitoringGaveUpWords without one. The
    // window gives its own, in its language.
    void setGaveUpWords(std::function<QString(const op::Result &)> words);
    // Starts at the first point of record.points. Each point is taken once monitoring has
    // stopped after settling; the next is then asked. Monitoring that ends otherwise (given up,
    // or stopped by another operation) ends the run early, with what was taken kept.
    void start();
    // The reference instrument's value for the point asked (in the range's unit).
    void takeReference(double value);
    // Ends the run: what was taken stays, the run is marked incomplete with `why`.
    void abort(const QString &why);

    Phase phase() const { return current; }
    int pointIndex() const { return index; }
    const Run &run() const { return taken; }
    // The monitoring result that ended the run early, if one did.
    const std::optional<op::Result> &gaveUp() const { return failure; }
    // The settle band in use, degrees of the range's unit.
    double band() const;

signals:
    // Apply this temperature (unit of the range) and give the reference.
    void pointAsked(int index, double percent, double nominal);
    // A monitoring reading while settling.
    void reading(const transmitter::calibration::Reading &reading);
    void pointTaken(const transmitter::calibration::Point &point);
    // Every point taken (complete) or the run ended early (run().stopped says why).
    void finished(const transmitter::calibration::Run &run);
    // A point could not be written to the change log (why, and where); the run goes on.
    void logFailed(const QString &error);

private:
    void askPoint();
    void onReading(const HartValue &value);
    void onFinished(const op::Result &result);
    void takePoint();
    void end(const QString &why);
    void logPoint(const Point &point);
    void detach();

    QPointer<op::Operator> layer;
    Record record;
    std::function<qint64()> clock;
    QElapsedTimer elapsed; // the clock when none is given
    SettleRule rule;
    Stage stage_ = Stage::AsFound;
    std::function<QString(const op::Result &)> gaveUpWords;
    QVector<QMetaObject::Connection> links;
    std::optional<Settler> settler;
    Point pending;
    bool monitoring = false; // a monitoring request of ours has not finished yet
    bool stopAsked = false;
    std::optional<op::Result> failure;
    Phase current = Phase::Idle;
    int index = -1;
    Run taken;
};

} // namespace transmitter::calibration

Q_DECLARE_METATYPE(transmitter::calibration::Reading)
Q_DECLARE_METATYPE(transmitter::calibration::Point)
Q_DECLARE_METATYPE(transmitter::calibration::Run)

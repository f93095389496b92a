#pragma once

// One calibration run (as found or as left) over the operation layer: for each point the
// temperature to apply is named, the reference value is given, monitoring runs until the PV
// has settled, and the point is judged and recorded. termiva-cli and the window's dialog both
// drive it; they only ask for the reference and show what comes.

#include "calibration.h"

#include <QObject>
#include <QVector>

#include <functional>

namespace op {
class Operator;
struct Result;
}

namespace transmitter::calibration {

struct Reading
{
    double pv = 0;      // in the range's unit
    double current = 0; // mA
    qint64 ms = 0;      // when it came (the run's clock)
};

// Settled when the last `count` readings lie within `band` degrees of each other; given up
// (the last reading stands, marked unsettled) once `limitMs` has passed since the first.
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

class CalibrationRun : public QObject
{
    Q_OBJECT

public:
    enum class Phase { Idle, AwaitingReference, Settling, Done, Failed };

    // `layer` is not owned and must be idle of other work; `clock` gives ms (tests inject one).
    CalibrationRun(op::Operator *layer, const Record &record, QObject *parent = nullptr,
                   std::function<qint64()> clock = {});

    void setSettleRule(const SettleRule &rule);
    // Starts at the first point of record.points.
    void start();
    // The reference instrument's value for the point asked (in the range's unit).
    void takeReference(double value);
    // Ends the run: what was taken stays, the run is marked incomplete with `why`.
    void abort(const QString &why);

    Phase phase() const { return current; }
    int pointIndex() const { return index; }
    const Run &run() const { return taken; }

signals:
    // Apply this temperature (unit of the range) and give the reference.
    void pointAsked(int index, double percent, double nominal);
    // A monitoring reading while settling.
    void reading(const transmitter::calibration::Reading &reading);
    void pointTaken(const transmitter::calibration::Point &point);
    // Every point taken (complete) or the run ended early (run().stopped says why).
    void finished(const transmitter::calibration::Run &run);

private:
    // (filled in with the implementation)
    Phase current = Phase::Idle;
    int index = -1;
    Run taken;
};

} // namespace transmitter::calibration

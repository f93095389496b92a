#pragma once

// A calibration record: points of the range at which a known temperature was applied, what the
// transmitter reported there, the errors against a tolerance, as found and as left. Pure values:
// the run that fills them in is in calibrationrun.h, the certificate in report/certificate.h.
//
// Temperatures in the record are in the unit of the range (`Range::unit`), the loop current in
// mA. The PV offset zero is always in degrees Celsius, as the transmitter holds it.
//
// The record file, one JSON object:
//
// {
//   "format": "termiva-calibration", "version": 1,
//   "program": "termiva-cli 1.4.0", "tag": "TT-101", "technician": "Ana Lima",
//   "reference": "Dry block DB-1, probe 4711", "port": "COM3",
//   "complete": false,                     // every run asked for ran to its last point
//   "stopped": "the transmitter stopped answering",  // only when not complete: why
//   "configuration": {                     // the transmitter's, when the round began
//     "sensor": {"code": 1, "name": "Pt100"}, "unit": {"code": 0, "name": "C"},
//     "lower": 0, "upper": 100,            // in the unit
//     "damping": 2, "pv_zero": 0.0, "pv_gain": 1.0   // zero in °C
//   },
//   "tolerance": {"kind": "percent of span", "value": 0.25, "text": "0.25%"},
//             // or {"kind": "degrees", "value": 0.5, "unit": {"code": 0, "name": "C"}, ...}
//   "points": [0, 25, 50, 75, 100],        // percent of the range, as asked
//   "as_found": {
//     "started": "2026-03-02T14:05:09+01:00", "complete": true, "passed": false,
//     "stopped": "...",                    // only when not complete
//     "points": [{
//       "percent": 25, "nominal": 25, "reference": 25.02, "pv": 25.3, "current": 8.07,
//       "settled": true, "time": "2026-03-02T14:06:40+01:00",
//       "expected_current": 8.0032, "pv_error": 0.28, "pv_error_percent": 0.28,
//       "current_error": 0.0668, "current_error_percent": 0.4175, "pass": false
//     }, ...]
//   },
//   "as_left": {...},                      // as as_found; either run may be absent
//   "suggestion": {"zero": -0.3, "gain": 1.0, "zero_before": 0, "gain_before": 1,
//                  "residual": 0.02},      // optional; zero in °C, residual in the unit
//   "adjustments": [{"time": "...", "what": "pv offset", "before": {...}, "after": {...},
//                    "outcome": "confirmed"}]   // optional
// }
//
// Temperatures and errors are in the range's unit, currents in mA, percents of the span (PV)
// or of 16 mA (current). "passed" and the errors are as judged when the point was taken; a
// reader keeps them as written. Codes are what a reader uses; names are for people. A reader
// refuses another "format", a newer "version" and any field of the wrong type.

#include <QJsonObject>
#include <QString>
#include <QVector>

#include <optional>

namespace transmitter::calibration {

// The record's "format" and "version"; a reader refuses a newer version.
inline constexpr char kFormat[] = "termiva-calibration";
inline constexpr int kVersion = 1;

inline const QVector<double> &defaultPoints()
{
    static const QVector<double> points{0, 25, 50, 75, 100};
    return points;
}

// "0,25,50,75,100": percent of the range, each within 0 ... 100, at least one, none twice.
// Empty on failure, `error` saying which entry and why.
QVector<double> parsePoints(const QString &text, QString *error);

struct Tolerance
{
    enum class Kind { PercentOfSpan, Degrees };
    Kind kind = Kind::PercentOfSpan;
    double value = 0.25; // > 0
    int unit = 0;        // Degrees: the unit code the value is in (0 °C, 1 °F, 2 °R, 3 K)

    // "0.25%", "0.5C", "0.5 °C", "1F", "0.3K", "1R". Fails (with `error`) on zero or below,
    // on a missing or unknown unit and on text that is not a number.
    static std::optional<Tolerance> parse(const QString &text, QString *error);
    QString text() const; // as parse reads it back: "0.25%", "0.5 °C"
};

// The range the points are taken on, as the transmitter holds it.
struct Range
{
    int unit = 0;       // unit code of the configuration
    double lower = 0;   // in the unit
    double upper = 100; // in the unit
    double span() const { return upper - lower; }
    // The temperature to apply at `percent` of the range.
    double at(double percent) const { return lower + span() * percent / 100.0; }
    // The loop current a temperature should give: 4 mA at the lower value, 20 at the upper.
    double expectedCurrent(double temperature) const;
};

// The tolerance in degrees of the range's unit (a width of temperature, not a point: no offset).
double toleranceDegrees(const Tolerance &tolerance, const Range &range);

struct Point
{
    double percent = 0;        // of the range, as asked
    double nominal = 0;        // the temperature asked to be applied
    double reference = 0;      // the reference instrument's value, as typed or read from a file
    double pv = 0;             // what the transmitter reported (the settled value)
    double current = 0;        // mA, reported with it
    bool settled = true;       // false: the time limit passed first; the last readings stand
    QString time;              // ISO 8601 with the UTC offset, when the point was taken

    double expectedCurrent = 0;  // from the reference, by the range
    double pvError = 0;          // pv - reference, degrees of the unit
    double pvErrorPercent = 0;   // of span
    double currentError = 0;     // mA, current - expectedCurrent
    double currentErrorPercent = 0; // of 16 mA
    bool pass = false;           // both errors within the tolerance (the current's as % of
                                 // 16 mA against the tolerance as % of span), and settled
};

// Fills in a point's errors and verdict from its reference, pv and current.
Point judge(Point point, const Range &range, const Tolerance &tolerance);

struct Run
{
    QString started; // ISO 8601
    QVector<Point> points;
    bool complete = false; // every point asked was taken
    QString stopped;       // why it ended early (empty when complete)
    bool passed() const;   // complete, and every point passes
};

// A PV zero and gain that would bring the as-found readings onto the references. The rule
// assumed: the transmitter reports  pv = raw * gain + zero  (in °C), where raw is what its
// sensor measures; so raw = (pv - zero_then) / gain_then, and the new pair is the least-squares
// line from raw to reference. One point moves the zero only.
struct Suggestion
{
    double zero = 0;     // °C
    double gain = 1;
    double zeroBefore = 0;
    double gainBefore = 1;
    double residual = 0; // largest |reference - predicted| left, degrees of the unit
};

struct Adjustment
{
    QString time;
    QString what;        // "pv offset", "trim 4 mA", ...
    QJsonObject before;
    QJsonObject after;
    QString outcome;     // as the change log says it
};

// Needs at least one point, and two distinct raws for a gain; fails (with `error`) where the
// offset it would need is outside what the transmitter can hold.
std::optional<Suggestion> suggestOffsets(const Run &asFound, const Range &range, double zeroBefore,
                                         double gainBefore, QString *error);

struct Record
{
    QString tag;
    QString technician;
    QString reference;   // the reference instrument's identity
    QString port;        // "COM3" or a HART-IP target
    QString program;     // "termiva-cli 1.4.0"
    // The transmitter's configuration when the round began.
    int sensor = 0;      // sensor code
    Range range;
    int damping = 0;
    double pvZero = 0;   // offsets as found, °C
    double pvGain = 1;
    Tolerance tolerance;
    QVector<double> points;
    std::optional<Run> asFound;
    std::optional<Run> asLeft;
    std::optional<Suggestion> suggestion;
    QVector<Adjustment> adjustments;

    // At least one run, and every run there is complete.
    bool complete() const;
};

QJsonObject toJson(const Record &record);
// Refuses (with `error`) another format, a newer version and fields of the wrong type.
std::optional<Record> fromJson(const QJsonObject &object, QString *error);
// Written whole or not at all (QSaveFile).
bool save(const QString &path, const Record &record, QString *error);
std::optional<Record> load(const QString &path, QString *error);

} // namespace transmitter::calibration

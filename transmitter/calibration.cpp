/*
 * Works out whether a transmitter measures within tolerance, and keeps the result as a JSON
 * record. Typed percents and a typed tolerance are parsed first; judge() then turns what was read
 * at a point into errors and a verdict, and suggestOffsets() fits a new zero and gain to the
 * as-found run. toJson() and fromJson() mirror each other key by key, with save() and load()
 * around them for the disk. Failures come back as an empty result or false, with the reason in
 * *error, which must point to a string.
 */
#include "calibration.h"

#include "configfile.h"
#include "encodings.h"
#include "operations.h"
#include "sensors.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace transmitter::calibration {

namespace {

// Values computed from readings carry float noise; a point exactly on the tolerance passes.
constexpr double kSlack = 1e-6;

// A difference of 1 °C is 1.8 °F or 1.8 °R, while a kelvin is as wide as a degree Celsius.
constexpr double kFahrenheitFactor = 1.8;
constexpr double kKelvinOffset = 273.15;

// Degrees of `unit` per degree Celsius, for widths (differences) of temperature.
double widthFactor(int unit)
{
    return unit == Fahrenheit || unit == Rankine ? kFahrenheitFactor : 1.0;
}

// Converts a temperature, not a width: 212 °F gives (212 - 32) / 1.8 = 100, and 671.67 °R gives
// 373.15 - 273.15 = 100. A unit not listed is taken as °C.
double toCelsius(int unit, double value)
{
    switch (unit) {
    case Fahrenheit:
        return (value - 32.0) / kFahrenheitFactor;
    case Rankine:
        return value / kFahrenheitFactor - kKelvinOffset;
    case Kelvin:
        return value - kKelvinOffset;
    default:
        return value;
    }
}

QString number(double value)
{
    // Ten significant digits without trailing zeros: 0.25 stays "0.25", and the binary tail of a
    // double does not show.
    return QString::number(value, 'g', 10);
}

QString unitSymbol(int unit)
{
    switch (unit) {
    case Fahrenheit:
        return QStringLiteral("°F");
    case Rankine:
        return QStringLiteral("°R");
    case Kelvin:
        return QStringLiteral("K");
    default:
        return QStringLiteral("°C");
    }
}

// The unit a tolerance names: "C", "°C", "℃", "degC"-less forms only; -1 for anything else.
int toleranceUnit(QString text)
{
    text = text.trimmed();
    // These two signs are single characters, not a degree sign and a letter, so removing the
    // degree sign further down would not help them.
    if (text == QStringLiteral("℃"))
        return Celsius;
    if (text == QStringLiteral("℉"))
        return Fahrenheit;
    if (text.startsWith(QChar(0x00B0)))
        text = text.mid(1);
    // What is left, such as "C" from "°C", is looked up as a plain unit name.
    return unitCode(text);
}

} // namespace

// Keeps the points in the order typed and stops at the first fault. An empty list always means
// failure: even an empty text splits into one empty entry, which is refused.
QVector<double> parsePoints(const QString &text, QString *error)
{
    QVector<double> points;
    const QStringList parts = text.split(QLatin1Char(','));
    for (int i = 0; i < parts.size(); ++i) {
        const QString entry = parts.at(i).trimmed();
        // Returns the empty list, so that a check can report and leave in one statement. Points
        // are counted from 1 in the message.
        const auto fail = [&](const QString &why) {
            *error = QStringLiteral("point %1 (%2): %3")
                         .arg(i + 1)
                         .arg(entry.isEmpty() ? QStringLiteral("empty") : QString(QLatin1Char('"') + entry + QLatin1Char('"')),
                              why);
            return QVector<double>();
        };
        if (entry.isEmpty())
            return fail(QStringLiteral("no number; give percents of the range like 0,25,50,75,100"));
        // parseNumber() only decides whether the entry is a number; its float is not used, since
        // 33.3 would come back as 33.2999992.
        const std::optional<float> value = parseNumber(entry);
        if (!value)
            return fail(QStringLiteral("not a number"));
        // Digits as typed: a float's noise does not belong in the record.
        const double percent = entry.toDouble();
        if (!std::isfinite(percent) || percent < 0 || percent > 100)
            return fail(QStringLiteral("outside 0 ... 100 % of the range"));
        // The comparison is on values, not on text, so "25" and "25.0" count as the same point.
        if (points.contains(percent))
            return fail(QStringLiteral("given twice"));
        points.append(percent);
    }
    return points;
}

// Splits the text into a leading number and a unit, then checks both. "0.5 C" gives the digits
// "0.5" and the rest "C", which makes 0.5 degrees Celsius.
std::optional<Tolerance> Tolerance::parse(const QString &text, QString *error)
{
    const QString t = text.trimmed();
    // The message quotes the text as it was given, untrimmed, so users recognise what they typed.
    const auto fail = [&](const QString &why) {
        *error = QStringLiteral("tolerance \"%1\": %2").arg(text, why);
        return std::nullopt;
    };
    if (t.isEmpty())
        return fail(QStringLiteral("empty; give it as a percent of span (0.25%) or in degrees with "
                                   "a unit (0.5C, 1F, 0.3K, 1R)"));
    // Collects characters that may belong to a number without checking their order; parseNumber()
    // judges the result. An "e" is taken only before a digit or a sign, so "1e-1%" is read as 0.1
    // %.
    int split = 0;
    while (split < t.size() && (t.at(split).isDigit() || t.at(split) == QLatin1Char('.')
                                || t.at(split) == QLatin1Char('-') || t.at(split) == QLatin1Char('+')
                                || ((t.at(split) == QLatin1Char('e') || t.at(split) == QLatin1Char('E'))
                                    && split + 1 < t.size()
                                    && (t.at(split + 1).isDigit() || t.at(split + 1) == QLatin1Char('-')
                                        || t.at(split + 1) == QLatin1Char('+')))))
        ++split;
    const QString digits = t.left(split);
    const QString rest = t.mid(split).trimmed();
    // "1,5%": a decimal comma, or a second number, is no number either.
    if (!parseNumber(digits) || std::any_of(rest.begin(), rest.end(), [](QChar c) { return c.isDigit(); }))
        return fail(QStringLiteral("not a number"));
    const double value = digits.toDouble();
    Tolerance tolerance;
    if (rest == QStringLiteral("%")) {
        tolerance.kind = Kind::PercentOfSpan;
    } else if (rest.isEmpty()) {
        // A bare number is refused, because 0.5 could mean a percent or degrees and the two differ
        // widely.
        return fail(QStringLiteral("no unit; add % for a percent of span, or C, F, R or K"));
    } else {
        const int unit = toleranceUnit(rest);
        if (unit < 0)
            return fail(QStringLiteral("\"%1\" is not a unit (%, C, F, R or K)").arg(rest));
        tolerance.kind = Kind::Degrees;
        tolerance.unit = unit;
    }
    // Comes after the unit checks, so "0" alone is reported as lacking a unit and "0%" as not
    // above zero.
    if (!std::isfinite(value) || value <= 0)
        return fail(QStringLiteral("must be above zero"));
    tolerance.value = value;
    return tolerance;
}

QString Tolerance::text() const
{
    // The value and unit are written in a form that parse() reads again, "0.25%" or "0.5 °C".
    if (kind == Kind::PercentOfSpan)
        return number(value) + QLatin1Char('%');
    return number(value) + QLatin1Char(' ') + unitSymbol(unit);
}

// The straight line from 4 mA at the lower end to 20 mA at the upper. With lower 0 and a span of
// 200, a temperature of 50 gives 4 + 16 * 0.25 = 8 mA. The result is not limited to 4 ... 20 for
// temperatures outside the range.
double Range::expectedCurrent(double temperature) const
{
    // With no span there is no slope, and the division below would have no usable result.
    if (span() == 0)
        return 4.0;
    return 4.0 + 16.0 * (temperature - lower) / span();
}

double toleranceDegrees(const Tolerance &tolerance, const Range &range)
{
    if (tolerance.kind == Tolerance::Kind::PercentOfSpan)
        return tolerance.value / 100.0 * std::abs(range.span());
    return tolerance.value * widthFactor(range.unit) / widthFactor(tolerance.unit);
}

// Needs reference, pv, current and settled to be filled in; it works on its own copy and returns
// it with the errors and the verdict set.
Point judge(Point p, const Range &range, const Tolerance &tolerance)
{
    const double span = range.span();
    // The expected current follows the reference value, not the nominal one, so a bath slightly
    // off its target does not count as an error of the transmitter.
    p.expectedCurrent = range.expectedCurrent(p.reference);
    p.pvError = p.pv - p.reference;
    // Dividing by the signed span turns the sign round on a falling range; the verdict below uses
    // the absolute error in degrees instead.
    p.pvErrorPercent = span == 0 ? 0 : p.pvError / span * 100.0;
    p.currentError = p.current - p.expectedCurrent;
    // 16 mA is the width of the 4 ... 20 mA signal, so an error of 0.04 mA is 0.25 %.
    p.currentErrorPercent = p.currentError / 16.0 * 100.0;
    const double degrees = toleranceDegrees(tolerance, range);
    // The same tolerance as a share of the span, to hold the current against: 0.5 degrees on a
    // span of 200 allows 0.25 %, or 0.04 mA.
    const double percent = span == 0 ? 0 : degrees / std::abs(span) * 100.0;
    // The value and the current must both be within tolerance, and a point that never settled
    // fails however small its errors are.
    p.pass = p.settled && std::abs(p.pvError) <= degrees + kSlack
             && std::abs(p.currentErrorPercent) <= percent + kSlack;
    return p;
}

bool Run::passed() const
{
    // The check for no points is needed because all_of is true for an empty list, which would pass
    // a run that measured nothing.
    return complete && !points.isEmpty()
           && std::all_of(points.begin(), points.end(), [](const Point &p) { return p.pass; });
}

// Fits a straight line, reference = gain * raw + zero, through the points by least squares. The
// zero and gain in use during the run are needed to get back from the displayed values to what the
// sensor measured.
std::optional<Suggestion> suggestOffsets(const Run &asFound, const Range &range, double zeroBefore,
                                         double gainBefore, QString *error)
{
    if (asFound.points.isEmpty()) {
        *error = QStringLiteral("no point was taken: nothing to suggest offsets from");
        return std::nullopt;
    }
    // Written as "not above zero" so that NaN is refused too; the gain is a divisor further down.
    if (!(gainBefore > 0)) {
        *error = QStringLiteral("the PV gain as found is %1: the readings say nothing of the sensor, "
                                "set a gain first")
                     .arg(number(gainBefore));
        return std::nullopt;
    }
    // What the sensor measured, and what it should have read, both in °C.
    QVector<double> raws;
    QVector<double> refs;
    for (const Point &p : asFound.points) {
        // Undoes value = raw * gain + zero: a reading of 101.2 °C taken with a zero of 1.2 and a
        // gain of 1 came from a raw 100. The zero is in °C, so the conversion must come first.
        raws.append((toCelsius(range.unit, p.pv) - zeroBefore) / gainBefore);
        refs.append(toCelsius(range.unit, p.reference));
    }
    // At least 1, since an empty run was refused above, so the means can be divided.
    const int n = raws.size();
    double meanRaw = 0, meanRef = 0;
    for (int i = 0; i < n; ++i) {
        meanRaw += raws[i];
        meanRef += refs[i];
    }
    meanRaw /= n;
    meanRef /= n;
    // sxx is the scatter of the raws about their mean and sxy how the references move with them;
    // sxy / sxx is the slope. Raws 0 and 100 with references 1 and 101.2 give 5010 / 5000 = 1.002.
    double sxx = 0, sxy = 0;
    for (int i = 0; i < n; ++i) {
        sxx += (raws[i] - meanRaw) * (raws[i] - meanRaw);
        sxy += (raws[i] - meanRaw) * (refs[i] - meanRef);
    }
    Suggestion s;
    s.zeroBefore = zeroBefore;
    s.gainBefore = gainBefore;
    // Raws closer than the transmitter's 0.1 °C step cannot tell a gain from a zero.
    const double spread = *std::max_element(raws.begin(), raws.end())
                          - *std::min_element(raws.begin(), raws.end());
    // With a single point, or points too close together, the gain stays as it was and only the
    // zero is fitted. This also keeps sxx = 0 out of the division.
    double gain = gainBefore;
    if (spread >= 0.1)
        gain = sxy / sxx;
    // The fitted line passes through both means: in the example above, 51.1 - 1.002 * 50 = 1.0.
    double zero = meanRef - gain * meanRaw;

    // What the transmitter holds: 0.1 °C and 0.0001 steps.
    gain = std::round(gain * 10000.0) / 10000.0;
    // The limits below are checked on rounded values, so what passes is exactly what would be set.
    zero = std::round(zero * 10.0) / 10.0;
    const double zeroMin = kFieldMinCelsius;
    // The raw zero counts tenths of a degree from an offset of 2000, so raw 2000 stands for 0.0
    // °C.
    const double zeroMax = (kZeroRawMax - 2000) / 10.0;
    const double gainMax = kGainRawMax / 10000.0;
    // A gain at or below zero arises when the readings do not rise with the references, or when a
    // tiny slope rounds to 0.
    if (!(gain > 0) || gain > gainMax) {
        *error = QStringLiteral("the PV gain that would fit the readings, %1, is outside what the "
                                "transmitter holds (above 0, at most %2): check the reference values "
                                "and the wiring before adjusting")
                     .arg(QString::number(gain, 'f', 4), QString::number(gainMax, 'f', 4));
        return std::nullopt;
    }
    if (zero < zeroMin || zero > zeroMax) {
        *error = QStringLiteral("the PV zero that would fit the readings, %1 °C, is outside what the "
                                "transmitter holds (%2 ... %3 °C): check the reference values and the "
                                "wiring before adjusting")
                     .arg(QString::number(zero, 'f', 1), QString::number(zeroMin, 'f', 1),
                          QString::number(zeroMax, 'f', 1));
        return std::nullopt;
    }
    s.gain = gain;
    s.zero = zero;
    // The largest misfit left at a point, computed with the rounded gain and zero so that it
    // includes the loss from rounding. The fit is in °C, hence the factor: 0.1 °C shows as 0.18 on
    // a range in °F.
    for (int i = 0; i < n; ++i)
        s.residual = std::max(s.residual, std::abs(refs[i] - (raws[i] * gain + zero))
                                              * widthFactor(range.unit));
    return s;
}

bool Record::complete() const
{
    // A record without a run is not complete; with one run, only that one counts, and with two,
    // both must have finished.
    if (!asFound && !asLeft)
        return false;
    return (!asFound || asFound->complete) && (!asLeft || asLeft->complete);
}

// --- JSON ---

namespace {

// Six decimals: far below any instrument's resolution, without the binary tail of a division.
double tidy(double value)
{
    // A third is written as 0.333333, and 0.1 + 0.2 as 0.3.
    return std::round(value * 1e6) / 1e6;
}

// The keys are the file format: Reader::point() looks for the same ones and requires them except
// for the time, so a change here must be made there too.
QJsonObject pointJson(const Point &p)
{
    return QJsonObject{
        {QStringLiteral("percent"), tidy(p.percent)},
        {QStringLiteral("nominal"), tidy(p.nominal)},
        {QStringLiteral("reference"), tidy(p.reference)},
        {QStringLiteral("pv"), tidy(p.pv)},
        {QStringLiteral("current"), tidy(p.current)},
        {QStringLiteral("settled"), p.settled},
        {QStringLiteral("time"), p.time},
        {QStringLiteral("expected_current"), tidy(p.expectedCurrent)},
        {QStringLiteral("pv_error"), tidy(p.pvError)},
        {QStringLiteral("pv_error_percent"), tidy(p.pvErrorPercent)},
        {QStringLiteral("current_error"), tidy(p.currentError)},
        {QStringLiteral("current_error_percent"), tidy(p.currentErrorPercent)},
        {QStringLiteral("pass"), p.pass},
    };
}

QJsonObject runJson(const Run &run)
{
    QJsonArray points;
    for (const Point &p : run.points)
        points.append(pointJson(p));
    // "passed" is derived from the points for whoever reads the file; Reader::run() does not read
    // it back.
    QJsonObject o{
        {QStringLiteral("started"), run.started},
        {QStringLiteral("complete"), run.complete},
        {QStringLiteral("passed"), run.passed()},
        {QStringLiteral("points"), points},
    };
    // The reason for stopping exists only in an unfinished run, and the reader treats the key as
    // optional.
    if (!run.complete)
        o.insert(QStringLiteral("stopped"), run.stopped);
    return o;
}

// These texts are also what fromJson() compares against, so changing one makes records already
// saved unreadable.
QString kindName(Tolerance::Kind kind)
{
    return kind == Tolerance::Kind::PercentOfSpan ? QStringLiteral("percent of span")
                                                  : QStringLiteral("degrees");
}

QJsonObject codeJson(int code, const QString &name)
{
    // Only the code is read back; the name is there for people looking at the file.
    return QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("name"), name}};
}

// Reads fields, keeping the first fault with the key it lies at.
struct Reader
{
    // Empty means no fault so far. Once set it stays, and failed() is true for the rest of the
    // reading.
    QString error;
    bool failed() const { return !error.isEmpty(); }
    void fail(const QString &key, const QString &why)
    {
        // Later faults are often only consequences, such as fields missing from an object that was
        // no object, so the first one is kept.
        if (error.isEmpty())
            error = key + QStringLiteral(": ") + why;
    }
    static QString at(const QString &path, const QString &key)
    {
        // Builds the place shown in a message, "configuration.lower" for instance; the root has an
        // empty path and adds no dot.
        return path.isEmpty() ? key : path + QLatin1Char('.') + key;
    }

    QJsonValue value(const QJsonObject &o, const QString &path, const QString &key, bool required)
    {
        // A missing key gives an undefined value, but a JSON null does not: it reaches the type
        // checks of the callers and fails there, even where the field is optional.
        const QJsonValue v = o.value(key);
        if (v.isUndefined() && required)
            fail(at(path, key), QStringLiteral("missing"));
        return v;
    }
    QString text(const QJsonObject &o, const QString &path, const QString &key, bool required = false)
    {
        const QJsonValue v = value(o, path, key, required);
        if (v.isUndefined())
            return QString();
        if (!v.isString())
            fail(at(path, key), QStringLiteral("not a text"));
        return v.toString();
    }
    // Returns otherwise for a missing or unusable value, so the caller goes on with a defined
    // number until it checks for a fault.
    double real(const QJsonObject &o, const QString &path, const QString &key, double otherwise,
                bool required = true)
    {
        const QJsonValue v = value(o, path, key, required);
        if (v.isUndefined())
            return otherwise;
        if (!v.isDouble() || !std::isfinite(v.toDouble())) {
            fail(at(path, key), QStringLiteral("not a number"));
            return otherwise;
        }
        return v.toDouble();
    }
    int integer(const QJsonObject &o, const QString &path, const QString &key, int low, int high)
    {
        const double d = real(o, path, key, low);
        if (failed())
            return low;
        // JSON has only one kind of number, so 3.5 must be refused here; checking the limits first
        // also keeps the conversion to int within range.
        if (d != std::floor(d) || d < low || d > high) {
            fail(at(path, key), QStringLiteral("%1 is not a whole number within %2 ... %3")
                                    .arg(number(d))
                                    .arg(low)
                                    .arg(high));
            return low;
        }
        return int(d);
    }
    bool boolean(const QJsonObject &o, const QString &path, const QString &key)
    {
        const QJsonValue v = value(o, path, key, true);
        if (!v.isUndefined() && !v.isBool())
            fail(at(path, key), QStringLiteral("not true or false"));
        // A missing or mistyped value comes back as false, with the fault already noted.
        return v.toBool();
    }
    QJsonObject object(const QJsonObject &o, const QString &path, const QString &key, bool required = true)
    {
        const QJsonValue v = value(o, path, key, required);
        if (!v.isUndefined() && !v.isObject())
            fail(at(path, key), QStringLiteral("not an object"));
        // On a fault this is an empty object, so reading on from it does no harm; its missing
        // fields cannot replace the first message.
        return v.toObject();
    }
    QJsonArray array(const QJsonObject &o, const QString &path, const QString &key, bool required = true)
    {
        const QJsonValue v = value(o, path, key, required);
        if (!v.isUndefined() && !v.isArray())
            fail(at(path, key), QStringLiteral("not a list"));
        return v.toArray();
    }

    // The errors and the verdict are taken as recorded and not judged anew, so an old record keeps
    // the result it was saved with.
    Point point(const QJsonObject &o, const QString &path)
    {
        Point p;
        p.percent = real(o, path, QStringLiteral("percent"), 0);
        p.nominal = real(o, path, QStringLiteral("nominal"), 0);
        p.reference = real(o, path, QStringLiteral("reference"), 0);
        p.pv = real(o, path, QStringLiteral("pv"), 0);
        p.current = real(o, path, QStringLiteral("current"), 0);
        p.settled = boolean(o, path, QStringLiteral("settled"));
        p.time = text(o, path, QStringLiteral("time"));
        p.expectedCurrent = real(o, path, QStringLiteral("expected_current"), 0);
        p.pvError = real(o, path, QStringLiteral("pv_error"), 0);
        p.pvErrorPercent = real(o, path, QStringLiteral("pv_error_percent"), 0);
        p.currentError = real(o, path, QStringLiteral("current_error"), 0);
        p.currentErrorPercent = real(o, path, QStringLiteral("current_error_percent"), 0);
        p.pass = boolean(o, path, QStringLiteral("pass"));
        return p;
    }

    std::optional<Run> run(const QJsonObject &root, const QString &key)
    {
        // A run that was never made is no fault and gives no value, unlike a key that is present
        // but holds something other than an object.
        if (!root.contains(key))
            return std::nullopt;
        const QJsonObject o = object(root, QString(), key);
        Run r;
        r.started = text(o, key, QStringLiteral("started"));
        r.complete = boolean(o, key, QStringLiteral("complete"));
        r.stopped = text(o, key, QStringLiteral("stopped"));
        const QJsonArray points = array(o, key, QStringLiteral("points"));
        // Stops at the first fault, so the path in the message, such as "as_found.points[2]",
        // names the first bad point, counted from 0.
        for (int i = 0; i < points.size() && !failed(); ++i) {
            const QString path = QStringLiteral("%1.points[%2]").arg(key).arg(i);
            if (!points.at(i).isObject()) {
                fail(path, QStringLiteral("not an object"));
                break;
            }
            r.points.append(point(points.at(i).toObject(), path));
        }
        return r;
    }
};

} // namespace

// Besides the stored fields it writes some that are derived, such as "complete" and the tolerance
// text; fromJson() does not take those from the file.
QJsonObject toJson(const Record &record)
{
    QJsonObject tolerance{
        {QStringLiteral("kind"), kindName(record.tolerance.kind)},
        {QStringLiteral("value"), record.tolerance.value},
        {QStringLiteral("text"), record.tolerance.text()},
    };
    // Only a tolerance in degrees has a unit, and fromJson() asks for one only in that case.
    if (record.tolerance.kind == Tolerance::Kind::Degrees)
        tolerance.insert(QStringLiteral("unit"), codeJson(record.tolerance.unit, unitName(record.tolerance.unit)));

    QJsonArray points;
    for (double p : record.points)
        points.append(p);

    QJsonObject root{
        {QStringLiteral("format"), QLatin1String(kFormat)},
        {QStringLiteral("version"), kVersion},
        {QStringLiteral("program"), record.program},
        {QStringLiteral("tag"), record.tag},
        {QStringLiteral("technician"), record.technician},
        {QStringLiteral("reference"), record.reference},
        {QStringLiteral("port"), record.port},
        {QStringLiteral("complete"), record.complete()},
        {QStringLiteral("configuration"),
         QJsonObject{
             {QStringLiteral("sensor"), codeJson(record.sensor, sensorName(record.sensor))},
             {QStringLiteral("unit"), codeJson(record.range.unit, unitName(record.range.unit))},
             {QStringLiteral("lower"), record.range.lower},
             {QStringLiteral("upper"), record.range.upper},
             {QStringLiteral("damping"), record.damping},
             {QStringLiteral("pv_zero"), record.pvZero},
             {QStringLiteral("pv_gain"), record.pvGain},
         }},
        {QStringLiteral("tolerance"), tolerance},
        {QStringLiteral("points"), points},
    };
    // The record names one reason for stopping at the top: that of the as-found run if it was cut
    // short, otherwise that of the as-left run.
    QString stopped;
    if (record.asFound) {
        root.insert(QStringLiteral("as_found"), runJson(*record.asFound));
        if (!record.asFound->complete)
            stopped = record.asFound->stopped;
    }
    if (record.asLeft) {
        root.insert(QStringLiteral("as_left"), runJson(*record.asLeft));
        if (!record.asLeft->complete && stopped.isEmpty())
            stopped = record.asLeft->stopped;
    }
    if (!stopped.isEmpty())
        root.insert(QStringLiteral("stopped"), stopped);
    // Without a suggestion the key is left out altogether, which fromJson() reads back as none.
    if (record.suggestion) {
        const Suggestion &s = *record.suggestion;
        root.insert(QStringLiteral("suggestion"),
                    QJsonObject{{QStringLiteral("zero"), s.zero},
                                {QStringLiteral("gain"), s.gain},
                                {QStringLiteral("zero_before"), s.zeroBefore},
                                {QStringLiteral("gain_before"), s.gainBefore},
                                {QStringLiteral("residual"), tidy(s.residual)}});
    }
    // An empty list is not written, so the reader must accept a record without this key.
    if (!record.adjustments.isEmpty()) {
        QJsonArray adjustments;
        for (const Adjustment &a : record.adjustments)
            adjustments.append(QJsonObject{{QStringLiteral("time"), a.time},
                                           {QStringLiteral("what"), a.what},
                                           {QStringLiteral("before"), a.before},
                                           {QStringLiteral("after"), a.after},
                                           {QStringLiteral("outcome"), a.outcome}});
        root.insert(QStringLiteral("adjustments"), adjustments);
    }
    return root;
}

// Reads section by section and gives up at the first section with a fault, returning either a
// whole record or none. Unknown keys are ignored.
std::optional<Record> fromJson(const QJsonObject &root, QString *error)
{
    Reader r;
    // Tells whether a fault has been met and, if so, hands its text to the caller; each use is
    // followed by leaving the function.
    const auto done = [&]() -> bool {
        if (!r.failed())
            return false;
        *error = r.error;
        return true;
    };
    // The format comes first, so that some other JSON file is refused as such and not for a
    // missing calibration field.
    const QString format = r.text(root, QString(), QStringLiteral("format"), true);
    if (!r.failed() && format != QLatin1String(kFormat))
        r.fail(QStringLiteral("format"), QStringLiteral("\"%1\" is not \"%2\": not a calibration record")
                                             .arg(format, QLatin1String(kFormat)));
    if (done())
        return std::nullopt;
    // Read without the Reader's number helpers to tell a missing, a malformed and a too new
    // version apart. Whole numbers from 1 to kVersion are accepted.
    const QJsonValue version = root.value(QStringLiteral("version"));
    if (version.isUndefined())
        r.fail(QStringLiteral("version"), QStringLiteral("missing"));
    else if (!version.isDouble() || version.toDouble() != std::floor(version.toDouble())
             || version.toDouble() < 1)
        r.fail(QStringLiteral("version"), QStringLiteral("not a version number"));
    else if (version.toDouble() > kVersion)
        r.fail(QStringLiteral("version"),
               QStringLiteral("%1 is newer than this program reads (%2): a newer program wrote it")
                   .arg(number(version.toDouble()))
                   .arg(kVersion));
    if (done())
        return std::nullopt;

    Record rec;
    // These texts may be missing and are then empty, but a value that is present must be a text.
    rec.program = r.text(root, QString(), QStringLiteral("program"));
    rec.tag = r.text(root, QString(), QStringLiteral("tag"));
    rec.technician = r.text(root, QString(), QStringLiteral("technician"));
    rec.reference = r.text(root, QString(), QStringLiteral("reference"));
    rec.port = r.text(root, QString(), QStringLiteral("port"));

    const QString c = QStringLiteral("configuration");
    const QJsonObject config = r.object(root, QString(), c);
    if (done())
        return std::nullopt;
    const QJsonObject sensor = r.object(config, c, QStringLiteral("sensor"));
    const QJsonObject unit = r.object(config, c, QStringLiteral("unit"));
    if (done())
        return std::nullopt;
    rec.sensor = r.integer(sensor, c + QStringLiteral(".sensor"), QStringLiteral("code"), 0, 255);
    // The limits are the unit codes themselves, so this check relies on the valid codes lying
    // between Celsius and Kelvin.
    rec.range.unit = r.integer(unit, c + QStringLiteral(".unit"), QStringLiteral("code"), Celsius, Kelvin);
    rec.range.lower = r.real(config, c, QStringLiteral("lower"), 0);
    rec.range.upper = r.real(config, c, QStringLiteral("upper"), 100);
    rec.damping = r.integer(config, c, QStringLiteral("damping"), 0, 255);
    rec.pvZero = r.real(config, c, QStringLiteral("pv_zero"), 0);
    rec.pvGain = r.real(config, c, QStringLiteral("pv_gain"), 1);
    if (done())
        return std::nullopt;

    const QString t = QStringLiteral("tolerance");
    const QJsonObject tolerance = r.object(root, QString(), t);
    if (done())
        return std::nullopt;
    // The kind has to be known before the unit, because it decides whether a unit is required.
    const QString kind = r.text(tolerance, t, QStringLiteral("kind"), true);
    rec.tolerance.value = r.real(tolerance, t, QStringLiteral("value"), 0);
    if (done())
        return std::nullopt;
    if (kind == kindName(Tolerance::Kind::PercentOfSpan)) {
        rec.tolerance.kind = Tolerance::Kind::PercentOfSpan;
    } else if (kind == kindName(Tolerance::Kind::Degrees)) {
        rec.tolerance.kind = Tolerance::Kind::Degrees;
        const QJsonObject tunit = r.object(tolerance, t, QStringLiteral("unit"));
        if (done())
            return std::nullopt;
        rec.tolerance.unit = r.integer(tunit, t + QStringLiteral(".unit"), QStringLiteral("code"), Celsius, Kelvin);
    } else {
        r.fail(t + QStringLiteral(".kind"), QStringLiteral("\"%1\" is not \"percent of span\" or \"degrees\"").arg(kind));
    }
    // The same rule as in Tolerance::parse(), applied again because a file can be edited by hand.
    if (!r.failed() && !(rec.tolerance.value > 0))
        r.fail(t + QStringLiteral(".value"), QStringLiteral("must be above zero"));
    if (done())
        return std::nullopt;

    const QJsonArray points = r.array(root, QString(), QStringLiteral("points"));
    for (int i = 0; i < points.size() && !r.failed(); ++i) {
        const QJsonValue v = points.at(i);
        // The index in the message counts from 0 like the JSON list, not from 1 as in
        // parsePoints().
        if (!v.isDouble() || v.toDouble() < 0 || v.toDouble() > 100)
            r.fail(QStringLiteral("points[%1]").arg(i), QStringLiteral("not a percent within 0 ... 100"));
        else
            rec.points.append(v.toDouble());
    }
    rec.asFound = r.run(root, QStringLiteral("as_found"));
    // Skipped after a fault in the as-found run, since the record is dropped just below anyway.
    if (!r.failed())
        rec.asLeft = r.run(root, QStringLiteral("as_left"));
    if (done())
        return std::nullopt;

    if (root.contains(QStringLiteral("suggestion"))) {
        const QString s = QStringLiteral("suggestion");
        const QJsonObject o = r.object(root, QString(), s);
        Suggestion sug;
        sug.zero = r.real(o, s, QStringLiteral("zero"), 0);
        sug.gain = r.real(o, s, QStringLiteral("gain"), 1);
        sug.zeroBefore = r.real(o, s, QStringLiteral("zero_before"), 0);
        sug.gainBefore = r.real(o, s, QStringLiteral("gain_before"), 1);
        sug.residual = r.real(o, s, QStringLiteral("residual"), 0);
        // Stored even if a field was faulty; the check after the adjustments then discards the
        // whole record.
        rec.suggestion = sug;
    }
    const QJsonArray adjustments = r.array(root, QString(), QStringLiteral("adjustments"), false);
    for (int i = 0; i < adjustments.size() && !r.failed(); ++i) {
        const QString path = QStringLiteral("adjustments[%1]").arg(i);
        if (!adjustments.at(i).isObject()) {
            r.fail(path, QStringLiteral("not an object"));
            break;
        }
        const QJsonObject o = adjustments.at(i).toObject();
        Adjustment a;
        a.time = r.text(o, path, QStringLiteral("time"));
        a.what = r.text(o, path, QStringLiteral("what"));
        // The state before and after may be absent, for example in an adjustment without values to
        // show, and is then an empty object.
        a.before = r.object(o, path, QStringLiteral("before"), false);
        a.after = r.object(o, path, QStringLiteral("after"), false);
        a.outcome = r.text(o, path, QStringLiteral("outcome"));
        rec.adjustments.append(a);
    }
    // Covers both the suggestion and the adjustments, which have no check of their own.
    if (done())
        return std::nullopt;
    return rec;
}

// QSaveFile writes to a temporary file and puts it in place only on commit(), so a failed save
// leaves an earlier record at this path as it was.
bool save(const QString &path, const Record &record, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray json = QJsonDocument(toJson(record)).toJson(QJsonDocument::Indented);
    // The order matters: commit() runs only after all bytes were accepted, so a short write never
    // replaces the old file.
    if (file.write(json) != json.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Checks from the outside in: the file opens, has a plausible size, is JSON, is an object, and
// finally is a record.
std::optional<Record> load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // A record is a few kilobytes; anything far larger is not one.
    constexpr qint64 kMaxSize = 4 << 20;
    // The limit is 4 << 20 = 4194304 bytes, tested before reading so that a huge file is not
    // loaded into memory first.
    if (file.size() > kMaxSize) {
        *error = QStringLiteral("%1: not a calibration record: %2 bytes").arg(path).arg(file.size());
        return std::nullopt;
    }
    QJsonParseError parseError;
    // The read is bounded as well, for a file that grows after the check or does not report its
    // true size.
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(kMaxSize + 1), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("%1: not JSON: %2 at byte %3")
                     .arg(path, parseError.errorString())
                     .arg(parseError.offset);
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("%1: not a calibration record: the JSON is no object").arg(path);
        return std::nullopt;
    }
    QString why;
    // fromJson() knows only the place within the JSON, so the path of the file is put in front of
    // its message here.
    std::optional<Record> record = fromJson(doc.object(), &why);
    if (!record)
        *error = path + QStringLiteral(": ") + why;
    return record;
}

} // namespace transmitter::calibration

// The calibration record without a transmitter: points and tolerances as typed, the errors and
// verdict of a point, the offsets suggested from the readings, and the record file.
#include "calibration.h"
#include "encodings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace transmitter;
using namespace transmitter::calibration;

// Checks the calibration code one step at a time: text becomes points and tolerances, a point is
// judged against its reference, the points of a run give suggested offsets, and a whole record
// goes to JSON and back. The helpers build on each other: tolerance() parses, point() fills in and
// judges, sample() gathers both into a full record, and compact() turns a record into text that
// tests compare or damage. The test class has no fields, so no test depends on another having run.
// The declaration here lets QVariant carry Tolerance::Kind, which the table column and QFETCH in
// the tolerance test need.
Q_DECLARE_METATYPE(Tolerance::Kind)

namespace {

// Takes a temperature on the scale, not a difference, so the zero shift counts: 122 °F gives (122
// - 32) / 1.8 = 50 °C. Celsius and any unit code not listed come back unchanged.
double toCelsius(int unit, double v)
{
    switch (unit) {
    case Fahrenheit:
        return (v - 32.0) / 1.8;
    case Rankine:
        return v / 1.8 - 273.15;
    case Kelvin:
        return v - 273.15;
    default:
        return v;
    }
}

// The inverse of toCelsius(): 50 °C gives 50 * 1.8 + 32 = 122 °F. Both must list the same units,
// or the readings made up in suggestion() would be wrong before the tested code sees them.
double fromCelsius(int unit, double c)
{
    switch (unit) {
    case Fahrenheit:
        return c * 1.8 + 32.0;
    case Rankine:
        return (c + 273.15) * 1.8;
    case Kelvin:
        return c + 273.15;
    default:
        return c;
    }
}

// For texts a test needs to be valid. It returns a value, and QVERIFY works only in a function
// returning void, so a bad text ends the whole program through qFatal instead of failing one test.
Tolerance tolerance(const char *text)
{
    QString error;
    const std::optional<Tolerance> t = Tolerance::parse(QString::fromUtf8(text), &error);
    if (!t)
        qFatal("bad tolerance in the test: %s", qPrintable(error));
    return *t;
}

// Builds a point as a run would hold it. The nominal value follows from the percent, while the
// reference is given separately since the two may differ. The errors and the pass flag come from
// judge(), so a test using this helper also relies on judge().
Point point(double percent, const Range &range, double reference, double pv, double current,
            const Tolerance &tol, bool settled = true)
{
    Point p;
    p.percent = percent;
    p.nominal = range.at(percent);
    p.reference = reference;
    p.pv = pv;
    p.current = current;
    p.settled = settled;
    // A fixed time keeps the JSON of two sample() calls identical, which the text comparisons rely
    // on.
    p.time = QStringLiteral("2026-03-02T14:06:40+01:00");
    return judge(p, range, tol);
}

// Every field set, values told apart from each other, an as-left run ended early.
Record sample()
{
    Record r;
    r.tag = QStringLiteral("TT-101");
    r.technician = QStringLiteral("Ana Lima");
    r.reference = QStringLiteral("Dry block DB-1, probe 4711");
    r.port = QStringLiteral("COM3");
    r.program = QStringLiteral("termiva-cli 1.4.0");
    r.sensor = 1;
    // A span of 180 °F, so the 0.5 °C tolerance set below allows 0.9 °F, or 0.5 % of span. Range
    // in °F and tolerance in °C also show a mix-up of the two units in the record.
    r.range = {Fahrenheit, 32, 212};
    r.damping = 2;
    r.pvZero = -0.4;
    r.pvGain = 1.0012;
    r.tolerance = tolerance("0.5C");
    r.points = {0, 50, 100};
    Run found;
    found.started = QStringLiteral("2026-03-02T14:05:09+01:00");
    // The first two points pass: at 50 % the PV is 122.91 - 122.07 = 0.84 °F off, with 0.9
    // allowed. The third is within tolerance too, but it is unsettled and so fails;
    // badRecords_data() looks for that one false verdict.
    found.points << point(0, r.range, 32.11, 32.53, 4.037, r.tolerance)
                 << point(50, r.range, 122.07, 122.91, 12.081, r.tolerance)
                 << point(100, r.range, 211.93, 212.47, 20.043, r.tolerance, false);
    found.complete = true;
    r.asFound = found;
    // One point of the three planned, not complete, with a reason: the case in which the record as
    // a whole has to report itself incomplete.
    Run left;
    left.started = QStringLiteral("2026-03-02T14:31:00+01:00");
    left.points << point(0, r.range, 32.02, 32.05, 4.003, r.tolerance);
    left.complete = false;
    left.stopped = QStringLiteral("the transmitter stopped answering");
    r.asLeft = left;
    Suggestion s;
    s.zero = -0.7;
    s.gain = 0.9987;
    // The values before the suggestion are the record's own pvZero and pvGain, so the sample
    // agrees with itself.
    s.zeroBefore = -0.4;
    s.gainBefore = 1.0012;
    s.residual = 0.06;
    r.suggestion = s;
    Adjustment a;
    a.time = QStringLiteral("2026-03-02T14:29:12+01:00");
    a.what = QStringLiteral("pv offset");
    a.before = QJsonObject{{QStringLiteral("zero"), -0.4}};
    a.after = QJsonObject{{QStringLiteral("zero"), -0.7}};
    a.outcome = QStringLiteral("confirmed");
    r.adjustments << a;
    return r;
}

// QJsonObject keeps its keys sorted, so equal records give equal bytes. The sorting also puts
// "pass" right before "percent" and "code" before "name", which the patterns in badRecords_data()
// depend on.
QByteArray compact(const Record &r)
{
    return QJsonDocument(toJson(r)).toJson(QJsonDocument::Compact);
}

} // namespace

// QTest runs the private slots in the order declared. A slot whose name ends in _data fills the
// table for the slot of the same name without the ending, which then runs once per row.
class TestCalibration : public QObject
{
    Q_OBJECT

private slots:
    void points_data();
    void points();
    void tolerances_data();
    void tolerances();
    void judging_data();
    void judging();
    void runPassesOnlyWhole();
    void suggestion_data();
    void suggestion();
    void suggestionRefused_data();
    void suggestionRefused();
    void recordRoundTrip();
    void badRecords_data();
    void badRecords();
    void savingIsWholeOrNothing();
    void loadNamesTheFile_data();
    void loadNamesTheFile();
};

// A refused row expects an empty list together with a part of the message. Messages count the
// entries from 1, so "0,abc" is at fault in point 2.
void TestCalibration::points_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector<double>>("points");
    QTest::addColumn<QString>("error"); // a part of it; empty: read

    using P = QVector<double>;
    QTest::newRow("default") << "0,25,50,75,100" << P{0, 25, 50, 75, 100} << "";
    // Blanks around an entry are dropped, and the order is kept as typed, not sorted: 90 is taken
    // before 10.
    QTest::newRow("blanks, given order") << " 90 , 10 " << P{90, 10} << "";
    QTest::newRow("one") << "50" << P{50} << "";
    QTest::newRow("decimals") << "0.5,99.5" << P{0.5, 99.5} << "";
    QTest::newRow("empty") << "" << P{} << "point 1 (empty)";
    QTest::newRow("empty entry") << "0,,50" << P{} << "point 2 (empty)";
    QTest::newRow("letters") << "0,abc" << P{} << "point 2 (\"abc\"): not a number";
    // Only the comma separates, so "0;50" is a single entry that is not a number.
    QTest::newRow("semicolon") << "0;50" << P{} << "not a number";
    // Qt's number parsing reads "nan" as a valid double, so a check of the conversion alone would
    // let it through.
    QTest::newRow("nan") << "50,nan" << P{} << "not a number";
    // Both ends belong to the allowed range: the default row reads 0 and 100, while 100.1 is
    // refused.
    QTest::newRow("above 100") << "0,100.1" << P{} << "point 2 (\"100.1\"): outside 0 ... 100";
    QTest::newRow("below 0") << "-5" << P{} << "outside 0 ... 100";
    // The message names the repeat, point 3, not the first 25 in point 1.
    QTest::newRow("twice") << "25,50,25" << P{} << "point 3 (\"25\"): given twice";
}

void TestCalibration::points()
{
    QFETCH(QString, text);
    QFETCH(QVector<double>, points);
    QFETCH(QString, error);

    QString why;
    // Checked for refused rows as well: an error must not hand back the entries read before it,
    // such as the 0 of "0,abc".
    QCOMPARE(parsePoints(text, &why), points);
    if (error.isEmpty())
        QVERIFY2(why.isEmpty(), qPrintable(why));
    else
        QVERIFY2(why.contains(error), qPrintable(why));
}

// Each row has a text and what it should be read as. A unit of -1 marks a text to be refused, and
// the last column then holds part of the error instead of the text shown. The 0 given for percent
// rows is a filler that tolerances() does not compare.
void TestCalibration::tolerances_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Tolerance::Kind>("kind");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("shown"); // text() of what was read; for a refusal, part of the error

    const auto percent = Tolerance::Kind::PercentOfSpan;
    const auto degrees = Tolerance::Kind::Degrees;
    QTest::newRow("percent") << "0.25%" << percent << 0.25 << 0 << "0.25%";
    QTest::newRow("percent, blanks") << " 1 % " << percent << 1.0 << 0 << "1%";
    QTest::newRow("C") << "0.5C" << degrees << 0.5 << int(Celsius) << "0.5 °C";
    QTest::newRow("°C with a blank") << "0.5 °C" << degrees << 0.5 << int(Celsius) << "0.5 °C";
    QTest::newRow("c, lower case") << "0.5c" << degrees << 0.5 << int(Celsius) << "0.5 °C";
    // The unit here is the single character ℃, not a degree sign followed by C; it has to be shown
    // in the two-character form.
    QTest::newRow("℃") << "0.5℃" << degrees << 0.5 << int(Celsius) << "0.5 °C";
    QTest::newRow("F") << "1F" << degrees << 1.0 << int(Fahrenheit) << "1 °F";
    QTest::newRow("R") << "1R" << degrees << 1.0 << int(Rankine) << "1 °R";
    // Kelvin is written without a degree sign, unlike the other three units.
    QTest::newRow("K") << "0.3K" << degrees << 0.3 << int(Kelvin) << "0.3 K";

    // Adds a row that must be refused. Kind and value only fill their columns, because
    // tolerances() returns before comparing them once it sees the unit of -1.
    const auto bad = [](const char *row, const char *text, const char *error) {
        QTest::newRow(row) << text << Tolerance::Kind::PercentOfSpan << 0.0 << -1 << error;
    };
    bad("zero", "0%", "above zero");
    bad("below zero", "-0.1%", "above zero");
    bad("zero degrees", "0K", "above zero");
    bad("no unit", "0.25", "no unit");
    bad("unknown unit", "0.5X", "\"X\" is not a unit");
    // What follows the number is taken as the unit, so the "C" at the end of "degC" must not be
    // enough.
    bad("degC", "0.5 degC", "is not a unit");
    bad("letters", "abc%", "not a number");
    bad("unit only", "%", "not a number");
    // Numbers take a decimal point only. Reading "1,5%" as 1 or as 15 would change the verdicts
    // without a word.
    bad("decimal comma", "1,5%", "not a number");
    bad("empty", "", "empty");
}

// Parses each text, compares the parts, then parses the text shown for it again, so that what is
// displayed can also be typed.
void TestCalibration::tolerances()
{
    QFETCH(QString, text);
    QFETCH(Tolerance::Kind, kind);
    QFETCH(double, value);
    QFETCH(int, unit);
    QFETCH(QString, shown);

    QString error;
    const std::optional<Tolerance> t = Tolerance::parse(text, &error);
    if (unit < 0) {
        QVERIFY(!t);
        QVERIFY2(error.contains(shown), qPrintable(error));
        // For the empty text this holds for any message, since every string contains the empty
        // one; the check before it does the work there.
        QVERIFY2(error.contains(text), qPrintable(error)); // names what was typed
        return;
    }
    QVERIFY2(t, qPrintable(error));
    QCOMPARE(t->kind, kind);
    QCOMPARE(t->value, value);
    // A percent tolerance has no unit of its own, so the column is compared for degrees only.
    if (kind == Tolerance::Kind::Degrees)
        QCOMPARE(t->unit, unit);
    QCOMPARE(t->text(), shown);
    // What text() gives reads back as the same tolerance.
    const std::optional<Tolerance> again = Tolerance::parse(t->text(), &error);
    QVERIFY2(again, qPrintable(error));
    QCOMPARE(again->kind, t->kind);
    QCOMPARE(again->value, t->value);
    // Compared for both kinds: reading a percent tolerance twice must leave the same value in the
    // unit as well.
    QCOMPARE(again->unit, t->unit);
}

// Errors are in percent of span for both readings, which makes them comparable with one tolerance.
// In the first row 25.2 - 25.0 is 0.2 % of 100 °C, and 8.03 - 8.0 = 0.03 mA is 0.1875 % of the 16
// mA between 4 and 20.
void TestCalibration::judging_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<QString>("tolerance");
    QTest::addColumn<double>("reference");
    QTest::addColumn<double>("pv");
    QTest::addColumn<double>("current");
    QTest::addColumn<bool>("settled");
    QTest::addColumn<double>("expectedCurrent");
    QTest::addColumn<double>("pvErrorPercent");
    QTest::addColumn<double>("currentErrorPercent");
    QTest::addColumn<bool>("pass");

    const int C = Celsius, F = Fahrenheit;
    // 0 ... 100 °C: a degree is 1 % of span, 0.16 mA.
    QTest::newRow("in tolerance") << C << 0.0 << 100.0 << "0.25%" << 25.0 << 25.2 << 8.03 << true
                                  << 8.0 << 0.2 << 0.1875 << true;
    // The error keeps its sign, -0.2, but its size is what counts against the tolerance.
    QTest::newRow("PV low, in tolerance") << C << 0.0 << 100.0 << "0.25%" << 25.0 << 24.8 << 8.0
                                          << true << 8.0 << -0.2 << 0.0 << true;
    QTest::newRow("PV out") << C << 0.0 << 100.0 << "0.25%" << 25.0 << 25.3 << 8.0 << true << 8.0
                            << 0.3 << 0.0 << false;
    // The limit itself passes: 0.25 % off with 0.25 % allowed.
    QTest::newRow("PV on the limit") << C << 0.0 << 100.0 << "0.25%" << 50.0 << 50.25 << 12.0
                                     << true << 12.0 << 0.25 << 0.0 << true;
    // The PV is exact, yet 0.05 mA is 0.05 / 16 = 0.3125 % of span. A point passes only with both
    // readings in tolerance.
    QTest::newRow("current out, PV in") << C << 0.0 << 100.0 << "0.25%" << 25.0 << 25.0 << 8.05
                                        << true << 8.0 << 0.0 << 0.3125 << false;
    // The same limit on the current's low side: -0.04 mA of 16 mA is -0.25 %.
    QTest::newRow("current on the limit") << C << 0.0 << 100.0 << "0.25%" << 75.0 << 75.0 << 15.96
                                          << true << 16.0 << 0.0 << -0.25 << true;
    // With the reference at 26 °C the current expected is 4 + 16 * 0.26 = 8.16 mA. Judged against
    // a nominal 25 °C, the PV of 26.1 would be 1.1 % off and fail.
    QTest::newRow("against the reference, not the nominal")
        << C << 0.0 << 100.0 << "0.25%" << 26.0 << 26.1 << 8.16 << true << 8.16 << 0.1 << 0.0
        << true;
    // Both errors are zero, so the missing settling alone causes the failure.
    QTest::newRow("unsettled fails") << C << 0.0 << 100.0 << "0.25%" << 25.0 << 25.0 << 8.0
                                     << false << 8.0 << 0.0 << 0.0 << false;
    // The lower end has to be subtracted before scaling: -50 °C expects 4 mA. The span is 200 °C,
    // so 0.4 °C is 0.2 % and the tolerance of 0.5 °C is 0.25 %.
    QTest::newRow("negative lower") << C << -50.0 << 150.0 << "0.5C" << -50.0 << -49.6 << 4.03
                                    << true << 4.0 << 0.2 << 0.1875 << true;
    // 32 ... 212 °F, span 180 °F; 0.5 °C is 0.9 °F, 0.5 % of span.
    QTest::newRow("°F range, °C tolerance, in") << F << 32.0 << 212.0 << "0.5C" << 122.0 << 122.8
                                                 << 12.05 << true << 12.0 << 0.8 / 1.8
                                                 << 0.3125 << true;
    // 1.0 °F off with 0.9 °F allowed. Taking the 0.5 as °F would refuse the row before this one,
    // and adding the 32 of the scale would let this one pass.
    QTest::newRow("°F range, °C tolerance, out") << F << 32.0 << 212.0 << "0.5C" << 122.0 << 123.0
                                                  << 12.0 << true << 12.0 << 1.0 / 1.8 << 0.0
                                                  << false;
    QTest::newRow("°F range, % tolerance") << F << 32.0 << 212.0 << "0.25%" << 212.0 << 211.6
                                           << 20.0 << true << 20.0 << -0.4 / 1.8 << 0.0 << true;
    // 0 ... 100 °C with a tolerance of 0.9 °F (0.5 °C) and of 0.3 K.
    QTest::newRow("°C range, °F tolerance") << C << 0.0 << 100.0 << "0.9F" << 10.0 << 10.5 << 5.6
                                            << true << 5.6 << 0.5 << 0.0 << true;
    // A kelvin is as large as a degree Celsius, so 0.4 is beyond 0.3. A tolerance is a difference:
    // bringing in the 273.15 between the scales would make this point pass.
    QTest::newRow("°C range, K tolerance") << C << 0.0 << 100.0 << "0.3K" << 10.0 << 10.4 << 5.6
                                           << true << 5.6 << 0.4 << 0.0 << false;
}

// Sets only the measured fields and leaves percent and nominal alone, since the verdict rests on
// the reference.
void TestCalibration::judging()
{
    QFETCH(int, unit);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(QString, tolerance);
    QFETCH(double, reference);
    QFETCH(double, pv);
    QFETCH(double, current);
    QFETCH(bool, settled);
    QFETCH(double, expectedCurrent);
    QFETCH(double, pvErrorPercent);
    QFETCH(double, currentErrorPercent);
    QFETCH(bool, pass);

    const Range range{unit, lower, upper};
    QString error;
    const std::optional<Tolerance> tol = Tolerance::parse(tolerance, &error);
    QVERIFY2(tol, qPrintable(error));
    Point p;
    p.reference = reference;
    p.pv = pv;
    p.current = current;
    p.settled = settled;
    p = judge(p, range, *tol);
    // An absolute bound, because several expected errors are 0 and a relative comparison, such as
    // QCOMPARE makes for doubles, breaks down there.
    const auto near = [](double a, double b) { return std::abs(a - b) < 1e-9; };
    QVERIFY2(near(p.expectedCurrent, expectedCurrent), qPrintable(QString::number(p.expectedCurrent)));
    QVERIFY(near(p.pvError, pv - reference));
    QVERIFY2(near(p.pvErrorPercent, pvErrorPercent), qPrintable(QString::number(p.pvErrorPercent)));
    QVERIFY(near(p.currentError, current - expectedCurrent));
    QVERIFY2(near(p.currentErrorPercent, currentErrorPercent),
             qPrintable(QString::number(p.currentErrorPercent)));
    QCOMPARE(p.pass, pass);
}

// Changes one condition at a time: a run passes when it has points, is complete and has no failed
// point. A record asks only whether its runs are complete.
void TestCalibration::runPassesOnlyWhole()
{
    const Range range{Celsius, 0, 100};
    const Tolerance tol = tolerance("0.25%");
    Run run;
    QVERIFY(!run.passed()); // nothing taken
    // Both points are 0.1 % off with 0.25 % allowed, so only the missing complete flag can hold
    // the run back.
    run.points << point(0, range, 0, 0.1, 4.0, tol) << point(100, range, 100, 99.9, 20.0, tol);
    QVERIFY(!run.passed()); // not complete
    run.complete = true;
    QVERIFY(run.passed());
    // 51 against 50 °C is 1 % of span. One failed point fails the run, though it stays complete.
    run.points << point(50, range, 50, 51, 12.0, tol);
    QVERIFY(!run.passed());

    Record record;
    QVERIFY(!record.complete()); // no run at all
    record.asFound = run;
    QVERIFY(record.complete()); // complete, though failed
    // The as-found run is still complete, so a single incomplete run has to make the whole record
    // incomplete.
    Run left;
    left.stopped = QStringLiteral("stopped");
    record.asLeft = left;
    QVERIFY(!record.complete());
}

// Each row gives the offsets the transmitter holds and the pair that would make it read true.
// suggestion() makes up the readings from both and expects the second pair back.
void TestCalibration::suggestion_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<QVector<double>>("percents");
    QTest::addColumn<double>("zeroBefore");
    QTest::addColumn<double>("gainBefore");
    QTest::addColumn<double>("zero"); // the pair that makes PV the reference
    QTest::addColumn<double>("gain");

    using P = QVector<double>;
    const P five{0, 25, 50, 75, 100};
    QTest::newRow("zero and gain off") << int(Celsius) << 0.0 << 100.0 << five << 0.0 << 1.0 << -0.5
                                       << 1.002;
    // Offsets already set must be taken out first. At 0 % the reference is -49.63 °C, the raw
    // value (-49.63 + 0.2) / 0.995 = -49.678 and the PV -49.678 * 1.01 + 0.3 = -49.875.
    QTest::newRow("offsets already set") << int(Celsius) << -50.0 << 450.0 << five << 0.3 << 1.01
                                         << -0.2 << 0.995;
    // The zero is in °C whatever the range's unit, so a fit made on the °F readings would have to
    // be converted.
    QTest::newRow("°F range: zero in °C") << int(Fahrenheit) << 32.0 << 932.0 << five << 0.0 << 1.0
                                          << 1.2 << 0.998;
    // 0 to 400 °C written in kelvin, with two points, the fewest that can determine both a zero
    // and a gain.
    QTest::newRow("K range") << int(Kelvin) << 273.15 << 673.15 << P{10, 90} << 0.0 << 1.0 << 0.8
                             << 1.0015;
    // One point cannot tell a zero error from a gain error, so the gain stays and the zero takes
    // up all of it.
    QTest::newRow("one point: zero only") << int(Celsius) << 0.0 << 100.0 << P{50} << 0.0 << 1.0
                                          << -0.4 << 1.0;
    // The gain kept is the one the transmitter holds, 1.01, not a neutral 1.
    QTest::newRow("one point keeps the gain") << int(Celsius) << 0.0 << 100.0 << P{50} << 0.0
                                              << 1.01 << 0.6 << 1.01;
}

// The readings a transmitter holding (zeroBefore, gainBefore) gives when (zero, gain) would
// make it read true; the suggestion must find (zero, gain) again.
void TestCalibration::suggestion()
{
    QFETCH(int, unit);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(QVector<double>, percents);
    QFETCH(double, zeroBefore);
    QFETCH(double, gainBefore);
    QFETCH(double, zero);
    QFETCH(double, gain);

    const Range range{unit, lower, upper};
    const Tolerance tol = tolerance("0.25%");
    Run found;
    for (double percent : percents) {
        // Being off the nominal value shows whether the fit uses the reference, as it must: fitted
        // to the nominal values, the zero would come out 0.37 off in the range's unit.
        const double reference = range.at(percent) + 0.37; // the block is never quite there
        // The true value is raw * gain + zero, solved here for raw; the next line applies the
        // offsets held. In the first row at 50 %, (50.37 + 0.5) / 1.002 = 50.768, and with offsets
        // of 0 and 1 that is also the PV, 0.398 °C high.
        const double raw = (toCelsius(unit, reference) - zero) / gain;
        const double pv = fromCelsius(unit, raw * gainBefore + zeroBefore);
        found.points << point(percent, range, reference, pv, range.expectedCurrent(pv), tol);
    }
    found.complete = true;
    QString error;
    const std::optional<Suggestion> s = suggestOffsets(found, range, zeroBefore, gainBefore, &error);
    QVERIFY2(s, qPrintable(error));
    QCOMPARE(s->zeroBefore, zeroBefore);
    QCOMPARE(s->gainBefore, gainBefore);
    // Rounding to a step of 0.1 may move the zero by 0.05, and rounding to 0.0001 may move the
    // gain by 0.00005. The bounds are these halves plus a little for floating point.
    QVERIFY2(std::abs(s->zero - zero) < 0.051, qPrintable(QString::number(s->zero)));
    QVERIFY2(std::abs(s->gain - gain) < 0.00006, qPrintable(QString::number(s->gain, 'f', 6)));
    // Values the transmitter holds exactly: 0.1 °C and 0.0001 steps.
    QCOMPARE(double(encodeOffsetZero(float(s->zero))), std::round(s->zero * 10) + 2000);
    // The transmitter's code for a gain counts steps of 0.0001, so 1.002 is 10020. For the zero it
    // counts steps of 0.1 from 2000, so -0.5 is 1995.
    QCOMPARE(double(encodeOffsetGain(float(s->gain))), std::round(s->gain * 10000));
    // What is left comes only from those steps.
    QVERIFY2(s->residual < 0.2, qPrintable(QString::number(s->residual)));
}

// Two points, the second reference 100 °C above the first, with readings no permitted pair of
// offsets can correct. Each row is to be refused for its own reason.
void TestCalibration::suggestionRefused_data()
{
    QTest::addColumn<double>("reference"); // at 0 % and at 100 % of 0 ... 100 °C
    QTest::addColumn<double>("pvLow");
    QTest::addColumn<double>("pvHigh");
    QTest::addColumn<double>("gainBefore");
    QTest::addColumn<bool>("noPoints");
    QTest::addColumn<QString>("error");

    // PV covers 40 °C while the reference covers 100 °C, which needs a gain of 100 / 40 = 2.5.
    QTest::newRow("gain above 2") << 0.0 << 0.0 << 40.0 << 1.0 << false << "gain that would fit";
    // PV falls while the reference rises, so the fitted gain is -1.
    QTest::newRow("gain reversed") << 0.0 << 100.0 << 0.0 << 1.0 << false << "gain that would fit";
    // The slope is right, with a gain of 1, but reading 400 at a reference of 0 needs a zero of
    // -400 °C.
    QTest::newRow("zero below the field") << 0.0 << 400.0 << 500.0 << 1.0 << false
                                          << "zero that would fit the readings, -400.0 °C";
    // The raw value is found by dividing by the gain held, which cannot be done with 0.
    QTest::newRow("gain as found is 0") << 0.0 << 0.0 << 0.0 << 0.0 << false << "gain as found is 0";
    QTest::newRow("no points") << 0.0 << 0.0 << 0.0 << 1.0 << true << "no point was taken";
}

void TestCalibration::suggestionRefused()
{
    QFETCH(double, reference);
    QFETCH(double, pvLow);
    QFETCH(double, pvHigh);
    QFETCH(double, gainBefore);
    QFETCH(bool, noPoints);
    QFETCH(QString, error);

    const Range range{Celsius, 0, 100};
    const Tolerance tol = tolerance("0.25%");
    Run found;
    // Without points the run stays empty, and the temperatures of that row go unused.
    if (!noPoints)
        found.points << point(0, range, reference, pvLow, 4, tol)
                     << point(100, range, reference + 100, pvHigh, 20, tol);
    QString why;
    QVERIFY(!suggestOffsets(found, range, 0, gainBefore, &why));
    QVERIFY2(why.contains(error), qPrintable(why));
}

// Writes the full sample and reads it back, then does the same with the optional parts removed.
void TestCalibration::recordRoundTrip()
{
    const Record r = sample();
    const QJsonObject json = toJson(r);
    QCOMPARE(json.value(QStringLiteral("format")).toString(), QStringLiteral("termiva-calibration"));
    QCOMPARE(json.value(QStringLiteral("version")).toInt(), kVersion);
    // The as-left run ended early: the record says so, and why.
    QCOMPARE(json.value(QStringLiteral("complete")), QJsonValue(false));
    QCOMPARE(json.value(QStringLiteral("stopped")).toString(),
             QStringLiteral("the transmitter stopped answering"));
    const QJsonObject left = json.value(QStringLiteral("as_left")).toObject();
    QCOMPARE(left.value(QStringLiteral("complete")), QJsonValue(false));
    QCOMPARE(left.value(QStringLiteral("passed")), QJsonValue(false));
    // The unit is stored as an object with both a code and a name, so a person can read the file
    // without knowing the codes.
    QCOMPARE(json.value(QStringLiteral("configuration")).toObject().value(QStringLiteral("unit")).toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("F"));

    QString error;
    // Goes through JSON text and not just the object, so numbers and non-ASCII text have to
    // survive printing and parsing.
    const std::optional<Record> back =
        fromJson(QJsonDocument::fromJson(QJsonDocument(json).toJson()).object(), &error);
    QVERIFY2(back, qPrintable(error));
    // Compares everything toJson() writes. A field it left out would be missing on both sides and
    // go unnoticed, which is why single fields are compared below as well.
    QCOMPARE(compact(*back), compact(r));
    QCOMPARE(back->tag, r.tag);
    QCOMPARE(back->range.unit, int(Fahrenheit));
    QCOMPARE(back->tolerance.kind, Tolerance::Kind::Degrees);
    QCOMPARE(back->tolerance.unit, int(Celsius));
    QCOMPARE(back->points, r.points);
    QVERIFY(back->asFound && back->asLeft && back->suggestion);
    QCOMPARE(back->asFound->points.size(), 3);
    QCOMPARE(back->asFound->points.at(2).settled, false);
    QCOMPARE(back->asFound->points.at(1).pv, 122.91);
    QCOMPARE(back->asLeft->stopped, r.asLeft->stopped);
    QCOMPARE(back->suggestion->gain, 0.9987);
    QCOMPARE(back->adjustments.size(), 1);
    QCOMPARE(back->adjustments.first().after, r.adjustments.first().after);

    // Optional parts absent stay absent.
    Record bare = r;
    // With the as-left run gone only the complete as-found run remains, so the record turns
    // complete and loses its "stopped" entry. The percent tolerance sends the other kind through
    // the format too.
    bare.asLeft.reset();
    bare.suggestion.reset();
    bare.adjustments.clear();
    bare.tolerance = tolerance("0.25%");
    const std::optional<Record> bareBack = fromJson(toJson(bare), &error);
    QVERIFY2(bareBack, qPrintable(error));
    QVERIFY(!bareBack->asLeft && !bareBack->suggestion && bareBack->adjustments.isEmpty());
    QCOMPARE(compact(*bareBack), compact(bare));
    QCOMPARE(toJson(bare).value(QStringLiteral("complete")), QJsonValue(true));
    QVERIFY(!toJson(bare).contains(QStringLiteral("stopped")));
}

// Each row damages one place in the sample by replacing text and gives the start of the message,
// which is the path of the field at fault. List positions in these paths count from 0.
void TestCalibration::badRecords_data()
{
    QTest::addColumn<QString>("from"); // in the sample's compact JSON, once
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("error");

    QTest::newRow("another format") << "\"format\":\"termiva-calibration\""
                                    << "\"format\":\"termiva-configuration\""
                                    << "format: \"termiva-configuration\" is not";
    // The comma goes along with the field, so what is left is still valid JSON.
    QTest::newRow("no format") << "\"format\":\"termiva-calibration\"," << "" << "format: missing";
    QTest::newRow("newer version") << "\"version\":1" << "\"version\":2" << "version: 2 is newer";
    QTest::newRow("version as text") << "\"version\":1" << "\"version\":\"1\"" << "version: not a version";
    QTest::newRow("tag a number") << "\"tag\":\"TT-101\"" << "\"tag\":101" << "tag: not a text";
    QTest::newRow("lower as text") << "\"lower\":32" << "\"lower\":\"32\""
                                   << "configuration.lower: not a number";
    QTest::newRow("unit code unknown") << "\"code\":1,\"name\":\"F\"" << "\"code\":7,\"name\":\"F\""
                                       << "configuration.unit.code: 7 is not";
    // Renaming the key makes the configuration missing and adds an unknown key in its place.
    QTest::newRow("no configuration") << "\"configuration\":" << "\"configurations\":"
                                      << "configuration: missing";
    QTest::newRow("tolerance kind") << "\"kind\":\"degrees\"" << "\"kind\":\"furlongs\""
                                    << "tolerance.kind";
    QTest::newRow("tolerance zero") << "\"value\":0.5" << "\"value\":0" << "tolerance.value: must be above zero";
    // The list of plain numbers is the planned points; the points taken in a run are objects and
    // do not match this pattern.
    QTest::newRow("point outside") << "\"points\":[0,50,100]" << "\"points\":[0,50,150]"
                                   << "points[2]: not a percent";
    QTest::newRow("points not a list") << "\"points\":[0,50,100]" << "\"points\":\"0,50,100\""
                                       << "points: not a list";
    QTest::newRow("PV as text") << "\"pv\":122.91" << "\"pv\":\"122.91\""
                                << "as_found.points[1].pv: not a number";
    // The percent that follows in the text pins the pattern to the third as-found point.
    QTest::newRow("pass as text") << "\"pass\":false,\"percent\":100"
                                  << "\"pass\":\"no\",\"percent\":100"
                                  << "as_found.points[2].pass: not true or false";
    // Opens a list and does not close it; badRecords() supplies the bracket.
    QTest::newRow("run not an object") << "\"as_left\":{" << "\"as_left\":[{" << "as_left: not an object";
    // The list is already there, so a 1 put in front keeps the JSON valid and makes entry 0 the
    // wrong one.
    QTest::newRow("adjustment not an object") << "\"adjustments\":[{" << "\"adjustments\":[1,{"
                                              << "adjustments[0]: not an object";
}

void TestCalibration::badRecords()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, error);

    QString json = QString::fromUtf8(compact(sample()));
    // Guards the table against changes to sample(): a pattern found nowhere would damage nothing,
    // and one found twice would damage a second place.
    QCOMPARE(json.count(from), 1);
    json.replace(from, to);
    QJsonParseError parseError;
    QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // "[{": the object now in a list needs its closing bracket.
        const int open = json.indexOf(to) + to.size() - 1;
        // Walks from the opening brace, the last character of the replacement, and counts up and
        // down until the depth is 0 again. For {"a":{}} it goes 1, 2, 1, 0 and stops on the outer
        // brace. Braces inside strings would be counted too, so the sample's texts must hold none.
        int depth = 0;
        int close = open;
        for (; close < json.size(); ++close) {
            if (json.at(close) == QLatin1Char('{'))
                ++depth;
            else if (json.at(close) == QLatin1Char('}') && --depth == 0)
                break;
        }
        json.insert(close + 1, QLatin1Char(']'));
        doc = QJsonDocument::fromJson(json.toUtf8(), &parseError);
    }
    QVERIFY2(parseError.error == QJsonParseError::NoError, qPrintable(parseError.errorString()));
    QString why;
    QVERIFY(!fromJson(doc.object(), &why));
    // At the start, not just somewhere: the message has to open with the field's path.
    QVERIFY2(why.startsWith(error), qPrintable(why));
}

// Saves over a longer file, then to two places that cannot be written, and looks at the directory
// as well as at the results.
void TestCalibration::savingIsWholeOrNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("TT-101.json"));
    QString error;

    // A longer record first, then a shorter one over it: nothing of the first is left.
    Record longer = sample();
    // Makes the first file thousands of bytes longer than the second, so an overwrite that did not
    // shorten it would leave a tail.
    longer.technician = QString(4000, QLatin1Char('x'));
    QVERIFY2(save(path, longer, &error), qPrintable(error));
    const Record r = sample();
    QVERIFY2(save(path, r, &error), qPrintable(error));
    const std::optional<Record> back = load(path, &error);
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(compact(*back), compact(r));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A tail would show here as extra bytes. The comparison also fixes the layout on disk to the
    // indented form.
    QCOMPARE(file.readAll(), QJsonDocument(toJson(r)).toJson(QJsonDocument::Indented));
    file.close();

    // Where it cannot be written: false, the path named, and no file left behind.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const QString missing = dir.filePath(QStringLiteral("no-such-folder/TT-101.json"));
    QVERIFY(!save(missing, r, &error));
    QVERIFY2(error.contains(missing), qPrintable(error));
    QVERIFY(!QFile::exists(missing));
    // A folder in the file's place is the second failure: the parent exists, but the name cannot
    // be replaced by a file.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString folder = dir.filePath(QStringLiteral("folder"));
    QVERIFY(!save(folder, r, &error));
    QVERIFY2(error.contains(folder), qPrintable(error));
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QStringList after = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // The test made this folder itself. Anything else new, hidden files included, would be a
    // leftover of the failed saves.
    after.removeOne(QStringLiteral("folder"));
    QCOMPARE(after, before);
}

// One row for each stage of loading: opening the file, parsing JSON, finding an object at the top,
// and checking the format.
void TestCalibration::loadNamesTheFile_data()
{
    QTest::addColumn<QByteArray>("contents"); // empty: no file
    QTest::addColumn<QString>("error");

    QTest::newRow("missing") << QByteArray() << "cannot read";
    QTest::newRow("not JSON") << QByteArray("format: calibration\n") << "not JSON";
    QTest::newRow("a list") << QByteArray("[1, 2]") << "no object";
    QTest::newRow("configuration file")
        << QByteArray("{\"format\": \"termiva-configuration\", \"version\": 1}")
        << "format: \"termiva-configuration\" is not \"termiva-calibration\"";
}

void TestCalibration::loadNamesTheFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("record.json"));
    // The row without contents makes no file. The block also ends the life of the QFile, which
    // closes it and writes out its buffer before load() opens the same path.
    if (!contents.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    QString why;
    QVERIFY(!load(path, &why));
    // The path has to be in the message whichever stage fails, next to the reason checked below.
    QVERIFY2(why.contains(path), qPrintable(why));
    QVERIFY2(why.contains(error), qPrintable(why));
}

// Starts a QCoreApplication only, so the tests run without a display. The include after it is
// needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCalibration)
#include "tst_calibration.moc"

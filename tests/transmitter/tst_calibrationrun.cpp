// A calibration run on the real engine over a pseudo-terminal with a scripted transmitter: the
// points settle and are judged and logged; a time limit, a silent transmitter and an abort end
// them as a technician would expect.
#include "calibrationrun.h"
#include "changelog.h"
#include "devicestatus.h"
#include "encodings.h"
#include "hart_serial.h"
#include "operator.h"
#include "ptypeer.h"
#include "scriptedtransmitter.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace transmitter;
using namespace transmitter::calibration;

namespace {

// Runs CalibrationRun against a scripted transmitter: its requests go through the operator and the
// serial engine to a pseudo-terminal, where a ScriptedTransmitter answers. makeRun() closes the
// loop: when the run asks for a point, its slot applies the temperature and gives the reference,
// and the monitoring script turns that temperature into readings until the point settles. Time is
// a counter that moves by a set step whenever the run looks at the clock, so time limits do not
// depend on the machine's speed. init() builds the chain anew for each test and cleanup() takes it
// down in reverse, while the temporary directory, and with it the change log, lasts for the whole
// program. The conversion here knows °F and takes any other unit as °C, enough for the ranges used
// below.
double toCelsius(int unit, double v)
{
    return unit == Fahrenheit ? (v - 32.0) / 1.8 : v;
}

// A record with only what a run needs: port, range, points and tolerance. The tolerance text must
// be a valid one, since the parsed result is used without a check.
Record record(int unit, double lower, double upper, const QVector<double> &points,
              const char *tolerance = "0.25%")
{
    Record r;
    r.port = QStringLiteral("COM1");
    r.range = {unit, lower, upper};
    r.points = points;
    QString error;
    r.tolerance = *Tolerance::parse(QString::fromLatin1(tolerance), &error);
    return r;
}

// A reading as the transmitter sends it, with the PV in °C whatever the range's unit and the
// current in whole microamperes: 12.0 mA becomes 12000. lround keeps a product just below a whole
// number from losing a microampere.
MonitorReading monitorReading(double celsius, double milliamps)
{
    MonitorReading m;
    m.pv = encodeTemperature(float(celsius));
    m.current = quint16(std::lround(milliamps * 1000));
    m.cjc = 2250;
    return m;
}

} // namespace

class TestCalibrationRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void settler_data();
    void settler();
    void pointsSettleAndAreRecorded_data();
    void pointsSettleAndAreRecorded();
    void timeLimitLeavesThePointUnsettled();
    void transmitterSilentMidRun_data();
    void transmitterSilentMidRun();
    void endedByTheTechnician_data();
    void endedByTheTechnician();
    void everyPointInTheChangeLog();
    void monitoringLeftRunningIsNotOurs();
    void anotherOperationEndsIt();

private:
    // The run on `r`, the transmitter reading the applied temperature with `error` °C (the
    // one at each point's index, the last one beyond); the reference is the nominal value.
    CalibrationRun *makeRun(const Record &r, const QVector<double> &error, double currentError = 0);
    // Waits for either end, so a test must still check whether the phase is Done or Failed.
    bool waitFinished(CalibrationRun *run);

    QTemporaryDir dir;
    // Declared in order of dependence: each of these is used by one that follows. C++ destroys
    // members in reverse, which is the order cleanup() follows as well.
    QScopedPointer<PtyPeer> peer;
    QScopedPointer<ScriptedTransmitter> device;
    QScopedPointer<Hart_serial> engine;
    QScopedPointer<op::Operator> operations;
    QScopedPointer<CalibrationRun> calibration;
    qint64 now = 0;
    qint64 step = 100; // ms the clock moves at each look
    double applied = 0; // °C at the transmitter's sensor
    QVector<double> readingsNoise; // added to the n-th reading of a point, in turn
    // Position in readingsNoise, set back to 0 at each point so that every point meets the same
    // sequence from its start.
    int pointReadings = 0;
};

// The environment is set here, before init() builds the first engine. The data directory is moved
// into the temporary one as well, so test entries stay out of the user's own files.
void TestCalibrationRun::initTestCase()
{
    qRegisterMetaType<op::Result>();
    QVERIFY(dir.isValid());
    qputenv("TERMIVA_PORT_DIR", dir.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toLocal8Bit());
}

void TestCalibrationRun::init()
{
    peer.reset(new PtyPeer(dir.path(), 1));
    QVERIFY(peer->isValid());
    device.reset(new ScriptedTransmitter(*peer));
    engine.reset(new Hart_serial);
    // The operator asks for the port's name through this function; it gives the same name that
    // record() stores.
    operations.reset(new op::Operator(engine.data(), [] { return QStringLiteral("COM1"); }));
    // Some tests change the step or the noise; without these resets the next test would run with
    // them.
    now = 0;
    step = 100;
    readingsNoise.clear();
}

// Users go before what they use: the run points to the operator, the operator to the engine, and
// the device was built on the peer.
void TestCalibrationRun::cleanup()
{
    calibration.reset();
    operations.reset();
    engine.reset();
    device.reset();
    peer.reset();
}

// Builds the run together with both ends of its world: the transmitter's answers and the person
// who sets and reads the reference. Nothing happens until start(), so a test can still replace the
// settle rule or connect its own slots.
CalibrationRun *TestCalibrationRun::makeRun(const Record &r, const QVector<double> &error,
                                            double currentError)
{
    // The clock moves by one step per look and stands still in between. No parent is given,
    // because the scoped pointer owns the run.
    calibration.reset(new CalibrationRun(operations.data(), r, nullptr, [this] { return now += step; }));
    SettleRule rule;
    rule.count = 2;
    // Two readings are enough to settle, which keeps the tests short.
    calibration->setSettleRule(rule);
    device->monitoring = [this, r, error, currentError](int) -> std::optional<MonitorReading> {
        // Keeps the index inside the list: with a single error, points 0, 1 and 2 all use entry 0.
        const int index = qBound(0, calibration->pointIndex(), int(error.size()) - 1);
        double noise = 0;
        if (!readingsNoise.isEmpty())
            noise = readingsNoise.at(pointReadings++ % readingsNoise.size());
        const double pv = applied + error.value(index) + noise;
        // The current follows the applied temperature, not the PV, so an error in the PV leaves
        // the current right: 50 °C on 0 to 100 °C gives 12 mA even when the PV says 50.5.
        const double mA = 4 + 16 * (applied - toCelsius(r.range.unit, r.range.lower))
                                  / (toCelsius(r.range.unit, r.range.upper) - toCelsius(r.range.unit, r.range.lower));
        return monitorReading(pv, mA + currentError);
    };
    // The temperature has to be applied before the reference is given, as readings may follow from
    // then on. Qt calls slots in the order connected, so a test's own slot for this signal runs
    // after the reference has been taken.
    connect(calibration.data(), &CalibrationRun::pointAsked, this,
            [this, r](int, double, double nominal) {
                applied = toCelsius(r.range.unit, nominal);
                pointReadings = 0;
                calibration->takeReference(nominal);
            });
    return calibration.data();
}

// Runs the event loop while waiting, which the serial traffic needs. It returns false after 60 s,
// so a run that hangs fails its test instead of blocking the program.
bool TestCalibrationRun::waitFinished(CalibrationRun *run)
{
    return QTest::qWaitFor([run] {
        return run->phase() == CalibrationRun::Phase::Done || run->phase() == CalibrationRun::Phase::Failed;
    }, 60000);
}

// Times are in milliseconds. The state travels as an int, so the enum needs no metatype
// declaration.
void TestCalibrationRun::settler_data()
{
    QTest::addColumn<QVector<double>>("pvs");
    QTest::addColumn<QVector<qint64>>("times");
    QTest::addColumn<int>("state"); // after the last reading
    QTest::addColumn<double>("pv");  // value()

    using V = QVector<double>;
    using T = QVector<qint64>;
    const int waiting = int(Settler::State::Waiting);
    const int settled = int(Settler::State::Settled);
    const int timedOut = int(Settler::State::TimedOut);
    // band 0.2, count 3, limit 10 s
    QTest::newRow("too few") << V{25.0, 25.1} << T{0, 1000} << waiting << 25.1;
    // The spread of 25.0 to 25.2 equals the band and settles; the value is the mean, 25.1.
    QTest::newRow("three within the band: their mean") << V{25.0, 25.1, 25.2} << T{0, 1000, 2000}
                                                       << settled << 25.1;
    // Only the last three readings count: 24.9, 25.0 and 25.1 settle at 25.0, although 20.0 and
    // 23.0 came before.
    QTest::newRow("drift, then still") << V{20.0, 23.0, 24.9, 25.0, 25.1} << T{0, 1, 2, 3, 4}
                                       << settled << 25.0;
    // A spread of 0.3 is beyond the band. While waiting, the value is the latest reading and not a
    // mean.
    QTest::newRow("one beyond the band") << V{25.0, 25.1, 25.3} << T{0, 1000, 2000} << waiting
                                         << 25.3;
    // At 10000 ms the limit is reached with a spread of 1.0. The value is the last reading, 26.0,
    // where a mean would give 25.67.
    QTest::newRow("time limit: the last stands") << V{25.0, 26.0, 25.0, 26.0} << T{0, 4000, 8000, 10000}
                                                 << timedOut << 26.0;
    // The last reading both completes three equal ones and reaches the limit; settling has to be
    // checked first.
    QTest::newRow("settled on the limit's reading") << V{24.0, 25.0, 25.0, 25.0}
                                                    << T{0, 4000, 8000, 10000} << settled << 25.0;
}

// Feeds the readings in one by one and looks at the state after the last.
void TestCalibrationRun::settler()
{
    QFETCH(QVector<double>, pvs);
    QFETCH(QVector<qint64>, times);
    QFETCH(int, state);
    QFETCH(double, pv);

    Settler s(0.2, 3, 10000);
    for (int i = 0; i < pvs.size(); ++i)
        s.add({pvs[i], 12.0, times[i]});
    QCOMPARE(int(s.state()), state);
    QVERIFY2(std::abs(s.value().pv - pv) < 1e-9, qPrintable(QString::number(s.value().pv)));
    QCOMPARE(s.value().current, 12.0);
    // All readings are kept, including those of a drift that do not enter the value.
    QCOMPARE(s.readings().size(), pvs.size());
    // Once settled or given up, later readings change nothing.
    if (state != int(Settler::State::Waiting)) {
        const Reading value = s.value();
        // 50 °C away, with another current: had this reading been taken in, the value would have
        // moved.
        QCOMPARE(int(s.add({pv + 50, 3.0, times.last() + 1})), state);
        QCOMPARE(s.value().pv, value.pv);
    }
}

// Each row lists the transmitter's error at each point and the verdicts that should follow.
void TestCalibrationRun::pointsSettleAndAreRecorded_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<QVector<double>>("points");
    QTest::addColumn<QVector<double>>("error"); // °C at each point
    QTest::addColumn<QVector<double>>("noise"); // added to a point's readings in turn
    QTest::addColumn<QVector<bool>>("passes");

    using V = QVector<double>;
    using B = QVector<bool>;
    QTest::newRow("in tolerance") << int(Celsius) << 0.0 << 100.0 << V{0, 50, 100} << V{0.1, 0, -0.2}
                                  << V{} << B{true, true, true};
    // 0.5 °C is 0.5 % of span, twice what is allowed; the points around it must still pass.
    QTest::newRow("out of tolerance at one point") << int(Celsius) << 0.0 << 100.0 << V{0, 50, 100}
                                                   << V{0, 0.5, 0} << V{} << B{true, false, true};
    // 32 ... 212 °F: 0.25 % of span is 0.45 °F, 0.25 °C.
    QTest::newRow("°F range") << int(Fahrenheit) << 32.0 << 212.0 << V{25, 75} << V{0.2, 0.3} << V{}
                              << B{true, false};
    // Two readings are compared at a time, so 3.0 with 1.5 and 1.5 with 0.0 must not settle.
    // Settling on either pair would put the mean far beyond the 0.1 °C allowed below.
    QTest::newRow("settles after a drift") << int(Celsius) << 0.0 << 100.0 << V{50} << V{0}
                                           << V{3.0, 1.5, 0.0, 0.0, 0.0, 0.0} << B{true};
}

// Follows a run from start to end and compares both the signals sent on the way and the result
// kept.
void TestCalibrationRun::pointsSettleAndAreRecorded()
{
    QFETCH(int, unit);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(QVector<double>, points);
    QFETCH(QVector<double>, error);
    QFETCH(QVector<double>, noise);
    QFETCH(QVector<bool>, passes);

    readingsNoise = noise;
    const Record r = record(unit, lower, upper, points);
    CalibrationRun *run = makeRun(r, error);
    QVector<Point> taken;
    QVector<int> asked;
    int readings = 0;
    int finishedCount = 0;
    connect(run, &CalibrationRun::pointAsked, this, [&](int index, double percent, double nominal) {
        asked << index;
        QCOMPARE(percent, points.at(index));
        QCOMPARE(nominal, r.range.at(percent));
    });
    connect(run, &CalibrationRun::reading, this, [&](const Reading &) { ++readings; });
    connect(run, &CalibrationRun::pointTaken, this, [&](const Point &p) { taken << p; });
    connect(run, &CalibrationRun::finished, this, [&](const Run &) { ++finishedCount; });
    run->start();
    QVERIFY(waitFinished(run));
    QCOMPARE(run->phase(), CalibrationRun::Phase::Done);
    // Exactly once: a listener that saves the record on this signal would otherwise do so twice.
    QCOMPARE(finishedCount, 1);
    QCOMPARE(asked.size(), points.size());
    QCOMPARE(taken.size(), points.size());
    // Two readings is the count set in makeRun(), so no point can settle with fewer.
    QVERIFY(readings >= 2 * points.size());
    const Run &result = run->run();
    QVERIFY(result.complete);
    QVERIFY(result.stopped.isEmpty());
    QVERIFY(!result.started.isEmpty());
    QCOMPARE(result.points.size(), points.size());
    QVector<bool> pass;
    for (int i = 0; i < result.points.size(); ++i) {
        const Point &p = result.points.at(i);
        pass << p.pass;
        QVERIFY(p.settled);
        QVERIFY(!p.time.isEmpty());
        QCOMPARE(p.reference, r.range.at(points.at(i)));
        // The settled PV, in the range's unit, is the applied temperature with its error (to
        // the transmitter's 0.1 °C step).
        const double expected = p.reference + error.at(i) * (unit == Fahrenheit ? 1.8 : 1.0);
        // An error in °C is 1.8 times as large in °F, and so is the 0.1 °C step: 0.2 °C off should
        // read 0.36 °F high, give or take 0.18.
        QVERIFY2(std::abs(p.pv - expected) < 0.1 * (unit == Fahrenheit ? 1.8 : 1.0) + 1e-6,
                 qPrintable(QStringLiteral("point %1: pv %2, expected %3").arg(i).arg(p.pv).arg(expected)));
        // The current travels in steps of 0.001 mA, which this bound allows for.
        QVERIFY2(std::abs(p.current - p.expectedCurrent) < 0.0011, qPrintable(QString::number(p.current)));
        QVERIFY(std::abs(p.pvError - (p.pv - p.reference)) < 1e-9);
    }
    QCOMPARE(pass, passes);
    QCOMPARE(result.passed(), !passes.contains(false));
    // The run must stop the monitoring it started and leave the operator free for the next
    // request.
    QVERIFY(!operations->monitoring());
    QVERIFY(!operations->busy());
}

void TestCalibrationRun::timeLimitLeavesThePointUnsettled()
{
    // ±1 °C in turn never settles within 0.1 °C; the clock moves 1 s per reading.
    readingsNoise = {1.0, -1.0};
    step = 1000;
    const Record r = record(Celsius, 0, 100, {50, 100});
    CalibrationRun *run = makeRun(r, {0});
    SettleRule rule;
    rule.count = 2;
    rule.limitMs = 3000;
    // Replaces the rule set by makeRun(), and has to come before start() to hold from the first
    // point on.
    run->setSettleRule(rule);
    QVector<int> seen; // readings per point
    int readings = 0;
    connect(run, &CalibrationRun::reading, this, [&](const Reading &) { ++readings; });
    connect(run, &CalibrationRun::pointTaken, this, [&](const Point &) {
        seen << readings;
        readings = 0;
    });
    run->start();
    QVERIFY(waitFinished(run));
    const Run &result = run->run();
    QVERIFY(result.complete); // every point taken, if unsettled
    QCOMPARE(result.points.size(), 2);
    QCOMPARE(seen, (QVector<int>{4, 4})); // the first reading, then 3 s of them
    for (const Point &p : result.points) {
        QVERIFY(!p.settled);
        QVERIFY(!p.pass);
        // The last reading stands, 1 °C to one side or the other; the extra 0.11 covers the 0.1 °C
        // step of the PV.
        QVERIFY2(std::abs(std::abs(p.pvError) - 1.0) < 0.11, qPrintable(QString::number(p.pvError)));
    }
    QVERIFY(!result.passed());
}

// Both rows end the run in the same way. The response code tells them apart: -1 when nothing came
// back, and 32 when the transmitter did answer.
void TestCalibrationRun::transmitterSilentMidRun_data()
{
    QTest::addColumn<QString>("behaviour"); // of command 1 from the second point on
    QTest::addColumn<QString>("words");
    QTest::addColumn<int>("responseCode");

    QTest::newRow("silent") << "silent" << "the transmitter stopped answering" << -1;
    QTest::newRow("busy") << "code 32"
                          << QStringLiteral("the transmitter answered %1 (response code 32)")
                                 .arg(responseCodeWords(32))
                          << 32;
}

void TestCalibrationRun::transmitterSilentMidRun()
{
    QFETCH(QString, behaviour);
    QFETCH(QString, words);
    QFETCH(int, responseCode);

    const Record r = record(Celsius, 0, 100, {0, 50, 100});
    CalibrationRun *run = makeRun(r, {0});
    // Set only when a point has been taken, so the first point succeeds and the failure meets the
    // second.
    connect(run, &CalibrationRun::pointTaken, this,
            [&] { device->behaviour.insert(command::Monitoring, behaviour); });
    Run ended;
    connect(run, &CalibrationRun::finished, this, [&](const Run &result) { ended = result; });
    run->start();
    QVERIFY(waitFinished(run));
    QCOMPARE(run->phase(), CalibrationRun::Phase::Failed);
    QVERIFY(!ended.complete);
    QCOMPARE(ended.points.size(), 1); // what was taken stays
    QVERIFY(ended.points.first().pass);
    QVERIFY2(ended.stopped.contains(words), qPrintable(ended.stopped));
    QVERIFY(!ended.passed());
    QVERIFY(run->gaveUp());
    // A transmitter that stays busy counts as not answering too; only the code and the words
    // differ.
    QCOMPARE(run->gaveUp()->outcome, op::Outcome::NoAnswer);
    QCOMPARE(run->gaveUp()->responseCode, responseCode);
    QVERIFY(!operations->busy());

    // The record says it, and why.
    Record kept = r;
    // Puts the broken run into a record, where its reason has to appear at the top level of the
    // JSON.
    kept.asFound = ended;
    QVERIFY(!kept.complete());
    const QJsonObject json = toJson(kept);
    QCOMPARE(json.value(QStringLiteral("complete")), QJsonValue(false));
    QCOMPARE(json.value(QStringLiteral("stopped")).toString(), ended.stopped);
}

// Three ways to end a run by hand. The last needs no abort: the value given as reference ends it.
void TestCalibrationRun::endedByTheTechnician_data()
{
    QTest::addColumn<bool>("whileSettling"); // else while a reference is awaited
    QTest::addColumn<bool>("badReference");  // a reference that is no number
    QTest::addColumn<QString>("stopped");

    QTest::newRow("while settling") << true << false << "ended by the technician";
    QTest::newRow("awaiting a reference") << false << false << "ended by the technician";
    QTest::newRow("reference not a number") << false << true << "the reference value is not a number";
}

void TestCalibrationRun::endedByTheTechnician()
{
    QFETCH(bool, whileSettling);
    QFETCH(bool, badReference);
    QFETCH(QString, stopped);

    // Not made by makeRun(), whose slot would give the reference at once and leave no time in
    // AwaitingReference.
    calibration.reset(new CalibrationRun(operations.data(), record(Celsius, 0, 100, {0, 100}),
                                         nullptr, [this] { return now += step; }));
    CalibrationRun *run = calibration.data();
    applied = 0;
    int finishedCount = 0;
    connect(run, &CalibrationRun::finished, this, [&] { ++finishedCount; });
    if (whileSettling) {
        // Never settles: the run waits in Settling for the abort.
        readingsNoise = {1.0, -1.0};
        // Swings 1 °C to either side in turn, so two readings in a row differ by 2 °C.
        device->monitoring = [this](int n) {
            return std::optional<MonitorReading>(monitorReading(applied + readingsNoise.at(n % 2), 12));
        };
        int readings = 0;
        connect(run, &CalibrationRun::reading, this, [&] { ++readings; });
        run->start();
        // Given right after start(), without running the event loop: the run has to await the
        // reference as soon as start() returns.
        run->takeReference(0);
        QCOMPARE(run->phase(), CalibrationRun::Phase::Settling);
        // Aborting after real readings makes sure the monitoring is under way and has to be
        // stopped.
        QTRY_VERIFY_WITH_TIMEOUT(readings >= 2, 20000);
        QVERIFY(operations->monitoring());
        run->abort(QStringLiteral("ended by the technician"));
    } else {
        run->start();
        QCOMPARE(run->phase(), CalibrationRun::Phase::AwaitingReference);
        if (badReference)
            run->takeReference(std::nan(""));
        else
            run->abort(QStringLiteral("ended by the technician"));
    }
    // Checked without waiting, so abort() and a bad reference must end the run before they return.
    QCOMPARE(run->phase(), CalibrationRun::Phase::Failed);
    QCOMPARE(finishedCount, 1);
    QVERIFY(!run->run().complete);
    QCOMPARE(run->run().stopped, stopped);
    QVERIFY(run->run().points.isEmpty());
    // Holds the result of a request that failed; here no request did, so it stays empty.
    QVERIFY(!run->gaveUp());
    QVERIFY(!operations->monitoring());
    // Once ended, nothing more happens.
    run->abort(QStringLiteral("again"));
    // Neither call may send finished again or replace the first reason for stopping.
    run->takeReference(1);
    QCOMPARE(finishedCount, 1);
    QCOMPARE(run->run().stopped, stopped);
}

// Takes two points and compares each log entry with the point the run kept.
void TestCalibrationRun::everyPointInTheChangeLog()
{
    const auto logged = [] { return changelog::read(changelog::currentPath()).entries; };
    // The log is shared with the tests that ran earlier, so their entries are counted here and
    // skipped below.
    const int before = logged().size();
    // 0 and 25.5 show how the percent is written in the entry: without decimals where there are
    // none, and with them where there are.
    const Record r = record(Celsius, 0, 100, {0, 25.5});
    CalibrationRun *run = makeRun(r, {0.1});
    // Set before the start, since the stage becomes part of each entry's operation name.
    run->setStage(CalibrationRun::Stage::AsLeft);
    QString logError;
    connect(run, &CalibrationRun::logFailed, this, [&](const QString &e) { logError = e; });
    run->start();
    QVERIFY(waitFinished(run));
    QVERIFY2(logError.isEmpty(), qPrintable(logError));
    const QVector<QJsonObject> entries = logged().mid(before);
    QCOMPARE(entries.size(), 2);
    const QStringList operationsLogged{QStringLiteral("calibration point as-left 0%"),
                                       QStringLiteral("calibration point as-left 25.5%")};
    for (int i = 0; i < entries.size(); ++i) {
        const QJsonObject &e = entries.at(i);
        const Point &p = run->run().points.at(i);
        QCOMPARE(e.value(QStringLiteral("operation")).toString(), operationsLogged.at(i));
        QCOMPARE(e.value(QStringLiteral("port")).toString(), QStringLiteral("COM1"));
        QCOMPARE(e.value(QStringLiteral("outcome")).toString(), QStringLiteral("confirmed"));
        // A point has nothing under "before". The reference stands under "sent" and the readings
        // under "stored".
        QVERIFY(e.value(QStringLiteral("before")).toObject().isEmpty());
        QCOMPARE(e.value(QStringLiteral("sent")).toObject().value(QStringLiteral("reference")).toDouble(),
                 p.reference);
        const QJsonObject stored = e.value(QStringLiteral("stored")).toObject();
        QCOMPARE(stored.value(QStringLiteral("pv")).toDouble(), p.pv);
        QCOMPARE(stored.value(QStringLiteral("current_mA")).toDouble(), p.current);
        QCOMPARE(stored.value(QStringLiteral("unit")).toString(), QStringLiteral("C"));
    }
}

// Monitoring is already running when the run starts. The run has to get its own readings all the
// same and not mistake the end of the earlier monitoring for its own failure.
void TestCalibrationRun::monitoringLeftRunningIsNotOurs()
{
    int readings = 0;
    // Serves as the connection's context. Declared after the counter, it is destroyed first and
    // cuts the connection before the counter is gone.
    QObject guard;
    connect(operations.data(), &op::Operator::reading, &guard, [&] { ++readings; });
    operations->ask(op::Request::monitor());
    // A reading proves that the earlier monitoring is really active before the run is made.
    QTRY_VERIFY_WITH_TIMEOUT(readings >= 1, 20000);
    CalibrationRun *run = makeRun(record(Celsius, 0, 100, {50}), {0});
    run->start();
    QVERIFY(waitFinished(run));
    QCOMPARE(run->phase(), CalibrationRun::Phase::Done);
    QVERIFY2(run->run().complete, qPrintable(run->run().stopped));
    QCOMPARE(run->run().points.size(), 1);
}

// Another request takes the line while a point is settling. The run must end and say why, not wait
// for readings that no longer come.
void TestCalibrationRun::anotherOperationEndsIt()
{
    readingsNoise = {1.0, -1.0}; // never settles
    CalibrationRun *run = makeRun(record(Celsius, 0, 100, {50}), {0});
    int readings = 0;
    connect(run, &CalibrationRun::reading, this, [&] { ++readings; });
    run->start();
    QTRY_VERIFY_WITH_TIMEOUT(readings >= 1, 20000);
    // Asked of the operator directly, past the run, which learns of it only through the end of its
    // monitoring.
    operations->ask(op::Request::readConfig());
    QVERIFY(waitFinished(run));
    QCOMPARE(run->phase(), CalibrationRun::Phase::Failed);
    QCOMPARE(run->run().stopped, QStringLiteral("monitoring was stopped before the reading settled"));
    QVERIFY(run->gaveUp());
    // Stopped, not NoAnswer: the transmitter was still there, and the record must not blame it.
    QCOMPARE(run->gaveUp()->outcome, op::Outcome::Stopped);
    QVERIFY(run->run().points.isEmpty());
}

// The event loop of this QCoreApplication carries the serial traffic and the waits above.
QTEST_GUILESS_MAIN(TestCalibrationRun)
#include "tst_calibrationrun.moc"

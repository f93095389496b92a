// The operations without a window: each operation against what the line does, and the queue
// rules, on the real engine over a pseudo-terminal with a scripted transmitter.
#include "changelog.h"
#include "hart_frame.h"
#include "hart_serial.h"
#include "operator.h"
#include "payloads.h"
#include "ptypeer.h"
#include "scriptedtransmitter.h"
#include "testenvironment.h"

#include <QSignalSpy>
#include <QtTest>

using namespace transmitter;
using op::Kind;
using op::Outcome;
using op::Request;

// Declared as metatypes so that the QTest tables can carry these types in their columns and QFETCH
// can read them back from a QVariant. A new type used as a column needs the same.
Q_DECLARE_METATYPE(op::Request)
Q_DECLARE_METATYPE(op::Outcome)
Q_DECLARE_METATYPE(op::FormProblem)

namespace {

using Transmitter = ScriptedTransmitter;

// Builds a form that is valid except for what a test changes. The limits stay text, as typed,
// because parsing them is part of what is tested. An empty damping asks to keep the value the
// transmitter has. Entry 0 stands for nothing chosen, as formChecks_data shows.
op::ConfigForm form(const QString &lower, const QString &upper, std::optional<int> damping = 2)
{
    op::ConfigForm f;
    f.sensorEntry = 2; // Pt100
    f.unitEntry = 1;   // C
    f.damping = damping;
    f.lower = lower;
    f.upper = upper;
    return f;
}

} // namespace

// Each test gets a fresh pseudo-terminal, scripted transmitter, engine and operator from init(),
// so scripted behaviour and received commands do not leak between data rows. The environment lasts
// for the whole run, and so does the change log, which is why outcomes() compares entry counts
// before and after instead of expecting a fixed number.
class TestOperator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void outcomes_data();
    void outcomes();
    void queue_data();
    void queue();
    void stopDropsWhatWaits();
    void monitoringYields();
    void formChecks_data();
    void formChecks();
    void unwritableLogDoesNotStopAWrite();

private:
    QList<op::Result> run(const QList<Request> &asks, int results);

    TestEnvironment env;
    QScopedPointer<PtyPeer> peer;
    QScopedPointer<Transmitter> device;
    QScopedPointer<Hart_serial> engine;
    QScopedPointer<op::Operator> operations;
};

void TestOperator::initTestCase()
{
    // Registered at run time because op::Result travels as a signal argument; it is not a table
    // column and has no declaration above.
    qRegisterMetaType<op::Result>();
    QVERIFY(env.isValid());
    QVERIFY(env.freshPorts());
}

void TestOperator::init()
{
    // The order matters: the transmitter works on the peer by reference and the operator is handed
    // the engine's plain pointer, so each object is built after the one it uses.
    peer.reset(new PtyPeer(env.portDir(), 1));
    QVERIFY(peer->isValid());
    device.reset(new Transmitter(*peer));
    engine.reset(new Hart_serial);
    // The port name comes from a callback. outcomes() expects the same name, COM1, in the log
    // entry.
    operations.reset(new op::Operator(engine.data(), [] { return QStringLiteral("COM1"); }));
}

void TestOperator::cleanup()
{
    // Torn down in the reverse order of init(), so that nothing outlives an object it still points
    // to.
    operations.reset();
    engine.reset();
    device.reset();
    peer.reset();
}

// Asks all of `asks` at once and waits for `results` results (dropped ones included).
QList<op::Result> TestOperator::run(const QList<Request> &asks, int results)
{
    QList<op::Result> seen;
    // Context object for the connection below. The lambda writes into the local list by reference,
    // and the connection ends when guard goes out of scope, so results told after run() returns
    // cannot reach a list that is gone.
    QObject guard;
    // Connected before the first ask, because a result may be told from inside a call to the
    // operator, as the stop and monitoring tests show.
    connect(operations.data(), &op::Operator::finished, &guard,
            [&](const op::Result &r) { seen << r; });
    // No event loop turn happens between the asks, so the later ones are already waiting when the
    // first one ends. The queue rows depend on that.
    for (const Request &r : asks)
        operations->ask(r);
    // Waits up to 15 seconds while events are processed. On a timeout the shorter list is returned
    // with a warning, and the caller's own comparison then fails.
    const bool done = QTest::qWaitFor([&] { return seen.size() >= results; }, 15000);
    if (!done)
        qWarning("only %d of %d results", int(seen.size()), results);
    return seen;
}

// Each row is one request, a script for the transmitter, and what must come of it. An empty script
// means normal answers. The command list is compared exactly, so a repeated number is a resend: 2,
// 2 is one read and one retry. A response code of -1 means no code is reported.
void TestOperator::outcomes_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<QString>("behaviour"); // command:how;command:how
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QList<int>>("commands"); // requests the transmitter received
    QTest::addColumn<int>("responseCode");

    const Request read = Request::readConfig();
    const Request write = Request::writeConfig(form(QStringLiteral("-50"), QStringLiteral("850")));
    const Request offsetWrite = Request::writeOffset(command::PvOffset, 2055, 10000);
    using L = QList<int>;
    QTest::newRow("read answered") << read << "" << Outcome::Done << L{2} << -1;
    // A code 64 is retried like silence and ends in the same outcome, but the result still carries
    // the code.
    QTest::newRow("read, code 64") << read << "2:code 64" << Outcome::NoAnswer << L{2, 2} << 64;
    QTest::newRow("read, silence") << read << "2:silent" << Outcome::NoAnswer << L{2, 2} << -1;
    QTest::newRow("read, unlisted answer") << read << "2:unlisted" << Outcome::NoAnswer << L{2, 2}
                                           << -1;
    // The full chain of a configuration write: 10 prepares, 3 writes and 2 reads back what was
    // stored.
    QTest::newRow("write confirmed") << write << "" << Outcome::Done << L{10, 3, 2} << -1;
    // Command 3 carries a whole record, so a damping that is to be kept must first be fetched.
    // Hence the extra 2 in front of 10, 3, 2.
    QTest::newRow("write, damping kept: read first")
        << Request::writeConfig(form(QStringLiteral("0"), QStringLiteral("100"), std::nullopt))
        << "" << Outcome::Done << L{2, 10, 3, 2} << -1;
    QTest::newRow("write, 10 silent: nothing written") << write << "10:silent" << Outcome::NoAnswer
                                                       << L{10, 10} << -1;
    QTest::newRow("write, 10 refused with code 16") << write << "10:code 16" << Outcome::NoAnswer
                                                    << L{10, 10} << 16;
    // A refusal of command 3 is final: it is sent once and no read-back follows. Command 10 with
    // code 16, in the row above, is retried instead.
    QTest::newRow("write, 3 write-protected") << write << "3:code 7" << Outcome::Refused
                                              << L{10, 3} << 7;
    QTest::newRow("write, 3 acknowledgement 0") << write << "3:ack0" << Outcome::Refused
                                                << L{10, 3} << 0;
    // Silence after command 3 leaves open whether the values were stored, so this is neither a
    // refusal nor a plain missing answer. It is retried once and no read-back is tried.
    QTest::newRow("write, 3 silent: stored or not unknown")
        << write << "3:silent" << Outcome::WriteUnanswered << L{10, 3, 3} << -1;
    QTest::newRow("write, other values stored") << write << "3:keep" << Outcome::NotStored
                                                << L{10, 3, 2} << -1;
    QTest::newRow("write, read-back lost") << write << "2:silent" << Outcome::ReadBackLost
                                           << L{10, 3, 2, 2} << -1;
    // 100 and 100.05 are the same value once stored in steps of 0.1, so there is no span. The row
    // fixes where this is found: after command 10 has gone out and before command 3.
    QTest::newRow("write, no span: only 10 out")
        << Request::writeConfig(form(QStringLiteral("100"), QStringLiteral("100.05")))
        << "" << Outcome::Invalid << L{10} << -1;
    QTest::newRow("offset read") << Request::readOffset(command::CjcOffset) << "" << Outcome::Done
                                 << L{11} << -1;
    // An offset write needs no read-back: the answer to command 5 carries the zero and gain, so
    // one exchange shows whether they were stored.
    QTest::newRow("offset write confirmed") << offsetWrite << "" << Outcome::Done << L{5} << -1;
    QTest::newRow("offset write, silent: stored or not unknown")
        << offsetWrite << "5:silent" << Outcome::WriteUnanswered << L{5, 5} << -1;
    QTest::newRow("offset write, not stored") << offsetWrite << "5:keep" << Outcome::NotStored
                                              << L{5} << -1;
    // A step moves the output relative to where it is. If it was carried out and just the answer
    // was lost, a resend would move the output twice, so 4 appears once. Entering calibration
    // selects a point, which can be repeated without harm, so the next row has 4, 4.
    QTest::newRow("step, silent: never resent") << Request::trimStep(true, true) << "4:silent"
                                                << Outcome::StepUnanswered << L{4} << -1;
    QTest::newRow("enter, silent") << Request::trimEnter(true) << "4:silent" << Outcome::NoAnswer
                                   << L{4, 4} << -1;
    QTest::newRow("enter, refused") << Request::trimEnter(false) << "4:ack0" << Outcome::Refused
                                    << L{4} << 0;
}

void TestOperator::outcomes()
{
    QFETCH(Request, request);
    QFETCH(QString, behaviour);
    QFETCH(Outcome, outcome);
    QFETCH(QList<int>, commands);
    QFETCH(int, responseCode);

    // A rule splits at its first colon: "2:code 64" makes command 2 behave as "code 64". An empty
    // script gives no rules, because empty parts are skipped.
    for (const QString &rule : behaviour.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        device->behaviour.insert(rule.section(QLatin1Char(':'), 0, 0).toInt(),
                                 rule.section(QLatin1Char(':'), 1));
    const auto logged = [] {
        return changelog::read(changelog::currentPath()).entries;
    };
    // Taken before the request runs, since earlier rows have already left entries in the same log
    // file.
    const int loggedBefore = logged().size();
    const QList<op::Result> results = run({request}, 1);
    QCOMPARE(results.size(), 1);
    const op::Result &r = results.first();
    QCOMPARE(r.outcome, outcome);
    QCOMPARE(r.responseCode, responseCode);
    QCOMPARE(device->commands, commands);
    // Checked without further waiting: by the time the result has been told, the operator must be
    // idle and the port closed.
    QVERIFY(!operations->busy());
    QVERIFY(!engine->isOpen());
    // The fallback 3 is the damping the scripted transmitter must start with. Rows that give a
    // damping send 2, so the two cases cannot be mistaken for each other.
    if (request.kind == Kind::WriteConfig && outcome == Outcome::Done) {
        // What was stored is what was sent, damping kept or given.
        QCOMPARE(r.sent.damping, quint8(request.config.damping.value_or(3)));
        QCOMPARE(device->config.damping, r.sent.damping);
    }
    if (request.kind == Kind::WriteConfig && outcome == Outcome::Invalid)
        QCOMPARE(r.problem, op::FormProblem::ZeroSpan);
    // Calibration mode may be on just after a confirmed enter. Both enter rows here fail, one by
    // silence and one by refusal, so the mode must stay off.
    if (request.kind == Kind::TrimEnter)
        QCOMPARE(operations->calibrationMode(), outcome == Outcome::Done);
    if (behaviour == QLatin1String("2:unlisted"))
        QCOMPARE(r.unlistedCommand, 200);

    // A write that went out is recorded once, with how it ended; a read, or a configuration
    // write that never got past command 10, is not.
    const bool wentOut = request.writes() && (request.kind != Kind::WriteConfig || commands.contains(3));
    // For example, the row with 10 silent received 10, 10 and adds no entry, while the
    // write-protected row received 10, 3 and adds one.
    const QVector<QJsonObject> entries = logged();
    QCOMPARE(entries.size(), loggedBefore + (wentOut ? 1 : 0));
    if (wentOut) {
        const QJsonObject e = entries.last();
        // WriteUnanswered and ReadBackLost both end up as "no answer": in neither case is it known
        // what the transmitter holds.
        const QString expected = outcome == Outcome::Done ? QStringLiteral("confirmed")
                                 : outcome == Outcome::Refused || outcome == Outcome::NotStored
                                     ? QStringLiteral("refused")
                                     : QStringLiteral("no answer");
        QCOMPARE(e.value(QStringLiteral("outcome")).toString(), expected);
        QCOMPARE(e.value(QStringLiteral("port")).toString(), QStringLiteral("COM1"));
        QVERIFY(!e.value(QStringLiteral("sent")).toObject().isEmpty());
        // Stored values can be logged only if the transmitter reported them, which is so for Done
        // and NotStored. For the other outcomes the object must be empty.
        QCOMPARE(e.value(QStringLiteral("stored")).toObject().isEmpty(),
                 outcome != Outcome::Done && outcome != Outcome::NotStored);
        if (outcome == Outcome::Refused)
            QCOMPARE(e.value(QStringLiteral("code")).toInt(), responseCode);
        // Without a damping asked for, the chain read first: that is the value before.
        QCOMPARE(e.value(QStringLiteral("before")).toObject().isEmpty(),
                 !(request.kind == Kind::WriteConfig && !request.config.damping));
    }
}

// A log that cannot be written never stops a write; it is said once per failure.
void TestOperator::unwritableLogDoesNotStopAWrite()
{
    QFile blocker(env.configDir() + QStringLiteral("/blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The log folder is found through this variable, so pointing it at a plain file makes writing
    // the log fail.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", blocker.fileName().toLocal8Bit()); // a file where a folder must be
    QSignalSpy failures(operations.data(), &op::Operator::logFailed);
    const QList<op::Result> results =
        run({Request::writeOffset(command::PvOffset, 2055, 10000)}, 1);
    // Restored before the first comparison, because a failing QCOMPARE returns from the function
    // at once and would leave the wrong folder set for the tests that follow.
    qputenv("XDG_DATA_HOME", saved);
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.first().outcome, Outcome::Done);
    QCOMPARE(device->offset.zero, quint16(2055));
    QCOMPARE(failures.size(), 1);
}

// Several requests are asked at once. Dropped requests are told as results too, so the outcome
// list has one entry per request, while the command list shows what really reached the
// transmitter.
void TestOperator::queue_data()
{
    QTest::addColumn<QList<Request>>("asks");
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<QList<Outcome>>("outcomes"); // in the order told
    QTest::addColumn<QList<int>>("commands");

    const Request up = Request::trimStep(true, true);
    using L = QList<int>;
    using O = QList<Outcome>;
    QTest::newRow("clicks go out in order")
        << QList<Request>{Request::readConfig(), Request::readOffset(command::PvOffset), up}
        << "" << O{Outcome::Done, Outcome::Done, Outcome::Done} << L{2, 5, 4};
    // The output may have moved: the technician checks the meter before the next step; other
    // operations still go.
    QTest::newRow("unanswered step drops the steps behind it")
        << QList<Request>{up, up, up, Request::readConfig()} << "4:silent"
        << O{Outcome::StepUnanswered, Outcome::Dropped, Outcome::Dropped, Outcome::Done}
        << L{4, 2};
    // If entering calibration fails, what was queued behind it assumed a mode that was not
    // reached. Even the read is dropped, unlike after an unanswered step, and the line sees just
    // the enter and its retry.
    QTest::newRow("failed mode change drops everything behind it")
        << QList<Request>{Request::trimEnter(true), up, Request::readConfig()} << "4:silent"
        << O{Outcome::NoAnswer, Outcome::Dropped, Outcome::Dropped} << L{4, 4};
    QTest::newRow("refused write does not drop what follows")
        << QList<Request>{Request::writeOffset(command::PvOffset, 1, 2), Request::readConfig()}
        << "5:code 7" << O{Outcome::Refused, Outcome::Done} << L{5, 2};
}

void TestOperator::queue()
{
    QFETCH(QList<Request>, asks);
    QFETCH(QString, behaviour);
    QFETCH(QList<Outcome>, outcomes);
    QFETCH(QList<int>, commands);

    // One rule per row here; unlike outcomes(), this does not split at semicolons.
    if (!behaviour.isEmpty())
        device->behaviour.insert(behaviour.section(QLatin1Char(':'), 0, 0).toInt(),
                                 behaviour.section(QLatin1Char(':'), 1));
    const QList<op::Result> results = run(asks, outcomes.size());
    QList<Outcome> told;
    for (const op::Result &r : results)
        told << r.outcome;
    QCOMPARE(told, outcomes);
    QTRY_VERIFY(!operations->busy() && operations->waiting() == 0);
    QCOMPARE(device->commands, commands);
    // The failing result itself says how many requests it took with it: two steps in one row, a
    // step and a read in the other.
    if (outcomes.first() == Outcome::StepUnanswered || outcomes.first() == Outcome::NoAnswer)
        QCOMPARE(results.first().droppedBehind, 2);
    // A failed enter must also take back the wish for calibration, or later requests would be
    // judged as if the mode were still coming.
    QVERIFY(!operations->calibrationAsked());
}

// Stop ends monitoring and drops what waits; the operation on the line finishes and is told.
void TestOperator::stopDropsWhatWaits()
{
    QList<op::Result> seen;
    connect(operations.data(), &op::Operator::finished, this,
            [&](const op::Result &r) { seen << r; });
    operations->ask(Request::readConfig());
    operations->ask(Request::monitor());
    operations->ask(Request::trimStep(true, true));
    // The read is already on the line, while the monitor and the step wait. The two drops are told
    // inside this call, so they are checked before any event is processed and come ahead of the
    // read's own result.
    operations->stop();
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen.at(0).outcome, Outcome::Dropped);
    QCOMPARE(seen.at(1).outcome, Outcome::Dropped);
    QTRY_COMPARE(seen.size(), 3);
    QCOMPARE(seen.at(2).outcome, Outcome::Done);
    QCOMPARE(seen.at(2).request.kind, Kind::ReadConfig);
    QVERIFY(!operations->busy());
    // Just the read reached the transmitter; neither the monitor request nor the step was sent.
    QCOMPARE(device->commands, QList<int>{2});
    QVERIFY(!engine->isOpen());
}

void TestOperator::monitoringYields()
{
    QList<op::Result> seen;
    connect(operations.data(), &op::Operator::finished, this,
            [&](const op::Result &r) { seen << r; });
    QSignalSpy readings(operations.data(), &op::Operator::reading);
    operations->ask(Request::monitor());
    // Waits for a first reading so that monitoring is really under way when the read is asked.
    QTRY_VERIFY(readings.size() >= 1);
    QVERIFY(operations->monitoring());
    operations->ask(Request::readConfig()); // yields at once, not queued
    QCOMPARE(operations->waiting(), 0);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().outcome, Outcome::Stopped);
    QTRY_COMPARE(seen.size(), 2);
    QCOMPARE(seen.last().outcome, Outcome::Done);
    // The number of monitoring requests depends on timing, so only the last command is compared.
    QCOMPARE(device->commands.last(), 2);
    // Monitoring does not resume by itself after the operation it yielded to.
    QVERIFY(!operations->monitoring());
}

// Several rows have more than one fault, to fix the order of the checks: sensor, unit, empty
// limits, limits that are not numbers, then the span.
void TestOperator::formChecks_data()
{
    QTest::addColumn<int>("sensor");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<op::FormProblem>("problem");
    using P = op::FormProblem;
    QTest::newRow("fine") << 2 << 1 << "0" << "100" << P::None;
    QTest::newRow("reverse acting") << 2 << 1 << "100" << "0" << P::None;
    QTest::newRow("no sensor, unit missing too") << 0 << 0 << "" << "" << P::SensorType;
    QTest::newRow("no unit") << 2 << 0 << "0" << "100" << P::TemperatureUnit;
    // The lower limit is no number, yet the empty upper one is reported: both limits are checked
    // for being empty before either is parsed. A lone space counts as empty.
    QTest::newRow("empty before not a number") << 2 << 1 << "x" << " " << P::UpperEmpty;
    QTest::newRow("lower not a number") << 2 << 1 << "1,5" << "100" << P::LowerNotNumber;
    QTest::newRow("upper not a number") << 2 << 1 << "0" << "abc" << P::UpperNotNumber;
    QTest::newRow("equal") << 2 << 1 << "100" << "100" << P::ZeroSpan;
    QTest::newRow("equal once stored (0.1 C steps)") << 2 << 1 << "100.01" << "100.05"
                                                      << P::ZeroSpan;
    // Both limits lie beyond what can be stored and are cut to the same value, so two different
    // inputs still give no span.
    QTest::newRow("equal once limited") << 2 << 1 << "20000" << "30000" << P::ZeroSpan;
    QTest::newRow("one step apart") << 2 << 1 << "100.0" << "100.1" << P::None;
}

void TestOperator::formChecks()
{
    QFETCH(int, sensor);
    QFETCH(int, unit);
    QFETCH(QString, lower);
    QFETCH(QString, upper);
    QFETCH(op::FormProblem, problem);
    op::ConfigForm f = form(lower, upper);
    f.sensorEntry = sensor;
    f.unitEntry = unit;
    ConfigRecord record;
    QCOMPARE(op::checkConfigForm(f, &record), problem);
}

// Gives a QCoreApplication without a GUI: the waits and the serial engine need an event loop but
// no display.
QTEST_GUILESS_MAIN(TestOperator)
#include "tst_operator.moc"

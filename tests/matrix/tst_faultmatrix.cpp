// Every fault of the virtual transmitter crossed with every operation of the window, end to end:
// what the user sees, what reaches the transmitter's memory, that the GUI thread keeps running,
// and that the same operation works once the fault has cleared.
//
// One test function per operation, each with the fault table, so ctest can run the operations
// side by side (tst_faultmatrix <function>).
#include "devicestatus.h"
#include "operations.h"
#include "payloads.h"
#include "windowrig.h"

#include <QtTest>

namespace {

enum class Outcome {
    Success, // the operation's own result
    GiveUp,  // resend, then status 2 and the give-up box
    Refused, // status 2 and the box saying the transmitter did not take the write
};

// How a fault acts on one request, from the link rules and where the transmitter applies it.
enum class Effect {
    Lost,     // no answer at all: answer timeout, resend, give-up
    Late,     // carried out, answered after the give-up
    Rejected, // carried out; the answer fails the check (check byte, address, cut short): resend
    Refused,  // not carried out; acknowledgement 0: refused at once, never resent
    RefusedCode, // not carried out; a response code: a write is refused at once, a read
                 // rejected (resend, give-up)
    NotFound, // carried out; no delimiter at index 3 ... 5: the window stays open, then the timeout
    Unlisted, // carried out; a valid frame of a command outside the set: rejected, resend
    Foreign,  // carried out; answered from another address: rejected, resend
    OtherMaster, // not carried out; an error answer addressed to the primary master: rejected,
                 // resend
    Accepted, // carried out and answered
    LostOnce, // the first try is lost, the resend carried out and answered
    Vanishes, // the line goes dead as it arrives: not carried out, nothing more gets through
};

struct Fault
{
    const char *tag;
    QString setting;        // as given to the simulator, e.g. "late=3500"
    Effect onAcked;         // commands 3 and 4
    Effect onOthers;
    int pendingMs = 0;      // answers still due this long after the last request
    bool firstLost = false; // shift drop's even spread so that the first request is the lost one
    int responseCode = 0;   // the code a refusal names
};

const Fault kFaults[] = {
    {"silent", "silent", Effect::Lost, Effect::Lost},
    {"drop=50", "drop=50", Effect::LostOnce, Effect::LostOnce, 0, true},
    {"bad-check", "bad-check", Effect::Rejected, Effect::Rejected},
    {"wrong-address", "wrong-address", Effect::Foreign, Effect::Foreign},
    {"nak", "nak", Effect::Refused, Effect::Accepted},
    {"unlisted-command", "unlisted-command=7", Effect::Unlisted, Effect::Unlisted},
    // Four junk bytes before the five preambles: the first byte from index 2 on that is not
    // 0xFF is junk at index 2.
    {"garbage=4", "garbage=4", Effect::NotFound, Effect::NotFound},
    // The first half is read 200 ms after it arrived, on its own, and is cut short. The second
    // half comes after the transaction is over.
    {"split=1500", "split=1500", Effect::Rejected, Effect::Rejected, 1500},
    // Both halves are there when the receive window closes: one block.
    {"split=100", "split=100", Effect::Accepted, Effect::Accepted, 100},
    // Later than the resend's five ticks: the give-up comes about 2.5 s after the first try.
    {"late=3500", "late=3500", Effect::Late, Effect::Late, 3500},
    // Read 40 receive ticks (200 ms, more on a busy machine) after it arrives, before the fifth
    // transaction tick (1.25 s): no resend.
    {"late=500", "late=500", Effect::Accepted, Effect::Accepted, 500},
    {"response-code=32", "response-code=32", Effect::RefusedCode, Effect::RefusedCode, 0, false, 32},
    {"hangup", "hangup", Effect::Vanishes, Effect::Vanishes},
    // A device in burst mode: the burst bit in its address is not part of who answered.
    {"burst", "burst", Effect::Accepted, Effect::Accepted},
    {"primary-error=64", "primary-error=64", Effect::OtherMaster, Effect::OtherMaster},
};

bool acked(int command)
{
    return command == transmitter::command::WriteConfiguration
        || command == transmitter::command::CurrentTrim;
}

bool changesMemory(int command)
{
    return command == transmitter::command::WriteConfiguration
        || command == transmitter::command::CurrentTrim
        || command == transmitter::command::PvOffset || command == transmitter::command::CjcOffset;
}

struct Expectation
{
    Outcome outcome = Outcome::Success;
    int responseCode = 0; // named in the refusal box when not 0
    QList<int> requests;  // whole request frames the transmitter sees, in order
    bool applied = false; // the write reached the transmitter's memory
    QString heard;        // the give-up's second line: what came back instead of an answer
};

// Walks the operation's chain of commands through the fault.
Expectation expect(const Fault &f, Operation op)
{
    Expectation e;
    for (int command : commandChain(op)) {
        const Effect effect = acked(command) ? f.onAcked : f.onOthers;
        const bool write = isWrite(op) && changesMemory(command);
        e.requests << command;
        const bool carriedOut = effect != Effect::Lost && effect != Effect::Refused
                                && effect != Effect::RefusedCode && effect != Effect::Vanishes
                                && effect != Effect::OtherMaster;
        if (write && carriedOut)
            e.applied = true;
        switch (effect) {
        case Effect::RefusedCode:
            e.responseCode = f.responseCode; // a read's give-up names it
            if (write) {
                e.outcome = Outcome::Refused;
                return e;
            }
            Q_FALLTHROUGH();
        case Effect::Lost:
        case Effect::Late:
        case Effect::Rejected:
            e.requests << command; // the one resend
            e.outcome = Outcome::GiveUp;
            return e;
        case Effect::NotFound: // bytes that formed no frame: the line setting is suspected
            e.heard = texts::lineSettingMaybeWrong;
            e.requests << command;
            e.outcome = Outcome::GiveUp;
            return e;
        case Effect::Unlisted:
        case Effect::Foreign:
            e.heard = texts::answersUnfitting;
            e.requests << command;
            e.outcome = Outcome::GiveUp;
            return e;
        case Effect::OtherMaster:
            e.heard = texts::answersOtherMaster;
            e.requests << command;
            e.outcome = Outcome::GiveUp;
            return e;
        case Effect::Vanishes:
            e.outcome = Outcome::GiveUp;
            return e;
        case Effect::Refused:
            e.outcome = Outcome::Refused;
            return e;
        case Effect::LostOnce:
            e.requests << command;
            break;
        case Effect::Accepted:
            break;
        }
    }
    return e;
}

} // namespace

Q_DECLARE_METATYPE(Outcome)

class TestFaultMatrix : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void monitoring_data() { table(Operation::Monitoring); }
    void monitoring() { cell(Operation::Monitoring); }
    void configRead_data() { table(Operation::ConfigRead); }
    void configRead() { cell(Operation::ConfigRead); }
    void configWrite_data() { table(Operation::ConfigWrite); }
    void configWrite() { cell(Operation::ConfigWrite); }
    void pvRead_data() { table(Operation::PvRead); }
    void pvRead() { cell(Operation::PvRead); }
    void pvWrite_data() { table(Operation::PvWrite); }
    void pvWrite() { cell(Operation::PvWrite); }
    void cjcRead_data() { table(Operation::CjcRead); }
    void cjcRead() { cell(Operation::CjcRead); }
    void cjcWrite_data() { table(Operation::CjcWrite); }
    void cjcWrite() { cell(Operation::CjcWrite); }
    void currentTrim_data() { table(Operation::CurrentTrim); }
    void currentTrim() { cell(Operation::CurrentTrim); }

private:
    void table(Operation op);
    void cell(Operation op);
    // Round A under the fault, round B after it cleared.
    void faultedRound(WindowRig &rig, Operation op);
    void recoveryRound(WindowRig &rig, Operation op);
    void runMonitoring(WindowRig &rig, Round round, bool expectResends);

    QScopedPointer<TestEnvironment> environment;
    RigHealth health;
    int cells = 0;
};

void TestFaultMatrix::initTestCase()
{
    environment.reset(new TestEnvironment);
    QVERIFY(environment->isValid());
}

void TestFaultMatrix::cleanupTestCase()
{
    qInfo("%d cells; longest the GUI thread went without its event loop: %lld ms", cells,
          health.longestGapMs());
}

void TestFaultMatrix::table(Operation op)
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("pendingMs");
    QTest::addColumn<bool>("firstLost");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QList<int>>("requests");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<int>("responseCode");
    QTest::addColumn<QString>("heard");
    for (const Fault &f : kFaults) {
        const Expectation e = expect(f, op);
        QTest::newRow(f.tag) << f.setting << f.pendingMs << f.firstLost << e.outcome << e.requests
                             << e.applied << e.responseCode << e.heard;
    }
}

void TestFaultMatrix::cell(Operation op)
{
    WindowRig rig;
    QVERIFY2(rig.isValid(), qPrintable(rig.sim().error()));

    faultedRound(rig, op);
    if (QTest::currentTestFailed())
        return;
    recoveryRound(rig, op);
    if (QTest::currentTestFailed())
        return;

    ++cells;
    health.check(rig);
}

void TestFaultMatrix::runMonitoring(WindowRig &rig, Round round, bool expectResends)
{
    QString why;
    // Two answers shown: the engine went on by itself after the first.
    QTRY_VERIFY2_WITH_TIMEOUT(rig.sim().handled().size() >= 2
                                  && rig.status() == texts::monitoring
                                  && showsResult(rig, Operation::Monitoring, round, &why),
                              qPrintable(why + QStringLiteral("; status \"") + rig.status()
                                         + QStringLiteral("\"")),
                              15000);
    for (int c : rig.sim().received())
        QCOMPARE(c, int(transmitter::command::Monitoring));
    if (expectResends)
        QVERIFY(rig.sim().received().size() > rig.sim().handled().size());
    QVERIFY(rig.boxLog().isEmpty());

    rig.click(QStringLiteral("pushButton_MonitoringStop"));
    QVERIFY(rig.idle());
    QCOMPARE(rig.status(), texts::wait);
}

void TestFaultMatrix::faultedRound(WindowRig &rig, Operation op)
{
    QFETCH(QString, fault);
    QFETCH(bool, firstLost);
    QFETCH(Outcome, outcome);
    QFETCH(QList<int>, requests);
    QFETCH(bool, applied);
    QFETCH(int, responseCode);
    QFETCH(QString, heard);

    arrange(rig, op, Round::A);
    const sim::NvState before = rig.device().state();
    const bool calibrationBefore = rig.device().inCalibration();
    const QStringList fieldsBefore = visibleFields(rig, op);

    QVERIFY(rig.sim().setFault(fault));
    if (firstLost)
        rig.sim().sim().device().faults().fate(0); // spends the spread's first, answered, slot
    rig.startOver();

    launch(rig, op, Round::A);

    QStringList boxes;
    if (outcome == Outcome::Success && !confirmation(op).isEmpty())
        boxes << confirmation(op);
    if (outcome == Outcome::GiveUp) {
        // A write sent and not answered may have been stored; a read answered with a response
        // code names it.
        const int last = requests.isEmpty() ? -1 : requests.last();
        const bool writeLost = last == transmitter::command::WriteConfiguration
                               || op == Operation::PvWrite || op == Operation::CjcWrite;
        // Answers came, but not this transmitter's: a second line says so.
        const QString second = heard.isEmpty() ? QString() : QLatin1Char('\n') + heard;
        if (op == Operation::Monitoring)
            boxes << warningBox(texts::monitoringTimeout + second);
        else if (writeLost)
            boxes << warningBox(texts::writeUnanswered + second);
        else if (responseCode > 0)
            boxes << warningBox(texts::readRefusedCode(
                transmitter::responseCodeWords(quint8(responseCode), 3), responseCode));
        else
            boxes << warningBox(texts::readingError + second);
    }
    if (outcome == Outcome::Refused)
        boxes << warningBox(responseCode ? texts::writeRefusedCode(responseCode)
                                         : texts::writeRefused);

    if (op == Operation::Monitoring && outcome == Outcome::Success) {
        runMonitoring(rig, Round::A, firstLost);
        if (QTest::currentTestFailed())
            return;
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && rig.sim().received().size() >= requests.size()
                                     && rig.catcher().boxes.size() >= boxes.size(),
                                 10000);
        QCOMPARE(rig.sim().received(), requests);
    }
    QCOMPARE(rig.boxLog(), boxes);
    QCOMPARE(rig.status(), texts::wait);

    QString why;
    if (outcome == Outcome::Success) // the caption moves only with an accepted answer
        QVERIFY2(showsResult(rig, op, Round::A, &why), qPrintable(why));
    else
        QCOMPARE(visibleFields(rig, op), fieldsBefore);

    if (applied) {
        QVERIFY(rig.device().state() == memoryAfter(op, Round::A, before));
        QCOMPARE(rig.device().inCalibration(), calibrationAfter(op, Round::A, calibrationBefore));
        if (op == Operation::CurrentTrim)
            QCOMPARE(int(rig.device().calibrationPoint()), int(transmitter::Point4mA));
    } else {
        QVERIFY(rig.device().state() == before);
        QCOMPARE(rig.device().inCalibration(), calibrationBefore);
    }
}

void TestFaultMatrix::recoveryRound(WindowRig &rig, Operation op)
{
    QFETCH(QString, fault);
    QFETCH(int, pendingMs);

    // Answers the faulty transmitter still owes would land in the next transaction; strays are
    // tst_disturbances' business, this round is about recovery.
    if (pendingMs > 0)
        QTRY_VERIFY_WITH_TIMEOUT(rig.sinceLastRequestMs() > pendingMs + 300, pendingMs + 10000);
    if (fault == QLatin1String("hangup"))
        QVERIFY(rig.sim().plug());
    QVERIFY(rig.sim().setFault(QStringLiteral("none")));

    // An enter the transmitter never accepted left the window outside calibration: enter first.
    if (op == Operation::CurrentTrim
        && rig.text(QStringLiteral("pushButton_Current_In")) != texts::calibrationOn) {
        rig.click(QStringLiteral("pushButton_Current_In"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle()
                                     && rig.text(QStringLiteral("pushButton_Current_In"))
                                         == texts::calibrationOn,
                                 10000);
    }
    arrange(rig, op, Round::B);
    const sim::NvState before = rig.device().state();
    rig.sim().clearRequests();
    rig.catcher().clear();

    launch(rig, op, Round::B);

    QStringList boxes;
    if (!confirmation(op).isEmpty())
        boxes << confirmation(op);
    if (op == Operation::Monitoring) {
        runMonitoring(rig, Round::B, false);
        if (QTest::currentTestFailed())
            return;
    } else {
        const QList<int> chain = commandChain(op);
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && rig.sim().received().size() >= chain.size()
                                     && rig.catcher().boxes.size() >= boxes.size(),
                                 10000);
        QCOMPARE(rig.sim().received(), chain);
    }
    QCOMPARE(rig.boxLog(), boxes);
    QCOMPARE(rig.status(), texts::wait);
    QString why;
    QVERIFY2(showsResult(rig, op, Round::B, &why), qPrintable(why));
    QVERIFY(rig.device().state() == memoryAfter(op, Round::B, before));
    if (op == Operation::CurrentTrim)
        QVERIFY(rig.device().inCalibration());
}

QTEST_MAIN(TestFaultMatrix)
#include "tst_faultmatrix.moc"

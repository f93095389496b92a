// What the user is told about each way an exchange can end short of plain success: a write the
// transmitter refuses, an answer with a command outside the set, a step whose answer is spoilt,
// a read-back lost after an acknowledged write, and a write corrected while the first one's
// answer is still on its way. One table, answer fault x operation -> box, status line, fields,
// and what the transmitter did, against the virtual transmitter.
#include "hart_frame.h"
#include "hart_serial.h"
#include "operations.h"
#include "payloads.h"
#include "windowrig.h"

#include <QtTest>

using namespace transmitter;

namespace {

enum class Fields {
    Unchanged, // as they were before the click (typed values included)
    Result,    // the operation's result for the round asked
    Caption,   // calibration caption: whether it follows the answer is not this table's business
};

} // namespace

Q_DECLARE_METATYPE(Fields)

class TestOutcomes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answerFault_data();
    void answerFault();

private:
    QScopedPointer<TestEnvironment> environment;
};

void TestOutcomes::initTestCase()
{
    environment.reset(new TestEnvironment);
    QVERIFY(environment->isValid());
}

void TestOutcomes::answerFault_data()
{
    QTest::addColumn<Operation>("op");
    QTest::addColumn<Round>("round");      // B for the trim: one step up in calibration mode
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("faultAfter");   // command whose handling switches the fault on; -1: at once
    QTest::addColumn<int>("correctAfterMs"); // >= 0: round B clicked that long after the first frame
    QTest::addColumn<int>("correctionLateMs"); // how late the correction is answered
    QTest::addColumn<QList<int>>("requests");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<int>("applied");      // times the transmitter carried the write out

    const QString monitoringTimeout = warningBox(texts::monitoringTimeout);
    const QString readingError = warningBox(texts::readingError);
    // Answers came, but not this transmitter's: the give-up says so on a second line.
    const QString monitoringTimeoutUnfitting =
        warningBox(texts::monitoringTimeout + QLatin1Char('\n') + texts::answersUnfitting);
    const QString readingErrorUnfitting =
        warningBox(texts::readingError + QLatin1Char('\n') + texts::answersUnfitting);
    // A write sent whose answers were all spoilt may have been stored all the same.
    const QString writeUnansweredUnfitting =
        warningBox(texts::writeUnanswered + QLatin1Char('\n') + texts::answersUnfitting);
    const QString refused = warningBox(texts::writeRefused);
    const int c2 = command::ReadConfiguration, c3 = command::WriteConfiguration,
              c4 = command::CurrentTrim, c5 = command::PvOffset, c10 = command::PrepareWrite,
              c11 = command::CjcOffset;

    // Refusals: told at once, never resent, nothing stored, the form keeps what was typed.
    QTest::newRow("3 refused, response code 7") << Operation::ConfigWrite << Round::A
        << "response-code=7" << c10 << -1 << 0 << QList<int>{c10, c3}
        << QStringList{warningBox(texts::writeRefusedCode(7))} << Fields::Unchanged << 0;
    QTest::newRow("5 refused, response code 16") << Operation::PvWrite << Round::A
        << "response-code=16" << -1 << -1 << 0 << QList<int>{c5}
        << QStringList{warningBox(texts::writeRefusedCode(16))} << Fields::Unchanged << 0;
    QTest::newRow("11 refused, response code 16") << Operation::CjcWrite << Round::A
        << "response-code=16" << -1 << -1 << 0 << QList<int>{c11}
        << QStringList{warningBox(texts::writeRefusedCode(16))} << Fields::Unchanged << 0;
    QTest::newRow("3 acknowledgement 0") << Operation::ConfigWrite << Round::A << "nak" << -1 << -1
        << 0 << QList<int>{c10, c3} << QStringList{refused} << Fields::Unchanged << 0;
    QTest::newRow("4 acknowledgement 0") << Operation::CurrentTrim << Round::A << "nak" << -1 << -1
        << 0 << QList<int>{c4} << QStringList{refused} << Fields::Caption << 0;

    // Answers outside the set: rejected like damaged frames, the resend, then the give-up.
    QTest::newRow("1 answered outside the set") << Operation::Monitoring << Round::A
        << "unlisted-command" << -1 << -1 << 0 << QList<int>{1, 1} << QStringList{monitoringTimeoutUnfitting}
        << Fields::Unchanged << 0;
    QTest::newRow("2 answered outside the set") << Operation::ConfigRead << Round::A
        << "unlisted-command" << -1 << -1 << 0 << QList<int>{c2, c2} << QStringList{readingErrorUnfitting}
        << Fields::Unchanged << 0;
    QTest::newRow("4 answered outside the set") << Operation::CurrentTrim << Round::A
        << "unlisted-command" << -1 << -1 << 0 << QList<int>{c4, c4} << QStringList{readingErrorUnfitting}
        << Fields::Caption << 2;
    QTest::newRow("5 answered outside the set") << Operation::PvWrite << Round::A
        << "unlisted-command" << -1 << -1 << 0 << QList<int>{c5, c5} << QStringList{writeUnansweredUnfitting}
        << Fields::Unchanged << 2;
    QTest::newRow("10 answered outside the set") << Operation::ConfigWrite << Round::A
        << "unlisted-command" << -1 << -1 << 0 << QList<int>{c10, c10} << QStringList{readingErrorUnfitting}
        << Fields::Unchanged << 0;
    QTest::newRow("3 answered outside the set") << Operation::ConfigWrite << Round::A
        << "unlisted-command" << c10 << -1 << 0 << QList<int>{c10, c3, c3} << QStringList{writeUnansweredUnfitting}
        << Fields::Unchanged << 2;

    // A step moves the output relative to where it is: one click, at most one step.
    QTest::newRow("step, first answer spoilt") << Operation::CurrentTrim << Round::B << "bad-check"
        << -1 << -1 << 0 << QList<int>{c4} << QStringList{warningBox(texts::stepUnanswered)}
        << Fields::Caption << 1;

    // Stored, but not shown: said so, not called a failed write.
    QTest::newRow("read-back lost after an acknowledged 3") << Operation::ConfigWrite << Round::A
        << "silent" << c3 << -1 << 0 << QList<int>{c10, c3, c2, c2}
        << QStringList{warningBox(texts::readBackLost)} << Fields::Unchanged << 1;

    // A correction clicked while the first write's late answer is on its way waits for that
    // answer: each write is confirmed by its own, and the fields end with the correction.
    QTest::newRow("PV write corrected, first answer at 500 ms") << Operation::PvWrite << Round::B
        << "late=500" << -1 << 300 << 300 << QList<int>{c5, c5}
        << QStringList{confirmation(Operation::PvWrite), confirmation(Operation::PvWrite)}
        << Fields::Result << 2;
    QTest::newRow("PV write corrected, first answer at 900 ms") << Operation::PvWrite << Round::B
        << "late=900" << -1 << 500 << 600 << QList<int>{c5, c5}
        << QStringList{confirmation(Operation::PvWrite), confirmation(Operation::PvWrite)}
        << Fields::Result << 2;
}

void TestOutcomes::answerFault()
{
    QFETCH(Operation, op);
    QFETCH(Round, round);
    QFETCH(QString, fault);
    QFETCH(int, faultAfter);
    QFETCH(int, correctAfterMs);
    QFETCH(int, correctionLateMs);
    QFETCH(QList<int>, requests);
    QFETCH(QStringList, boxes);
    QFETCH(Fields, fields);
    QFETCH(int, applied);

    WindowRig rig;
    QVERIFY2(rig.isValid(), qPrintable(rig.sim().error()));

    const bool step = op == Operation::CurrentTrim && round == Round::B;
    if (step) { // calibration mode first, on a clean line
        rig.click(QStringLiteral("pushButton_Current_In"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && rig.device().inCalibration(), 10000);
    }
    const bool corrected = correctAfterMs >= 0;
    arrange(rig, op, corrected ? Round::A : round);
    const sim::NvState before = rig.device().state();
    const QStringList fieldsBefore = visibleFields(rig, op);
    rig.startOver();
    rig.sim().clearRequests();
    rig.catcher().clear();

    QMetaObject::Connection switchOn;
    if (faultAfter < 0)
        QVERIFY(rig.sim().setFault(fault));
    else
        switchOn = connect(&rig.sim().sim(), &sim::Simulator::requestHandled, this,
                           [&](int command) {
                               if (command == faultAfter)
                                   rig.sim().setFault(fault);
                           });

    bool clickedAgain = false;
    QMetaObject::Connection again;
    QMetaObject::Connection second;
    if (corrected) {
        // The correction is answered late too, but well within its own deadline even on a
        // busy machine; the first answer arrives while the correction would be out.
        second = connect(&rig.sim().sim(), &sim::Simulator::requestHandled, this, [&](int) {
            QObject::disconnect(second);
            rig.sim().setFault(QStringLiteral("late=%1").arg(correctionLateMs));
        });
        again = connect(&rig.engine(), &Hart_serial::FrameSent, this, [&](const QByteArray &) {
            QObject::disconnect(again);
            QTimer::singleShot(correctAfterMs, Qt::PreciseTimer, this, [&] {
                arrange(rig, op, Round::B);
                launch(rig, op, Round::B);
                clickedAgain = true;
            });
        });
    }
    launch(rig, op, corrected ? Round::A : round);
    if (corrected)
        QTRY_VERIFY_WITH_TIMEOUT(clickedAgain, 5000);

    QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && rig.sim().received().size() >= requests.size()
                                 && rig.catcher().boxes.size() >= boxes.size(),
                             15000);
    QObject::disconnect(switchOn);
    QCOMPARE(rig.sim().received(), requests);
    QCOMPARE(rig.boxLog(), boxes);
    QCOMPARE(rig.status(), texts::wait);

    QString why;
    switch (fields) {
    case Fields::Unchanged:
        QCOMPARE(visibleFields(rig, op), fieldsBefore);
        break;
    case Fields::Result:
        QVERIFY2(showsResult(rig, op, round, &why), qPrintable(why));
        break;
    case Fields::Caption:
        break;
    }

    // What the transmitter holds: the write as often as it was carried out.
    sim::NvState expected = before;
    if (corrected)
        expected = memoryAfter(op, Round::B, before);
    else if (step)
        expected.trim4mA = qint16(before.trim4mA + applied * sim::DeviceModel::kTrimStep);
    else if (applied > 0)
        expected = memoryAfter(op, round, before);
    if (op == Operation::ConfigWrite)
        expected.configChanges = quint16(before.configChanges + applied);
    QVERIFY(rig.device().state() == expected);

    QVERIFY2(rig.boxesWellFormed(&why), qPrintable(why));
}

QTEST_MAIN(TestOutcomes)
#include "tst_outcomes.moc"

// What the user does and what the line does besides clean faults: the device vanishing while
// monitoring runs, bursts of clicks, a button pressed in the middle of a transaction, answers to
// another command than the one outstanding, junk or a modem's echo in front of an answer, and a
// modem that echoes and forwards answers a character at a time.
#include "hart_frame.h"
#include "hart_serial.h"
#include "operations.h"
#include "payloads.h"
#include "windowrig.h"

#include <QtTest>

using namespace transmitter;

namespace {

// An answer frame behind `prefix` instead of the five preambles.
QByteArray behind(const QByteArray &prefix, int command, const QByteArray &data)
{
    return prefix + hart::buildAnswer(command, data, 0, 0, 0);
}

int commandOf(const QByteArray &frame)
{
    return hart::parseRequest(frame).command;
}

QList<int> commandsOf(const QList<QByteArray> &frames)
{
    QList<int> out;
    for (const QByteArray &f : frames)
        out << commandOf(f);
    return out;
}

} // namespace

class TestDisturbances : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void deviceVanishesDuringMonitoring_data();
    void deviceVanishesDuringMonitoring();
    void startStopBurst();
    void startBurst();
    void buttonDuringMonitoring_data();
    void buttonDuringMonitoring();
    void buttonDuringTransaction_data();
    void buttonDuringTransaction();
    void writeClickedTwice_data();
    void writeClickedTwice();
    void calibrationClicks();
    void answerToAnotherCommand_data();
    void answerToAnotherCommand();
    void junkBeforeAnswer_data();
    void junkBeforeAnswer();

private:
    // Starts monitoring and waits for two answers on screen.
    void startMonitoring(WindowRig &rig);

    QScopedPointer<TestEnvironment> environment;
    RigHealth health;
};

void TestDisturbances::initTestCase()
{
    environment.reset(new TestEnvironment);
    QVERIFY(environment->isValid());
}

void TestDisturbances::cleanupTestCase()
{
    qInfo("longest the GUI thread went without its event loop: %lld ms", health.longestGapMs());
}

void TestDisturbances::startMonitoring(WindowRig &rig)
{
    rig.sim().hold(150.5f, 25.5f);
    const int before = rig.sim().handled().size();
    rig.click(QStringLiteral("pushButton_MonitoringStart"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.sim().handled().size() >= before + 2
                                 && rig.status() == texts::monitoring
                                 && rig.text(QStringLiteral("lineEdit_DisPv")) == QLatin1String("150.5"),
                             10000);
}

// --- the device vanishing ---

void TestDisturbances::deviceVanishesDuringMonitoring_data()
{
    QTest::addColumn<bool>("backAtOnce");
    QTest::newRow("back after the give-up") << false;
    QTest::newRow("back before the give-up") << true;
}

void TestDisturbances::deviceVanishesDuringMonitoring()
{
    QFETCH(bool, backAtOnce);
    WindowRig rig;
    QVERIFY(rig.isValid());
    startMonitoring(rig);

    rig.sim().unplug();
    if (backAtOnce)
        QVERIFY(rig.sim().plug()); // a new line under the same name; the open port was the old one
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && !rig.catcher().boxes.isEmpty(), 10000);
    QCOMPARE(rig.boxLog(), QStringList{warningBox(texts::monitoringTimeout)});
    QCOMPARE(rig.status(), texts::wait);
    QCOMPARE(rig.text(QStringLiteral("lineEdit_DisPv")), QStringLiteral("150.5")); // kept

    if (!backAtOnce) {
        // Still gone: the port cannot be opened, nothing starts, the status line keeps its text.
        rig.catcher().clear();
        rig.click(QStringLiteral("pushButton_MonitoringStart"));
        QCOMPARE(rig.boxLog(), QStringList{warningBox(texts::portNotOpenAbsent)});
        QCOMPARE(rig.status(), texts::wait);
        QVERIFY(rig.idle());
        QVERIFY(rig.sim().plug());
    }

    rig.catcher().clear();
    rig.sim().hold(-12.5f, 30.0f);
    rig.click(QStringLiteral("pushButton_MonitoringStart"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.status() == texts::monitoring
                                 && rig.text(QStringLiteral("lineEdit_DisPv")) == QLatin1String("-12.5"),
                             10000);
    rig.click(QStringLiteral("pushButton_MonitoringStop"));
    QVERIFY(rig.idle());
    QVERIFY(rig.boxLog().isEmpty());
    health.check(rig);
}

// --- bursts of clicks ---

void TestDisturbances::startStopBurst()
{
    WindowRig rig;
    QVERIFY(rig.isValid());
    rig.sim().hold(150.5f, 25.5f);
    // Back to back, then with the event loop running in between, so some requests do go out.
    for (int i = 0; i < 50; ++i) {
        rig.click(QStringLiteral("pushButton_MonitoringStart"));
        rig.click(QStringLiteral("pushButton_MonitoringStop"));
    }
    for (int i = 0; i < 20; ++i) {
        rig.click(QStringLiteral("pushButton_MonitoringStart"));
        const int seen = rig.sim().received().size();
        QTRY_VERIFY(rig.sim().received().size() > seen); // a request is out
        rig.click(QStringLiteral("pushButton_MonitoringStop"));
        QVERIFY(rig.idle());
    }
    QCOMPARE(rig.status(), texts::wait);
    QVERIFY(rig.boxLog().isEmpty());
    for (int c : rig.sim().received())
        QCOMPARE(c, int(command::Monitoring));

    // Answers that were on their way when Stop closed the port must not pass for the next ones.
    rig.sim().clearRequests();
    rig.sim().hold(-12.5f, 30.0f);
    rig.click(QStringLiteral("pushButton_MonitoringStart"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.sim().handled().size() >= 2 && rig.status() == texts::monitoring,
                             10000);
    QCOMPARE(rig.text(QStringLiteral("lineEdit_DisPv")), QStringLiteral("-12.5"));
    rig.click(QStringLiteral("pushButton_MonitoringStop"));
    QVERIFY(rig.boxLog().isEmpty());
    health.check(rig);
}

void TestDisturbances::startBurst()
{
    WindowRig rig;
    QVERIFY(rig.isValid());
    rig.sim().hold(150.5f, 25.5f);
    for (int i = 0; i < 20; ++i)
        rig.click(QStringLiteral("pushButton_MonitoringStart"));
    // One monitoring cycle, not twenty: one request at a time, each answered.
    QTRY_VERIFY_WITH_TIMEOUT(rig.sim().handled().size() >= 3, 10000);
    QVERIFY(rig.sim().received().size() <= rig.sim().handled().size() + 1);
    QCOMPARE(rig.status(), texts::monitoring);

    // Start while it runs: stopped and started afresh, each time.
    for (int i = 0; i < 10; ++i) {
        const int seen = rig.sim().received().size();
        QTRY_VERIFY(rig.sim().received().size() > seen);
        rig.click(QStringLiteral("pushButton_MonitoringStart"));
    }
    const int handled = rig.sim().handled().size();
    QTRY_VERIFY_WITH_TIMEOUT(rig.sim().handled().size() >= handled + 2
                                 && rig.status() == texts::monitoring,
                             10000);
    rig.click(QStringLiteral("pushButton_MonitoringStop"));
    QVERIFY(rig.idle());
    QVERIFY(rig.boxLog().isEmpty());
    health.check(rig);
}

// --- a button while a transaction runs ---

void TestDisturbances::buttonDuringMonitoring_data()
{
    QTest::addColumn<Operation>("op");
    QTest::addColumn<int>("lateMs");    // the transmitter answers this long after a request
    QTest::addColumn<int>("clickAtMs"); // after a monitoring frame left; -1: once it arrived
    QTest::addColumn<QString>("modem");  // the modem's behaviour, as termiva-sim --modem takes it
    QTest::newRow("Start") << Operation::Monitoring << 0 << -1 << QString();
    QTest::newRow("Read configuration") << Operation::ConfigRead << 0 << -1 << QString();
    QTest::newRow("Write configuration") << Operation::ConfigWrite << 0 << -1 << QString();
    QTest::newRow("PV read") << Operation::PvRead << 0 << -1 << QString();
    QTest::newRow("PV write") << Operation::PvWrite << 0 << -1 << QString();
    QTest::newRow("CJC read") << Operation::CjcRead << 0 << -1 << QString();
    QTest::newRow("CJC write") << Operation::CjcWrite << 0 << -1 << QString();
    QTest::newRow("Calibration mode") << Operation::CurrentTrim << 0 << -1 << QString();

    // Behind a 1200-baud modem an answer comes 250 ms after its request and monitoring runs a
    // 1250 ms cycle: clicks spread over it, before, during and after the answer's arrival.
    const Operation ops[] = {Operation::ConfigRead, Operation::PvWrite,  Operation::CjcRead,
                             Operation::ConfigWrite, Operation::PvRead,  Operation::CurrentTrim,
                             Operation::CjcWrite};
    const char *const names[] = {"Read configuration", "PV write", "CJC read", "Write configuration",
                                 "PV read", "Calibration mode", "CJC write"};
    for (int k = 0; k < 20; ++k) {
        const int at = k * 1250 / 20;
        QTest::addRow("%s at %d ms, late line", names[k % 7], at) << ops[k % 7] << 250 << at
                                                                  << QString();
    }

    // A modem that echoes and forwards characters at the loop's pace: the monitoring answer comes
    // 128 ms after its request (the echo) and is whole 211 ms later. Clicks while the echo
    // arrives, while the answer arrives, and after it was read.
    QTest::newRow("PV write at 50 ms, echoing paced modem")
        << Operation::PvWrite << 0 << 50 << QStringLiteral("echo,paced");
    QTest::newRow("Read configuration at 250 ms, echoing paced modem")
        << Operation::ConfigRead << 0 << 250 << QStringLiteral("echo,paced");
    QTest::newRow("Write configuration at 400 ms, echoing paced modem")
        << Operation::ConfigWrite << 0 << 400 << QStringLiteral("echo,paced");
}

static QString commandList(const QList<int> &commands)
{
    QStringList words;
    for (int c : commands)
        words << QString::number(c);
    return words.join(QLatin1Char(' '));
}

// The click comes while monitoring runs, mostly with a monitoring answer on its way: monitoring
// ends there, the operation runs on its own, and the old answer is never taken for its answer.
void TestDisturbances::buttonDuringMonitoring()
{
    QFETCH(Operation, op);
    QFETCH(int, lateMs);
    QFETCH(int, clickAtMs);
    QFETCH(QString, modem);
    WindowRig rig;
    QVERIFY(rig.isValid());
    if (lateMs > 0)
        QVERIFY(rig.sim().setFault(QStringLiteral("late=%1").arg(lateMs)));
    if (!modem.isEmpty())
        QVERIFY(rig.sim().setModem(modem));
    startMonitoring(rig);

    arrange(rig, op, Round::B);
    const sim::NvState before = rig.device().state();
    // Calibration mode's round A is the enter click; the others' round B values are arranged.
    const Round round = op == Operation::CurrentTrim ? Round::A : Round::B;
    const QList<int> chain = commandChain(op);
    if (clickAtMs < 0) {
        const int seen = rig.sim().received().size();
        QTRY_VERIFY(rig.sim().received().size() > seen);
        rig.sim().clearRequests();
        launch(rig, op, round);
    } else {
        // Timed from the moment the monitoring frame is handed to the line, which the
        // transmitter then still receives.
        bool clicked = false;
        bool armed = false;
        const QMetaObject::Connection watch =
            QObject::connect(&rig.engine(), &Hart_serial::FrameSent, [&](const QByteArray &frame) {
                if (armed || hart::parseRequest(frame).command != command::Monitoring)
                    return;
                armed = true;
                rig.sim().clearRequests();
                QTimer::singleShot(clickAtMs, Qt::PreciseTimer, [&] {
                    launch(rig, op, round);
                    clicked = true;
                });
            });
        QTRY_VERIFY_WITH_TIMEOUT(clicked, 5000);
        QObject::disconnect(watch);
    }

    QString why;
    if (op == Operation::Monitoring) {
        QTRY_VERIFY2_WITH_TIMEOUT(rig.sim().handled().size() >= 2
                                      && showsResult(rig, op, Round::B, &why)
                                      && rig.status() == texts::monitoring,
                                  qPrintable(why), 10000);
        rig.click(QStringLiteral("pushButton_MonitoringStop"));
        QVERIFY(rig.boxLog().isEmpty());
    } else {
        const QStringList boxes = confirmation(op).isEmpty() ? QStringList() : QStringList{confirmation(op)};
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && rig.sim().received().size() >= chain.size()
                                     && rig.catcher().boxes.size() >= boxes.size(),
                                 15000);
        // The monitoring frame handed over just before the click reaches the line or, when the
        // click closes the port first, not at all.
        QList<int> received = rig.sim().received();
        if (clickAtMs >= 0 && received.value(0) == command::Monitoring)
            received.removeFirst();
        // Behind a paced half-duplex modem the new request may cross the stopped request's
        // answer (a different command is not held for it) and take one resend; nothing else
        // may go twice, and monitoring must not come back.
        if (!modem.isEmpty() && received != chain) {
            for (int i = 1; i < received.size(); ++i) {
                if (received.at(i) == received.at(i - 1)) {
                    received.removeAt(i);
                    break;
                }
            }
        }
        QVERIFY2(received == chain,
                 qPrintable(QStringLiteral("received %1, expected %2")
                                .arg(commandList(rig.sim().received()), commandList(chain))));
        QCOMPARE(rig.boxLog(), boxes);
        QCOMPARE(rig.status(), texts::wait);
        QVERIFY2(showsResult(rig, op, round, &why), qPrintable(why));
        QVERIFY(rig.device().state() == memoryAfter(op, round, before));
    }
    health.check(rig);
}

void TestDisturbances::buttonDuringTransaction_data()
{
    QTest::addColumn<Operation>("first");
    QTest::addColumn<int>("interruptAfter"); // command of the first's request that must be out
    QTest::addColumn<Operation>("second");
    QTest::addColumn<QList<int>>("requests");

    // The second click waits until the first operation has ended, the whole write included.
    QTest::newRow("PV write during the configuration read-back")
        << Operation::ConfigWrite << int(command::WriteConfiguration) << Operation::PvWrite
        << QList<int>{10, 3, 2, 5};
    QTest::newRow("PV write while command 10 is out")
        << Operation::ConfigWrite << int(command::PrepareWrite) << Operation::PvWrite
        << QList<int>{10, 3, 2, 5};
    QTest::newRow("configuration read during a CJC write")
        << Operation::CjcWrite << int(command::CjcOffset) << Operation::ConfigRead
        << QList<int>{11, 2};
    QTest::newRow("configuration write during a PV read")
        << Operation::PvRead << int(command::PvOffset) << Operation::ConfigWrite
        << QList<int>{5, 10, 3, 2};
}

void TestDisturbances::buttonDuringTransaction()
{
    QFETCH(Operation, first);
    QFETCH(int, interruptAfter);
    QFETCH(Operation, second);
    QFETCH(QList<int>, requests);

    WindowRig rig;
    QVERIFY(rig.isValid());
    arrange(rig, first, Round::A);
    arrange(rig, second, Round::B);
    const sim::NvState before = rig.device().state();

    launch(rig, first, Round::A);
    QTRY_VERIFY(rig.sim().received().contains(interruptAfter));
    launch(rig, second, Round::B);

    QStringList boxes;
    for (Operation op : {first, second})
        if (!confirmation(op).isEmpty())
            boxes << confirmation(op);
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && rig.sim().received().size() >= requests.size()
                                 && rig.catcher().boxes.size() >= boxes.size(),
                             10000);
    QCOMPARE(rig.sim().received(), requests);
    QCOMPARE(rig.boxLog(), boxes); // each operation confirmed, in click order
    QCOMPARE(rig.status(), texts::wait);
    QString why;
    QVERIFY2(showsResult(rig, second, Round::B, &why), qPrintable(why));
    QVERIFY(rig.device().state()
            == memoryAfter(second, Round::B, memoryAfter(first, Round::A, before)));
    health.check(rig);
}

void TestDisturbances::writeClickedTwice_data()
{
    QTest::addColumn<Operation>("op");
    QTest::addColumn<int>("secondAfter"); // -1: back to back; else once this command is out
    QTest::addColumn<QList<int>>("requests");
    QTest::addColumn<int>("writes"); // times the write reaches the transmitter's memory
    QTest::addColumn<int>("lateMs"); // the transmitter answers this long after a request
    QTest::addColumn<Round>("second"); // the second click's values

    // Every click's write reaches the transmitter, the second after the first has ended.
    QTest::newRow("PV write, back to back")
        << Operation::PvWrite << -1 << QList<int>{5, 5} << 2 << 0 << Round::A;
    QTest::newRow("CJC write, back to back")
        << Operation::CjcWrite << -1 << QList<int>{11, 11} << 2 << 0 << Round::A;
    QTest::newRow("configuration write, back to back")
        << Operation::ConfigWrite << -1 << QList<int>{10, 3, 2, 10, 3, 2} << 2 << 0 << Round::A;
    QTest::newRow("PV write, after the first went out")
        << Operation::PvWrite << int(command::PvOffset) << QList<int>{5, 5} << 2 << 0 << Round::A;
    QTest::newRow("configuration write, after command 10")
        << Operation::ConfigWrite << int(command::PrepareWrite) << QList<int>{10, 3, 2, 10, 3, 2}
        << 2 << 0 << Round::A;
    QTest::newRow("configuration write, after command 3")
        << Operation::ConfigWrite << int(command::WriteConfiguration)
        << QList<int>{10, 3, 2, 10, 3, 2} << 2 << 0 << Round::A;
    // Other values in the second click on a slow line: each write is confirmed by its own
    // answer, and the fields end with the second values.
    QTest::newRow("PV write, other values, late line")
        << Operation::PvWrite << int(command::PvOffset) << QList<int>{5, 5} << 2 << 250 << Round::B;
    QTest::newRow("CJC write, other values, late line")
        << Operation::CjcWrite << int(command::CjcOffset) << QList<int>{11, 11} << 2 << 250
        << Round::B;
    // The first write's read-back refills the form before the second write reads it.
    QTest::newRow("configuration write, late line")
        << Operation::ConfigWrite << int(command::WriteConfiguration)
        << QList<int>{10, 3, 2, 10, 3, 2} << 2 << 250 << Round::A;
}

void TestDisturbances::writeClickedTwice()
{
    QFETCH(Operation, op);
    QFETCH(int, secondAfter);
    QFETCH(QList<int>, requests);
    QFETCH(int, writes);
    QFETCH(int, lateMs);
    QFETCH(Round, second);

    WindowRig rig;
    QVERIFY(rig.isValid());
    if (lateMs > 0)
        QVERIFY(rig.sim().setFault(QStringLiteral("late=%1").arg(lateMs)));
    arrange(rig, op, Round::A);
    const sim::NvState before = rig.device().state();

    launch(rig, op, Round::A);
    if (secondAfter >= 0)
        QTRY_VERIFY(rig.sim().received().contains(secondAfter));
    if (second != Round::A)
        arrange(rig, op, second);
    launch(rig, op, second);

    QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && rig.sim().received().size() >= requests.size()
                                 && rig.catcher().boxes.size() >= 2,
                             15000);
    QCOMPARE(rig.sim().received(), requests);
    QCOMPARE(rig.boxLog(), (QStringList{confirmation(op), confirmation(op)})); // one each
    QString why;
    QVERIFY2(showsResult(rig, op, second, &why), qPrintable(why));
    sim::NvState expected = memoryAfter(op, second, memoryAfter(op, Round::A, before));
    expected.configChanges = quint16(before.configChanges + (op == Operation::ConfigWrite ? writes : 0));
    QVERIFY(rig.device().state() == expected);
    health.check(rig);
}

void TestDisturbances::calibrationClicks()
{
    WindowRig rig;
    QVERIFY(rig.isValid());
    const qint16 trimBefore = rig.device().state().trim4mA;

    // Enter and leave before the next tick: both go out, in order; the caption follows the
    // accepted answers.
    rig.click(QStringLiteral("pushButton_Current_In"));
    rig.click(QStringLiteral("pushButton_Current_In"));
    QCOMPARE(rig.text(QStringLiteral("pushButton_Current_In")), texts::calibrationStart);
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && rig.sim().handled().size() == 2, 10000);
    QCOMPARE(rig.sim().received(), (QList<int>{command::CurrentTrim, command::CurrentTrim}));
    QVERIFY(!rig.device().inCalibration());
    QCOMPARE(rig.text(QStringLiteral("pushButton_Current_In")), texts::calibrationOff);

    // Steps clicked faster than the 250 ms tick: every one reaches the transmitter.
    rig.click(QStringLiteral("pushButton_Current_In"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && rig.device().inCalibration(), 10000);
    rig.sim().clearRequests();
    for (int i = 0; i < 5; ++i)
        rig.click(QStringLiteral("pushButton_Current_Add"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && rig.sim().handled().size() == 5, 15000);
    QCOMPARE(rig.device().state().trim4mA, qint16(trimBefore + 5 * sim::DeviceModel::kTrimStep));

    // With the event loop running between the clicks each step is its own transaction.
    rig.sim().clearRequests();
    for (int i = 0; i < 3; ++i) {
        rig.click(QStringLiteral("pushButton_Current_Sub"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && rig.sim().handled().size() == i + 1, 10000);
    }
    QCOMPARE(rig.device().state().trim4mA, qint16(trimBefore + 2 * sim::DeviceModel::kTrimStep));
    QCOMPARE(rig.status(), texts::wait);
    QVERIFY(rig.boxLog().isEmpty());
    health.check(rig);
}

// --- answers to another command ---

void TestDisturbances::answerToAnotherCommand_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("answeredWith");
    QTest::addColumn<QByteArray>("answerData");
    QTest::addColumn<bool>("always");          // every request gets it, not only the first
    QTest::addColumn<QStringList>("fields");   // widgets ...
    QTest::addColumn<QStringList>("shown");    // ... and what they must show
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QList<int>>("requests");

    const QStringList pv{"lineEdit_PvZero", "lineEdit_PvGain"};
    const QStringList cjc{"lineEdit_TmpZero", "lineEdit_TmpGain"};
    const QStringList monitor{"lineEdit_DisPv", "lineEdit_DisOut", "lineEdit_DisPer",
                              "lineEdit_Dis_Temp"};
    const QStringList config{"comboBox_SensorType", "comboBox_TempUnit", "comboBox_Damp",
                             "lineEdit_Lsp", "lineEdit_Usp"};

    // An answer to another command is stale: skipped, nothing changes, and the request is
    // resent as for silence. Here the resend gets its own answer ...
    QTest::newRow("monitoring answered by command 5, then its own")
        << "pushButton_MonitoringStart" << 5 << bytes("07992710") << false << (pv + monitor)
        << QStringList{"", "", "0.0", "4.00", "0.00", "25.3"} << texts::monitoring << QStringList()
        << QList<int>{1, 1, 1};
    QTest::newRow("PV read answered by command 11, then its own")
        << "pushButton_PvRead" << 11 << bytes("08CD1388") << false << (pv + cjc)
        << QStringList{"-5.5", "1.0000", "", ""} << texts::wait << QStringList() << QList<int>{5, 5};
    QTest::newRow("configuration read answered by command 1, then its own")
        << "pushButton_ReadConfigure" << 1 << bytes("0007D00FA008CD") << false << (config + monitor)
        << QStringList{"Pt100", "C", "2", "-50.0", "850.0", "", "", "", ""} << texts::wait
        << QStringList() << QList<int>{2, 2};
    // ... and here it never does: the write is not confirmed, nothing is shown.
    QTest::newRow("PV write answered only by command 2")
        << "pushButton_PvWrite" << 2 << bytes("00010000000205DC2904") << true << (config + pv)
        << QStringList{"", "C", "0", "", "", "1", "1"} << texts::wait
        << QStringList{warningBox(texts::writeUnanswered)} << QList<int>{5, 5};
    QTest::newRow("command 10 answered only by a command 3 acknowledgement")
        << "pushButton_WriteConfigure" << 3 << bytes("01") << true << config
        << QStringList{"", "C", "0", "", ""} << texts::wait
        << QStringList{warningBox(texts::readingError)} << QList<int>{10, 10};
}

void TestDisturbances::answerToAnotherCommand()
{
    QFETCH(QString, button);
    QFETCH(int, answeredWith);
    QFETCH(QByteArray, answerData);
    QFETCH(bool, always);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, shown);
    QFETCH(QString, status);
    QFETCH(QStringList, boxes);
    QFETCH(QList<int>, requests);

    WindowRig rig(WindowRig::Line::Scripted);
    QVERIFY(rig.isValid());
    if (button == QLatin1String("pushButton_PvWrite")) {
        rig.setText(QStringLiteral("lineEdit_PvZero"), QStringLiteral("1"));
        rig.setText(QStringLiteral("lineEdit_PvGain"), QStringLiteral("1"));
    }
    // The first request gets the stray answer; later ones their own, from a plain transmitter.
    const QMap<int, QByteArray> own{
        {command::Monitoring, bytes("0007D00FA008CD")},
        {command::ReadConfiguration, bytes("00010000000205DC2904")},
        {command::PvOffset, bytes("07992710")},
    };
    int answered = 0;
    rig.peer().responder = [&](const QByteArray &frame) {
        const int c = commandOf(frame);
        if (answered++ == 0 || always)
            return hart::buildAnswer(answeredWith, answerData);
        return own.contains(c) ? hart::buildAnswer(c, own.value(c)) : QByteArray();
    };

    rig.click(button);
    if (status == texts::monitoring) {
        QTRY_VERIFY_WITH_TIMEOUT(rig.peer().frames().size() >= requests.size()
                                     && rig.status() == status,
                                 10000);
        rig.click(QStringLiteral("pushButton_MonitoringStop"));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && rig.peer().frames().size() >= requests.size()
                                     && rig.catcher().boxes.size() >= boxes.size(),
                                 10000);
        QCOMPARE(rig.status(), status);
        QCOMPARE(rig.peer().frames().size(), requests.size());
    }
    QCOMPARE(commandsOf(rig.peer().frames()).mid(0, requests.size()), requests);
    QCOMPARE(rig.boxLog(), boxes);
    for (int i = 0; i < fields.size(); ++i)
        QCOMPARE(rig.text(fields.at(i)), shown.at(i));
    health.check(rig);
}

// --- junk in front of an answer ---

void TestDisturbances::junkBeforeAnswer_data()
{
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<bool>("accepted");

    // Indexes 0 and 1 are never looked at; from index 2 on 0xFF is skipped; the delimiter must
    // stand at index 3, 4 or 5.
    QTest::newRow("two junk bytes, one preamble (index 3)") << bytes("5AA5FF") << true;
    QTest::newRow("two junk bytes, three preambles (index 5)") << bytes("0013FFFFFF") << true;
    QTest::newRow("two preambles with junk bits, two preambles (index 4)") << bytes("FF00FFFF") << true;
    QTest::newRow("two junk bytes, no preamble (index 2)") << bytes("5AA5") << false;
    QTest::newRow("two junk bytes, four preambles (index 6)") << bytes("5AA5FFFFFFFF") << false;
    QTest::newRow("three junk bytes, three preambles (junk at index 2)") << bytes("5AA513FFFFFF")
                                                                       << false;
    // A modem's echo of the request is never the answer: skipped, and what follows counts.
    const QByteArray echo = QByteArray::fromHex(requestHex(command::PvOffset, "0000000000").toLatin1());
    QTest::newRow("the request's echo, five preambles") << echo + bytes("FFFFFFFFFF") << true;
    QTest::newRow("the request's echo, two junk bytes, one preamble") << echo + bytes("5AA5FF")
                                                                     << true;
}

void TestDisturbances::junkBeforeAnswer()
{
    QFETCH(QByteArray, prefix);
    QFETCH(bool, accepted);

    WindowRig rig(WindowRig::Line::Scripted);
    QVERIFY(rig.isValid());
    rig.peer().responder = [&](const QByteArray &frame) {
        return commandOf(frame) == command::PvOffset ? behind(prefix, 5, bytes("08CD1388"))
                                                     : QByteArray();
    };
    rig.click(QStringLiteral("pushButton_PvRead"));
    if (accepted) {
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 10000);
        QCOMPARE(rig.text(QStringLiteral("lineEdit_PvZero")), QStringLiteral("25.3"));
        QCOMPARE(rig.text(QStringLiteral("lineEdit_PvGain")), QStringLiteral("0.5000"));
        QVERIFY(rig.boxLog().isEmpty());
        QCOMPARE(rig.peer().frames().size(), 1);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && !rig.catcher().boxes.isEmpty(), 10000);
        // Bytes came that formed no answer: the line setting may be wrong.
        QCOMPARE(rig.boxLog(), QStringList{warningBox(texts::readingError + QLatin1Char('\n')
                                                      + texts::lineSettingMaybeWrong)});
        QCOMPARE(rig.text(QStringLiteral("lineEdit_PvZero")), QString());
        QCOMPARE(rig.peer().frames().size(), 2); // request and one resend
    }
    QCOMPARE(rig.status(), texts::wait);
    health.check(rig);
}

QTEST_MAIN(TestDisturbances)
#include "tst_disturbances.moc"

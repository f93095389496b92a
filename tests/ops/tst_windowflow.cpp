// The window against the virtual transmitter: what it shows is what the transmitter holds, and
// every click reaches the line in click order.
#include "payloads.h"
#include "windowrig.h"

#include <QtTest>

using namespace transmitter;

namespace {

const QString in = QStringLiteral("pushButton_Current_In");
const QString add = QStringLiteral("pushButton_Current_Add");
constexpr int kTrimStep = 10; // one step of the output trim, 0.001 mA

// Unit entries of comboBox_TempUnit.
constexpr int kC = 1, kF = 2, kR = 3, kK = 4;

} // namespace

class TestWindowFlow : public QObject
{
    Q_OBJECT

private slots:
    void init() { rig.init(false); }
    void cleanup() { rig.cleanup(); }
    void cleanupTestCase() { rig.release(); }

    void refusedNumberLeavesTransmitterAsItWas();
    void failedLeaveKeepsCalibrationMode();
    void failedEnterDropsTheClicksBehindIt();
    void quickStepsAllReachTheLine();
    void clickDuringWriteWaitsForIt();
    void clickDuringConfigWriteWaitsForTheReadBack();
    void unitBesideReadings_data();
    void unitBesideReadings();
    void zeroSpanRefused_data();
    void zeroSpanRefused();
    void readThenWriteKeepsRange_data();
    void readThenWriteKeepsRange();
    void writeBehindReadKeepsTypedValues();
    void stopDropsWhatWasClicked();
    void unansweredStepDropsTheStepsBehindIt();
    void lostWriteAnswerSaysSo();
    void readRefusedNamesTheCode();

private:
    // Waits until nothing runs, nothing waits and `boxes` boxes have come.
    bool settle(int boxes = 0);
    void writeConfiguration(int unit, const QString &lower, const QString &upper);

    TestEnvironment environment;
    RigSeat rig{WindowRig::Line::Simulator, WindowRig::Input::Calls};
};

// The form at the click is what is written: the read answering meanwhile refills the fields,
// the write still sends what was typed.
void TestWindowFlow::writeBehindReadKeepsTypedValues()
{
    WindowRig &b = *rig;
    b.click(QStringLiteral("pushButton_ReadConfigure"));
    QVERIFY(settle());
    QVERIFY(b.sim().setFault("late=900"));
    b.click(QStringLiteral("pushButton_ReadConfigure"));
    b.setText(QStringLiteral("lineEdit_Usp"), QStringLiteral("450"));
    b.click(QStringLiteral("pushButton_WriteConfigure"));
    QVERIFY(settle(1));
    QCOMPARE(b.boxLog(), QStringList{informationBox(texts::configWritten)});
    QCOMPARE(decodeTemperature(highByte(b.device().state().config.upper),
                               lowByte(b.device().state().config.upper)),
             450.0f);
    QCOMPARE(b.text(QStringLiteral("lineEdit_Usp")), QStringLiteral("450.0"));
}

// Stop ends monitoring and drops every click not yet sent; the request on the line finishes.
void TestWindowFlow::stopDropsWhatWasClicked()
{
    WindowRig &b = *rig;
    QVERIFY(b.sim().setFault("late=300"));
    b.click(QStringLiteral("pushButton_ReadConfigure"));
    b.click(QStringLiteral("pushButton_MonitoringStart"));
    b.click(QStringLiteral("pushButton_MonitoringStop"));
    QVERIFY(settle());
    QCOMPARE(b.sim().received(), QList<int>{command::ReadConfiguration});
    QVERIFY(b.boxes().isEmpty());

    b.click(in);
    QVERIFY(settle());
    b.startOver();
    for (int i = 0; i < 8; ++i)
        b.click(add);
    b.click(QStringLiteral("pushButton_MonitoringStop"));
    QVERIFY(settle());
    QCOMPARE(b.sim().received(), QList<int>{command::CurrentTrim});
    QCOMPARE(b.device().state().trim4mA, qint16(kTrimStep));
}

// A step without an answer may have moved the output: the steps clicked behind it are not sent,
// and the warning says so.
void TestWindowFlow::unansweredStepDropsTheStepsBehindIt()
{
    WindowRig &b = *rig;
    b.click(in);
    QVERIFY(settle());
    b.startOver();
    QVERIFY(b.sim().setFault("silent"));
    b.click(add);
    b.click(add);
    b.click(add);
    QVERIFY(settle(1));
    QCOMPARE(b.boxLog(),
             QStringList{warningBox(texts::stepUnanswered + QLatin1Char('\n') + texts::stepsDropped)});
    QCOMPARE(b.sim().received(), QList<int>{command::CurrentTrim});
    QCOMPARE(b.device().state().trim4mA, qint16(0));
}

// The offset write reaches the transmitter and is stored; its answer is spoilt twice.
void TestWindowFlow::lostWriteAnswerSaysSo()
{
    WindowRig &b = *rig;
    QVERIFY(b.sim().setFault("bad-check"));
    b.setText("lineEdit_PvZero", "1.5");
    b.setText("lineEdit_PvGain", "1.1");
    b.click("pushButton_PvWrite");
    QVERIFY(settle(1));
    QCOMPARE(b.boxLog(), QStringList{warningBox(texts::writeUnanswered)});
    QCOMPARE(b.sim().received(), (QList<int>{command::PvOffset, command::PvOffset}));
}

void TestWindowFlow::readRefusedNamesTheCode()
{
    WindowRig &b = *rig;
    QVERIFY(b.sim().setFault("response-code=64"));
    b.click(QStringLiteral("pushButton_ReadConfigure"));
    QVERIFY(settle(1));
    QCOMPARE(b.boxLog(), QStringList{warningBox(texts::readRefusedCode(
                             QStringLiteral("comando não implementado"), 64))});
}

bool TestWindowFlow::settle(int boxes)
{
    return QTest::qWaitFor(
        [&] {
            return rig->idle() && rig->status() == texts::wait && rig->boxes().size() >= boxes;
        },
        15000);
}

void TestWindowFlow::writeConfiguration(int unit, const QString &lower, const QString &upper)
{
    rig->select(QStringLiteral("comboBox_SensorType"), 5); // K thermocouple
    rig->select(QStringLiteral("comboBox_TempUnit"), unit);
    rig->setText(QStringLiteral("lineEdit_Lsp"), lower);
    rig->setText(QStringLiteral("lineEdit_Usp"), upper);
    rig->click(QStringLiteral("pushButton_WriteConfigure"));
}

// A decimal comma in each field: refused before anything is written, the stored offsets and
// range as they were.
void TestWindowFlow::refusedNumberLeavesTransmitterAsItWas()
{
    WindowRig &b = *rig;
    const sim::NvState before = b.device().state();

    b.setText("lineEdit_PvZero", "12,5");
    b.setText("lineEdit_PvGain", "1.5");
    b.click("pushButton_PvWrite");
    b.setText("lineEdit_TmpZero", "0");
    b.setText("lineEdit_TmpGain", "1,5");
    b.click("pushButton_TmpWrite");
    writeConfiguration(kC, "-12,5", "100");
    QVERIFY(settle(3));

    QCOMPARE(b.boxLog(), (QStringList{warningBox(texts::zeroNotNumber),
                                      warningBox(texts::gainNotNumber),
                                      warningBox(texts::lowerNotNumber)}));
    QCOMPARE(b.sim().received(), QList<int>{command::PrepareWrite}); // read-only, before the check
    QVERIFY(b.device().state() == before);
    QCOMPARE(b.text("lineEdit_PvZero"), QStringLiteral("12,5"));
    QCOMPARE(b.text("lineEdit_Lsp"), QStringLiteral("-12,5"));
}

// The transmitter does not answer the leave: the window still says calibration, the steps
// still work, and the leave can be tried again.
void TestWindowFlow::failedLeaveKeepsCalibrationMode()
{
    WindowRig &b = *rig;
    b.click(in);
    QVERIFY(settle());
    QVERIFY(b.device().inCalibration());
    QCOMPARE(b.text(in), texts::calibrationOn);

    QVERIFY(b.sim().setFault("silent"));
    b.click(in);
    QCOMPARE(b.text(in), texts::calibrationOn); // nothing accepted yet
    QVERIFY(settle(1));
    QCOMPARE(b.boxLog(), QStringList{warningBox(texts::readingError)});
    QCOMPARE(b.text(in), texts::calibrationOn);
    QVERIFY(b.device().inCalibration());

    QVERIFY(b.sim().setFault("none"));
    b.click(add);
    QVERIFY(settle(1));
    QCOMPARE(b.device().state().trim4mA, qint16(kTrimStep));

    b.click(in);
    QVERIFY(settle(1));
    QVERIFY(!b.device().inCalibration());
    QCOMPARE(b.text(in), texts::calibrationOff);
    QCOMPARE(b.boxes().size(), 1);
}

// A step clicked while the enter is on its way counts as made in calibration mode; when the
// enter is given up, the step is dropped and the warning says so.
void TestWindowFlow::failedEnterDropsTheClicksBehindIt()
{
    WindowRig &b = *rig;
    QVERIFY(b.sim().setFault("silent"));
    b.click(in);
    b.click(add);
    b.click(add);
    QVERIFY(settle(1));
    QCOMPARE(b.boxLog(),
             QStringList{warningBox(texts::readingError + QLatin1Char('\n') + texts::queueDropped)});
    QCOMPARE(b.sim().received(), (QList<int>{command::CurrentTrim, command::CurrentTrim}));
    QCOMPARE(b.text(in), texts::calibrationStart);

    // Still outside calibration mode: a step does nothing, the next click enters.
    QVERIFY(b.sim().setFault("none"));
    b.sim().clearRequests();
    b.click(add);
    QVERIFY(b.sim().received().isEmpty());
    QVERIFY(b.idle());
    b.click(in);
    QVERIFY(settle(1));
    QCOMPARE(b.text(in), texts::calibrationOn);
    QVERIFY(b.device().inCalibration());
}

void TestWindowFlow::quickStepsAllReachTheLine()
{
    WindowRig &b = *rig;
    b.click(in);
    b.click(add);
    b.click(add);
    b.click(add);
    QTRY_COMPARE_WITH_TIMEOUT(b.sim().received().size(), 4, 10000);
    QVERIFY(settle());
    QCOMPARE(b.device().state().trim4mA, qint16(3 * kTrimStep));
    QCOMPARE(b.sim().received(), QList<int>({4, 4, 4, 4})); // enter and three steps
    QCOMPARE(b.text(in), texts::calibrationOn);

    // A leave followed at once by another click: both go, in order.
    b.sim().clearRequests();
    b.click(in);
    b.click("pushButton_PvRead");
    QTRY_COMPARE_WITH_TIMEOUT(b.sim().received().size(), 2, 10000);
    QVERIFY(settle());
    QCOMPARE(b.sim().received(), (QList<int>{command::CurrentTrim, command::PvOffset}));
    QVERIFY(!b.device().inCalibration());
    QCOMPARE(b.text(in), texts::calibrationOff);
    QVERIFY(b.boxes().isEmpty());
}

// Início right after an offset write: the write is answered and confirmed, then monitoring
// starts; Pare in between stops nothing but monitoring.
void TestWindowFlow::clickDuringWriteWaitsForIt()
{
    WindowRig &b = *rig;
    b.sim().hold(250.0f, 25.0f);
    b.setText("lineEdit_PvZero", "1.5");
    b.setText("lineEdit_PvGain", "1");
    b.click("pushButton_PvWrite");
    b.click("pushButton_MonitoringStop");
    b.click("pushButton_MonitoringStart");
    QTRY_COMPARE_WITH_TIMEOUT(b.status(), texts::monitoring, 10000);
    QCOMPARE(b.boxLog(), QStringList{informationBox(texts::offsetWritten)});
    QCOMPARE(b.device().state().pvOffset.zero, quint16(2015));
    QCOMPARE(b.sim().received().mid(0, 2), (QList<int>{command::PvOffset, command::Monitoring}));
    QTRY_COMPARE_WITH_TIMEOUT(b.text("lineEdit_DisPv"), QStringLiteral("251.5"), 5000);
    b.click("pushButton_MonitoringStop");
    QVERIFY(settle(1));
}

// A click during the 10 -> 3 -> 2 chain goes out after the read-back.
void TestWindowFlow::clickDuringConfigWriteWaitsForTheReadBack()
{
    WindowRig &b = *rig;
    writeConfiguration(kC, "0", "500");
    b.click("pushButton_TmpRead");
    QTRY_COMPARE_WITH_TIMEOUT(b.sim().received().size(), 4, 10000);
    QVERIFY(settle(1));
    QCOMPARE(b.sim().received(),
             (QList<int>{command::PrepareWrite, command::WriteConfiguration,
                         command::ReadConfiguration, command::CjcOffset}));
    QCOMPARE(b.boxLog(), QStringList{informationBox(texts::configWritten)});
    QCOMPARE(b.device().state().config.upper, quint16(7000));
    QCOMPARE(b.text("lineEdit_TmpGain"), QStringLiteral("1.0000"));
}

void TestWindowFlow::unitBesideReadings_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("pv");
    QTest::addColumn<QString>("sign");
    QTest::newRow("C") << kC << "0.0" << QStringLiteral("\u2103");
    QTest::newRow("F") << kF << "32.0" << QStringLiteral("\u2109");
    QTest::newRow("R") << kR << "491.7" << QStringLiteral("\u00B0R");
    QTest::newRow("K") << kK << "273.1" << QStringLiteral("K");
}

void TestWindowFlow::unitBesideReadings()
{
    QFETCH(int, unit);
    QFETCH(QString, pv);
    QFETCH(QString, sign);
    WindowRig &b = *rig;
    b.sim().hold(0.0f, 0.0f);
    writeConfiguration(unit, "300", "600");
    QVERIFY(settle(1));
    b.click("pushButton_MonitoringStart");
    QTRY_COMPARE_WITH_TIMEOUT(b.status(), texts::monitoring, 5000);
    b.click("pushButton_MonitoringStop");
    QVERIFY(settle(1));
    QCOMPARE(b.text("lineEdit_DisPv"), pv);
    QCOMPARE(b.text("label_21"), sign);
    QCOMPARE(b.text("label_23"), sign);
}

void TestWindowFlow::zeroSpanRefused_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<bool>("refused");
    QTest::newRow("equal") << kC << "100" << "100" << true;
    QTest::newRow("equal once encoded") << kC << "100.01" << "100.05" << true;
    QTest::newRow("equal in F once encoded") << kF << "212" << "212.1" << true;
    QTest::newRow("both beyond the field") << kC << "7000" << "8000" << true;
    QTest::newRow("one step apart") << kC << "100" << "100.1" << false;
    QTest::newRow("reverse acting") << kC << "100" << "0" << false;
}

void TestWindowFlow::zeroSpanRefused()
{
    QFETCH(int, unit);
    QFETCH(QString, lower);
    QFETCH(QString, upper);
    QFETCH(bool, refused);
    WindowRig &b = *rig;
    const sim::NvState before = b.device().state();
    writeConfiguration(unit, lower, upper);
    QVERIFY(settle(1));
    if (refused) {
        QCOMPARE(b.boxLog(), QStringList{warningBox(texts::zeroSpan)});
        QCOMPARE(b.sim().received(), QList<int>{command::PrepareWrite});
        QVERIFY(b.device().state() == before);
    } else {
        QCOMPARE(b.boxLog(), QStringList{informationBox(texts::configWritten)});
        QVERIFY(b.device().state().config.lower != b.device().state().config.upper);
    }
}

// Read in a unit, change only the damping, write: the range stored is the range read.
void TestWindowFlow::readThenWriteKeepsRange_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("lowerRaw");
    QTest::addColumn<int>("upperRaw");
    QTest::newRow("K -0.1 ... 100.0 C") << kK << 1999 << 3000;
    QTest::newRow("F -0.1 ... 100.0 C") << kF << 1999 << 3000;
    QTest::newRow("R -0.1 ... 100.0 C") << kR << 1999 << 3000;
    QTest::newRow("K -199.9 ... 1372.1 C") << kK << 1 << 15721;
    QTest::newRow("F 25.3 ... 77.7 C") << kF << 2253 << 2777;
    QTest::newRow("C -199.8 ... 6353.4 C") << kC << 2 << 65534;
}

void TestWindowFlow::readThenWriteKeepsRange()
{
    QFETCH(int, unit);
    QFETCH(int, lowerRaw);
    QFETCH(int, upperRaw);
    WindowRig &b = *rig;
    ConfigRecord record;
    record.sensorType = 4;
    record.unit = quint8(unit - 1);
    record.damping = 1;
    record.lower = quint16(lowerRaw);
    record.upper = quint16(upperRaw);
    QVERIFY(b.device().handle(command::WriteConfiguration, record.encode()));

    b.click("pushButton_ReadConfigure");
    QVERIFY(settle());
    b.select("comboBox_Damp", 3);
    b.click("pushButton_WriteConfigure");
    QVERIFY(settle(1));
    QCOMPARE(b.boxLog(), QStringList{informationBox(texts::configWritten)});
    const ConfigRecord stored = b.device().state().config;
    QCOMPARE(int(stored.damping), 3);
    QCOMPARE(int(stored.lower), lowerRaw);
    QCOMPARE(int(stored.upper), upperRaw);

}

QTEST_MAIN(TestWindowFlow)
#include "tst_windowflow.moc"

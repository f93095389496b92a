// Configuration end to end: read-back, the command-10 / command-3 / read-back write chain,
// validation, the sensor defaults and the give-ups.
#include "windowrig.h"
#include "hart_serial.h"
#include "mainwindow.h"

#include <QtTest>

namespace {

const QString frame10 = QStringLiteral("FF FF FF FF FF 82 11 C8 4C 80 12 0A 00 8F");
const QString frame2 = QStringLiteral("FF FF FF FF FF 82 11 C8 4C 80 12 02 00 87");

enum Entry { NoEntry = 0, Pt100 = 2, K = 5, W325 = 11, OHM = 13 };
enum UnitEntry { NoUnit = 0, C = 1, F = 2, R = 3, Kelvin = 4 };

} // namespace

class TestConfiguration : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanupTestCase() { rig.release(); }

    void readBack_data();
    void readBack();
    void writeData_data();
    void writeData();
    void writeChain();
    void validation_data();
    void validation();
    void sensorDefaults_data();
    void sensorDefaults();
    void unitChangeConvertsRange();
    void commandTenUnanswered();
    void strayCommandTenWritesNothing_data();
    void strayCommandTenWritesNothing();
    void readBackUnanswered();

private:
    // A transmitter that stores what command 3 writes and returns it to command 2.
    void storingTransmitter();
    void fillForm(int sensor, int unit, int damping, const QString &lower, const QString &upper);

    TestEnvironment environment;
    RigSeat rig{WindowRig::Line::Scripted, WindowRig::Input::Calls};
    QByteArray stored;
};

void TestConfiguration::init()
{
    rig.init();
    stored = bytes("00 01 00 00 00 02 05DC 2904");
}

void TestConfiguration::cleanup()
{
    rig.cleanup();
}

void TestConfiguration::strayCommandTenWritesNothing_data()
{
    QTest::addColumn<bool>("afterWrite");
    QTest::newRow("after a finished write") << true;
    QTest::newRow("after a write given up") << false;
}

// A command-10 answer to some other request is not that request's answer and must not send the
// form as command 3; the next Edit click still asks command 10 first.
void TestConfiguration::strayCommandTenWritesNothing()
{
    QFETCH(bool, afterWrite);
    WindowRig &b = *rig;
    storingTransmitter();
    fillForm(Pt100, C, 2, "-50", "850");
    if (afterWrite) {
        b.click("pushButton_WriteConfigure");
        QTRY_COMPARE_WITH_TIMEOUT(b.boxes().size(), 1, 12000);
    } else {
        // A write whose command 10 went unanswered: the next click goes out after its give-up.
        b.script = nullptr;
        b.click("pushButton_WriteConfigure");
        QTRY_COMPARE_WITH_TIMEOUT(b.boxes().size(), 1, 12000);
    }
    b.setText("lineEdit_Usp", "999");
    const int framesBefore = b.frames().size();
    const int boxesBefore = b.boxes().size();

    b.peer().responder = [](const QByteArray &) { return hart::buildAnswer(10, bytes("00 00")); };
    b.click("pushButton_PvRead");
    // The PV read gives up as if unanswered, and nothing else was handed over.
    const auto *engine = b.window().findChild<Hart_serial *>();
    QVERIFY(engine);
    QTRY_VERIFY_WITH_TIMEOUT(b.boxes().size() > boxesBefore && !engine->isOpen()
                                 && b.status() == texts::wait,
                             8000);
    const QString pvRead = requestHex(5, "00 00 00 00 00");
    QCOMPARE(b.frames().mid(framesBefore), (QStringList{pvRead, pvRead}));
    QCOMPARE(b.boxes().size(), boxesBefore + 1);
    QCOMPARE(b.boxes().last().text, texts::readingError);

    b.click("pushButton_WriteConfigure");
    QTRY_COMPARE_WITH_TIMEOUT(b.frames().size(), framesBefore + 3, 5000);
    QCOMPARE(b.frames().last(), frame10);
    b.engine().stop();
}

void TestConfiguration::storingTransmitter()
{
    rig->script = [this](int command, const QByteArray &data) -> std::optional<QByteArray> {
        switch (command) {
        case 10: return bytes("00 00");
        case 3: stored = data; return bytes("01");
        case 2: return stored;
        default: return std::nullopt;
        }
    };
}

void TestConfiguration::fillForm(int sensor, int unit, int damping, const QString &lower,
                                 const QString &upper)
{
    // Sensor first: choosing it fills defaults the rest then overrides.
    rig->select("comboBox_SensorType", sensor);
    rig->select("comboBox_TempUnit", unit);
    rig->select("comboBox_Damp", damping);
    rig->setText("lineEdit_Lsp", lower);
    rig->setText("lineEdit_Usp", upper);
}

void TestConfiguration::readBack_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("sensor");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("damping");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");

    QTest::newRow("Pt100 in C") << bytes("00 01 00 00 00 02 05DC 2904") << "Pt100" << "C" << "2" << "-50.0" << "850.0";
    QTest::newRow("in F") << bytes("00 01 00 01 00 02 05DC 2904") << "Pt100" << "F" << "2" << "-58.0" << "1562.0";
    QTest::newRow("W325 keeps read damping") << bytes("00 0A 00 00 00 01 07D0 08CD") << "W325" << "C" << "1" << "0.0" << "25.3";
    QTest::newRow("sensor 13 unknown") << bytes("00 0D 00 00 00 02 05DC 2904") << "" << "C" << "2" << "-50.0" << "850.0";
    QTest::newRow("unit 4 unknown") << bytes("00 01 00 04 00 02 05DC 2904") << "Pt100" << "" << "2" << "-50.0" << "850.0";
    QTest::newRow("unit 7 unknown") << bytes("00 01 00 07 00 02 05DC 2904") << "Pt100" << "" << "2" << "-50.0" << "850.0";
    QTest::newRow("damping 9") << bytes("00 01 00 00 00 09 05DC 2904") << "Pt100" << "C" << "4" << "-50.0" << "850.0";
    QTest::newRow("field ends") << bytes("00 0C 00 00 00 00 0000 FFFF") << "OHM" << "C" << "0" << "-200.0" << "6353.5";
}

// Read sends command 2; the answer fills the form, the range after the sensor's defaults;
// a read never confirms anything.
void TestConfiguration::readBack()
{
    QFETCH(QByteArray, answer);
    WindowRig &b = *rig;
    fillForm(K, R, 3, "999", "999");
    b.answers[2] = answer;

    b.click("pushButton_ReadConfigure");
    QCOMPARE(b.status(), texts::busy);
    QTRY_COMPARE_WITH_TIMEOUT(b.status(), texts::wait, 5000);
    QCOMPARE(b.frames(), QStringList{frame2});
    QTEST(b.text("comboBox_SensorType"), "sensor");
    QTEST(b.text("comboBox_TempUnit"), "unit");
    QTEST(b.text("comboBox_Damp"), "damping");
    QTEST(b.text("lineEdit_Lsp"), "lower");
    QTEST(b.text("lineEdit_Usp"), "upper");
    QCOMPARE(b.events, (QStringList{"request 2", "answer 2"}));
}

void TestConfiguration::writeData_data()
{
    QTest::addColumn<int>("sensor");
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("damping");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("data");

    QTest::newRow("Pt100 C damping 2") << int(Pt100) << int(C) << 2 << "-50" << "850" << "00 01 00 00 00 02 05 DC 29 04";
    QTest::newRow("fahrenheit") << int(Pt100) << int(F) << 0 << "32" << "212" << "00 01 00 01 00 00 07 D0 0B B8";
    QTest::newRow("100 F") << int(K) << int(F) << 1 << "100" << "212" << "00 04 00 01 00 01 09 49 0B B8";
    QTest::newRow("truncated not rounded") << int(Pt100) << int(C) << 0 << "25.37" << "850" << "00 01 00 00 00 00 08 CD 29 04";
    QTest::newRow("kelvin") << int(OHM) << int(Kelvin) << 4 << "300" << "373.15" << "00 0C 00 03 00 04 08 DC 0B B8";
    QTest::newRow("blanks around") << int(W325) << int(C) << 3 << " 0 " << " 12.5 " << "00 0A 00 00 00 03 07 D0 08 4D";
    QTest::newRow("exponents") << int(Pt100) << int(C) << 0 << "-5e1" << "8.5e2" << "00 01 00 00 00 00 05 DC 29 04";
    QTest::newRow("sign and point alone") << int(Pt100) << int(C) << 0 << "+.5" << "100." << "00 01 00 00 00 00 07 D5 0B B8";
    QTest::newRow("-199.8 as typed") << int(Pt100) << int(C) << 0 << "-199.8" << "273.15" << "00 01 00 00 00 00 00 02 12 7B";
    // The typed limits reach past what the field holds: the nearest value it can hold goes out.
    QTest::newRow("typed limits") << int(Pt100) << int(C) << 0 << "-1999.9" << "9999.9" << "00 01 00 00 00 00 00 00 FF FF";
    QTest::newRow("beyond typed limits") << int(Pt100) << int(C) << 0 << "-5000" << "1e39" << "00 01 00 00 00 00 00 00 FF FF";
    QTest::newRow("below field in R") << int(Pt100) << int(R) << 0 << "0" << "1000" << "00 01 00 02 00 00 00 00 12 D8";
    QTest::newRow("above field in K") << int(Pt100) << int(Kelvin) << 0 << "73.15" << "9999.9" << "00 01 00 03 00 00 00 00 FF FF";
    QTest::newRow("top of field") << int(Pt100) << int(C) << 0 << "6353.5" << "6353.4" << "00 01 00 00 00 00 FF FF FF FE";
}

// Command 10 goes out first and carries nothing; once answered, command 3 carries the form.
void TestConfiguration::writeData()
{
    QFETCH(int, sensor);
    QFETCH(int, unit);
    QFETCH(int, damping);
    QFETCH(QString, lower);
    QFETCH(QString, upper);
    QFETCH(QString, data);
    WindowRig &b = *rig;
    fillForm(sensor, unit, damping, lower, upper);
    b.answers[10] = bytes("00 00"); // command 3 stays unanswered: only its bytes matter here

    b.click("pushButton_WriteConfigure");
    QTRY_COMPARE_WITH_TIMEOUT(b.frames().size(), 2, 5000);
    b.engine().stop(); // Pare stops only monitoring
    QCOMPARE(b.frames(), (QStringList{frame10, requestHex(3, qPrintable(data))}));
    QVERIFY(b.boxes().isEmpty());
    // The write leaves the form as typed.
    QCOMPARE(b.text("lineEdit_Lsp"), lower);
    QCOMPARE(b.text("lineEdit_Usp"), upper);
}

// The whole chain in order, the confirmation only at its end, and none after a later read.
void TestConfiguration::writeChain()
{
    WindowRig &b = *rig;
    storingTransmitter();
    fillForm(Pt100, C, 2, "25.37", "850");
    QString lowerDuringBox, statusDuringBox;
    b.onBox = [&](const BoxCatcher::Box &) {
        lowerDuringBox = b.text("lineEdit_Lsp");
        statusDuringBox = b.status();
    };

    b.click("pushButton_WriteConfigure");
    QTRY_COMPARE_WITH_TIMEOUT(b.boxes().size(), 1, 12000);
    QCOMPARE(b.events, (QStringList{"request 10", "answer 10", "request 3", "answer 3",
                                    "request 2", "answer 2", informationBox(texts::configWritten)}));
    QCOMPARE(b.frames(), (QStringList{frame10, requestHex(3, "00 01 00 00 00 02 08 CD 29 04"),
                                      frame2}));
    // The box follows the read-back: the form already shows what the transmitter stored.
    QCOMPARE(lowerDuringBox, QStringLiteral("25.3"));
    QCOMPARE(statusDuringBox, texts::wait);
    QCOMPARE(b.text("lineEdit_Usp"), QStringLiteral("850.0"));

    b.events.clear();
    b.setText("lineEdit_Lsp", QString());
    b.click("pushButton_ReadConfigure");
    QTRY_COMPARE_WITH_TIMEOUT(b.text("lineEdit_Lsp"), QStringLiteral("25.3"), 5000);
    QCOMPARE(b.events, (QStringList{"request 2", "answer 2"}));
    QCOMPARE(b.boxes().size(), 1);
}

void TestConfiguration::validation_data()
{
    QTest::addColumn<int>("sensor");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("message");

    QTest::newRow("no sensor") << int(NoEntry) << int(C) << "0" << "100" << texts::sensorTypeError;
    QTest::newRow("no sensor, no unit") << int(NoEntry) << int(NoUnit) << "" << "" << texts::sensorTypeError;
    QTest::newRow("no unit") << int(K) << int(NoUnit) << "0" << "100" << texts::unitError;
    QTest::newRow("no lower") << int(K) << int(F) << "" << "100" << texts::lowerEmpty;
    QTest::newRow("no lower, no upper") << int(K) << int(C) << "" << "" << texts::lowerEmpty;
    QTest::newRow("no upper") << int(K) << int(C) << "0" << "" << texts::upperEmpty;
}

// The form is checked only once command 10 is answered; a failed check sends nothing more, and
// the next click starts again with command 10.
void TestConfiguration::validation()
{
    QFETCH(int, sensor);
    QFETCH(int, unit);
    QFETCH(QString, lower);
    QFETCH(QString, upper);
    QFETCH(QString, message);
    WindowRig &b = *rig;
    fillForm(sensor, unit, 0, lower, upper);
    b.answers[10] = bytes("00 00");
    const QStringList once{"request 10", "answer 10", warningBox(message)};

    b.click("pushButton_WriteConfigure");
    QTRY_COMPARE_WITH_TIMEOUT(b.boxes().size(), 1, 5000);
    QCOMPARE(b.events, once);
    QCOMPARE(b.status(), texts::wait); // nothing handed over after the box
    QCOMPARE(b.text("lineEdit_Lsp"), lower);
    QCOMPARE(b.text("lineEdit_Usp"), upper);

    b.click("pushButton_WriteConfigure");
    QTRY_COMPARE_WITH_TIMEOUT(b.boxes().size(), 2, 5000);
    QCOMPARE(b.events, once + once);
    QCOMPARE(b.frames(), (QStringList{frame10, frame10}));
    QCOMPARE(b.status(), texts::wait);
}

void TestConfiguration::sensorDefaults_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("sensor");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("damping");

    QTest::newRow("K in C") << int(C) << int(NoEntry) << int(K) << "-180.00" << "1372.00" << "0";
    QTest::newRow("W325") << int(C) << int(K) << int(W325) << "0.00" << "2315.00" << "4";
    QTest::newRow("W325 to Pt100") << int(C) << int(W325) << int(Pt100) << "-200.00" << "850.00" << "0";
    QTest::newRow("Pt100 in F") << int(F) << int(NoEntry) << int(Pt100) << "-328.00" << "1562.00" << "0";
    QTest::newRow("OHM in K") << int(Kelvin) << int(NoEntry) << int(OHM) << "273.15" << "4773.15" << "0";
    QTest::newRow("no unit counts as C") << int(NoUnit) << int(NoEntry) << int(K) << "-180.00" << "1372.00" << "0";
    QTest::newRow("empty entry clears, damping stays") << int(C) << int(K) << int(NoEntry) << "" << "" << "3";
}

// Choosing a sensor fills its default range in the chosen unit and its damping; nothing is sent.
void TestConfiguration::sensorDefaults()
{
    QFETCH(int, unit);
    QFETCH(int, before);
    QFETCH(int, sensor);
    WindowRig &b = *rig;
    b.select("comboBox_TempUnit", unit);
    b.select("comboBox_SensorType", before);
    b.select("comboBox_Damp", 3);

    b.select("comboBox_SensorType", sensor);
    QTEST(b.text("lineEdit_Lsp"), "lower");
    QTEST(b.text("lineEdit_Usp"), "upper");
    QTEST(b.text("comboBox_Damp"), "damping");
    QCOMPARE(b.status(), texts::wait);
    QVERIFY(b.boxes().isEmpty());
}

// The defaults' temperatures stay what they are, shown in the new unit.
void TestConfiguration::unitChangeConvertsRange()
{
    WindowRig &b = *rig;
    b.select("comboBox_SensorType", K);
    b.select("comboBox_TempUnit", C);
    QCOMPARE(b.text("lineEdit_Lsp"), QStringLiteral("-180.00"));
    b.select("comboBox_TempUnit", F);
    QCOMPARE(b.text("lineEdit_Lsp"), QStringLiteral("-292.00"));
    QCOMPARE(b.text("lineEdit_Usp"), QStringLiteral("2501.60"));
}

// Without an answer to command 10 the form is never checked: only the reading error shows.
void TestConfiguration::commandTenUnanswered()
{
    WindowRig &b = *rig;
    fillForm(NoEntry, C, 0, "", "");
    QString statusDuringBox;
    b.onBox = [&](const BoxCatcher::Box &) { statusDuringBox = b.status(); };

    b.click("pushButton_WriteConfigure");
    QTRY_COMPARE_WITH_TIMEOUT(b.boxes().size(), 1, 8000);
    QCOMPARE(b.events, (QStringList{"request 10", "request 10", warningBox(texts::readingError)}));
    QCOMPARE(statusDuringBox, texts::wait);
    QCOMPARE(b.status(), texts::wait);
}

// Command 3 accepted but the read-back never answered: the write is stored, so not a reading
// error; the user is told to read the configuration again.
void TestConfiguration::readBackUnanswered()
{
    WindowRig &b = *rig;
    b.answers[10] = bytes("00 00");
    b.answers[3] = bytes("01");
    fillForm(Pt100, C, 0, "-50", "850");

    b.click("pushButton_WriteConfigure");
    QTRY_COMPARE_WITH_TIMEOUT(b.boxes().size(), 1, 12000);
    QCOMPARE(b.events, (QStringList{"request 10", "answer 10", "request 3", "answer 3",
                                    "request 2", "request 2", warningBox(texts::readBackLost)}));
    QCOMPARE(b.status(), texts::wait);
}

QTEST_MAIN(TestConfiguration)
#include "tst_configuration.moc"

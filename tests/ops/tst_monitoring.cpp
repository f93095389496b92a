// Monitoring end to end: command 1 on the wire, the four display fields, Stop, the give-up.
#include "windowrig.h"
#include "hart_frame.h"

#include <QtTest>

namespace {
// Command 01 with byte count 00. There are no data bytes, so the check byte 84 closes the frame
// directly after the count.
const QString monitoringFrame = QStringLiteral("FF FF FF FF FF 82 11 C8 4C 80 12 01 00 84");
}

// Most tests answer through the rig by command number. Those that need a wrong or altered frame
// replace the peer's responder, which receives the raw request and returns a whole frame.
class TestMonitoring : public QObject
{
    Q_OBJECT

private slots:
    void init() { rig.init(); }
    void cleanup();
    void cleanupTestCase() { rig.release(); }

    void display_data();
    void display();
    void refreshesWithEveryAnswer();
    void foreignAnswersChangeNoField();
    void giveUp();
    void giveUpSaysWhatCame_data();
    void giveUpSaysWhatCame();

private:
    TestEnvironment environment;
    RigSeat rig{WindowRig::Line::Scripted, WindowRig::Input::Calls};
};

void TestMonitoring::cleanup()
{
    rig.cleanup();
}

void TestMonitoring::display_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("pv");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QString>("cjc");

    // The answer is a unit byte and three words, high byte first: process value, current, cold
    // junction. Temperatures are tenths of a degree counted from -200: 07D0 is 2000, so 200.0 -
    // 200 = 0.0, and 08CD is 2253, so 25.3. The current is in thousandths of a mA: 0FA0 is 4000,
    // so 4.00.
    QTest::newRow("celsius, 4 mA") << bytes("00 07D0 0FA0 08CD") << "0.0" << "4.00" << "0.00" << "25.3";
    // Words are in Celsius whatever the unit byte says; the window converts. 25.3 × 1.8 + 32 =
    // 77.54, shown as 77.5.
    QTest::newRow("fahrenheit") << bytes("01 07D0 0FA0 08CD") << "32.0" << "4.00" << "0.00" << "77.5";
    QTest::newRow("rankine") << bytes("02 07D0 0FA0 07D0") << "491.7" << "4.00" << "0.00" << "491.7";
    QTest::newRow("kelvin") << bytes("03 07D0 0FA0 07D0") << "273.1" << "4.00" << "0.00" << "273.1";
    // Unit bytes 0 to 3 are the ones with a unit here; 7 falls back to Celsius and must not blank
    // the fields.
    QTest::newRow("unknown unit stays celsius") << bytes("07 07D0 0FA0 08CD") << "0.0" << "4.00" << "0.00" << "25.3";
    // 2EE0 is 12000, and (12 - 4) / 16 gives 50 percent.
    QTest::newRow("12 mA") << bytes("00 07D0 2EE0 07D0") << "0.0" << "12.00" << "50.00" << "0.0";
    // 0DAC is 3500. The current is shown as it is, 3.50, but the percentage stops at 0 instead of
    // going negative. The next row is the counterpart at the top: 20.80 mA would be 105 percent
    // and is shown as 100.00.
    QTest::newRow("below 4 mA") << bytes("00 07D0 0DAC 07D0") << "0.0" << "3.50" << "0.00" << "0.0";
    QTest::newRow("above 20 mA") << bytes("00 07D0 5140 07D0") << "0.0" << "20.80" << "100.00" << "0.0";
    // The current rounds up to 20.00 while the percentage, 15999 / 16000 = 99.994, stays at 99.99:
    // it is derived from the raw value, not from the rounded text. The other words cover both ends
    // of the temperature range.
    QTest::newRow("19.999 mA") << bytes("00 0000 4E1F FFFF") << "-200.0" << "20.00" << "99.99" << "6353.5";
}

// Start sends command 1; its answer fills the four fields and the status; Stop ends it and
// leaves the fields alone.
void TestMonitoring::display()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, pv);
    QFETCH(QString, current);
    QFETCH(QString, percent);
    QFETCH(QString, cjc);
    WindowRig &b = *rig;
    b.answers[1] = answer;

    b.click("pushButton_MonitoringStart");
    // Busy until the first answer; only then does the status say that monitoring runs.
    QCOMPARE(b.status(), texts::busy);
    QTRY_COMPARE_WITH_TIMEOUT(b.status(), texts::monitoring, 5000);
    QCOMPARE(b.text("lineEdit_DisPv"), pv);
    QCOMPARE(b.text("lineEdit_DisOut"), current);
    QCOMPARE(b.text("lineEdit_DisPer"), percent);
    QCOMPARE(b.text("lineEdit_Dis_Temp"), cjc);
    // Exactly one frame: the checks up to here belong to the first answer, before the next request
    // goes out.
    QCOMPARE(b.frames(), QStringList{monitoringFrame});

    b.click("pushButton_MonitoringStop");
    QCOMPARE(b.status(), texts::wait);
    QCOMPARE(b.text("lineEdit_DisPv"), pv);
    QCOMPARE(b.text("lineEdit_DisOut"), current);
    QCOMPARE(b.text("lineEdit_DisPer"), percent);
    QCOMPARE(b.text("lineEdit_Dis_Temp"), cjc);
    QVERIFY(b.boxes().isEmpty());
}

// Monitoring goes on by itself; every answer replaces the four fields.
void TestMonitoring::refreshesWithEveryAnswer()
{
    WindowRig &b = *rig;
    int answered = 0;
    b.script = [&](int command, const QByteArray &) -> std::optional<QByteArray> {
        if (command != 1)
            return std::nullopt;
        // The second answer changes unit and values together: 0835 is 2101, so 10.1 °C, and 10.1 ×
        // 1.8 + 32 = 50.18, shown as 50.2. The cold junction's 0.0 °C becomes 32.0.
        return ++answered == 1 ? bytes("00 07D0 0FA0 08CD") : bytes("01 0835 2EE0 07D0");
    };

    b.click("pushButton_MonitoringStart");
    QTRY_COMPARE_WITH_TIMEOUT(b.text("lineEdit_DisPv"), QStringLiteral("0.0"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(b.text("lineEdit_DisPv"), QStringLiteral("50.2"), 5000);
    QCOMPARE(b.text("lineEdit_DisOut"), QStringLiteral("12.00"));
    QCOMPARE(b.text("lineEdit_DisPer"), QStringLiteral("50.00"));
    QCOMPARE(b.text("lineEdit_Dis_Temp"), QStringLiteral("32.0"));
    // How many requests go out depends on timing, so only the minimum is fixed.
    QVERIFY(b.frames().size() >= 2);
    for (const QString &frame : b.frames())
        QCOMPARE(frame, monitoringFrame);
    // Stopped before the function ends, because the script refers to the local counter.
    b.click("pushButton_MonitoringStop");
}

// Answers to another command (command 4 in reply to command 1) are not monitoring's: no field
// changes, and monitoring gives up as if nobody answered.
void TestMonitoring::foreignAnswersChangeNoField()
{
    WindowRig &b = *rig;
    b.answers[1] = bytes("00 07D0 2EE0 08CD");
    b.click("pushButton_MonitoringStart");
    // Waiting for a good answer first gives the fields known values, so that a later change by a
    // foreign answer would show.
    QTRY_COMPARE_WITH_TIMEOUT(b.text("lineEdit_DisOut"), QStringLiteral("12.00"), 5000);

    // The frame itself is well formed and carries other values than the fields show. It is the
    // command number that keeps it out.
    b.peer().responder = [](const QByteArray &) { return hart::buildAnswer(4, bytes("01 0FA0 0000")); };
    QTRY_COMPARE_WITH_TIMEOUT(b.boxes().size(), 1, 8000);
    QCOMPARE(b.boxes().first().text, QStringLiteral("Monitoramento de tempo limite."));
    QCOMPARE(b.status(), texts::wait);
    QCOMPARE(b.text("lineEdit_DisPv"), QStringLiteral("0.0"));
    QCOMPARE(b.text("lineEdit_DisOut"), QStringLiteral("12.00"));
    QCOMPARE(b.text("lineEdit_DisPer"), QStringLiteral("50.00"));
    QCOMPARE(b.text("lineEdit_Dis_Temp"), QStringLiteral("25.3"));
}

// Nobody answers: one resend, then "Wait operation" and the monitoring timeout box.
void TestMonitoring::giveUp()
{
    WindowRig &b = *rig;
    QString statusDuringBox;
    // The status is noted while the box is open. Checking it afterwards alone would not show that
    // it was reset before the warning appeared.
    b.onBox = [&](const BoxCatcher::Box &) { statusDuringBox = b.status(); };

    b.click("pushButton_MonitoringStart");
    QTRY_COMPARE_WITH_TIMEOUT(b.boxes().size(), 1, 8000);
    QCOMPARE(b.boxes().first().text, texts::monitoringTimeout);
    QCOMPARE(b.boxes().first().icon, QMessageBox::Warning);
    QCOMPARE(statusDuringBox, texts::wait);
    QCOMPARE(b.status(), texts::wait);
    QCOMPARE(b.frames().size(), 2);
    // Still empty, as no answer ever arrived.
    QCOMPARE(b.text("lineEdit_DisPv"), QString());
}

// Answers that came but were refused are named under the give-up's text: ones addressed to the
// primary master, ones that do not fit this transmitter. A bursting device's are taken.
void TestMonitoring::giveUpSaysWhatCame_data()
{
    QTest::addColumn<QString>("button");
    // Requests carry 11 here. 0x80 in this byte marks the primary master and 0x40 a bursting
    // device; the low six bits hold the manufacturer. So 0x91 is 11 with the master bit, 0x51 with
    // the burst bit, 0xD1 with both, and 0x12 is another manufacturer.
    QTest::addColumn<int>("firstAddressByte"); // of the answer the loop gives
    QTest::addColumn<int>("byteCount");        // 0: the command's own
    QTest::addColumn<QString>("boxText");      // empty: answered, no box

    const QString otherMaster = QString::fromUtf8(
        "\nAs respostas vieram endereçadas ao mestre primário, não a esta ferramenta: há outro "
        "mestre no loop?");
    const QString unfitting = QString::fromUtf8(
        "\nChegaram respostas, mas não como este transmissor responde: é outro tipo de dispositivo?");
    QTest::newRow("monitoring: primary master") << "pushButton_MonitoringStart" << 0x91 << 0
                                                << texts::monitoringTimeout + otherMaster;
    QTest::newRow("monitoring: another manufacturer") << "pushButton_MonitoringStart" << 0x12 << 0
                                                     << texts::monitoringTimeout + unfitting;
    QTest::newRow("read: burst bit, another byte count") << "pushButton_ReadConfigure" << 0x51 << 10
                                                        << texts::readingError + unfitting;
    // With both bits set, the master bit decides the explanation; the byte count is the right one
    // here.
    QTest::newRow("read: primary master, bursting") << "pushButton_ReadConfigure" << 0xD1 << 0
                                                   << texts::readingError + otherMaster;
    // The burst bit alone is no reason to refuse: monitoring must start as with an ordinary
    // answer.
    QTest::newRow("monitoring: burst bit, taken") << "pushButton_MonitoringStart" << 0x51 << 0 << QString();
}

void TestMonitoring::giveUpSaysWhatCame()
{
    QFETCH(QString, button);
    QFETCH(int, firstAddressByte);
    QFETCH(int, byteCount);
    QFETCH(QString, boxText);
    WindowRig &b = *rig;

    b.peer().responder = [=](const QByteArray &request) {
        const hart::ParsedRequest r = hart::parseRequest(request);
        // The expected count includes the two status bytes, which buildAnswer() adds itself, hence
        // the 2 taken off the zero-filled data.
        QByteArray frame = hart::buildAnswer(r.command, QByteArray(hart::answerByteCount(r.command) - 2, '\0'));
        const int d = hart::kPreambleLength;
        // Counted from the delimiter at d, the address takes d + 1 to d + 5, the command d + 6 and
        // the byte count d + 7. Data starts at d + 8.
        frame[d + 1] = char(firstAddressByte);
        if (byteCount > 0) {
            frame[d + 7] = char(byteCount);
            // Makes the frame's real length agree with the altered count, 8 + 10 + 1 bytes after
            // the preamble, the last being the check byte.
            frame.resize(d + 8 + byteCount + 1);
        }
        // Must come after the changes above. With a stale check byte the frame would be refused as
        // damaged, and the address and length rules would not be reached. The preamble and the
        // check byte itself are left out of the sum.
        frame[frame.size() - 1] = char(hart::checkByte(
            reinterpret_cast<const quint8 *>(frame.constData()) + d, frame.size() - 1 - d));
        return frame;
    };
    b.click(button);
    if (boxText.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(b.status(), texts::monitoring, 5000);
        b.click("pushButton_MonitoringStop");
        QVERIFY(b.boxes().isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(b.boxes().size(), 1, 8000);
    QCOMPARE(b.boxes().first().text, boxText);
    QCOMPARE(b.status(), texts::wait);
}

QTEST_MAIN(TestMonitoring)
#include "tst_monitoring.moc"

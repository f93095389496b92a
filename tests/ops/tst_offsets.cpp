// PV and CJC offsets end to end: requests byte for byte, the answer shown, the checks, the
// confirmation after writes only, and the give-up.
#include "windowrig.h"
#include "hart_frame.h"

#include <QtTest>

// Covers two groups of fields that work alike: "Pv" with command 5 and "Tmp" with command 11.
// Tests build widget names from the group, so one body serves both. Answers come from a small
// storing transmitter, from a fixed answer per command, or from a raw frame where the answer has
// to be wrong.
class TestOffsets : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanupTestCase() { rig.release(); }

    void requests_data();
    void requests();
    void answerDisplay_data();
    void answerDisplay();
    void answerFillsItsOwnGroup();
    void confirmationOnlyAfterWrites();
    void validation_data();
    void validation();
    void giveUp();
    void notTaken_data();
    void notTaken();

private:
    // Keeps a zero/gain pair per command, answers every request with it, stores what is written.
    void storingTransmitter();

    TestEnvironment environment;
    RigSeat rig{WindowRig::Line::Scripted, WindowRig::Input::Calls};
    // Keyed by command number. A value is four bytes, the zero word and then the gain word, as
    // both travel on the wire.
    QMap<int, QByteArray> stored;
};

void TestOffsets::init()
{
    rig.init();
    // Set afresh for each test. PV starts at 0.0 and 1.0000 (2000 and 10000), CJC at 25.3 and
    // 0.5000 (2253 and 5000), so an answer from the wrong group is recognised by its values.
    stored = {{5, bytes("07D0 2710")}, {11, bytes("08CD 1388")}};
}

void TestOffsets::cleanup()
{
    rig.cleanup();
}

void TestOffsets::storingTransmitter()
{
    rig->script = [this](int command, const QByteArray &data) -> std::optional<QByteArray> {
        if (command != 5 && command != 11)
            return std::nullopt;
        // The first data byte is 1 for a write and 0 for a read. A write is stored before the
        // answer is looked up, so it is answered with the new values, as the confirmation
        // requires.
        if (data.at(0) == 1)
            stored[command] = data.mid(1, 4);
        return stored.value(command);
    };
}

void TestOffsets::requests_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("zero");
    QTest::addColumn<QString>("gain");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("shownZero");
    QTest::addColumn<QString>("shownGain");

    // A read sends five zero data bytes: the 9.9 typed into the fields must not reach the frame,
    // and the answer replaces it.
    QTest::newRow("PV read") << "Pv" << false << "9.9" << "9.9999"
        << "FF FF FF FF FF 82 11 C8 4C 80 12 05 05 00 00 00 00 00 85" << "0.0" << "1.0000";
    QTest::newRow("CJC read") << "Tmp" << false << "9.9" << "9.9999"
        << "FF FF FF FF FF 82 11 C8 4C 80 12 0B 05 00 00 00 00 00 8B" << "25.3" << "0.5000";
    // The zero is sent as tenths counted from -200 and the gain as ten-thousandths: (-5.5 + 200) ×
    // 10 = 1945 = 0799, and 1 × 10000 = 2710 in hex.
    QTest::newRow("PV -5.5, 1") << "Pv" << true << "-5.5" << "1"
        << "FF FF FF FF FF 82 11 C8 4C 80 12 05 05 01 07 99 27 10 2D" << "-5.5" << "1.0000";
    QTest::newRow("CJC 1.5, 0.9999") << "Tmp" << true << "1.5" << "0.9999"
        << requestHex(11, "01 07 DF 27 0F") << "1.5" << "0.9999";
    QTest::newRow("zero 0") << "Pv" << true << "0" << "1" << requestHex(5, "01 07 D0 27 10") << "0.0" << "1.0000";
    QTest::newRow("zero 12.3") << "Pv" << true << "12.3" << "1" << requestHex(5, "01 08 4B 27 10") << "12.3" << "1.0000";
    QTest::newRow("zero -0.1") << "Pv" << true << "-0.1" << "1" << requestHex(5, "01 07 CF 27 10") << "-0.1" << "1.0000";
    // -0.05 gives 1999.5, cut to 1999 = 07CF, which reads back as -0.1. The cut is made on the
    // shifted number, so small negative values move away from zero.
    QTest::newRow("zero -0.05 truncated") << "Pv" << true << "-0.05" << "1" << requestHex(5, "01 07 CF 27 10") << "-0.1" << "1.0000";
    QTest::newRow("zero 0.09 truncated") << "Tmp" << true << "0.09" << "1" << requestHex(11, "01 07 D0 27 10") << "0.0" << "1.0000";
    // -250 is limited to -200, which is word 0. The next row limits 3300 to 3200: 3400 × 10 =
    // 34000 = 84D0.
    QTest::newRow("zero below limit") << "Pv" << true << "-250" << "1" << requestHex(5, "01 00 00 27 10") << "-200.0" << "1.0000";
    QTest::newRow("zero above limit") << "Pv" << true << "3300" << "1" << requestHex(5, "01 84 D0 27 10") << "3200.0" << "1.0000";
    QTest::newRow("gain 1.2345") << "Pv" << true << "0" << "1.2345" << requestHex(5, "01 07 D0 30 39") << "0.0" << "1.2345";
    // Must give 5555 = 15B3. Binary floating point cannot hold 0.5555 exactly, and cutting a
    // product that falls just short would send 5554.
    QTest::newRow("gain 0.5555 as typed") << "Tmp" << true << "0" << "0.5555" << requestHex(11, "01 07 D0 15 B3") << "0.0" << "0.5555";
    // Digits beyond the fourth decimal are dropped, not rounded: 5555.9 stays 5555.
    QTest::newRow("gain 0.55559 truncated") << "Tmp" << true << "0" << "0.55559" << requestHex(11, "01 07 D0 15 B3") << "0.0" << "0.5555";
    QTest::newRow("gain above limit") << "Pv" << true << "0" << "2.5" << requestHex(5, "01 07 D0 4E 20") << "0.0" << "2.0000";
    QTest::newRow("gain below limit") << "Pv" << true << "0" << "-1" << requestHex(5, "01 07 D0 00 00") << "0.0" << "0.0000";
    // Guards the shift by 200 against the same loss: -199.8 + 200 comes out just under 0.2 in
    // binary, and cutting ten times that would send 1 instead of 2.
    QTest::newRow("zero -199.8 as typed") << "Pv" << true << "-199.8" << "1.0004" << requestHex(5, "01 00 02 27 14") << "-199.8" << "1.0004";
    QTest::newRow("exponents") << "Tmp" << true << "1.5e1" << "5e-1" << requestHex(11, "01 08 66 13 88") << "15.0" << "0.5000";
    QTest::newRow("blanks around") << "Pv" << true << " 12.3 " << " 1 " << requestHex(5, "01 08 4B 27 10") << "12.3" << "1.0000";
    // 1e39 does not fit a single precision number. It must still be limited like other large
    // input, to 3200 for the zero and, with its negative sign, to 0 for the gain.
    QTest::newRow("beyond single precision limited") << "Pv" << true << "1e39" << "-1e39" << requestHex(5, "01 84 D0 00 00") << "3200.0" << "0.0000";
}

// One click, one request; the group then shows the transmitter's answer, and only a write
// ends with the confirmation.
void TestOffsets::requests()
{
    QFETCH(QString, group);
    QFETCH(bool, write);
    QFETCH(QString, zero);
    QFETCH(QString, gain);
    QFETCH(QString, frame);
    WindowRig &b = *rig;
    storingTransmitter();
    const QString zeroField = "lineEdit_" + group + "Zero";
    const QString gainField = "lineEdit_" + group + "Gain";
    const QString other = group == "Pv" ? "Tmp" : "Pv";
    b.setText(zeroField, zero);
    b.setText(gainField, gain);
    // A text that no answer could produce marks the other group, so that a write to the wrong
    // fields shows.
    b.setText("lineEdit_" + other + "Zero", "other");
    b.setText("lineEdit_" + other + "Gain", "other");
    // Starts with a text that is no offset, so a box that never appeared cannot pass for one that
    // did.
    QString zeroDuringBox = QStringLiteral("no box");
    b.onBox = [&](const BoxCatcher::Box &) { zeroDuringBox = b.text(zeroField); };

    b.click("pushButton_" + group + (write ? "Write" : "Read"));
    QCOMPARE(b.status(), texts::busy);
    QCOMPARE(b.text(zeroField), zero); // untouched until the answer
    QTRY_COMPARE_WITH_TIMEOUT(b.status(), texts::wait, 5000);

    QCOMPARE(b.frames(), QStringList{frame});
    // QTEST compares with the named data column directly, so the two shown columns are not fetched
    // above.
    QTEST(b.text(zeroField), "shownZero");
    QTEST(b.text(gainField), "shownGain");
    QCOMPARE(b.text("lineEdit_" + other + "Zero"), QStringLiteral("other"));
    QCOMPARE(b.text("lineEdit_" + other + "Gain"), QStringLiteral("other"));
    if (write) {
        QCOMPARE(b.events.last(), informationBox(texts::offsetWritten));
        QCOMPARE(zeroDuringBox, b.text(zeroField)); // the box follows the display
    } else {
        QVERIFY(b.boxes().isEmpty());
    }
}

void TestOffsets::answerDisplay_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("zero");
    QTest::addColumn<QString>("gain");

    QTest::newRow("neutral") << bytes("07D0 2710") << "0.0" << "1.0000";
    // Display does not apply the limits used for writing: FFFF is 65535, so 6553.5 - 200 = 6353.5,
    // and the gain shows as 6.5535.
    QTest::newRow("all ones") << bytes("FFFF FFFF") << "6353.5" << "6.5535";
    QTest::newRow("all zeros") << bytes("0000 0000") << "-200.0" << "0.0000";
}

void TestOffsets::answerDisplay()
{
    QFETCH(QByteArray, answer);
    WindowRig &b = *rig;
    b.answers[11] = answer;

    b.click("pushButton_TmpRead");
    QTRY_COMPARE_WITH_TIMEOUT(b.status(), texts::wait, 5000);
    QTEST(b.text("lineEdit_TmpZero"), "zero");
    QTEST(b.text("lineEdit_TmpGain"), "gain");
    QVERIFY(b.boxes().isEmpty());
}

// A CJC answer to a PV read is not the PV read's answer: neither group changes and the read
// gives up as if unanswered.
void TestOffsets::answerFillsItsOwnGroup()
{
    WindowRig &b = *rig;
    // A valid frame for command 11 with values that would show as 10.1 and 2.0000 if either group
    // took them.
    b.peer().responder = [](const QByteArray &) { return hart::buildAnswer(11, bytes("0835 4E20")); };

    b.click("pushButton_PvRead");
    QTRY_COMPARE_WITH_TIMEOUT(b.boxes().size(), 1, 8000);
    QCOMPARE(b.boxes().first().text, texts::readingError);
    QCOMPARE(b.frames().size(), 2); // and the resend
    QCOMPARE(b.status(), texts::wait);
    // The fields have been empty since the start of the test, so empty still means untouched.
    QCOMPARE(b.text("lineEdit_TmpZero"), QString());
    QCOMPARE(b.text("lineEdit_TmpGain"), QString());
    QCOMPARE(b.text("lineEdit_PvZero"), QString());
    QCOMPARE(b.text("lineEdit_PvGain"), QString());
}

// Any offset read ends the confirmations; every write brings them back, read or not.
void TestOffsets::confirmationOnlyAfterWrites()
{
    WindowRig &b = *rig;
    storingTransmitter();
    const QString info = informationBox(texts::offsetWritten);
    b.setText("lineEdit_PvZero", "1");
    b.setText("lineEdit_PvGain", "1");
    b.setText("lineEdit_TmpZero", "2");
    b.setText("lineEdit_TmpGain", "1");
    // Works because the click sets the busy status before it returns; otherwise the wait could end
    // at once on the old status.
    const auto run = [&](const char *button) {
        b.click(button);
        return QTest::qWaitFor([&] { return b.status() == texts::wait; }, 5000);
    };

    // The order matters: two reads of different groups stand between the first two writes, and the
    // last write follows another write directly. Each write must be confirmed in both situations.
    QVERIFY(run("pushButton_PvWrite"));
    QVERIFY(run("pushButton_TmpRead"));
    QVERIFY(run("pushButton_PvRead"));
    QVERIFY(run("pushButton_TmpWrite"));
    QVERIFY(run("pushButton_PvWrite"));
    QCOMPARE(b.events, (QStringList{"request 5", "answer 5", info,
                                    "request 11", "answer 11",
                                    "request 5", "answer 5",
                                    "request 11", "answer 11", info,
                                    "request 5", "answer 5", info}));
}

void TestOffsets::validation_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("zero");
    QTest::addColumn<QString>("gain");
    QTest::addColumn<QString>("message");

    QTest::newRow("PV zero empty") << "Pv" << "" << "1" << texts::zeroEmpty;
    QTest::newRow("PV gain empty") << "Pv" << "1" << "" << texts::gainEmpty;
    // The zero is checked first, so with both fields empty there is one warning, about the zero.
    QTest::newRow("PV both empty") << "Pv" << "" << "" << texts::zeroEmpty;
    // The gain is no number, yet the warning is about the empty zero: an empty field is reported
    // before the other field's content matters.
    QTest::newRow("CJC zero empty") << "Tmp" << "" << "abc" << texts::zeroEmpty;
    QTest::newRow("CJC gain empty") << "Tmp" << " 1 " << "" << texts::gainEmpty;
    // Blanks count as empty, though blanks around a number are accepted.
    QTest::newRow("CJC zero blanks only") << "Tmp" << "  " << "" << texts::zeroEmpty;
}

// An empty field stops the write with one warning; nothing reaches the engine.
void TestOffsets::validation()
{
    QFETCH(QString, group);
    QFETCH(QString, zero);
    QFETCH(QString, gain);
    QFETCH(QString, message);
    WindowRig &b = *rig;
    b.setText("lineEdit_" + group + "Zero", zero);
    b.setText("lineEdit_" + group + "Gain", gain);

    b.click("pushButton_" + group + "Write"); // returns once the box is closed
    // The warning is the sole event, so no request was started. The fields below must keep their
    // text exactly, blanks included.
    QCOMPARE(b.events, QStringList{warningBox(message)});
    QCOMPARE(b.status(), texts::wait);
    QCOMPARE(b.text("lineEdit_" + group + "Zero"), zero);
    QCOMPARE(b.text("lineEdit_" + group + "Gain"), gain);
}

// No answer at all: one resend, then the warning that the write may or may not have been
// stored; the fields keep what was typed.
void TestOffsets::giveUp()
{
    // No script and no answer are set up in this test, so both the request and its resend stay
    // unanswered.
    WindowRig &b = *rig;
    b.setText("lineEdit_PvZero", "1.0");
    b.setText("lineEdit_PvGain", "1.0");
    QString statusDuringBox;
    b.onBox = [&](const BoxCatcher::Box &) { statusDuringBox = b.status(); };

    b.click("pushButton_PvWrite");
    QTRY_COMPARE_WITH_TIMEOUT(b.boxes().size(), 1, 8000);
    // Both requests come before the box: the user is not warned until the resend has failed too.
    QCOMPARE(b.events, (QStringList{"request 5", "request 5", warningBox(texts::writeUnanswered)}));
    QCOMPARE(b.boxes().first().icon, QMessageBox::Warning);
    QCOMPARE(statusDuringBox, texts::wait);
    QCOMPARE(b.status(), texts::wait);
    // 1.0 becomes (1.0 + 200) × 10 = 2010 = 07DA. The resend must be the same frame byte for byte.
    const QString frame = requestHex(5, "01 07 DA 27 10");
    QCOMPARE(b.frames(), (QStringList{frame, frame}));
    QCOMPARE(b.text("lineEdit_PvZero"), QStringLiteral("1.0"));
    QCOMPARE(b.text("lineEdit_PvGain"), QStringLiteral("1.0"));
}

// A transmitter that keeps its old values: refusing with a response code (with those values or
// the status bytes alone), or answering code 0 with other values than were sent. Never
// confirmed, never resent; the fields show what the transmitter reports, if anything.
void TestOffsets::notTaken_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("zero");
    QTest::addColumn<QString>("gain");

    // The write sends 1.5 and 1.2, which are the words 07DF and 2EE0. With a response code other
    // than 0 the fields keep the typed text, even though this answer carries 07D0 2710.
    QTest::newRow("PV, response code 16, old values")
        << "Pv" << hart::buildAnswer(5, bytes("07D0 2710"), 16)
        << texts::writeRefusedCode(16) << "1.5" << "1.2";
    QTest::newRow("CJC, response code 7, status only")
        << "Tmp" << hart::buildAnswer(11, {}, 7) << texts::writeRefusedCode(7) << "1.5" << "1.2";
    // Code 0 alone does not confirm a write; the words that come back are compared with those
    // sent. Here both differ, and the fields change to the reported 0.0 and 1.0000.
    QTest::newRow("PV, code 0, old values") << "Pv" << hart::buildAnswer(5, bytes("07D0 2710"))
        << texts::writeRefused << "0.0" << "1.0000";
    // One differing word is enough: the zero 07DF matches what was sent, but the gain came back as
    // 2710 instead of 2EE0.
    QTest::newRow("CJC, code 0, gain not stored") << "Tmp" << hart::buildAnswer(11, bytes("07DF 2710"))
        << texts::writeRefused << "1.5" << "1.0000";
}

void TestOffsets::notTaken()
{
    QFETCH(QString, group);
    QFETCH(QByteArray, answer);
    QFETCH(QString, box);
    WindowRig &b = *rig;
    b.peer().responder = [answer](const QByteArray &) { return answer; };
    b.setText("lineEdit_" + group + "Zero", "1.5");
    b.setText("lineEdit_" + group + "Gain", "1.2");

    b.click("pushButton_" + group + "Write");
    QTRY_COMPARE_WITH_TIMEOUT(b.boxes().size(), 1, 8000);
    QCOMPARE(b.boxLog(), QStringList{warningBox(box)});
    // An answer that refuses still ends the exchange, so there is one frame here, against two when
    // nobody answers.
    QCOMPARE(b.frames().size(), 1);
    QCOMPARE(b.status(), texts::wait);
    QTEST(b.text("lineEdit_" + group + "Zero"), "zero");
    QTEST(b.text("lineEdit_" + group + "Gain"), "gain");
}

QTEST_MAIN(TestOffsets)
#include "tst_offsets.moc"

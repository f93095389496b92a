// Output current trim end to end: calibration mode, its caption, point and step requests,
// and clicks that do nothing outside calibration mode.
#include "windowrig.h"
#include "mainwindow.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

namespace {

// Start of a command 4 request: five preamble bytes, the delimiter 82, five address bytes, the
// command 04 and the byte count 07. Seven data bytes and the check byte follow. The bytes from 82
// on XOR to 86, so a frame's check byte is 86 XOR its data bytes.
const QString head = QStringLiteral("FF FF FF FF FF 82 11 C8 4C 80 12 04 07 ");

} // namespace

// Checks that what a click sends depends on the window's mode and on the chosen point. The rig
// answers each command 4 request with the same bytes, so the differences between the frames come
// from the window.
class TestCurrentTrim : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanupTestCase() { rig.release(); }

    void requests_data();
    void requests();
    void captions();
    void modeSurvivesUnopenablePort();

private:
    // Clicks a button; when that hands a request over, waits until its answer ended it.
    bool clickAndSettle(const QString &button);

    TestEnvironment environment;
    RigSeat rig{WindowRig::Line::Scripted, WindowRig::Input::Calls};
};

void TestCurrentTrim::init()
{
    rig.init(false);
    // One fixed answer to command 4, whether the request enters, steps or leaves.
    rig->answers[4] = bytes("01 0FA0 0000");
}

void TestCurrentTrim::cleanup()
{
    rig.cleanup();
}

bool TestCurrentTrim::clickAndSettle(const QString &button)
{
    // Taken before the click, so that a click which sends nothing can be told from one whose
    // exchange has already begun.
    const QString before = rig->status();
    rig->click(button);
    // Relies on the status turning busy before click() returns. If it did not, a real request
    // would be taken for a click that sent nothing.
    if (rig->status() == texts::busy)
        return QTest::qWaitFor([this] { return rig->status() == texts::wait; }, 5000);
    return rig->status() == before; // nothing handed over
}

void TestCurrentTrim::requests_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QStringList>("frames");

    const QString in = "pushButton_Current_In", add = "pushButton_Current_Add",
                  sub = "pushButton_Current_Sub", at4 = "radioButton_4mA", at20 = "radioButton_20mA";
    // The first data byte selects the point: 55 for 4 mA, AA for 20 mA, 00 to leave. The check
    // byte follows from the header's 86: 86 XOR 55 is D3, 86 XOR AA is 2C, and all zeros leave 86.
    const QString enter4 = head + "55 00 00 00 00 00 00 D3";
    const QString enter20 = head + "AA 00 00 00 00 00 00 2C";
    const QString leave = head + "00 00 00 00 00 00 00 86";

    QTest::newRow("enter at 4 mA") << QStringList{in} << QStringList{enter4};
    QTest::newRow("enter at 20 mA") << QStringList{at20, in} << QStringList{enter20};
    QTest::newRow("leave") << QStringList{in, in} << QStringList{enter4, leave};
    // The button toggles, and the chosen point outlives leaving: the third click enters at 4 mA
    // again.
    QTest::newRow("enter again") << QStringList{in, in, in} << QStringList{enter4, leave, enter4};
    QTest::newRow("pick 20 mA, then 4 mA") << QStringList{in, at20, at4} << QStringList{enter4, enter20, enter4};
    // The request follows the click, not a change of the check mark, so clicking the point that is
    // already checked sends it once more.
    QTest::newRow("pick the checked point again") << QStringList{in, at4} << QStringList{enter4, enter4};
    // In a step the second data byte is 01 and the third tells point and direction: 00 up and 01
    // down at 4 mA, 02 up and 03 down at 20 mA. Here 86 XOR 55 XOR 01 gives the check byte D2.
    QTest::newRow("step up at 4 mA") << QStringList{in, add} << QStringList{enter4, head + "55 01 00 00 00 00 00 D2"};
    QTest::newRow("step down at 4 mA") << QStringList{in, sub} << QStringList{enter4, head + "55 01 01 00 00 00 00 D3"};
    QTest::newRow("step up at 20 mA") << QStringList{in, at20, add} << QStringList{enter4, enter20, head + "AA 01 02 00 00 00 00 2F"};
    QTest::newRow("step down at 20 mA") << QStringList{at20, in, sub} << QStringList{enter20, head + "AA 01 03 00 00 00 00 2E"};
    // The radio buttons are clicked too, and the steps are tried at both points: outside
    // calibration mode neither kind of click may send a frame.
    QTest::newRow("nothing outside calibration") << QStringList{add, sub, at20, add, sub, at4, add, sub}
                                                 << QStringList{};
    QTest::newRow("steps after leaving do nothing") << QStringList{in, in, add, sub, at20}
                                                    << QStringList{enter4, leave};
}

// Each click sends what it should, or nothing at all (status line untouched); the answers
// change no field of the window.
void TestCurrentTrim::requests()
{
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, frames);
    WindowRig &b = *rig;
    // Known texts in two fields make an unwanted overwrite visible. The pointers are collected
    // once below and used for both snapshots, so the two lists have the same order.
    b.setText("lineEdit_Lsp", "1.5");
    b.setText("lineEdit_PvZero", "2.5");
    const auto fields = b.window().findChildren<QLineEdit *>();
    QStringList textsBefore;
    for (QLineEdit *e : fields)
        textsBefore << e->text();

    // Each click is settled before the next, so no click falls into a running exchange.
    for (const QString &click : clicks)
        QVERIFY2(clickAndSettle(click), qPrintable(click));

    QCOMPARE(b.frames(), frames);
    QVERIFY(b.boxes().isEmpty());
    QStringList textsAfter;
    for (QLineEdit *e : fields)
        textsAfter << e->text();
    QCOMPARE(textsAfter, textsBefore);
}

// The button names what its next click does; the radio check mark moves in either mode.
void TestCurrentTrim::captions()
{
    WindowRig &b = *rig;
    auto *at20 = qobject_cast<QRadioButton *>(b.widget("radioButton_20mA"));
    QCOMPARE(b.text("pushButton_Current_In"), texts::calibrationStart);

    // Outside the mode the mark moves and nothing is sent; the helper then returns true because
    // the status did not change.
    QVERIFY(clickAndSettle("radioButton_20mA"));
    QVERIFY(at20->isChecked());
    QCOMPARE(b.text("pushButton_Current_In"), texts::calibrationStart);

    // Each change shows once the transmitter has accepted it.
    b.click("pushButton_Current_In");
    // Checked while the request is still unanswered: the caption must not run ahead of the
    // transmitter.
    QCOMPARE(b.text("pushButton_Current_In"), texts::calibrationStart);
    QTRY_COMPARE_WITH_TIMEOUT(b.status(), texts::wait, 5000);
    QCOMPARE(b.text("pushButton_Current_In"), texts::calibrationOn);

    b.click("pushButton_Current_In");
    QCOMPARE(b.text("pushButton_Current_In"), texts::calibrationOn);
    QTRY_COMPARE_WITH_TIMEOUT(b.status(), texts::wait, 5000);
    // After leaving, the caption is a third text, not the one shown before calibration was first
    // entered.
    QCOMPARE(b.text("pushButton_Current_In"), texts::calibrationOff);

    b.click("pushButton_Current_In");
    QCOMPARE(b.text("pushButton_Current_In"), texts::calibrationOff);
    QTRY_COMPARE_WITH_TIMEOUT(b.status(), texts::wait, 5000);
    QCOMPARE(b.text("pushButton_Current_In"), texts::calibrationOn);
    // Three exchanges for entering, leaving and entering again. The radio click at the start left
    // no trace here.
    QCOMPARE(b.events, (QStringList{"request 4", "answer 4", "request 4", "answer 4",
                                    "request 4", "answer 4"}));
}

// Entering with the modem gone does not enter: the caption stays and the steps send nothing.
void TestCurrentTrim::modeSurvivesUnopenablePort()
{
    WindowRig &b = *rig;
    // The line goes away before the click, so the request fails when the port is opened and not by
    // running out of time.
    b.peer().hangUp();

    b.click("pushButton_Current_In"); // returns once the warning is closed
    QCOMPARE(b.events, QStringList{warningBox(texts::portNotOpenAbsent)});
    QCOMPARE(b.text("pushButton_Current_In"), texts::calibrationStart);
    QCOMPARE(b.status(), texts::wait);

    QVERIFY(b.peer().reopen());
    // The helper returns true without a request here, which shows that the failed attempt left the
    // window outside calibration mode.
    QVERIFY(clickAndSettle("pushButton_Current_Sub"));
    QVERIFY(b.frames().isEmpty());
    QVERIFY(clickAndSettle("pushButton_Current_In"));
    QVERIFY(clickAndSettle("pushButton_Current_Sub"));
    // The first recorded frame is the later, successful entry, so the failed attempt put nothing
    // on the wire. The step after it uses the 4 mA point, which was still selected.
    QCOMPARE(b.frames(), (QStringList{head + "55 00 00 00 00 00 00 D3",
                                      head + "55 01 01 00 00 00 00 D3"}));
}

QTEST_MAIN(TestCurrentTrim)
#include "tst_currenttrim.moc"

// The simulator on a real pseudo-terminal, inside the test process.
#include "simfixture.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

namespace {
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }
QByteArray bytes(const char *h) { return QByteArray::fromHex(h); }
// Five 16-bit fields. The last two are the range on the (°C + 200) * 10 scale: 05DC is 1500 for
// -50 °C and 2904 is 10500 for 850 °C.
const QByteArray kPt100 = hex("00010000000205dc2904");
} // namespace

// Runs the simulator as an object in the test's own process, so a test can set the device directly
// and see which commands it received and handled, while a client exchanges real bytes over the
// pty. The QTRY checks process events as they wait, which gives the simulator the chance to run.
// Answers are compared byte for byte, status included, so the order of requests counts: the cold
// start bit 0x20 goes out with the first answer and the changed bit 0x40 stays until it is
// cleared. Each test builds its own fixture and starts from a fresh power-up.
class TestSimulator : public QObject
{
    Q_OBJECT

private slots:
    void linkPointsAtThePty();
    void everyCommandByteForByte_data();
    void everyCommandByteForByte();
    void writesReadBack();
    void garbageIsIgnored_data();
    void garbageIsIgnored();
    void faultsOnTheLine_data();
    void faultsOnTheLine();
    void splitAnswerComesInTwoWrites();
    void hangUpAndPlugBack();
    void hangupFaultDropsTheLineOnTheNextRequest();
    void stateSurvivesARestart();
    void controlLines_data();
    void controlLines();
    void statusBitsOnTheLine();
    void modemHandsBack_data();
    void modemHandsBack();
    void modemLineSetting_data();
    void modemLineSetting();
    void pacedAnswerDiesWithTheLine();
};

void TestSimulator::linkPointsAtThePty()
{
    SimFixture fx(7);
    QVERIFY2(fx.isValid(), qPrintable(fx.error()));
    QCOMPARE(fx.portName(), QStringLiteral("COM7"));
    QCOMPARE(QFileInfo(fx.linkPath()).fileName(), QStringLiteral("com7"));
    // The link has to name the pty that the simulator holds now; clients open the link and do not
    // know the number under /dev/pts.
    QCOMPARE(QFileInfo(fx.linkPath()).symLinkTarget(), fx.sim().slavePath());
    QVERIFY(fx.sim().slavePath().startsWith(QLatin1String("/dev/pts/")));
}

// The process is held at 100 °C / 25 °C over -50 ... 850 °C, so monitoring is exact too.
void TestSimulator::everyCommandByteForByte_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("status"); // the device status byte the answer carries

    QTest::newRow("1") << requestFrame(1)
                       << hex("ffffffffff8611c84c8012010900" "00000bb81a0b08ca" "e9") << 0x00;
    QTest::newRow("2") << requestFrame(2) << answerFrame(2, kPt100) << 0x00;
    // Writing the configuration that the device already has leaves the status at 0: without a
    // difference the changed bit is not set.
    QTest::newRow("3") << requestFrame(3, kPt100) << hex("ffffffffff8611c84c8012030300000180") << 0x00;
    // Currents are in µA: 0FA0 is 4000, and the last two bytes are the trim, still 0. Status 0x08
    // says that the loop current is fixed while calibrating.
    QTest::newRow("4 enter 4 mA") << requestFrame(4, hex("55000000000000")) << answerFrame(4, hex("010fa00000")) << 0x08;
    QTest::newRow("4 enter 20 mA") << requestFrame(4, hex("aa000000000000")) << answerFrame(4, hex("014e200000")) << 0x08;
    // One step is 10 µA: 0FAA is 4010 with trim 000A, and the step down gives 0F96 or 3990 with
    // FFF6, which is -10. A step changes the device, hence 0x40 on top of 0x08.
    QTest::newRow("4 up 4 mA") << requestFrame(4, hex("55010000000000")) << answerFrame(4, hex("010faa000a")) << 0x48;
    QTest::newRow("4 down 4 mA") << requestFrame(4, hex("55010100000000")) << answerFrame(4, hex("010f96fff6")) << 0x48;
    QTest::newRow("4 up 20 mA") << requestFrame(4, hex("aa010200000000")) << answerFrame(4, hex("014e2a000a")) << 0x48;
    QTest::newRow("4 down 20 mA") << requestFrame(4, hex("aa010300000000")) << answerFrame(4, hex("014e16fff6")) << 0x48;
    // Back to following the input: 100 °C is 150 of the 900 degrees above -50, so 4 + 16 * 150 /
    // 900 = 6.667 mA, which is 1A0B.
    QTest::newRow("4 leave") << requestFrame(4, hex("00000000000000")) << answerFrame(4, hex("011a0b0000")) << 0x00;
    QTest::newRow("5 read") << requestFrame(5, hex("0000000000")) << answerFrame(5, hex("07d02710")) << 0x00;
    QTest::newRow("5 write") << requestFrame(5, hex("0107992710")) << answerFrame(5, hex("07992710")) << 0x40;
    // The one write is the command 3 with which the test sets the device up before the request
    // goes out.
    QTest::newRow("10 after one write") << requestFrame(10) << answerFrame(10, hex("0001")) << 0x00;
    QTest::newRow("11 read") << requestFrame(11, hex("0000000000")) << answerFrame(11, hex("07d02710")) << 0x00;
    // Zero 3200 °C, gain 2: the CJC now reads 3250 °C, far out of limits.
    QTest::newRow("11 write") << requestFrame(11, hex("0184d04e20")) << answerFrame(11, hex("84d04e20")) << 0x42;
}

void TestSimulator::everyCommandByteForByte()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    QFETCH(int, status);
    SimFixture fx;
    QVERIFY2(fx.isValid(), qPrintable(fx.error()));
    // Handing the command to the device directly puts nothing on the line, so the client below
    // sees the one answer under test.
    fx.device().handle(3, kPt100);
    fx.hold(100.0f, 25.0f);
    // The news of power-up and of that write told and cleared: what is left is the request's.
    fx.device().statusSent();
    fx.device().clearChanged();
    const int at = 5 + 9; // behind the preambles: delimiter, address, command, count, code
    // The check byte is the XOR of the frame, so replacing the status takes the old value out and
    // puts the new one in. From 0x00 to 0x48 the check changes by exactly 0x48. This must come
    // before the status byte itself is overwritten.
    answer[answer.size() - 1] = char(answer.at(answer.size() - 1) ^ answer.at(at) ^ char(status));
    answer[at] = char(status);
    LineClient line(fx.linkPath());
    QVERIFY(line.isOpen());
    line.write(request);
    QTRY_COMPARE(line.received().toHex(), answer.toHex());
}

void TestSimulator::writesReadBack()
{
    SimFixture fx;
    QVERIFY(fx.isValid());
    LineClient line(fx.linkPath());
    // On the temperature scale 0064 is 100 for -190 °C and 0BB8 is 3000 for 100 °C; the unit field
    // 0001 is °F although the range stays in °C.
    const QByteArray cfg = hex("000b0001000300640bb8"); // W526, F, 3, -190 ... 100 °C
    const struct
    {
        QByteArray write;
        QByteArray read;
        QByteArray answer;
    } steps[] = {
        // Each read-back tells that the configuration changed.
        {requestFrame(3, cfg), requestFrame(2), answerFrame(2, cfg, 0, 0x40)},
        {requestFrame(5, hex("0108ca3039")), requestFrame(5, hex("0000000000")), answerFrame(5, hex("08ca3039"), 0, 0x40)},
        {requestFrame(11, hex("0100004e20")), requestFrame(11, hex("0000000000")), answerFrame(11, hex("00004e20"), 0, 0x40)},
    };
    for (const auto &s : steps) {
        line.write(s.write);
        // The write's own answer is awaited and thrown away, so that the comparison below sees the
        // read-back alone. It also takes the cold start bit with it in the first round.
        QTRY_VERIFY(!line.received().isEmpty());
        line.clear();
        line.write(s.read);
        QTRY_COMPARE(line.received().toHex(), s.answer.toHex());
        line.clear();
    }
    // Monitoring now speaks °F.
    line.write(requestFrame(1));
    QTRY_COMPARE(line.received().size(), 23);
    // Byte 15 is the first data byte: 5 preambles, delimiter, 5 address bytes, command, count,
    // code and status come before it. For command 1 it is the unit, and the whole answer is 23
    // bytes.
    QCOMPARE(int(quint8(line.received().at(15))), 1);
}

void TestSimulator::garbageIsIgnored_data()
{
    QTest::addColumn<QByteArray>("junk");
    QByteArray badCheck = requestFrame(2);
    badCheck[badCheck.size() - 1] = char(0x00);
    QByteArray otherAddress = requestFrame(2);
    otherAddress[6] = char(0x12);
    // The address byte goes from 0x11 to 0x12, a change of 0x03, so the same XOR keeps the check
    // byte right. The frame is then ignored for its address and not for a bad check.
    otherAddress[otherAddress.size() - 1] = char(otherAddress.at(otherAddress.size() - 1) ^ 0x03);
    QByteArray answerEcho = answerFrame(2, kPt100);

    QTest::newRow("noise") << hex("00135a86a5ff3c");
    QTest::newRow("bad check") << badCheck;
    QTest::newRow("other address") << otherAddress;
    // The whole frame has 24 bytes and announces ten data bytes; it stops after four. The good
    // request then follows where the missing bytes would be and must not be swallowed as data.
    QTest::newRow("truncated") << requestFrame(3, kPt100).left(17);
    // The frame itself is well formed here and in the next row; its data length does not fit the
    // command.
    QTest::newRow("too long for its command") << requestFrame(1, hex("00"));
    QTest::newRow("too short for its command") << requestFrame(5, hex("00"));
    QTest::newRow("unknown command") << requestFrame(6);
    // A frame from device to master, with a valid check and the right address: the device must not
    // take an answer for a request.
    QTest::newRow("an answer frame") << answerEcho;
    // The good request begins with the same byte, so the receiver has to find its start behind any
    // number of preambles.
    QTest::newRow("only preamble") << QByteArray(300, char(0xFF));
    // 0x82 is the delimiter that opens a request with a long address, so each byte looks like the
    // start of a new frame.
    QTest::newRow("long noise") << QByteArray(2000, char(0x82));
}

// Nothing comes back for junk, and the next good request is still answered alone.
void TestSimulator::garbageIsIgnored()
{
    QFETCH(QByteArray, junk);
    SimFixture fx;
    QVERIFY(fx.isValid());
    fx.hold(100.0f, 25.0f);
    LineClient line(fx.linkPath());
    line.write(junk);
    // The request follows the junk without a pause, so the receiver gets no gap in which to start
    // afresh.
    line.write(requestFrame(10));
    // The list must hold this one command: junk that was handled would show up in front of it.
    QTRY_COMPARE(fx.handled(), QList<int>{10});
    // The first answer since power-up: cold start.
    QTRY_COMPARE(line.received().toHex(), answerFrame(10, hex("0000"), 0, 0x20).toHex());
}

// Each fault as seen from the line; the exact bytes and timing plans are in the pure suite.
void TestSimulator::faultsOnTheLine_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("expected"); // empty: nothing may come back

    // The first answer since power-up: cold start.
    const QByteArray good = answerFrame(10, hex("0000"), 0, 0x20);
    QByteArray badCheck = good;
    // 0xAF is the correct check of this answer, and the fault inverts all its bits, giving 0x50. A
    // changed answer above would need its new check here.
    badCheck[badCheck.size() - 1] = char(0xAF ^ 0xFF);
    QTest::newRow("none") << "none" << good;
    QTest::newRow("bad-check") << "bad-check" << badCheck;
    // The frame is sound and its check fits, but it names command 9 where 10 was asked.
    QTest::newRow("unlisted-command") << "unlisted-command=9" << answerFrame(9, hex("0000"), 0, 0x20);
    // Two stray bytes go out ahead of the preambles; the answer behind them stays intact.
    QTest::newRow("garbage") << "garbage=2" << hex("005a") + good;
    QTest::newRow("late") << "late=50" << good;
    // A response code leaves no data in the answer: code and status alone, the cold start
    // included.
    QTest::newRow("response-code") << "response-code=16" << answerFrame(10, {}, 16, 0x20);
    QTest::newRow("silent") << "silent" << QByteArray();
    QTest::newRow("drop=100") << "drop=100" << QByteArray();
}

void TestSimulator::faultsOnTheLine()
{
    QFETCH(QString, fault);
    QFETCH(QByteArray, expected);
    SimFixture fx;
    QVERIFY(fx.isValid());
    QVERIFY(fx.setFault(fault));
    LineClient line(fx.linkPath());
    line.write(requestFrame(10));
    if (expected.isEmpty()) {
        // Proof of silence: with the fault off, the next request's answer is the first byte seen.
        QTRY_COMPARE(fx.received(), QList<int>{10});
        // The device saw the request but did not handle it, which tells a silent device from a
        // request lost on the way.
        QVERIFY(fx.handled().isEmpty());
        QVERIFY(fx.setFault(QStringLiteral("none")));
        line.write(requestFrame(1));
        QTRY_VERIFY(!line.received().isEmpty());
        // The compared bytes run up to the count. Command 1 in them proves that nothing of an
        // answer to command 10 came first; the process values are not held here, so the rest is
        // left out.
        QVERIFY(line.received().startsWith(hex("ffffffffff8611c84c80120109")));
        return;
    }
    QTRY_COMPARE(line.received().toHex(), expected.toHex());
}

void TestSimulator::splitAnswerComesInTwoWrites()
{
    SimFixture fx;
    QVERIFY(fx.isValid());
    QVERIFY(fx.setFault(QStringLiteral("split=100")));
    LineClient line(fx.linkPath());
    line.write(requestFrame(10));
    const QByteArray good = answerFrame(10, hex("0000"), 0, 0x20);
    QTRY_COMPARE(line.received().toHex(), good.toHex());
    // Two writes a gap apart arrive as two reads.
    QCOMPARE(line.reads().size(), 2);
    // The answer has 18 bytes and is cut after 9, which falls inside the address: a client that
    // takes one read for one answer gets no usable frame.
    QCOMPARE(line.reads().first().toHex(), good.left(good.size() / 2).toHex());
}

void TestSimulator::hangUpAndPlugBack()
{
    SimFixture fx(2);
    QVERIFY(fx.isValid());
    LineClient line(fx.linkPath());
    // The spy must be connected before unplug(), and the count is read right after the call, so
    // the signal has to be sent from within it.
    QSignalSpy unplugged(&fx.sim(), &sim::Simulator::unplugged);
    fx.unplug();
    QCOMPARE(unplugged.count(), 1);
    QTRY_VERIFY(line.hungUp());
    // exists() follows a link and is false for a dangling one, so isSymLink is asked too: the link
    // itself must be gone.
    QVERIFY(!QFileInfo(fx.linkPath()).exists() && !QFileInfo(fx.linkPath()).isSymLink());

    QVERIFY(fx.plug());
    QVERIFY(QFileInfo(fx.linkPath()).isSymLink());
    QCOMPARE(QFileInfo(fx.linkPath()).symLinkTarget(), fx.sim().slavePath());
    LineClient again(fx.linkPath());
    again.write(requestFrame(10));
    QTRY_COMPARE(again.received().toHex(), answerFrame(10, hex("0000"), 0, 0x20).toHex()); // powered up
}

void TestSimulator::hangupFaultDropsTheLineOnTheNextRequest()
{
    SimFixture fx;
    QVERIFY(fx.isValid());
    QVERIFY(fx.setFault(QStringLiteral("hangup")));
    LineClient line(fx.linkPath());
    QVERIFY(!line.hungUp());
    line.write(requestFrame(1));
    QTRY_VERIFY(line.hungUp());
    // The line drops instead of answering, so the client must not find even the start of a frame.
    QVERIFY(line.received().isEmpty());
    QVERIFY(!fx.sim().isPlugged());
    // Plugging back clears the fault: the new line answers.
    QCOMPARE(fx.sim().execute(QStringLiteral("plug")).left(3), QStringLiteral("ok "));
    QCOMPARE(fx.sim().fault().toString(), QStringLiteral("none"));
    LineClient again(fx.linkPath());
    again.write(requestFrame(10));
    QTRY_VERIFY(!again.received().isEmpty());
}

void TestSimulator::stateSurvivesARestart()
{
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("nv/state.json"));
    // The range fields are the ends of the 16-bit scale, 0000 and FFFF, so a state file that
    // narrows or signs the values would give something else back.
    const QByteArray cfg = hex("000c000300040000ffff");
    {
        SimFixture fx(1, state);
        QVERIFY(fx.isValid());
        LineClient line(fx.linkPath());
        line.write(requestFrame(3, cfg));
        QTRY_VERIFY(!line.received().isEmpty());
        line.write(requestFrame(11, hex("0108ca3039")));
        line.write(requestFrame(4, hex("aa010300000000")));
        // Reading one answer does not show that the requests behind it were done. The three
        // handled commands must be in before the scope ends the first simulator, since the second
        // one opens the same state file.
        QTRY_COMPARE(fx.handled().size(), 3);
    }
    SimFixture fx(1, state);
    QVERIFY(fx.isValid());
    QVERIFY(!fx.device().inCalibration()); // calibration mode is not kept
    LineClient line(fx.linkPath());
    line.write(requestFrame(2));
    QTRY_COMPARE(line.received().toHex(), answerFrame(2, cfg, 0, 0x20).toHex()); // a new power-up
    line.clear();
    line.write(requestFrame(11, hex("0000000000")));
    QTRY_COMPARE(line.received().toHex(), answerFrame(11, hex("08ca3039")).toHex());
    line.clear();
    line.write(requestFrame(10));
    // The count is 1 after a command 3, a command 11 and a command 4, so the expected value counts
    // the configuration write and not the other two.
    QTRY_COMPARE(line.received().toHex(), answerFrame(10, hex("0001")).toHex());
    // The step sent before the restart was one down at 20 mA, 10 µA. Calibration mode ends with
    // the process, but its result is kept.
    QCOMPARE(fx.device().state().trim20mA, qint16(-10));
}

void TestSimulator::controlLines_data()
{
    QTest::addColumn<QString>("line");
    // The reply is compared as a prefix, because status, help, modem and error replies go on with
    // text that differs from run to run or is not the point here.
    QTest::addColumn<QString>("reply");
    QTest::newRow("fault set") << "fault drop=30" << "ok drop=30";
    // Blanks around and between the words are dropped, and a fault without a value takes its
    // default, 1500 for late.
    QTest::newRow("fault blanks") << "  fault   late " << "ok late=1500";
    QTest::newRow("fault query") << "fault" << "ok none";
    QTest::newRow("fault unknown") << "fault sparks" << "error: unknown fault;";
    QTest::newRow("hold") << "hold 150.5 21" << "ok";
    QTest::newRow("hold bad") << "hold warm" << "error: hold";
    QTest::newRow("release") << "release" << "ok";
    QTest::newRow("sensor error query") << "sensor-error" << "ok zero=0 gain=1";
    QTest::newRow("sensor error zero") << "sensor-error -0.8" << "ok zero=-0.8 gain=1";
    QTest::newRow("sensor error both") << "sensor-error 1.5 1.01" << "ok zero=1.5 gain=1.01";
    // A gain of 0 is a number but is refused, and the reply gives the same usage as for a word.
    QTest::newRow("sensor error gain zero") << "sensor-error 1 0" << "error: sensor-error ZERO [GAIN]";
    QTest::newRow("sensor error bad") << "sensor-error hot" << "error: sensor-error ZERO [GAIN]";
    QTest::newRow("status") << "status" << "ok fault=none line=/dev/pts/";
    QTest::newRow("help") << "help" << "ok commands:";
    QTest::newRow("unknown") << "dance" << "error: unknown command dance";
    QTest::newRow("empty") << "   " << "error: empty command";
    QTest::newRow("clear-changed") << "clear-changed" << "ok";
    QTest::newRow("sensor break") << "fault sensor-break=3.6" << "ok sensor-break=3.6";
    QTest::newRow("modem query") << "modem" << "ok none heard=";
    // paced without a value takes the time of one 8O1 character at 1200 baud: 11 bits / 1200 =
    // 9.167 ms. The reply spells the value out.
    QTest::newRow("modem set") << "modem echo,paced,line=1200-8O1" << "ok echo,paced=9.167,line=1200-8O1 heard=";
    QTest::newRow("modem pace") << "modem paced=5" << "ok paced=5 heard=";
    QTest::newRow("modem back to none") << "modem none" << "ok none heard=";
    QTest::newRow("modem unknown line") << "modem line=4800-8N1" << "error: modem MODE";
    // A pace of 0 is refused instead of being read as "not paced"; the way back to unpaced answers
    // is modem none.
    QTest::newRow("modem pace zero") << "modem paced=0" << "error: modem MODE";
    QTest::newRow("modem unknown word") << "modem loud" << "error: modem MODE";
}

void TestSimulator::controlLines()
{
    QFETCH(QString, line);
    QFETCH(QString, reply);
    SimFixture fx;
    QVERIFY(fx.isValid());
    const QString got = fx.sim().execute(line);
    QVERIFY2(got.startsWith(reply), qPrintable(got));
}


// The status byte of each answer as it leaves, and the control line's view of it.
void TestSimulator::statusBitsOnTheLine()
{
    SimFixture fx;
    QVERIFY(fx.isValid());
    fx.hold(100.0f, 25.0f);
    LineClient line(fx.linkPath());
    // Sends one request and returns the status byte of its answer. Clearing first is needed, since
    // bytes of the previous answer would satisfy the wait at once. A missing answer gives -1,
    // which no status byte can equal.
    const auto ask = [&](const QByteArray &request) -> int {
        line.clear();
        line.write(request);
        if (!QTest::qWaitFor([&] { return line.received().size() >= 15; }, 5000))
            return -1;
        return quint8(line.received().at(14)); // 5 preambles, then the 10th byte of the frame
    };
    // Asking for the status on the control line does not use up the cold start: the first answer
    // on the line still carries it, and the second does not.
    QVERIFY(fx.sim().execute("status").endsWith(" device-status=0x20 flags=cold-start"));
    QCOMPARE(ask(requestFrame(1)), 0x20);
    QCOMPARE(ask(requestFrame(1)), 0x00);
    QVERIFY(fx.sim().execute("status").endsWith(" device-status=0x00 flags=none"));

    QCOMPARE(ask(requestFrame(11, hex("0107992710"))), 0x40);
    // The changed bit stays through this further answer, unlike the cold start, until
    // clear-changed takes it away.
    QCOMPARE(ask(requestFrame(2)), 0x40);
    QCOMPARE(fx.sim().execute("clear-changed"), QStringLiteral("ok"));
    QCOMPARE(ask(requestFrame(2)), 0x00);

    QVERIFY(fx.setFault("sensor-break=3.6"));
    QVERIFY(fx.sim().execute("status").endsWith(
        " device-status=0x81 flags=device-malfunction,primary-variable-out-of-limits"));
    // 0x81 is 0x80 for the malfunction and 0x01 for the primary variable out of limits, the two
    // flags named above.
    QCOMPARE(ask(requestFrame(1)), 0x81);
    QCOMPARE(line.received().mid(18, 2).toHex(), QByteArray("0e10")); // 3600: 3.6 mA
    QVERIFY(fx.setFault("none"));
    // Both bits follow the fault and disappear with it; there is nothing to clear.
    QCOMPARE(ask(requestFrame(1)), 0x00);

    fx.unplug();
    QVERIFY(fx.plug());
    LineClient again(fx.linkPath());
    again.write(requestFrame(2));
    QTRY_VERIFY(again.received().size() >= 15);
    QCOMPARE(int(quint8(again.received().at(14))), 0x20); // powered up again
}

// What the program reads back through each modem: the bytes, and whether they came a character
// at a time. A paced answer cannot arrive sooner than its characters at the pace.
void TestSimulator::modemHandsBack_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<double>("paceMs");

    const QByteArray read = requestFrame(2);
    // Cold start, and the configuration changed by the write below.
    const QByteArray answer = answerFrame(2, kPt100, 0, 0x60);
    QTest::newRow("whole answer (none)") << "none" << read << answer << 0.0;
    QTest::newRow("echo, then the answer") << "echo" << read << read + answer << 0.0;
    // 11 bits per character at 1200 baud take 11000 / 1200 = 9.17 ms.
    QTest::newRow("paced at the loop's pace") << "paced" << read << answer << 11000.0 / 1200;
    QTest::newRow("echo and answer paced") << "echo,paced=4" << read << read + answer << 4.0;
    // Whatever the modem transmits it hears: junk too, though no answer follows.
    QTest::newRow("echo of junk") << "echo" << bytes("0013FF") << bytes("0013FF") << 0.0;
}

void TestSimulator::modemHandsBack()
{
    QFETCH(QString, mode);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);
    QFETCH(double, paceMs);
    SimFixture fx;
    QVERIFY(fx.isValid());
    // This write sets the configuration that the answers show and raises the changed bit, so the
    // expected status is 0x60 and not just the cold start.
    fx.device().handle(3, kPt100);
    QVERIFY(fx.sim().execute(QStringLiteral("modem ") + mode).startsWith(QLatin1String("ok")));
    LineClient line(fx.linkPath());
    QVERIFY(line.isOpen());
    QElapsedTimer clock;
    clock.start();
    line.write(request);
    QTRY_COMPARE(line.received().toHex(), expected.toHex());
    const qint64 took = clock.elapsed();
    if (paceMs > 0) {
        // Two characters may now and then be picked up in one read, so more than half as many
        // reads as bytes is enough to show that they came one by one.
        QVERIFY2(line.reads().size() > expected.size() / 2,
                 qPrintable(QStringLiteral("%1 reads").arg(line.reads().size())));
        // The first character opens the count, so n characters need n - 1 gaps: the 26-byte answer
        // at 9.17 ms takes at least 229 ms, and the 40 bytes of echo and answer at 4 ms take 156.
        QVERIFY2(took >= qint64((expected.size() - 1) * paceMs),
                 qPrintable(QStringLiteral("all %1 bytes in %2 ms").arg(expected.size()).arg(took)));
    } else {
        // Unpaced bytes come in a single read, the echo and the answer together included.
        QCOMPARE(line.reads().size(), 1);
    }
    // Noise counts characters heard at a wrong line setting. Junk bytes sent at the right one do
    // not add to it.
    QVERIFY(fx.sim().execute(QStringLiteral("modem")).contains(QLatin1String(" noise=0")));
}

// The modem's line setting against what the program put on the port: a match answers, anything
// else gives one junk character per character heard and nothing reaches the transmitter.
void TestSimulator::modemLineSetting_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("odd");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("port"); // as the modem query reports it

    QTest::newRow("9600-8N1 at 9600 8N1") << "line=9600-8N1" << 9600 << false << true << "9600-8N1";
    QTest::newRow("1200-8O1 at 1200 8O1") << "line=1200-8O1" << 1200 << true << true << "1200-8O1";
    QTest::newRow("1200-8O1-rts at 1200 8O1") << "line=1200-8O1-rts" << 1200 << true << true
                                              << "1200-8O1";
    QTest::newRow("1200-8O1 at 9600 8N1") << "line=1200-8O1" << 9600 << false << false << "9600-8N1";
    QTest::newRow("1200-8O1 without parity") << "line=1200-8O1" << 1200 << false << false
                                             << "1200-8N1";
    QTest::newRow("9600-8N1 at 1200 8O1") << "line=9600-8N1" << 1200 << true << false << "1200-8O1";
    QTest::newRow("9600-8N1 with odd parity") << "line=9600-8N1" << 9600 << true << false
                                              << "9600-8O1";
    QTest::newRow("echoing 1200-8O1 at 9600 8N1") << "echo,line=1200-8O1" << 9600 << false << false
                                                  << "9600-8N1";
    // Without a line setting the modem takes whatever the port uses, here a speed that the line=
    // option itself refuses.
    QTest::newRow("no line setting: any") << "echo" << 4800 << true << true << "4800-8O1";
}

void TestSimulator::modemLineSetting()
{
    QFETCH(QString, mode);
    QFETCH(int, baud);
    QFETCH(bool, odd);
    QFETCH(bool, answered);
    QFETCH(QString, port);
    SimFixture fx;
    QVERIFY(fx.isValid());
    QVERIFY(fx.sim().execute(QStringLiteral("modem ") + mode).startsWith(QLatin1String("ok")));
    LineClient line(fx.linkPath());
    QVERIFY(line.isOpen());
    // The port must be set before the request is written, as the modem judges the characters by
    // the setting in force when it hears them.
    QVERIFY(line.setLine(baud, odd));
    const QByteArray request = requestFrame(5, bytes("0000000000"));
    line.write(request);
    if (answered) {
        const QByteArray echo = mode.contains(QLatin1String("echo")) ? request : QByteArray();
        QTRY_COMPARE(line.received().toHex(), (echo + answerFrame(5, bytes("07d02710"), 0, 0x20)).toHex());
        QCOMPARE(fx.handled(), QList<int>{5});
    } else {
        QTRY_COMPARE(line.received().size(), request.size());
        // 0xFF, 0x86 and 0x82 are the preamble and the delimiters of answer and request. Without
        // them the noise cannot be taken for the start of a frame.
        QVERIFY2(!line.received().contains(char(0xFF)) && !line.received().contains(char(0x86))
                     && !line.received().contains(char(0x82)),
                 qPrintable(line.received().toHex(' ')));
        QVERIFY(fx.received().isEmpty());
        // The request has 14 bytes of frame and 5 of data, so noise=19 is expected. The first
        // arg() fills in mode and port in one step, the second the number.
        QCOMPARE(fx.sim().execute(QStringLiteral("modem")),
                 QStringLiteral("ok %1 heard=%2 noise=%3").arg(mode, port).arg(request.size()));
    }
    QCOMPARE(fx.sim().portSetting()->toString(), port);
}

// Characters still on the loop when the line drops are lost with it, not sent to the next pty.
void TestSimulator::pacedAnswerDiesWithTheLine()
{
    SimFixture fx;
    QVERIFY(fx.isValid());
    // At 20 ms a character the 26-byte answer needs about half a second, which leaves plenty of it
    // unsent when the line is dropped.
    QVERIFY(fx.sim().execute(QStringLiteral("modem paced=20")).startsWith(QLatin1String("ok")));
    {
        LineClient line(fx.linkPath());
        line.write(requestFrame(2));
        // Two bytes prove that the answer is under way, so the unplug falls in the middle of it
        // and not before it.
        QTRY_VERIFY(line.received().size() >= 2);
        fx.unplug();
    }
    QVERIFY(fx.plug());
    LineClient line(fx.linkPath());
    QVERIFY(line.isOpen());
    // Another command than before is asked: its answer has 23 bytes instead of 26, so the two can
    // be told apart.
    line.write(requestFrame(1));
    QTRY_VERIFY(line.received().size() >= 3);
    QVERIFY2(line.received().startsWith(bytes("ffffff")), qPrintable(line.received().toHex(' ')));
    // The length is checked as well as the start, because the rest of the old answer would begin
    // with preamble bytes too and pass the check above.
    QTRY_COMPARE(line.received().size(), 23);
}

QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"

// Request framing and fault shaping, without a line: exact bytes and exact timing plans.
#include "requestreader.h"
#include "simfixture.h"
#include "virtualtransmitter.h"

#include <QtTest>

using namespace sim;

namespace {

QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

// Factory state with only the configuration record replaced. The command 2 rows expect these same
// ten bytes back as data, so the two literals must change together.
NvState pt100()
{
    NvState s = NvState::factory();
    s.config = transmitter::ConfigRecord::decode(hex("00010000000205dc2904"));
    return s;
}

// Renders emissions as text, so a failed compare shows delays and bytes together, as in "+0ms ffff
// | +300ms 00af". No emissions give an empty string, which is how the silent and drop=100 rows say
// that no answer comes.
QString plan(const QList<Emission> &emissions)
{
    QStringList parts;
    for (const Emission &e : emissions)
        parts << QStringLiteral("+%1ms %2").arg(e.delayMs).arg(QString::fromLatin1(e.bytes.toHex()));
    return parts.join(QStringLiteral(" | "));
}

// Lets an expected plan be written as a brace list. The explicit QList selects the overload above,
// so this does not call itself.
QString plan(std::initializer_list<Emission> emissions) { return plan(QList<Emission>(emissions)); }

} // namespace

// Drives VirtualTransmitter and RequestReader by direct calls, with delays and clock readings as
// plain numbers, so no test waits. Qt Test runs a function once per row of its _data partner, and
// each run builds its own transmitter or reader, so no fault or buffered byte carries over.
class TestVirtualTransmitter : public QObject
{
    Q_OBJECT

private slots:
    void answerFramesAreExact();
    void faultsShapeExactlyTheirFault_data();
    void faultsShapeExactlyTheirFault();
    void dropSpreadsItsPercentage_data();
    void dropSpreadsItsPercentage();
    void lostAndRefusedRequestsApplyNothing_data();
    void lostAndRefusedRequestsApplyNothing();
    void faultNames_data();
    void faultNames();
    void readerFindsFrames_data();
    void readerFindsFrames();
    void readerDropsAStaleFragmentAfterAGap();
    void readerNeverStalls();
};

// Two answers written out byte by byte, so the helpers above them are pinned too.
void TestVirtualTransmitter::answerFramesAreExact()
{
    VirtualTransmitter t(pt100());
    // The first answer after power-up tells of the cold start (device status 20), only that one.
    QCOMPARE(plan(t.request(10, {}).emissions), plan({{0, hex("ffffffffff8611c84c80120a0400200000af")}}));
    // From the left: five ff preamble bytes, delimiter 86, address 11c84c8012, command 03, byte
    // count 03, status 0000, data 01, check byte 80. The count covers status and data together;
    // the check byte is the XOR of everything from the delimiter up to it.
    QCOMPARE(plan(t.request(3, hex("00010000000205dc2904")).emissions),
             plan({{0, hex("ffffffffff8611c84c8012030300000180")}}));
    QCOMPARE(answerFrame(3, hex("01")), hex("ffffffffff8611c84c8012030300000180"));
    // A request has delimiter 82 and no status bytes, so without data its count is 00.
    QCOMPARE(requestFrame(1), hex("ffffffffff8211c84c80120100" "84"));
}

// Each row gives a fault, one request and the plan it must produce. Damaged, split and late
// answers are built from the undisturbed frame, so any difference beyond the fault itself fails
// the row.
void TestVirtualTransmitter::faultsShapeExactlyTheirFault_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected");

    const QByteArray cfg = hex("00010000000205dc2904");
    const QByteArray good = answerFrame(2, cfg);
    QByteArray badCheck = good;
    badCheck[badCheck.size() - 1] = char(badCheck.at(badCheck.size() - 1) ^ 0xFF);
    // Address 11 C8 4C 80 13, check byte right for it (one address bit flipped flips one check bit).
    QByteArray otherAddress = good;
    // Five preamble bytes and the delimiter come first, so the address fills indexes 6 to 10 and
    // this is its last byte.
    otherAddress[10] = char(0x13);
    otherAddress[otherAddress.size() - 1] = char(otherAddress.at(otherAddress.size() - 1) ^ 0x01);

    QTest::newRow("none") << "none" << 2 << QByteArray() << plan({{0, good}});
    QTest::newRow("silent") << "silent" << 2 << QByteArray() << QString();
    QTest::newRow("drop=100") << "drop=100" << 2 << QByteArray() << QString();
    QTest::newRow("drop=0") << "drop=0" << 2 << QByteArray() << plan({{0, good}});
    QTest::newRow("bad-check") << "bad-check" << 2 << QByteArray() << plan({{0, badCheck}});
    QTest::newRow("wrong-address") << "wrong-address" << 2 << QByteArray() << plan({{0, otherAddress}});
    QTest::newRow("nak leaves 2 alone") << "nak" << 2 << QByteArray() << plan({{0, good}});
    // A nak is a complete answer whose data says no: command 3 gets 00 where acceptance gives 01.
    // Command 4 gets five zero bytes.
    QTest::newRow("nak refuses 3") << "nak" << 3 << cfg << plan({{0, answerFrame(3, hex("00"))}});
    QTest::newRow("nak refuses 4") << "nak" << 4 << hex("55000000000000")
                                   << plan({{0, answerFrame(4, hex("0000000000"))}});
    // The data of command 2 comes back under number 7 with a check byte that fits, so only the
    // command number gives the fault away.
    QTest::newRow("unlisted-command") << "unlisted-command" << 2 << QByteArray()
                                      << plan({{0, answerFrame(7, cfg)}});
    // An explicit 0 must count as a given value and not fall back to the default 7.
    QTest::newRow("unlisted-command=0") << "unlisted-command=0" << 2 << QByteArray()
                                        << plan({{0, answerFrame(0, cfg)}});
    QTest::newRow("garbage") << "garbage" << 2 << QByteArray()
                             << plan({{0, hex("005aa513") + good}});
    QTest::newRow("garbage=1") << "garbage=1" << 2 << QByteArray() << plan({{0, hex("00") + good}});
    // Thirteen bytes end exactly after the byte count: 5 preamble, 1 delimiter, 5 address, 1
    // command, 1 count. Status, data and check byte follow after the delay, 300 ms by default.
    QTest::newRow("split") << "split" << 2 << QByteArray()
                           << plan({{0, good.left(13)}, {300, good.mid(13)}});
    QTest::newRow("split=500") << "split=500" << 2 << QByteArray()
                               << plan({{0, good.left(13)}, {500, good.mid(13)}});
    QTest::newRow("late") << "late" << 2 << QByteArray() << plan({{1500, good}});
    QTest::newRow("late=3000") << "late=3000" << 2 << QByteArray() << plan({{3000, good}});
    // Refused as a transmitter refuses: the status bytes alone, nothing carried out.
    QTest::newRow("response-code") << "response-code" << 2 << QByteArray()
                                   << plan({{0, answerFrame(2, {}, 32)}});
    QTest::newRow("response-code=64") << "response-code=64" << 2 << QByteArray()
                                      << plan({{0, answerFrame(2, {}, 64)}});
    QTest::newRow("response-code=7 refuses 3") << "response-code=7" << 3 << cfg
                                               << plan({{0, answerFrame(3, {}, 7)}});
    // Unlike nak, a response code refuses command 5 as well.
    QTest::newRow("response-code=16 refuses a PV write") << "response-code=16" << 5
        << hex("0107d02710") << plan({{0, answerFrame(5, {}, 16)}});
}

void TestVirtualTransmitter::faultsShapeExactlyTheirFault()
{
    QFETCH(QString, fault);
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    QFETCH(QString, expected);
    VirtualTransmitter t(pt100());
    t.model().statusSent(); // power-up told: the bytes are the fault's alone
    const auto f = Fault::parse(fault);
    // Stops the row on a name that does not parse, before the result is dereferenced below.
    QVERIFY(f);
    t.faults().setFault(*f);
    const VirtualTransmitter::Outcome out = t.request(command, data);
    QVERIFY(!out.hangUp);
    QCOMPARE(plan(out.emissions), expected);
}

// Losses are spread evenly and repeatably, not at random. The patterns fit a running sum that
// grows by the percentage and loses an answer on reaching 100. For 30 it goes 30, 60, 90, 120: the
// fourth is lost and 20 remains. Then 50, 80, 110 loses the seventh, and 40, 70, 100 the tenth.
void TestVirtualTransmitter::dropSpreadsItsPercentage_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("pattern"); // a = answered, - = lost; first ten requests
    QTest::newRow("0") << 0 << "aaaaaaaaaa";
    QTest::newRow("30") << 30 << "aaa-aa-aa-";
    QTest::newRow("50") << 50 << "a-a-a-a-a-";
    QTest::newRow("100") << 100 << "----------";
}

void TestVirtualTransmitter::dropSpreadsItsPercentage()
{
    QFETCH(int, percent);
    QFETCH(QString, pattern);
    VirtualTransmitter t;
    t.faults().setFault({FaultKind::Drop, percent});
    QString seen;
    for (int i = 0; i < 10; ++i)
        seen += t.request(1, {}).emissions.isEmpty() ? QLatin1Char('-') : QLatin1Char('a');
    QCOMPARE(seen, pattern);
    int lost = 0;
    // Ten requests end on a whole number of losses for these percentages, 3 of them for 30, so the
    // next hundred must lose exactly the percentage.
    for (int i = 0; i < 100; ++i)
        lost += t.request(1, {}).emissions.isEmpty() ? 1 : 0;
    QCOMPARE(lost, percent);
}

void TestVirtualTransmitter::lostAndRefusedRequestsApplyNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("hangUp");
    QTest::addColumn<bool>("offsetsToo"); // offset writes are refused as well
    QTest::newRow("silent") << "silent" << false << true;
    QTest::newRow("drop=100") << "drop=100" << false << true;
    // The one fault here that lets command 5 through, so this row skips the offset check.
    QTest::newRow("nak") << "nak" << false << false;
    QTest::newRow("response-code=7") << "response-code=7" << false << true;
    QTest::newRow("hangup") << "hangup" << true << true;
}

void TestVirtualTransmitter::lostAndRefusedRequestsApplyNothing()
{
    QFETCH(QString, fault);
    QFETCH(bool, hangUp);
    QFETCH(bool, offsetsToo);
    VirtualTransmitter t;
    const NvState before = t.model().state();
    t.faults().setFault(*Fault::parse(fault));
    const auto a = t.request(3, hex("000c000300040000ffff"));
    const auto b = t.request(4, hex("55010000000000"));
    QCOMPARE(a.hangUp, hangUp);
    QVERIFY(!a.stateChanged && !b.stateChanged);
    if (offsetsToo)
        QVERIFY(!t.request(5, hex("0107d02710")).stateChanged);
    QCOMPARE(t.model().state(), before);
    QVERIFY(!t.model().inCalibration());
}

void TestVirtualTransmitter::faultNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("canonical"); // empty: refused
    QTest::newRow("none") << "none" << "none";
    QTest::newRow("blanks") << "  silent " << "silent";
    QTest::newRow("drop default") << "drop" << "drop=50";
    QTest::newRow("drop value") << "drop=25" << "drop=25";
    QTest::newRow("drop over 100") << "drop=101" << "";
    QTest::newRow("drop not a number") << "drop=x" << "";
    QTest::newRow("value on a plain fault") << "silent=3" << "";
    // Command 5 is one the transmitter answers, so it cannot stand for an unlisted one.
    QTest::newRow("unlisted must be unlisted") << "unlisted-command=5" << "";
    QTest::newRow("unlisted 12") << "unlisted-command=12" << "unlisted-command=12";
    QTest::newRow("response code 0 is no fault") << "response-code=0" << "";
    QTest::newRow("garbage 0") << "garbage=0" << "";
    QTest::newRow("unknown") << "sparks" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("hangup") << "hangup" << "hangup";
    QTest::newRow("sensor break default upscale") << "sensor-break" << "sensor-break=21.0";
    QTest::newRow("sensor break 3.6") << "sensor-break=3.6" << "sensor-break=3.6";
    QTest::newRow("sensor break 21") << "sensor-break=21" << "sensor-break=21.0";
    QTest::newRow("sensor break low") << "sensor-break=low" << "sensor-break=3.6";
    QTest::newRow("sensor break high") << "sensor-break=high" << "sensor-break=21.0";
    QTest::newRow("sensor break, no NE 43 level") << "sensor-break=12" << "";
}

void TestVirtualTransmitter::faultNames()
{
    QFETCH(QString, text);
    QFETCH(QString, canonical);
    const auto f = Fault::parse(text);
    // A refused text gives a null QString, which compares equal to the row's empty string.
    QCOMPARE(f ? f->toString() : QString(), canonical);
}

void TestVirtualTransmitter::readerFindsFrames_data()
{
    QTest::addColumn<QList<QByteArray>>("feeds");
    QTest::addColumn<QString>("found"); // "command:datahex" joined by spaces

    const QByteArray r1 = requestFrame(1);
    const QByteArray r5 = requestFrame(5, hex("0107992710"));
    QByteArray badCheck = r1;
    badCheck[badCheck.size() - 1] = char(0x00);
    QByteArray otherAddress = r1;
    otherAddress[10] = char(0x13);
    otherAddress[otherAddress.size() - 1] = char(otherAddress.at(otherAddress.size() - 1) ^ 0x01);

    QTest::newRow("one") << QList<QByteArray>{r1} << "1:";
    QTest::newRow("two in one block") << QList<QByteArray>{r1 + r5} << "1: 5:0107992710";
    QTest::newRow("byte by byte") << [&] {
        QList<QByteArray> l;
        for (char c : r5)
            l << QByteArray(1, c);
        return l;
    }() << "5:0107992710";
    QTest::newRow("no preamble") << QList<QByteArray>{r1.mid(5)} << "1:";
    // The bytes 82 11 c8 look like a delimiter and the start of the address, so the reader must
    // abandon a false start without losing the real frame behind it.
    QTest::newRow("garbage before") << QList<QByteArray>{hex("00138211c8") + r1} << "1:";
    QTest::newRow("bad check then good") << QList<QByteArray>{badCheck, r5} << "5:0107992710";
    QTest::newRow("other address then good") << QList<QByteArray>{otherAddress, r1} << "1:";
    // Twelve bytes stop just short of the byte count, so the first ff of r1 falls in its place and
    // would read as 255. The reader must still find r1 itself.
    QTest::newRow("truncated then good") << QList<QByteArray>{r5.left(12), r1} << "1:";
    QTest::newRow("all 0xff") << QList<QByteArray>{QByteArray(40, char(0xFF))} << "";
    // Fifteen of nineteen bytes, with two of the five data bytes in, must not be reported as a
    // request.
    QTest::newRow("half") << QList<QByteArray>{r5.left(15)} << "";
}

void TestVirtualTransmitter::readerFindsFrames()
{
    QFETCH(QList<QByteArray>, feeds);
    QFETCH(QString, found);
    RequestReader reader;
    QStringList seen;
    for (const QByteArray &f : feeds)
        for (const RequestReader::Request &r : reader.feed(f, 0))
            seen << QStringLiteral("%1:%2").arg(r.command).arg(QString::fromLatin1(r.data.toHex()));
    QCOMPARE(seen.join(QLatin1Char(' ')), found);
}

// A frame cut off is not completed by bytes arriving after a pause.
void TestVirtualTransmitter::readerDropsAStaleFragmentAfterAGap()
{
    RequestReader reader;
    const QByteArray r5 = requestFrame(5, hex("0107992710"));
    QVERIFY(reader.feed(r5.left(14), 0).isEmpty());
    // One past kGapMs drops the fragment, while a pause of exactly kGapMs, tried below, still
    // joins the pieces.
    QVERIFY(reader.feed(r5.mid(14), RequestReader::kGapMs + 1).isEmpty());
    QCOMPARE(reader.feed(requestFrame(1), RequestReader::kGapMs + 2).size(), 1);
    // Without the pause the same pieces make a frame.
    QVERIFY(reader.feed(r5.left(14), 500).isEmpty());
    QCOMPARE(reader.feed(r5.mid(14), 500 + RequestReader::kGapMs).size(), 1);
}

// A damaged byte count must not make the reader wait for bytes that never come.
void TestVirtualTransmitter::readerNeverStalls()
{
    RequestReader reader;
    const QByteArray huge = hex("ffffffffff8211c84c80120164"); // 100 data bytes announced
    QVERIFY(reader.feed(huge, 0).isEmpty());
    QList<RequestReader::Request> got;
    // Each request is 14 bytes, so eight of them, 112 bytes, already cover the 100 announced data
    // bytes and a check byte; twenty leave room. The clock stands still at 1, so more bytes, not a
    // growing pause, drive the recovery.
    for (int i = 0; i < 20 && got.isEmpty(); ++i)
        got = reader.feed(requestFrame(2), 1);
    QVERIFY(!got.isEmpty());
    QCOMPARE(got.first().command, 2);
}

// No application object is created, as no test here runs an event loop. The Q_OBJECT class is
// defined in a .cpp, so its moc output must be included after it.
QTEST_APPLESS_MAIN(TestVirtualTransmitter)
#include "tst_virtualtransmitter.moc"

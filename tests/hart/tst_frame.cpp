/*
 * Tests the code that builds HART request and answer frames and takes them apart again, working on
 * byte arrays in memory with no device or port. Most tests come as a table of rows and a function
 * that runs once for each row, and the helpers at the top make the rows. Answer blocks go through
 * checkAnswer into a HartValue prefilled with marker bytes, so a stray write shows as clearly as a
 * missing one. Request streams go through parseRequest, whose caller drops the consumed bytes and
 * asks again. Expected positions and lengths in the tables are counted from the frame layout, so a
 * change to that layout moves many of them at once.
 */
#include "hart_frame.h"

#include <QtTest>

using hart::Finding;
using hart::Reject;

// Columns of these types go through QVariant in addColumn and QFETCH, which needs the metatypes
// declared at global scope before their first use.
Q_DECLARE_METATYPE(hart::Finding)
Q_DECLARE_METATYPE(hart::Reject)
Q_DECLARE_METATYPE(hart::Heard)

namespace {

// Takes spaced hex text, so the expected frames can be written the way toHex(' ') prints them when
// a comparison fails.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Preambles are 0xFF bytes. They lie outside the check byte, so they can be put in front of a
// finished frame without changing it.
QByteArray preamble(int count)
{
    return QByteArray(count, char(0xFF));
}

// Each int is cut to one byte, so values from 0 to 255 are meant here. An empty list gives an
// array that was never appended to.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}

// Consecutive values make a shifted or swapped copy visible: counting(4, 0x50) is 50 51 52 53.
// Values past 255 wrap round.
QByteArray counting(int count, int first = 1)
{
    QByteArray b;
    for (int i = 0; i < count; ++i)
        b.append(char(first + i));
    return b;
}

// Answer without preamble: delimiter at index 0.
QByteArray answer(int command, const QByteArray &data, quint8 responseCode = 0)
{
    // The last two arguments are the device status and the number of preambles, both 0 here. Such
    // a frame is 11 bytes longer than its data: delimiter, five address bytes, command, byte
    // count, two status bytes and check byte.
    return hart::buildAnswer(command, data, responseCode, 0, 0);
}

// Sets byte `index` of a frame (delimiter at `start`) and puts a matching check byte at the end.
QByteArray patched(QByteArray frame, int start, int index, quint8 value)
{
    // The new value must be in place before the check byte is worked out, or the frame would fail
    // on its check byte instead of on the changed field. `index` counts from the start of the
    // array, not from `start`. The frame is passed by value, so the caller's copy keeps its old
    // bytes.
    frame[index] = char(value);
    frame[frame.size() - 1] = char(hart::checkByte(
        reinterpret_cast<const quint8 *>(frame.constData()) + start, frame.size() - 1 - start));
    return frame;
}

// Completes frames written out by hand, such as an answer without status bytes. The input has to
// begin at the delimiter, because preambles in front would be mixed into the check byte.
QByteArray withCheck(QByteArray frame)
{
    frame.append(char(hart::checkByte(reinterpret_cast<const quint8 *>(frame.constData()), frame.size())));
    return frame;
}

// Gives a known content to the command and all data bytes, so a test can tell "left alone" from
// "written with zeros". The two status bytes are not set here; tests that look at them set or
// compare them on their own.
HartValue sentinelValue()
{
    HartValue v;
    v.command = 99;
    memset(v.data, 0xEE, sizeof v.data);
    return v;
}

// The value after a check: `copied` at the head of the data under `command`, the sentinel
// elsewhere; a null `copied` means the value was not touched at all.
void compareValue(const HartValue &value, int command, const QByteArray &copied,
                  bool refused = false)
{
    // Starting from the sentinel means that whatever the case does not explicitly expect to change
    // must still hold its marker.
    HartValue expected = sentinelValue();
    if (refused) // command and status bytes only
        expected.command = command;
    // Null and empty differ here: a null array leaves the command at 99, while an empty but
    // non-null one would still expect the command to be set. Rows must therefore use QByteArray()
    // for "untouched", not "".
    if (!copied.isNull()) {
        expected.command = command;
        memcpy(expected.data, copied.constData(), size_t(copied.size()));
    }
    // A failing QCOMPARE leaves this helper only, not the test that called it. A caller with more
    // to do has to ask QTest::currentTestFailed() afterwards.
    QCOMPARE(value.command, expected.command);
    // Comparing 64 bytes and not just the copied ones catches a copy that runs too far. The hex
    // text makes the differing byte readable in the failure message.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(value.data), 64).toHex(' '),
             QByteArray(reinterpret_cast<const char *>(expected.data), 64).toHex(' '));
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot named like a test plus "_data" first to
// fill its table, so the names of each pair must stay in step. A test without such a partner runs
// once. Q_OBJECT inside a .cpp file is also the reason why the generated .moc is included at the
// end.
class TestFrame : public QObject
{
    Q_OBJECT
private slots:
    void checkByte_data();
    void checkByte();
    void request_data();
    void request();
    void requestNeedsCapacity();
    void answerBytes();
    void check_data();
    void check();
    void checkAgainstOutstanding_data();
    void checkAgainstOutstanding();
    void addressFlagsAndWhatWasHeard_data();
    void addressFlagsAndWhatWasHeard();
    void statusBytes_data();
    void statusBytes();
    void requestKinds_data();
    void requestKinds();
    void checkSkipsTheEcho_data();
    void checkSkipsTheEcho();
    void parse_data();
    void parse();
    void parseResynchronisesAtEverySplit();
    void statusBytesTravelWithTheValue();
    void layout_data();
    void layout();
};

void TestFrame::checkByte_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("expected");
    // With no bytes the check byte is the starting value 0, so the function must cope with a
    // length of 0.
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("zeros") << QByteArray(9, 0) << 0;
    // The check byte is the XOR of all bytes: 82^11=93, ^C8=5B, ^4C=17, ^80=97, ^12=85, ^01=84,
    // and the byte count 00 changes nothing.
    QTest::newRow("command 1 header") << hex("82 11 C8 4C 80 12 01 00") << 0x84;
    QTest::newRow("pairs cancel") << hex("5A 5A A5 A5") << 0;
}

void TestFrame::checkByte()
{
    QFETCH(QByteArray, input);
    QFETCH(int, expected);
    QCOMPARE(int(hart::checkByte(reinterpret_cast<const quint8 *>(input.constData()), input.size())),
             expected);
}

void TestFrame::request_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("expected");

    // `data` fills the whole 32-byte field; only the first n bytes may reach the wire.
    const QByteArray full = counting(32, 0);
    // Filler for the commands that send no data. The value 0x55 appears in none of the expected
    // frames, so a leaked data byte would show up.
    const QByteArray ones(32, char(0x55));
    QTest::newRow("1 monitoring") << 1 << ones << hex("FF FF FF FF FF 82 11 C8 4C 80 12 01 00 84");
    QTest::newRow("2 read configuration") << 2 << ones << hex("FF FF FF FF FF 82 11 C8 4C 80 12 02 00 87");
    QTest::newRow("10 configuration write") << 10 << ones << hex("FF FF FF FF FF 82 11 C8 4C 80 12 0A 00 8F");
    // The byte count 0A says that ten of the 32 bytes are sent. The header up to the address gives
    // 85; with 03 and 0A it becomes 8C, and the bytes 0 to 9 add 1, which makes 8D.
    QTest::newRow("3 write configuration") << 3 << full
        << hex("FF FF FF FF FF 82 11 C8 4C 80 12 03 0A 00 01 02 03 04 05 06 07 08 09 8D");
    QTest::newRow("4 current trim") << 4 << counting(32, 0x10)
        << hex("FF FF FF FF FF 82 11 C8 4C 80 12 04 07 10 11 12 13 14 15 16 91");
    // mid(1) makes the data start at 1 but leaves 31 bytes. The added zero restores the 32 bytes
    // that request() copies without looking at the size.
    QTest::newRow("5 PV offset") << 5 << full.mid(1) + char(0)
        << hex("FF FF FF FF FF 82 11 C8 4C 80 12 05 05 01 02 03 04 05 84");
    QTest::newRow("11 CJC offset read, zero data") << 11 << QByteArray(32, 0)
        << hex("FF FF FF FF FF 82 11 C8 4C 80 12 0B 05 00 00 00 00 00 8B");
    // 257 and -255 both have the low byte 1. They would pass for command 1 if the number were cut
    // to a byte before it is checked, so the check has to work on the whole int.
    for (int c : {0, -1, 6, 7, 8, 9, 12, 13, 255, 257, -255, INT_MIN})
        QTest::addRow("%d no frame", c) << c << full << QByteArray();
}

void TestFrame::request()
{
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, expected);
    HartCommand c;
    c.command = command;
    // Copies the full size of the field, so each row has to supply at least that many bytes.
    memcpy(c.data, data.constData(), sizeof c.data);
    QCOMPARE(hart::buildRequest(c).toHex(' '), expected.toHex(' '));
    // A request without data takes 14 bytes: five preambles, delimiter, five address bytes,
    // command, byte count and check byte. The 24-byte frame of command 3 thus means 10 data bytes.
    // A command without a frame must give -1, which keeps it apart from a command with 0 data
    // bytes.
    QCOMPARE(hart::requestDataLength(command), expected.isEmpty() ? -1 : expected.size() - 14);

    quint8 out[hart::kBufferSize];
    memset(out, 0x5A, sizeof out);
    // The overload for a raw buffer returns the number of bytes written, and 0 where the other one
    // returns an empty array.
    QCOMPARE(hart::buildRequest(c, out, hart::kBufferSize), expected.size());
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), expected.size()), expected);
    // For the rows without a frame this index is 0, so the same line also shows that a refused
    // command leaves the buffer untouched.
    QCOMPARE(int(out[expected.size()]), 0x5A); // nothing written after the frame
}

void TestFrame::requestNeedsCapacity()
{
    HartCommand c;
    c.command = 3;
    // Exactly the size of a command 3 request: 14 fixed bytes and 10 data bytes.
    quint8 out[24];
    memset(out, 0x5A, sizeof out);
    // One byte too few yields nothing at all. The first byte still holds its filler afterwards, so
    // the capacity must be checked before writing starts and no partial frame is left behind.
    QCOMPARE(hart::buildRequest(c, out, 23), 0);
    QCOMPARE(int(out[0]), 0x5A);
    QCOMPARE(hart::buildRequest(c, nullptr, 128), 0);
    QCOMPARE(hart::buildRequest(c, out, 24), 24);
}

void TestFrame::answerBytes()
{
    // The defaults are status bytes 00 00 and five preambles. The byte count is 9 for seven data
    // bytes because it includes the two status bytes.
    QCOMPARE(hart::buildAnswer(1, counting(7)).toHex(' '),
             hex("FF FF FF FF FF 86 11 C8 4C 80 12 01 09 00 00 01 02 03 04 05 06 07 89").toHex(' '));
    // Fixes the argument order: response code 40, device status 80, two preambles. One data byte
    // gives the byte count 3.
    QCOMPARE(hart::buildAnswer(3, bytes({1}), 0x40, 0x80, 2).toHex(' '),
             hex("FF FF 86 11 C8 4C 80 12 03 03 40 80 01 40").toHex(' '));
    // 254 data bytes and the two status bytes make 256, one more than the byte count can express.
    // The builder returns an empty array instead of a frame with a wrapped count.
    QVERIFY(hart::buildAnswer(1, QByteArray(254, 0)).isEmpty()); // byte count would overflow
    for (int c : {1, 2, 3, 4, 5, 10, 11})
        QVERIFY(hart::answerByteCount(c) > 0);
    // -1 marks a command whose answers are not listed, the same ones that the checks below report
    // as Unlisted.
    for (int c : {0, 6, 7, 8, 9, 12, 255, -1})
        QCOMPARE(hart::answerByteCount(c), -1);
}

void TestFrame::check_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("length"); // bytes handed over; -1: the whole block
    QTest::addColumn<Finding>("finding");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("delimiterIndex");
    QTest::addColumn<QByteArray>("copied"); // expected head of HartValue::data; null: untouched

    const QByteArray a1 = answer(1, counting(7));
    // Stays null on purpose: compareValue reads null as "nothing was written".
    const QByteArray untouched;

    // delimiter position
    QTest::newRow("index 5") << preamble(5) + a1 << -1 << Finding::Accepted << 1 << 5 << counting(7);
    QTest::newRow("index 4") << preamble(4) + a1 << -1 << Finding::Accepted << 1 << 4 << counting(7);
    QTest::newRow("index 3") << preamble(3) + a1 << -1 << Finding::Accepted << 1 << 3 << counting(7);
    // An answer is taken with its delimiter at index 3, 4 or 5. At 2 or 6 the position is still
    // reported, but the finding is NoFrame although the frame itself is intact.
    QTest::newRow("index 2") << preamble(2) + a1 << -1 << Finding::NoFrame << -1 << 2 << untouched;
    QTest::newRow("index 6") << preamble(6) + a1 << -1 << Finding::NoFrame << -1 << 6 << untouched;
    QTest::newRow("index 20") << preamble(20) + a1 << -1 << Finding::NoFrame << -1 << 20 << untouched;
    // The 0x86 at index 0 looks like a delimiter and is passed over, since the search begins at
    // index 2. There it meets 0xFF and goes on to the true delimiter at 3.
    QTest::newRow("indexes 0 and 1 never tested") << bytes({0x86, 0x00, 0xFF}) + a1 << -1
        << Finding::Accepted << 1 << 3 << counting(7);
    QTest::newRow("zero bytes before index 2") << bytes({0, 0, 0xFF, 0xFF}) + a1 << -1
        << Finding::Accepted << 1 << 4 << counting(7);

    // blocks without a frame
    QTest::newRow("8 x FF") << preamble(8) << -1 << Finding::NoFrame << -1 << -1 << untouched;
    QTest::newRow("128 x FF") << preamble(128) << -1 << Finding::NoFrame << -1 << -1 << untouched;
    QTest::newRow("300 x FF") << preamble(300) << -1 << Finding::NoFrame << -1 << -1 << untouched;
    // The answer begins at index 130, behind the 128 bytes that are examined, so no delimiter
    // index is reported either.
    QTest::newRow("FF then answer beyond byte 128") << preamble(130) + a1 << -1 << Finding::NoFrame
        << -1 << -1 << untouched;

    // short blocks: never scanned, even when the rest of the answer lies in memory behind them
    QTest::newRow("empty") << QByteArray() << -1 << Finding::Discarded << -1 << -1 << untouched;
    // The block holds 21 bytes but only 7 are handed over. Eight is the least that gets scanned,
    // so the result has no delimiter index.
    QTest::newRow("7 bytes") << preamble(3) + a1 << 7 << Finding::Discarded << -1 << -1 << untouched;
    QTest::newRow("7 x FF") << preamble(7) << -1 << Finding::Discarded << -1 << -1 << untouched;

    // delimiter: only bit 7 counts
    QTest::newRow("delimiter 0x82 at 5") << preamble(5) + patched(a1, 0, 0, 0x82) << -1
        << Finding::Accepted << 1 << 5 << counting(7);
    QTest::newRow("delimiter 0x80 at 5") << preamble(5) + patched(a1, 0, 0, 0x80) << -1
        << Finding::Accepted << 1 << 5 << counting(7);
    QTest::newRow("delimiter 0x06") << preamble(5) + patched(a1, 0, 0, 0x06) << -1
        << Finding::Discarded << -1 << 5 << untouched;
    // Just long enough to be scanned. The byte found at index 3 has bit 7 clear, so the block is
    // Discarded, yet the index is reported, unlike for blocks under 8 bytes.
    QTest::newRow("delimiter 0x02 at 3, 8 bytes") << hex("00 00 FF 02 11 C8 4C 80") << -1
        << Finding::Discarded << -1 << 3 << untouched;

    // check byte, address, byte count
    QByteArray badCheck = preamble(5) + a1;
    badCheck[badCheck.size() - 1] = char(badCheck.at(badCheck.size() - 1) ^ 0x01);
    QTest::newRow("wrong check byte") << badCheck << -1 << Finding::Rejected << -1 << 5 << untouched;
    QByteArray damaged = preamble(5) + a1;
    // Index 15 is the first data byte: delimiter at 5, address at 6 to 10, command at 11, byte
    // count at 12, status bytes at 13 and 14. The check byte is left as it was, so it no longer
    // matches.
    damaged[15] = char(damaged.at(15) ^ 0x10); // a data byte flipped
    QTest::newRow("damaged data") << damaged << -1 << Finding::Rejected << -1 << 5 << untouched;
    // Each address byte is changed in turn under a matching check byte, so a comparison that
    // skipped one of the five would let a row through.
    for (int i = 1; i <= 5; ++i)
        QTest::addRow("address byte %d wrong", i) << preamble(5) + patched(a1, 0, i, quint8(a1[i] ^ 0x80))
            << -1 << Finding::Rejected << -1 << 5 << untouched;
    // Eight data bytes and two status bytes give 10, while an answer to command 1 must have
    // exactly 9. The next row shows that too few is no better.
    QTest::newRow("command 1, byte count 10") << preamble(5) + answer(1, counting(8)) << -1
        << Finding::Rejected << -1 << 5 << untouched;
    QTest::newRow("command 1, byte count 8") << preamble(5) + answer(1, counting(6)) << -1
        << Finding::Rejected << -1 << 5 << untouched;
    // 9 is right for command 1 but not for command 2, so the count has to be looked up by command.
    QTest::newRow("command 2, byte count 9") << preamble(5) + answer(2, counting(7)) << -1
        << Finding::Rejected << -1 << 5 << untouched;

    // every listed answer and what it copies
    QTest::newRow("answer 2") << preamble(5) + answer(2, counting(10, 0x20)) << -1 << Finding::Accepted
        << 2 << 5 << counting(10, 0x20);
    QTest::newRow("answer 5") << preamble(5) + answer(5, counting(4, 0x30)) << -1 << Finding::Accepted
        << 5 << 5 << counting(4, 0x30);
    QTest::newRow("answer 10") << preamble(5) + answer(10, counting(2, 0x40)) << -1 << Finding::Accepted
        << 10 << 5 << counting(2, 0x40);
    QTest::newRow("answer 11") << preamble(5) + answer(11, counting(4, 0x50)) << -1 << Finding::Accepted
        << 11 << 5 << counting(4, 0x50);

    // acknowledgement byte of commands 3 and 4
    QTest::newRow("answer 3 ack 1: nothing copied") << preamble(5) + answer(3, bytes({1})) << -1
        << Finding::Accepted << 3 << 5 << untouched;
    // A refusal does write the command into the value, while its data stays untouched. The test
    // passes this on to compareValue through its `refused` argument.
    QTest::newRow("answer 3 ack 0: refused") << preamble(5) + answer(3, bytes({0})) << -1
        << Finding::Refused << 3 << 5 << untouched;
    QTest::newRow("answer 3 ack 2") << preamble(5) + answer(3, bytes({2})) << -1 << Finding::Rejected
        << -1 << 5 << untouched;
    // The acknowledgement is taken off, so the value begins with 9 and not with 1.
    QTest::newRow("answer 4 ack 1: bytes 1-4 copied") << preamble(5) + answer(4, bytes({1, 9, 8, 7, 6}))
        << -1 << Finding::Accepted << 4 << 5 << bytes({9, 8, 7, 6});
    QTest::newRow("answer 4 ack 0: refused") << preamble(5) + answer(4, bytes({0, 9, 8, 7, 6})) << -1
        << Finding::Refused << 4 << 5 << untouched;
    QTest::newRow("answer 4 ack 1, byte count 6") << preamble(5) + answer(4, bytes({1, 9, 8, 7})) << -1
        << Finding::Rejected << -1 << 5 << untouched;

    // a response code other than 0 refuses, with the command's data or the status bytes alone;
    // the device status byte alone changes nothing; trailing bytes are ignored
    QTest::newRow("response code nonzero") << preamble(5) + answer(1, counting(7), 0x05) << -1
        << Finding::Refused << 1 << 5 << untouched;
    QTest::newRow("3 response code 7, status only") << preamble(5) + answer(3, {}, 7) << -1
        << Finding::Refused << 3 << 5 << untouched;
    QTest::newRow("5 response code 16, old values") << preamble(5) + answer(5, counting(4), 16) << -1
        << Finding::Refused << 5 << 5 << untouched;
    QTest::newRow("11 response code 16, status only") << preamble(5) + answer(11, {}, 16) << -1
        << Finding::Refused << 11 << 5 << untouched;
    // The response code outranks the acknowledgement: with code 32 the 1 in the first data byte no
    // longer counts, and nothing is copied.
    QTest::newRow("4 response code 32, ack 1") << preamble(5) + answer(4, bytes({1, 9, 8, 7, 6}), 32)
        << -1 << Finding::Refused << 4 << 5 << untouched;
    // The byte count 2 is allowed only together with a nonzero response code. With code 0 the
    // answer claims success but lacks its data, so it is Rejected and not Refused.
    QTest::newRow("status only, response code 0") << preamble(5) + answer(5, {}) << -1
        << Finding::Rejected << -1 << 5 << untouched;
    // Two data bytes give the byte count 4. A refused answer to command 5 may have 6, the full
    // answer, or 2, the status bytes alone.
    QTest::newRow("response code, byte count neither") << preamble(5) + answer(5, counting(2), 16)
        << -1 << Finding::Rejected << -1 << 5 << untouched;
    // The list is consulted before the response code, so an unlisted command stays Unlisted even
    // when its answer reports an error.
    QTest::newRow("unlisted with a response code") << preamble(5) + answer(9, counting(2), 16) << -1
        << Finding::Unlisted << 9 << 5 << untouched;
    QTest::newRow("device status nonzero") << preamble(5) + hart::buildAnswer(5, counting(4), 0, 0xC0, 0)
        << -1 << Finding::Accepted << 5 << 5 << counting(4);
    QTest::newRow("trailing bytes") << preamble(5) + a1 + hex("00 12 86 FF") << -1 << Finding::Accepted
        << 1 << 5 << counting(7);
    QTest::newRow("second answer ignored") << preamble(5) + a1 + preamble(5) + answer(2, counting(10))
        << -1 << Finding::Accepted << 1 << 5 << counting(7);

    // unlisted answer commands end the transaction whatever their byte count
    for (int c : {0, 6, 7, 8, 9, 12, 128, 255})
        QTest::addRow("unlisted %d", c) << preamble(5) + answer(c, counting(c % 5)) << -1
            << Finding::Unlisted << c << 5 << untouched;
    // Written by hand because the builder puts in two status bytes. Even the byte count 0 must not
    // turn an unlisted command into a rejected one.
    QTest::newRow("unlisted 7, no status bytes") << preamble(5) + withCheck(hex("86 11 C8 4C 80 12 07 00"))
        << -1 << Finding::Unlisted << 7 << 5 << untouched;

    // frames running past this read: the whole frame sits in memory, only `length` bytes count
    const QByteArray full = preamble(5) + a1; // 23 bytes, byte count at 12, check byte at 22
    // Twelve bytes end at index 11, the command, so the byte count at 12 must not be used although
    // it lies in memory right behind.
    QTest::newRow("cut before byte count") << full << 12 << Finding::Rejected << -1 << 5 << untouched;
    QTest::newRow("cut after byte count") << full << 13 << Finding::Rejected << -1 << 5 << untouched;
    QTest::newRow("cut before check byte") << full << 22 << Finding::Rejected << -1 << 5 << untouched;
    // Passes the minimum of 8 bytes but ends inside the address. As a delimiter has been found,
    // the finding is Rejected and not Discarded.
    QTest::newRow("cut at 8 bytes") << full << 8 << Finding::Rejected << -1 << 5 << untouched;
    // With three preambles the whole frame has 15 bytes, so 14 leave out just the check byte.
    QTest::newRow("cut 3 at index 3") << preamble(3) + answer(3, bytes({1})) << 14 << Finding::Rejected
        << -1 << 3 << untouched;
    QTest::newRow("whole, exact length") << full << 23 << Finding::Accepted << 1 << 5 << counting(7);

    // byte count pointing past the 128-byte buffer; surplus of long reads dropped
    QByteArray pastBuffer = preamble(5) + a1;
    // The check byte would lie at 13 + 255 = 268. The 300 bytes added below do reach that far, but
    // only the first 128 of the block count, so the frame is cut off whatever follows.
    pastBuffer[12] = char(0xFF);
    pastBuffer.append(300, char(0x11));
    QTest::newRow("byte count 255 in 300 bytes") << pastBuffer << -1 << Finding::Rejected << -1 << 5
        << untouched;
    const QByteArray longUnlisted = preamble(5) + answer(7, QByteArray(150, 0x33)); // ends at 168
    QTest::newRow("frame complete only past byte 128") << longUnlisted << -1 << Finding::Rejected << -1
        << 5 << untouched;
    // 5 preambles, 11 fixed bytes and 112 data bytes make exactly 128, so the check byte is the
    // last byte that is still examined. The "xyz" behind it is ignored.
    QTest::newRow("frame ending at byte 128") << preamble(5) + answer(7, QByteArray(112, 0x33)) + "xyz"
        << -1 << Finding::Unlisted << 7 << 5 << untouched;
    QTest::newRow("answer then 200 noise bytes") << full + QByteArray(200, char(0x86)) << -1
        << Finding::Accepted << 1 << 5 << counting(7);
}

void TestFrame::check()
{
    QFETCH(QByteArray, block);
    QFETCH(int, length);
    QFETCH(Finding, finding);
    QFETCH(int, command);
    QFETCH(int, delimiterIndex);
    QFETCH(QByteArray, copied);

    HartValue value = sentinelValue();
    // `length` may be smaller than the block. The remaining bytes then really exist in memory, and
    // a read past the end gives a wrong finding in the test instead of passing unnoticed.
    const int n = length < 0 ? block.size() : length;
    const hart::CheckResult r =
        hart::checkAnswer(reinterpret_cast<const quint8 *>(block.constData()), n, value);
    // The findings are compared as int so that a failure prints numbers for both sides.
    QCOMPARE(int(r.finding), int(finding));
    QCOMPARE(r.command, command);
    QCOMPARE(r.delimiterIndex, delimiterIndex);

    compareValue(value, command, copied, finding == Finding::Refused);
    // compareValue cannot end this function on a mismatch, so the comparisons below are skipped
    // here.
    if (QTest::currentTestFailed())
        return;

    // The overload takes its length from the array, so rows that hand over part of a block cannot
    // be put to it.
    if (length < 0) { // the QByteArray overload agrees
        HartValue other = sentinelValue();
        QCOMPARE(int(hart::checkAnswer(block, other).finding), int(finding));
        QCOMPARE(other.command, value.command);
        QCOMPARE(memcmp(other.data, value.data, sizeof value.data), 0);
        QCOMPARE(other.responseCode, value.responseCode);
        QCOMPARE(other.deviceStatus, value.deviceStatus);
    }
}

// A well-formed answer to another command than the one outstanding is skipped; what follows it
// in the same read is checked as a block of its own.
void TestFrame::checkAgainstOutstanding_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("outstanding");
    QTest::addColumn<Finding>("finding");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("delimiterIndex");
    QTest::addColumn<int>("staleCommand");
    QTest::addColumn<Reject>("reason");
    QTest::addColumn<QByteArray>("copied"); // expected head of HartValue::data; null: untouched

    const QByteArray untouched;
    const QByteArray a1 = preamble(5) + answer(1, counting(7));      // 23 bytes
    const QByteArray a2 = preamble(5) + answer(2, counting(10, 0x20)); // 26 bytes
    const QByteArray a5 = preamble(5) + answer(5, counting(4, 0x50));  // 20 bytes
    QByteArray a5BadCheck = a5;
    a5BadCheck[a5BadCheck.size() - 1] = char(a5BadCheck.at(a5BadCheck.size() - 1) ^ 0x01);

    QTest::newRow("own answer") << a5 << 5 << Finding::Accepted << 5 << 5 << -1 << Reject::None
        << counting(4, 0x50);
    // With nothing usable behind it, the stale answer itself is the result: `command` and
    // `delimiterIndex` describe it, and the value is untouched.
    QTest::newRow("stale answer alone") << a2 << 5 << Finding::Stale << 2 << 5 << 2 << Reject::None
        << untouched;
    // The index counts from the start of the whole read and not from the rest behind the stale
    // frame: 26 bytes of stale answer and 5 preambles give 31.
    QTest::newRow("stale, then the own answer") << a2 + a5 << 5 << Finding::Accepted << 5 << 31 << 2
        << Reject::None << counting(4, 0x50);
    // 23 + 26 + 5 = 54. `staleCommand` is 1, the first answer skipped, and is not overwritten by
    // the second.
    QTest::newRow("two stale, then the own answer") << a1 + a2 + a5 << 5 << Finding::Accepted << 5
        << 54 << 1 << Reject::None << counting(4, 0x50);
    QTest::newRow("own answer, then junk") << a5 + hex("00 12 86 FF 55 66 77 88 99") << 5
        << Finding::Accepted << 5 << 5 << -1 << Reject::None << counting(4, 0x50);
    // Checking ends at the first answer that fits, so the stale one behind it is neither skipped
    // nor reported.
    QTest::newRow("own answer, then a stale one") << a5 + a2 << 5 << Finding::Accepted << 5 << 5
        << -1 << Reject::None << counting(4, 0x50);
    // An answer counts as stale only when it is well formed. Cut short, it is Rejected, even
    // though its command byte has already arrived and is not the one outstanding.
    QTest::newRow("stale cut short") << a2.left(20) << 5 << Finding::Rejected << -1 << 5 << -1
        << Reject::Truncated << untouched;
    // A fault behind a stale answer decides the finding, but `staleCommand` still tells that one
    // was skipped.
    QTest::newRow("stale, then the own answer cut short") << a2 + a5.left(12) << 5
        << Finding::Rejected << -1 << 31 << 2 << Reject::Truncated << untouched;
    QTest::newRow("stale, then the own answer damaged") << a2 + a5BadCheck << 5 << Finding::Rejected
        << -1 << 31 << 2 << Reject::CheckByte << untouched;
    // The three bytes left over are too few for a block of their own, so the result falls back to
    // the stale answer with its own index 5. The same holds for the row below, where only
    // preambles follow.
    QTest::newRow("stale, then under 8 bytes") << a2 + hex("00 12 86") << 5 << Finding::Stale << 2
        << 5 << 2 << Reject::None << untouched;
    QTest::newRow("stale, then only FF") << a2 + preamble(12) << 5 << Finding::Stale << 2 << 5 << 2
        << Reject::None << untouched;
    QTest::newRow("stale, then unlisted") << a2 + preamble(5) + answer(7, counting(3)) << 5
        << Finding::Unlisted << 7 << 31 << 2 << Reject::None << untouched;
    QTest::newRow("unlisted is never stale") << preamble(5) + answer(9, {}) << 5 << Finding::Unlisted
        << 9 << 5 << -1 << Reject::None << untouched;
    QTest::newRow("own write not acknowledged: refused")
        << preamble(5) + answer(3, bytes({0})) << 3 << Finding::Refused << 3 << 5 << -1
        << Reject::None << untouched;
    // The command is compared before the refusal counts. Otherwise a late refusal of command 3
    // would be taken for the answer to the outstanding command 2.
    QTest::newRow("another command's refusal is stale")
        << preamble(5) + answer(3, bytes({0})) << 2 << Finding::Stale << 3 << 5 << 3
        << Reject::None << untouched;
    // A refusal with status bytes alone takes 5 + 11 = 16 bytes, which puts the next delimiter at
    // 21. The value ends up with the data and command of the own answer, with no trace of the
    // refusal.
    QTest::newRow("stale refusal, then the own answer") << preamble(5) + answer(2, {}, 32) + a5 << 5
        << Finding::Accepted << 5 << 21 << 2 << Reject::None << counting(4, 0x50);
    QTest::newRow("reason: acknowledgement neither 0 nor 1") << preamble(5) + answer(3, bytes({2}))
        << 3 << Finding::Rejected << -1 << 5 << -1 << Reject::Acknowledgement << untouched;
    QTest::newRow("write acknowledged") << preamble(5) + answer(3, bytes({1})) << 3
        << Finding::Accepted << 3 << 5 << -1 << Reject::None << untouched;
    // kAnyCommand switches the comparison off, so no answer is stale.
    QTest::newRow("any command outstanding") << a2 << hart::kAnyCommand << Finding::Accepted << 2 << 5
        << -1 << Reject::None << counting(10, 0x20);

    // why a frame is rejected
    QTest::newRow("reason: check byte") << a5BadCheck << 5 << Finding::Rejected << -1 << 5 << -1
        << Reject::CheckByte << untouched;
    // Check byte and byte count are right in this row, which leaves the address as the single
    // reason to reject.
    QTest::newRow("reason: address") << preamble(5) + patched(answer(5, counting(4)), 0, 3, 0x00)
        << 5 << Finding::Rejected << -1 << 5 << -1 << Reject::Address << untouched;
    QTest::newRow("reason: byte count") << preamble(5) + answer(5, counting(5)) << 5
        << Finding::Rejected << -1 << 5 << -1 << Reject::ByteCount << untouched;
}

void TestFrame::checkAgainstOutstanding()
{
    QFETCH(QByteArray, block);
    QFETCH(int, outstanding);
    QFETCH(Finding, finding);
    QFETCH(int, command);
    QFETCH(int, delimiterIndex);
    QFETCH(int, staleCommand);
    QFETCH(Reject, reason);
    QFETCH(QByteArray, copied);

    HartValue value = sentinelValue();
    // This overload takes the outstanding command, which is what makes the finding Stale possible
    // here.
    const hart::CheckResult r = hart::checkAnswer(block, outstanding, value);
    QCOMPARE(int(r.finding), int(finding));
    QCOMPARE(r.command, command);
    QCOMPARE(r.delimiterIndex, delimiterIndex);
    QCOMPARE(r.staleCommand, staleCommand);
    QCOMPARE(int(r.reason), int(reason));

    compareValue(value, command, copied, finding == Finding::Refused);
    if (QTest::currentTestFailed())
        return;
}

// What a refusal carries beyond the finding: the response code, and both status bytes in the
// value; an accepted answer's status bytes go into the value with its data.
// The first address byte carries the master bit (7) and the burst bit (6) beside the
// manufacturer's six bits: the burst bit is not part of who answered, the master bit is.
void TestFrame::addressFlagsAndWhatWasHeard_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<Finding>("finding");
    QTest::addColumn<Reject>("reason");
    QTest::addColumn<hart::Heard>("heard");

    const QByteArray a2 = answer(2, counting(10));
    // Replaces the first address byte and renews the check byte. Starting from 0x11, 0x51 adds the
    // burst bit, 0x91 the master bit and 0xD1 both.
    const auto first = [](const QByteArray &frame, quint8 value) { return patched(frame, 0, 1, value); };
    QTest::newRow("own answer") << preamble(5) + a2 << Finding::Accepted << Reject::None << hart::Heard::Nothing;
    QTest::newRow("burst bit") << preamble(5) + first(a2, 0x51) << Finding::Accepted << Reject::None
                               << hart::Heard::Nothing;
    QTest::newRow("master bit: the primary master's answer") << preamble(5) + first(a2, 0x91)
        << Finding::Rejected << Reject::OtherMaster << hart::Heard::OtherMaster;
    QTest::newRow("error answer to the primary master, bursting") << preamble(5) + first(answer(2, {}, 64), 0xD1)
        << Finding::Rejected << Reject::OtherMaster << hart::Heard::OtherMaster;
    // 0x52 without the burst bit is 0x12, so the lower six bits differ from 0x11. Ignoring the
    // burst bit must not loosen the comparison of the others.
    QTest::newRow("another manufacturer, burst bit") << preamble(5) + first(a2, 0x52) << Finding::Rejected
        << Reject::Address << hart::Heard::Unfitting;
    // The master bit is set here too, but OtherMaster applies only if the rest of the address
    // fits. The last address byte is 13 instead of 12, so the reason is Address.
    QTest::newRow("another device id, master bit") << preamble(5) + patched(first(a2, 0x91), 0, 5, 0x13)
        << Finding::Rejected << Reject::Address << hart::Heard::Unfitting;
    // As a real server's example device answered command 2.
    QTest::newRow("burst bit, a byte count this transmitter never uses")
        << preamble(5) + withCheck(hex("86 51 C8 4C 80 12 02 0A 00 93 00 00 00 00 BE 2B D8 23")) << Finding::Rejected
        << Reject::ByteCount << hart::Heard::Unfitting;
    QTest::newRow("unlisted command") << preamble(5) + answer(9, counting(3)) << Finding::Unlisted << Reject::None
                                      << hart::Heard::Unfitting;
    QTest::newRow("read refused") << preamble(5) + answer(2, {}, 32) << Finding::Refused << Reject::None
                                  << hart::Heard::Refused;
    QByteArray spoilt = preamble(5) + a2;
    // The check byte is damaged after the frame is complete. A frame damaged in this way is kept
    // apart from an intact one that does not fit.
    spoilt[spoilt.size() - 1] = char(spoilt.at(spoilt.size() - 1) ^ 0x01);
    QTest::newRow("check byte") << spoilt << Finding::Rejected << Reject::CheckByte << hart::Heard::Damaged;
    QTest::newRow("no frame") << preamble(12) << Finding::NoFrame << Reject::None << hart::Heard::Nothing;
}

void TestFrame::addressFlagsAndWhatWasHeard()
{
    QFETCH(QByteArray, block);
    QFETCH(Finding, finding);
    QFETCH(Reject, reason);
    QFETCH(hart::Heard, heard);

    HartValue value = sentinelValue();
    // Command 2 is outstanding in all rows, so the refusal of command 2 counts as its own and not
    // as stale.
    const hart::CheckResult r = hart::checkAnswer(block, 2, value);
    QCOMPARE(int(r.finding), int(finding));
    QCOMPARE(int(r.reason), int(reason));
    // heard() works from the check result alone, so finding and reason together have to carry
    // enough to tell these cases apart.
    QCOMPARE(int(hart::heard(r)), int(heard));
}

void TestFrame::statusBytes_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<Finding>("finding");
    QTest::addColumn<int>("responseCode");
    QTest::addColumn<int>("deviceStatus");

    QTest::newRow("accepted, device status set") << hart::buildAnswer(5, counting(4), 0, 0x40)
        << Finding::Accepted << 0 << 0x40;
    QTest::newRow("refused with data") << hart::buildAnswer(5, counting(4), 16, 0x10)
        << Finding::Refused << 16 << 0x10;
    QTest::newRow("refused, status only") << hart::buildAnswer(3, {}, 7, 0x80)
        << Finding::Refused << 7 << 0x80;
    // The first of the five data bytes is the acknowledgement, and it is 0. The answer is Refused
    // although the response code is 0, so a refusal does not imply a nonzero code.
    QTest::newRow("not acknowledged") << hart::buildAnswer(4, QByteArray(5, 0), 0, 0x01)
        << Finding::Refused << 0 << 0x01;
    // The response code is handed on as the whole byte, with bit 7 still set.
    QTest::newRow("communication error bit") << hart::buildAnswer(1, counting(7), 0x82)
        << Finding::Refused << 0x82 << 0;
}

void TestFrame::statusBytes()
{
    QFETCH(QByteArray, block);
    QFETCH(Finding, finding);
    QFETCH(int, responseCode);
    QFETCH(int, deviceStatus);
    HartValue value;
    // Some rows expect 0, so the status bytes start from another value. Otherwise a status byte
    // that was never written could not be told from one written as 0.
    value.responseCode = 0xEE;
    value.deviceStatus = 0xEE;
    const hart::CheckResult r = hart::checkAnswer(block, value);
    QCOMPARE(int(r.finding), int(finding));
    // The response code is reported twice, in the result and in the value, and both must agree.
    QCOMPARE(r.responseCode, responseCode);
    QCOMPARE(int(value.responseCode), responseCode);
    QCOMPARE(int(value.deviceStatus), deviceStatus);
}

void TestFrame::requestKinds_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("kind");
    // The kinds are kept as int so that the column needs no metatype of its own.
    const int read = int(hart::RequestKind::Read);
    const int write = int(hart::RequestKind::Write);
    const int step = int(hart::RequestKind::Step);
    QTest::newRow("1") << 1 << QByteArray(32, 1) << read;
    QTest::newRow("2") << 2 << QByteArray(32, 0) << read;
    QTest::newRow("10") << 10 << QByteArray(32, 0) << read;
    QTest::newRow("3") << 3 << QByteArray(32, 0) << write;
    // Commands 5 and 11 serve both to read and to write. Data of zeros alone makes a read, while
    // the nonzero bytes in the next rows make a write.
    QTest::newRow("5 read") << 5 << QByteArray(32, 0) << read;
    QTest::newRow("5 write") << 5 << hex("01 07 D0 27 10") + QByteArray(27, 0) << write;
    QTest::newRow("11 write") << 11 << hex("01 07 D0 27 10") + QByteArray(27, 0) << write;
    // For command 4 the second data byte decides in these rows: 0 gives a write, 1 gives a step,
    // whichever value stands in the first byte.
    QTest::newRow("4 enter at 4 mA") << 4 << hex("55 00 00") + QByteArray(29, 0) << write;
    QTest::newRow("4 leave") << 4 << QByteArray(32, 0) << write;
    QTest::newRow("4 step up at 4 mA") << 4 << hex("55 01 00") + QByteArray(29, 0) << step;
    QTest::newRow("4 step down at 20 mA") << 4 << hex("AA 01 03") + QByteArray(29, 0) << step;
}

void TestFrame::requestKinds()
{
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    QFETCH(int, kind);
    // No length goes along with the pointer, so each row supplies the full 32-byte field.
    QCOMPARE(int(hart::requestKind(command, reinterpret_cast<const quint8 *>(data.constData()))),
             kind);
}

// The modem hands back the request it put on the loop before the answer: bytes identical to the
// frame just sent (preambles aside) are skipped; `incomplete` says the block ends inside a frame.
void TestFrame::checkSkipsTheEcho_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<Finding>("finding");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("delimiterIndex");
    QTest::addColumn<int>("staleCommand");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<bool>("incomplete");
    QTest::addColumn<QByteArray>("copied");

    HartCommand c2;
    c2.command = 2;
    HartCommand c5;
    c5.command = 5;
    // Command 5 sends five data bytes, so setting these is enough to fix the whole frame.
    memcpy(c5.data, counting(5, 0x30).constData(), 5);
    HartCommand c1;
    c1.command = 1;
    const QByteArray r2 = hart::buildRequest(c2); // 14 bytes, delimiter at 5
    const QByteArray r5 = hart::buildRequest(c5); // 19 bytes
    const QByteArray r1 = hart::buildRequest(c1);
    const QByteArray a2 = preamble(5) + answer(2, counting(10, 0x20)); // 26 bytes
    const QByteArray a5 = preamble(5) + answer(5, counting(4, 0x50));  // 20 bytes
    const QByteArray untouched;

    // The echo takes 14 bytes and the answer has 5 preambles, so the delimiter is at 19. As with
    // stale answers, the index counts from the start of the read.
    QTest::newRow("echo then answer") << r2 + a2 << r2 << Finding::Accepted << 2 << 19 << -1
        << true << false << counting(10, 0x20);
    // When nothing but the echo has come, the finding is Echo and the index is that of the echo's
    // own delimiter, while no command is reported.
    QTest::newRow("echo alone") << r2 << r2 << Finding::Echo << -1 << 5 << -1 << true << false
        << untouched;
    // Echo, stale answer and preambles add up to 19 + 26 + 5 = 50. The echo is passed over first,
    // and the rest goes through the same stale check as a read without an echo.
    QTest::newRow("echo, stale answer, own answer") << r5 + a2 + a5 << r5 << Finding::Accepted << 5
        << 19 + 26 + 5 << 2 << true << false << counting(4, 0x50);
    // Only 15 of the 19 bytes came back before the answer begins. Matching up to the break is
    // enough to call it the echo, and the answer's delimiter is then at 20.
    QTest::newRow("echo cut short then the answer") << r5.left(15) + a5 << r5 << Finding::Accepted
        << 5 << 15 + 5 << -1 << true << false << counting(4, 0x50);
    QTest::newRow("answer then a trailing echo") << a5 + r5 << r5 << Finding::Accepted << 5 << 5
        << -1 << false << false << counting(4, 0x50);

    // Two of the five preambles are left, a count at which an answer would be NoFrame. The echo is
    // recognised by the bytes from its delimiter on, so the number of preambles does not matter
    // for it.
    QTest::newRow("echo with fewer preambles") << r2.mid(3) + a2 << r2 << Finding::Accepted << 2
        << 11 + 5 << -1 << true << false << counting(10, 0x20);
    QTest::newRow("echo, then a stale answer alone") << r5 + a2 << r5 << Finding::Stale << 2 << 24
        << 2 << true << false << untouched;
    QTest::newRow("echo, then a rejected answer") << r2 + preamble(5) + answer(2, counting(9)) << r2
        << Finding::Rejected << -1 << 19 << -1 << true << false << untouched;
    // What follows the echo holds no frame, so the finding stays Echo. `incomplete` is false
    // because these bytes are not the beginning of an answer either.
    QTest::newRow("echo, then junk") << r2 + hex("00 12 34 56 78 9A BC DE F0") << r2 << Finding::Echo
        << -1 << 5 << -1 << true << false << untouched;
    // What is still on its way when the window is read.
    QTest::newRow("echo still arriving") << r5.left(12) << r5 << Finding::Echo << -1 << 5 << -1
        << true << true << untouched;
    QTest::newRow("echo, then preambles") << r2 + preamble(4) << r2 << Finding::Echo << -1 << 5 << -1
        << true << true << untouched;
    QTest::newRow("echo, then a delimiter") << r2 + preamble(5) + hex("86 11") << r2 << Finding::Echo
        << -1 << 5 << -1 << true << true << untouched;
    // The finding alone would look like a bad answer. `incomplete` shows that the frame has just
    // not arrived in full.
    QTest::newRow("echo, then the answer arriving") << r2 + a2.left(15) << r2 << Finding::Rejected
        << -1 << 19 << -1 << true << true << untouched;
    QTest::newRow("answer arriving") << a2.left(12) << r2 << Finding::Rejected << -1 << 5 << -1
        << false << true << untouched;
    QTest::newRow("answer arriving, byte count not here") << a2.left(10) << r2 << Finding::Rejected
        << -1 << 5 << -1 << false << true << untouched;
    // Three 0xFF can still grow into an answer, so the block is Discarded but incomplete. The
    // eight in the next row cannot, because the delimiter would have to stand at index 5 at the
    // latest.
    QTest::newRow("three preambles so far") << preamble(3) << r2 << Finding::Discarded << -1 << -1
        << -1 << false << true << untouched;
    QTest::newRow("eight preambles: no delimiter can follow in place") << preamble(8) << r2
        << Finding::NoFrame << -1 << -1 << -1 << false << false << untouched;
    QTest::newRow("short junk") << hex("00 12 34") << r2 << Finding::Discarded << -1 << -1 << -1
        << false << false << untouched;
    // Only the frame just sent is its echo: another request is examined as a frame.
    QTest::newRow("another request") << r1 + a2 << r2 << Finding::Rejected << -1 << 5 << -1 << false
        << false << untouched;
    QTest::newRow("no frame sent") << r2 + a2 << QByteArray() << Finding::Rejected << -1 << 5 << -1
        << false << false << untouched;
}

void TestFrame::checkSkipsTheEcho()
{
    QFETCH(QByteArray, block);
    QFETCH(QByteArray, sent);
    QFETCH(Finding, finding);
    QFETCH(int, command);
    QFETCH(int, delimiterIndex);
    QFETCH(int, staleCommand);
    QFETCH(bool, echo);
    QFETCH(bool, incomplete);
    QFETCH(QByteArray, copied);

    HartValue value = sentinelValue();
    // The outstanding command is read back from the frame just sent, so the two cannot disagree.
    // The row with nothing sent falls back to command 2, the one its block belongs to.
    const int outstanding = hart::parseRequest(sent).valid ? hart::parseRequest(sent).command : 2;
    const hart::CheckResult r = hart::checkAnswer(block, outstanding, value, sent);
    // Comparing names instead of numbers makes a failure readable without looking up the enum.
    QCOMPARE(hart::findingName(r.finding), hart::findingName(finding));
    QCOMPARE(r.command, command);
    QCOMPARE(r.delimiterIndex, delimiterIndex);
    QCOMPARE(r.staleCommand, staleCommand);
    QCOMPARE(r.echo, echo);
    QCOMPARE(r.incomplete, incomplete);
    // `refused` stays false, since no row of this table expects a refusal.
    compareValue(value, command, copied);
}

void TestFrame::parse_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("consumed");

    auto req = [](int command, const QByteArray &data = {}) {
        HartCommand c;
        c.command = command;
        // The limit of 32 protects the data field from longer input. Bytes that a row does not
        // give keep whatever HartCommand starts with.
        memcpy(c.data, data.constData(), size_t(qMin(data.size(), 32)));
        return hart::buildRequest(c);
    };
    const QByteArray r1 = req(1);
    const QByteArray r3 = req(3, counting(10, 0x20));
    QByteArray otherAddress = r1;
    otherAddress[10] = 0x13;
    // Taking the old byte out of the check byte and putting the new one in keeps it valid without
    // a new run over the frame: 84^12^13 = 85. The request is then skipped for its address alone.
    otherAddress[13] = char(otherAddress.at(13) ^ 0x12 ^ 0x13);
    QByteArray badCheck = r3;
    badCheck[23] = char(badCheck.at(23) ^ 0x40);

    QTest::newRow("empty") << QByteArray() << false << -1 << QByteArray() << 0;
    QTest::newRow("command 1") << r1 << true << 1 << QByteArray("") << 14;
    QTest::newRow("command 3 data") << r3 << true << 3 << counting(10, 0x20) << 24;
    // Requests are found by delimiter and address, so preambles are not required, unlike for
    // answers in checkAnswer.
    QTest::newRow("no preamble") << r1.mid(5) << true << 1 << QByteArray("") << 9;
    // The parser does not look the command up. It takes any number with whatever byte count the
    // frame states: 8 header bytes, 2 data bytes and the check byte make 11.
    QTest::newRow("unlisted command, any count") << withCheck(hex("82 11 C8 4C 80 12 07 02 AA BB")) << true << 7
        << hex("AA BB") << 11;
    // The first 82 is followed by 13 instead of the address, so the search goes on behind it.
    // `consumed` covers the garbage as well: 4 + 14 = 18.
    QTest::newRow("garbage first") << hex("00 82 13 86") + r1 << true << 1 << QByteArray("") << 18;
    QTest::newRow("trailing bytes stay") << r1 + hex("FF FF 82") << true << 1 << QByteArray("") << 14;
    QTest::newRow("first of two") << r3 + r1 << true << 3 << counting(10, 0x20) << 24;
    QTest::newRow("other address skipped") << otherAddress + r1 << true << 1 << QByteArray("") << 28;
    // The damaged frame of 24 bytes and the good one of 14 are consumed in one call, so the caller
    // does not get an invalid result in between.
    QTest::newRow("bad check skipped") << badCheck + r1 << true << 1 << QByteArray("") << 38;
    // Delimiter 86 does not start a request. Nothing in these 23 bytes could become one, so all of
    // them are dropped.
    QTest::newRow("answer frame is not a request") << hart::buildAnswer(1, counting(7)) << false << -1
        << QByteArray() << 23;

    // nothing whole yet: drop what lies before the delimiter, keep the rest
    QTest::newRow("partial") << r1.left(10) << false << -1 << QByteArray() << 5;
    QTest::newRow("partial, no check byte") << r3.left(23) << false << -1 << QByteArray() << 5;
    QTest::newRow("lone delimiter at end") << hex("01 02 82") << false << -1 << QByteArray() << 2;
    QTest::newRow("delimiter and address start") << hex("FF 82 11 C8") << false << -1 << QByteArray() << 1;
    // In the row above, the bytes so far agree with the address and are kept. Here C9 contradicts
    // it, and waiting for more would not help, so all four go.
    QTest::newRow("delimiter, wrong address start") << hex("FF 82 11 C9") << false << -1 << QByteArray() << 4;
    QTest::newRow("other address alone") << otherAddress << false << -1 << QByteArray() << 14;
    QTest::newRow("bad check alone") << badCheck << false << -1 << QByteArray() << 24;
    QTest::newRow("only preamble") << preamble(7) << false << -1 << QByteArray() << 7;
    // FA announces 250 data bytes, a frame of 259 bytes from the delimiter on. Waiting for it
    // would hold up the stream, so the 48 bytes are dropped at once.
    QTest::newRow("byte count too big for any buffer")
        << hex("82 11 C8 4C 80 12 01 FA") + QByteArray(40, 0) << false << -1 << QByteArray() << 48;
}

void TestFrame::parse()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, valid);
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    QFETCH(int, consumed);
    const hart::ParsedRequest r = hart::parseRequest(input);
    QCOMPARE(r.valid, valid);
    QCOMPARE(r.command, command);
    // Compared as hex text, which makes differences readable and treats null and empty data alike.
    QCOMPARE(r.data.toHex(' '), data.toHex(' '));
    QCOMPARE(r.consumed, consumed);
}

// A caller that drops `consumed` bytes and asks again must find the same frames however the
// stream is cut into reads.
void TestFrame::parseResynchronisesAtEverySplit()
{
    auto req = [](int command, int first) {
        HartCommand c;
        c.command = command;
        for (int i = 0; i < 32; ++i)
            c.data[i] = quint8(first + i);
        return hart::buildRequest(c);
    };
    QByteArray otherAddress = req(2, 0);
    // Changes the first address byte from 11 to 91, which sets the master bit, and corrects the
    // check byte below. This request for command 2 must be passed over.
    otherAddress[6] = char(0x91);
    otherAddress[13] = char(otherAddress.at(13) ^ 0x11 ^ 0x91);
    // The data bytes are 82 to 86, so after the check byte fails the parser meets bytes that look
    // like delimiters while it searches on inside the damaged frame.
    QByteArray badCheck = req(5, 0x82);
    badCheck[18] = char(badCheck.at(18) ^ 1);
    // Holds a false start, two requests to skip, a header broken off after three bytes, an answer,
    // and data that imitates delimiters and preambles. A lone delimiter stands at the end.
    const QByteArray stream = hex("13 82 11 00") + req(1, 0) + otherAddress + badCheck + req(3, 0x82)
        + hex("82 11 C8") + req(11, 7) + hart::buildAnswer(1, counting(7)) + req(4, 0xFF) + hex("00 82");

    // Commands 2 and 5 are missing because of the wrong address and the damaged check byte.
    const QList<int> wanted = {1, 3, 11, 4};
    // The first cut falls at each position, the second from there on in steps of 7. Where both
    // fall together the middle read is empty, which must not disturb anything.
    for (int cut1 = 0; cut1 <= stream.size(); ++cut1) {
        for (int cut2 = cut1; cut2 <= stream.size(); cut2 += 7) {
            QByteArray pending;
            QList<int> found;
            for (const QByteArray &chunk :
                 {stream.left(cut1), stream.mid(cut1, cut2 - cut1), stream.mid(cut2)}) {
                pending += chunk;
                // One read can complete several requests, so parsing goes on until no valid one is
                // left.
                for (;;) {
                    const hart::ParsedRequest r = hart::parseRequest(pending);
                    QVERIFY(r.consumed >= 0 && r.consumed <= pending.size());
                    // The consumed bytes are removed before `valid` is looked at, because an
                    // invalid result can also ask for garbage to be dropped. Breaking out first
                    // would leave it in front of the next read.
                    pending.remove(0, r.consumed);
                    if (!r.valid)
                        break;
                    found << r.command;
                }
            }
            QCOMPARE(found, wanted);
            // The 82 at the end may be the start of a request and has to stay, while the 00 before
            // it must be gone. The right-hand side is the hex text, not the byte.
            QCOMPARE(pending.toHex(' '), QByteArray("82"));
        }
    }
}

// The two status bytes reach the value with the data they came with, and only then.
void TestFrame::statusBytesTravelWithTheValue()
{
    // The same value goes through all three checks, so each step also shows what the earlier one
    // left in it.
    HartValue value = sentinelValue();
    QCOMPARE(int(hart::checkAnswer(hart::buildAnswer(1, counting(7), 0, 0x81), value).finding),
             int(Finding::Accepted));
    QCOMPARE(int(value.responseCode), 0);
    QCOMPARE(int(value.deviceStatus), 0x81);

    QCOMPARE(int(hart::checkAnswer(hart::buildAnswer(2, counting(10), 0, 0x48), value).finding),
             int(Finding::Accepted));
    QCOMPARE(int(value.deviceStatus), 0x48);

    // Device status 0x01 differs from the 0x48 stored before, so a value written before the check
    // byte is tested would show.
    QByteArray bad = hart::buildAnswer(1, counting(7), 0, 0x01);
    bad[bad.size() - 1] = char(bad.at(bad.size() - 1) ^ 0x01);
    QCOMPARE(int(hart::checkAnswer(bad, value).finding), int(Finding::Rejected));
    QCOMPARE(int(value.deviceStatus), 0x48); // a rejected frame leaves the value alone
}

// Where the fields lie, as every parser of the frame reads them: each field is known only once
// the bytes reach it, and nothing past the bytes is read.
void TestFrame::layout_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("fromDelimiter"); // expansion bytes counted from the delimiter
    QTest::addColumn<bool>("checkCarried");
    QTest::addColumn<int>("preambles");
    QTest::addColumn<int>("delimiterAt");
    QTest::addColumn<int>("commandAt");
    QTest::addColumn<int>("byteCount");
    QTest::addColumn<int>("checkAt");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<bool>("checkGood");

    // Five preambles put the delimiter at 5, the address at 6 to 10, the command at 11, the byte
    // count at 12, the data at 13 and the check byte at 13 + 3 = 16.
    const QByteArray answer = hart::buildAnswer(3, QByteArray(1, char(1)));
    QTest::newRow("long answer") << answer << true << true << 5 << 5 << 11 << 3 << 16 << true << true;
    // With bit 7 of the delimiter clear, the address is a single byte, which moves the command to
    // index 2. The check byte is 02^80 = 82.
    QTest::newRow("short request") << hex("02 80 00 00 82") << true << true << 0 << 0 << 2 << 0 << 4
                                   << true << true;
    QByteArray wrong = answer;
    wrong[wrong.size() - 1] = char(wrong.at(wrong.size() - 1) ^ 0x01);
    QTest::newRow("wrong check byte") << wrong << true << true << 5 << 5 << 11 << 3 << 16 << true
                                      << false;
    // The byte count is there, so the position of the check byte is already given as 16 although
    // the frame ends at 14. `whole` therefore has to be asked before that position is used.
    QTest::newRow("cut in the data") << answer.left(14) << true << true << 5 << 5 << 11 << 3 << 16
                                     << false << false;
    QTest::newRow("check byte missing") << answer.left(16) << true << true << 5 << 5 << 11 << 3
                                        << 16 << false << false;
    // The command at index 7 is the last byte, so the fields up to it are known, while byte count
    // and check position stay at -1.
    QTest::newRow("cut before the byte count") << hex("FF 86 11 C8 4C 80 12 01") << true << true
                                               << 1 << 1 << 7 << -1 << -1 << false << false;
    QTest::newRow("nothing but preambles") << preamble(3) << true << true << 3 << -1 << -1 << -1
                                           << -1 << false << false;
    QTest::newRow("empty") << QByteArray() << true << true << 0 << -1 << -1 << -1 << -1 << false
                           << false;
    // Delimiter bits 5 and 6: one expansion byte after the address.
    QTest::newRow("expansion byte") << hex("A2 11 C8 4C 80 12 EE 01 00 4A") << true << true << 0
                                    << 0 << 7 << 0 << 9 << true << true;
    // The same bytes with the expansion ignored: EE at index 6 becomes the command and 01 the byte
    // count. The check byte lands on 9 again and matches both times, so it cannot show which
    // reading is right.
    QTest::newRow("expansion read as none") << hex("A2 11 C8 4C 80 12 EE 01 00 4A") << false << true
                                            << 0 << 0 << 6 << 1 << 9 << true << true;
    // Inside command 77 a frame goes without its check byte.
    QTest::newRow("carried without check byte") << hex("82 11 C8 4C 80 12 01 00") << false << false
                                                << 0 << 0 << 6 << 0 << 8 << true << false;
}

void TestFrame::layout()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, fromDelimiter);
    QFETCH(bool, checkCarried);
    const hart::FrameLayout l = hart::readFrameLayout(
        frame, checkCarried, fromDelimiter ? hart::Expansion::FromDelimiter : hart::Expansion::None);
    // QTEST fetches the expected value from the named column itself, so these columns need no
    // QFETCH above.
    QTEST(l.preambles, "preambles");
    QTEST(l.delimiterAt, "delimiterAt");
    QTEST(l.commandAt, "commandAt");
    QTEST(l.byteCount, "byteCount");
    QTEST(l.checkAt, "checkAt");
    QTEST(l.whole, "whole");
    QTEST(l.checkGood, "checkGood");
    // Where the data starts can be told only once the byte count has been read, so rows that end
    // earlier are left out.
    if (l.byteCount >= 0)
        QCOMPARE(l.dataAt, l.byteCountAt + 1);
}

// Provides main() with a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestFrame)
#include "tst_frame.moc"

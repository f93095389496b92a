/*
 * Checks HART-IP message coding, the command 77 envelope of a multiplexer, the address derived
 * from a command 0 answer, and the names of HART-IP targets. Qt Test runs a table slot ending in
 * _data before the slot of the same name and then calls that slot once per row. Most byte strings
 * are written as hex text, so that expected messages do not come from the code under test. Several
 * tests also go the other way, encoding what was parsed or parsing what was written, so that both
 * directions must agree.
 */
#include "hartip.h"
#include "hartip_mux.h"
#include "port_name.h"
#include "target_name.h"

#include "hart_frame.h"

#include <QtTest>

using namespace hart::ip;

// These types travel through test table columns, which need Qt metatypes. The macros stand at
// global scope, with qualified names, before the first addColumn or QFETCH that uses the types.
Q_DECLARE_METATYPE(hart::ip::Parse)
Q_DECLARE_METATYPE(hart::Finding)
Q_DECLARE_METATYPE(hart::Reject)

namespace {

// QByteArray::fromHex skips characters that are not hex digits instead of reporting them, so a
// mistyped digit in a row shortens or shifts the bytes without an error here.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Preambles are a run of FF bytes put before a frame. The cast keeps the fill value right where
// plain char is signed.
QByteArray preambles(int count = hart::kPreambleLength)
{
    return QByteArray(count, char(0xFF));
}

// Messages written from what real gateways send, with this project's own addresses and values.
const char kInitiateRequest[] = "01 00 00 00 00 01 00 0D 01 00 00 75 30";  // 30 s asked
// The last four body bytes are the timer in milliseconds, high byte first: 0000EA60 is 60000. The
// byte count 000D is 13, the 8 header bytes plus a 5-byte body.
const char kInitiateTimerSet[] = "01 01 00 08 00 01 00 0D 01 00 00 EA 60"; // 60 s set
const char kKeepAlive[] = "01 00 02 00 00 07 00 08";
const char kKeepAliveAnswer[] = "01 01 02 00 00 07 00 08";
const char kClose[] = "01 00 01 00 00 09 00 08";
const char kPollPdu[] = "01 00 03 00 00 02 00 0D 02 80 00 00 82"; // command 0, short frame
// The byte count 0011 is 17: 8 header bytes and a 9-byte frame. The final 84 is the XOR of the
// eight frame bytes before it, so changing any of them means working it out again.
const char kReadPdu[] = "01 00 03 00 00 03 00 11 82 11 C8 4C 80 12 01 00 84";
// The byte count 001D is 29, the header plus the 21 frame bytes that kConfigAnswer holds on their
// own. The encode table pairs the two constants, so they have to change together.
const char kConfigAnswerPdu[] = "01 01 03 00 00 04 00 1D "
                                "86 11 C8 4C 80 12 02 0C 00 00 00 01 00 00 00 02 05 DC 29 04 78";

// The multiplexer of these rows: long address 20 9A 4A 2C 17, the transmitter on card 2,
// channel 7.
const char kMuxAddress[] = "20 9A 4A 2C 17";
const char kConfigAnswer[] = "86 11 C8 4C 80 12 02 0C 00 00 00 01 00 00 00 02 05 DC 29 04 78";

// Whole messages out of a stream, as a TCP reader drops them from its buffer.
QList<QByteArray> drain(QByteArray &pending, bool *invalid)
{
    QList<QByteArray> messages;
    for (;;) {
        // Parsing restarts at the front of the buffer each time round, which works because every
        // finished message is removed below before the next call.
        const ParseResult r = parse(pending);
        // The flag is set here but never cleared, so one flag can cover several calls. The
        // offending bytes stay in the buffer.
        if (r.status == Parse::Invalid)
            *invalid = true;
        // An incomplete tail is left in place for the caller to append to.
        if (r.status != Parse::Complete)
            return messages;
        messages << pending.left(r.consumed);
        // Progress depends on consumed being above zero for a complete message. The header alone
        // gives 8, so each turn shortens the buffer and the loop ends.
        pending.remove(0, r.consumed);
    }
}

} // namespace

// Qt Test finds the private slots through the meta-object, so a slot runs without being listed
// elsewhere. Several slots share their names with functions in hart::ip and hide them inside the
// class, which is why calls to encode, parse, describe and others are written with the full
// namespace.
class TestHartIp : public QObject
{
    Q_OBJECT

private slots:
    void encode_data();
    void encode();
    void encodeRefusesABodyBeyondTheByteCount();
    void parse_data();
    void parse();
    void streamReads_data();
    void streamReads();
    void sessionInitiateBody_data();
    void sessionInitiateBody();
    void describe_data();
    void describe();
    void withoutPreambles_data();
    void withoutPreambles();
    void command77Wrap();
    void command77Unwrap_data();
    void command77Unwrap();
    void command77Request_data();
    void command77Request();
    void longAddressFromCommand0_data();
    void longAddressFromCommand0();
    void targets_data();
    void targets();
    void lineKind_data();
    void lineKind();
    void targetNameRoundTrip_data();
    void targetNameRoundTrip();
};

// Columns for the header fields are int because a failed comparison then prints numbers, and the
// test casts them down to the field widths. Each message column is fixed hex, apart from the code
// that built the body.
void TestHartIp::encode_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("sequence");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("Session Initiate, 30 s asked")
        << 0 << 0 << 0 << 1 << hart::ip::sessionInitiateBody(kPrimaryMaster, 30000) << hex(kInitiateRequest);
    QTest::newRow("Session Initiate answered, 60 s set")
        << 1 << 0 << 8 << 1 << hart::ip::sessionInitiateBody(kPrimaryMaster, 60000) << hex(kInitiateTimerSet);
    QTest::newRow("Keep Alive") << 0 << 2 << 0 << 7 << QByteArray() << hex(kKeepAlive);
    QTest::newRow("Keep Alive answered") << 1 << 2 << 0 << 7 << QByteArray() << hex(kKeepAliveAnswer);
    QTest::newRow("Session Close") << 0 << 1 << 0 << 9 << QByteArray() << hex(kClose);
    QTest::newRow("PDU, command 0 short frame")
        << 0 << 3 << 0 << 2 << hex("02 80 00 00 82") << hex(kPollPdu);
    QTest::newRow("PDU, command 1 long frame")
        << 0 << 3 << 0 << 3 << hex("82 11 C8 4C 80 12 01 00 84") << hex(kReadPdu);
    QTest::newRow("PDU, command 2 answer")
        << 1 << 3 << 0 << 4 << hex(kConfigAnswer) << hex(kConfigAnswerPdu);
    // Shows the full range of the status byte and the 16-bit sequence number. A sign extension or
    // a swap of bytes would show up in the header.
    QTest::newRow("sequence 0xFFFF, status 0xFF")
        << 3 << 3 << 0xFF << 0xFFFF << QByteArray() << hex("01 03 03 FF FF FF 00 08");
}

void TestHartIp::encode()
{
    QFETCH(int, type);
    QFETCH(int, id);
    QFETCH(int, status);
    QFETCH(int, sequence);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, message);

    // Comparing as spaced hex text makes a failure readable byte by byte.
    QCOMPARE(hart::ip::encode(quint8(type), quint8(id), quint8(status), quint16(sequence), body)
                 .toHex(' '),
             message.toHex(' '));

    // The fixed message, not the encoder's output, is parsed back, so an error shared by both
    // directions cannot cancel itself out.
    const ParseResult r = hart::ip::parse(message);
    QCOMPARE(r.status, Parse::Complete);
    QCOMPARE(r.consumed, message.size());
    // The version is not an argument of encode, yet every message has to carry 1.
    QCOMPARE(int(r.message.header.version), 1);
    QCOMPARE(int(r.message.header.type), type);
    QCOMPARE(int(r.message.header.id), id);
    QCOMPARE(int(r.message.header.status), status);
    QCOMPARE(int(r.message.header.sequence), sequence);
    // The byte count covers the header as well as the body: a Keep Alive with no body counts 8.
    QCOMPARE(int(r.message.header.byteCount), message.size());
    QCOMPARE(r.message.body, body);
    QCOMPARE(hart::ip::encode(r.message), message);
}

void TestHartIp::encodeRefusesABodyBeyondTheByteCount()
{
    // The count field has 16 bits and includes the 8 header bytes, so the largest body is 65535 -
    // 8 = 65527 bytes. One byte more could not be expressed and has to give an empty result, not a
    // wrapped count.
    const QByteArray largest(kMaxMessageSize - kHeaderSize, 'x');
    const QByteArray message = hart::ip::encode(Request, TokenPassingPdu, 0, 1, largest);
    QCOMPARE(message.size(), kMaxMessageSize);
    QCOMPARE(message.mid(6, 2), hex("FF FF"));
    QVERIFY(hart::ip::encode(Request, TokenPassingPdu, 0, 1, largest + 'x').isEmpty());
}

// Incomplete means more bytes may still finish the message, Invalid that no further bytes can. In
// both cases consumed is 0, so a reader drops nothing on their account.
void TestHartIp::parse_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("size"); // bytes the parser may read; -1: all of them
    QTest::addColumn<Parse>("status");
    QTest::addColumn<int>("consumed");
    QTest::addColumn<QString>("problem");

    const QString none;
    QTest::newRow("nothing") << QByteArray() << -1 << Parse::Incomplete << 0 << none;
    QTest::newRow("seven bytes of a header") << hex(kReadPdu).left(7) << -1 << Parse::Incomplete << 0 << none;
    // A count below 8 cannot even cover the header. Were count 0 accepted as a message of no
    // bytes, a reader such as drain would remove nothing and loop for ever.
    QTest::newRow("byte count 0") << hex("01 00 02 00 00 01 00 00") << -1 << Parse::Invalid << 0
                                  << "byte count under the header size";
    QTest::newRow("byte count 7") << hex("01 00 02 00 00 01 00 07 00 00") << -1 << Parse::Invalid << 0
                                  << "byte count under the header size";
    QTest::newRow("byte count 8, the header alone") << hex(kKeepAlive) << -1 << Parse::Complete << 8 << none;
    QTest::newRow("byte count over the message")
        << hex(kReadPdu).left(16) << -1 << Parse::Incomplete << 0 << none;
    // The whole header is present and announces 17 bytes, so having eight is still not enough.
    QTest::newRow("byte count over the header alone")
        << hex(kReadPdu).left(8) << -1 << Parse::Incomplete << 0 << none;
    // The bytes beyond `size` would complete it: they are never looked at.
    QTest::newRow("never reads beyond its size") << hex(kReadPdu) << 16 << Parse::Incomplete << 0 << none;
    // The largest count is a valid announcement: the parser waits for the other bytes and does not
    // refuse it as too long.
    QTest::newRow("byte count 65535") << hex("01 00 03 00 00 01 FF FF 82") << -1 << Parse::Incomplete
                                      << 0 << none;
    QTest::newRow("exact") << hex(kReadPdu) << -1 << Parse::Complete << 17 << none;
    // Consumed is the length of the first message, 8, and not of the input, 25. The reader relies
    // on this to find the start of the second.
    QTest::newRow("two merged: the first") << hex(kKeepAlive) + hex(kReadPdu) << -1 << Parse::Complete
                                           << 8 << none;
    QTest::newRow("a whole one and the start of the next")
        << hex(kReadPdu) + hex(kKeepAlive).left(3) << -1 << Parse::Complete << 17 << none;
    QTest::newRow("version 2") << hex("02 00 02 00 00 01 00 08") << -1 << Parse::Invalid << 0
                               << "unknown version";
    QTest::newRow("version 0") << hex("00 00 02 00 00 01 00 08") << -1 << Parse::Invalid << 0
                               << "unknown version";
    // An unknown id or type still has a usable byte count, so the message is reported whole and
    // the stream can step past it. An unknown version differs: there the parse is Invalid.
    QTest::newRow("unknown message id") << hex("01 00 09 00 00 01 00 0A 12 34") << -1
                                        << Parse::Complete << 10 << none;
    QTest::newRow("unknown message type") << hex("01 07 02 00 00 01 00 08") << -1 << Parse::Complete
                                          << 8 << none;
    QTest::newRow("error response") << hex("01 03 03 20 00 05 00 08") << -1 << Parse::Complete << 8 << none;
    QTest::newRow("NAK") << hex("01 0F 00 0F 00 01 00 08") << -1 << Parse::Complete << 8 << none;
}

void TestHartIp::parse()
{
    // The input may be longer than size, which lets a row keep real bytes just past the end the
    // parser is told about.
    QFETCH(QByteArray, input);
    QFETCH(int, size);
    QFETCH(Parse, status);
    QFETCH(int, consumed);
    QFETCH(QString, problem);

    // The overload taking a pointer and a length is used because a QByteArray would always offer
    // its full size. Rows with -1 pass the full size anyway.
    const ParseResult r = hart::ip::parse(input.constData(), size < 0 ? input.size() : size);
    QCOMPARE(r.status, status);
    QCOMPARE(r.consumed, consumed);
    // QString treats null and empty as equal, so rows without a problem match whichever of the two
    // comes out of the conversion.
    QCOMPARE(QString::fromLatin1(r.problem), problem);
    if (status == Parse::Complete) {
        QCOMPARE(int(r.message.header.byteCount), consumed);
        // For the 17-byte read request the body is the 9 bytes from offset 8. Anything after
        // consumed must stay out of it, as the merged rows check.
        QCOMPARE(r.message.body, input.mid(kHeaderSize, consumed - kHeaderSize));
        QCOMPARE(hart::ip::encode(r.message), input.left(consumed));
    }
}

// However a TCP stream is cut into reads, the same messages come out of it.
void TestHartIp::streamReads_data()
{
    QTest::addColumn<QList<QByteArray>>("messages");

    QTest::newRow("session, PDU, answer, close")
        << QList<QByteArray>{hex(kInitiateRequest), hex(kReadPdu), hex(kConfigAnswerPdu), hex(kClose)};
    QTest::newRow("keep alives back to back")
        << QList<QByteArray>{hex(kKeepAlive), hex(kKeepAliveAnswer), hex(kKeepAlive)};
    // An error and a NAK, both without a body, stand between answers: they have to come out as
    // messages of their own and leave the next answer aligned.
    QTest::newRow("error and NAK between answers")
        << QList<QByteArray>{hex(kConfigAnswerPdu), hex("01 03 03 20 00 05 00 08"),
                             hex("01 0F 03 40 00 06 00 08"), hex(kConfigAnswerPdu)};
}

void TestHartIp::streamReads()
{
    QFETCH(QList<QByteArray>, messages);
    QByteArray stream;
    for (const QByteArray &m : messages)
        stream += m;

    // Both ends are included: cut 0 makes the first read empty and cut equal to the stream size
    // makes the second one empty. Between them the cut falls on every boundary and inside every
    // header and body.
    for (int cut = 0; cut <= stream.size(); ++cut) {
        bool invalid = false;
        QByteArray pending = stream.left(cut);
        // What the first drain leaves is the start of an unfinished message, and the second read
        // is appended to exactly that remainder.
        QList<QByteArray> found = drain(pending, &invalid);
        pending += stream.mid(cut);
        found += drain(pending, &invalid);
        // An empty buffer at the end shows that no bytes were stranded, which the list comparison
        // alone would not reveal. The cut position is printed on failure, since the row name does
        // not tell it.
        QVERIFY2(!invalid && pending.isEmpty(), qPrintable(QString::number(cut)));
        QCOMPARE(found, messages);
    }

    // One byte per read.
    bool invalid = false;
    // Here a message becomes complete only with its last byte, so drain returns nothing for most
    // reads and at most one message for any of them.
    QByteArray pending;
    QList<QByteArray> found;
    for (char byte : stream) {
        pending += byte;
        found += drain(pending, &invalid);
    }
    QVERIFY(!invalid);
    QCOMPARE(found, messages);
}

// The status text is checked along with the body because a reply can carry a status and no usable
// body. Rows with ok false leave master type and timer as placeholders.
void TestHartIp::sessionInitiateBody_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("masterType");
    QTest::addColumn<quint32>("timerMs");
    QTest::addColumn<QString>("status");

    QTest::newRow("asked for 30 s") << hex(kInitiateRequest) << true << 1 << 30000u << QString();
    QTest::newRow("status 8: the server set 60 s")
        << hex(kInitiateTimerSet) << true << 1 << 60000u << "timer set by the server";
    // The largest 32-bit timer needs an unsigned column and unsigned arithmetic: FFFFFFFF must not
    // turn into a negative number.
    QTest::newRow("success, largest timer") << hex("01 01 00 00 00 01 00 0D 01 FF FF FF FF") << true << 1
                                            << 0xFFFFFFFFu << "success";
    QTest::newRow("secondary master") << hex("01 00 00 00 00 01 00 0D 00 00 00 27 10") << true << 0
                                      << 10000u << QString();
    QTest::newRow("refused: all sessions in use, no body")
        << hex("01 01 00 0F 00 01 00 08") << false << -1 << 0u << "all sessions in use";
    // The message itself is whole, since 000C is 12 and 12 bytes are there. Its body has 4 bytes
    // where master type and timer take 5, so the refusal comes from the body parser.
    QTest::newRow("timer cut short") << hex("01 01 00 00 00 01 00 0C 01 00 00 EA") << false << -1 << 0u
                                     << "success";
}

void TestHartIp::sessionInitiateBody()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, ok);
    QFETCH(int, masterType);
    QFETCH(quint32, timerMs);
    QFETCH(QString, status);

    const ParseResult r = hart::ip::parse(message);
    QCOMPARE(r.status, Parse::Complete);
    QCOMPARE(int(r.message.header.id), int(SessionInitiate));
    QCOMPARE(statusText(r.message.header.type, r.message.header.status), status);
    // The starting values match no row, so an output that the parser leaves unwritten on success
    // fails the comparisons below.
    quint8 master = 0xEE;
    quint32 timer = 0xEEEE;
    QCOMPARE(parseSessionInitiateBody(r.message.body, &master, &timer), ok);
    if (!ok)
        return;
    QCOMPARE(int(master), masterType);
    QCOMPARE(timer, timerMs);
    // Building the body again from the two parsed values must give the same 5 bytes, which ties
    // the reader and the writer to one byte order.
    QCOMPARE(hart::ip::sessionInitiateBody(master, timer), r.message.body);
}

// The words show numbers in decimal, so status 63 in the message reads as 99. A request's status
// gets no name, while 0 in a response is followed by (success).
void TestHartIp::describe_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("words");

    QTest::newRow("request") << hex(kReadPdu)
                             << "HART-IP v1 request Token-Passing PDU status 0 seq 3 length 17";
    QTest::newRow("answer") << hex(kConfigAnswerPdu)
                            << "HART-IP v1 response Token-Passing PDU status 0 (success) seq 4 length 29";
    QTest::newRow("timer set") << hex(kInitiateTimerSet)
                               << "HART-IP v1 response Session Initiate status 8 (timer set by the "
                                  "server) seq 1 length 13";
    QTest::newRow("Keep Alive") << hex(kKeepAlive) << "HART-IP v1 request Keep Alive status 0 seq 7 length 8";
    QTest::newRow("Session Close") << hex(kClose) << "HART-IP v1 request Session Close status 0 seq 9 length 8";
    QTest::newRow("error, busy") << hex("01 03 03 20 00 05 00 08")
                                 << "HART-IP v1 error Token-Passing PDU status 32 (busy) seq 5 length 8";
    QTest::newRow("NAK, all sessions in use")
        << hex("01 0F 00 0F 00 01 00 08")
        << "HART-IP v1 NAK Session Initiate status 15 (all sessions in use) seq 1 length 8";
    QTest::newRow("a status without a name") << hex("01 03 03 63 00 05 00 08")
                                             << "HART-IP v1 error Token-Passing PDU status 99 seq 5 length 8";
    QTest::newRow("unknown message id") << hex("01 00 09 00 00 01 00 0A 12 34")
                                        << "HART-IP v1 request unknown message id 9 status 0 seq 1 length 10";
    // The unknown type is shown by number, and the rest of the header is still described in the
    // usual way.
    QTest::newRow("unknown message type") << hex("01 07 02 00 00 01 00 08")
                                          << "HART-IP v1 unknown type 7 Keep Alive status 0 (success) seq 1 length 8";
}

void TestHartIp::describe()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, words);
    const ParseResult r = hart::ip::parse(message);
    QCOMPARE(r.status, Parse::Complete);
    QCOMPARE(hart::ip::describe(r.message.header), words);
}

void TestHartIp::withoutPreambles_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("inner");

    QTest::newRow("five preambles") << preambles() + hex("82 11 C8 4C 80 12 01 00 84")
                                    << hex("82 11 C8 4C 80 12 01 00 84");
    QTest::newRow("none") << hex("02 80 00 00 82") << hex("02 80 00 00 82");
    // A run of FF bytes with no frame behind it strips to nothing, the same result as an empty
    // input.
    QTest::newRow("preambles only") << preambles(3) << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestHartIp::withoutPreambles()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, inner);
    QCOMPARE(hart::ip::withoutPreambles(frame), inner);
}

void TestHartIp::command77Wrap()
{
    // Only the command number is set here. The address 11 C8 4C 80 12 in the expected bytes below
    // is what buildRequest supplies with the other fields left alone.
    HartCommand c;
    c.command = 2;
    const QByteArray request = hart::buildRequest(c); // five preambles, then the frame
    QCOMPARE(hart::ip::pollFrame(), hex("02 80 00 00 82"));

    // Master bit set in the multiplexer's address; the carried frame goes without its check byte.
    const QByteArray wrapped = wrapCommand77(hex(kMuxAddress), 2, 7, request);
    // 4D is command 77 and 0B its byte count: card, channel and preamble count make 3, and the
    // inner frame without its check byte makes 8. The address byte 20 becomes A0 with the master
    // bit. The last 08 is the check byte of the outer frame.
    QCOMPARE(wrapped.toHex(' '),
             hex("82 A0 9A 4A 2C 17 4D 0B 02 07 05 82 11 C8 4C 80 12 02 00 08").toHex(' '));

    // The multiplexer's side takes the transmitter's frame back out, check byte made anew.
    const Wrapped taken = parseCommand77Request(wrapped.mid(8, quint8(wrapped[7])));
    QVERIFY(taken.ok);
    QCOMPARE(int(taken.card), 2);
    QCOMPARE(int(taken.channel), 7);
    QCOMPARE(int(taken.preambles), 5);
    // The frame comes back with its check byte 87, though wrapping had dropped it: it is worked
    // out again from the carried bytes.
    QCOMPARE(taken.frame, hart::ip::withoutPreambles(request));

    // An explicit count replaces the usual one: 20 is sent as 14 hex, although the request passed
    // in starts with five preambles.
    QCOMPARE(wrapCommand77(hex(kMuxAddress), 0, 0, request, 20).mid(8, 3), hex("00 00 14"));
    // An address that is not five bytes long, or a frame with nothing behind its preambles, gives
    // an empty result in place of a malformed command.
    QVERIFY(wrapCommand77(hex("20 9A 4A 2C"), 2, 7, request).isEmpty());
    QVERIFY(wrapCommand77(hex(kMuxAddress), 2, 7, preambles()).isEmpty());
    // 255 data bytes at most: card, channel, preambles and the frame.
    QCOMPARE(wrapCommand77(hex(kMuxAddress), 2, 7, QByteArray(253, 'x')).size(), 8 + 255 + 1);
    QVERIFY(wrapCommand77(hex(kMuxAddress), 2, 7, QByteArray(254, 'x')).isEmpty());
}

void TestHartIp::command77Unwrap_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("responseCode");
    QTest::addColumn<QByteArray>("frame");
    // hart::checkAnswer on the frame taken out, with preambles, command 2 outstanding
    QTest::addColumn<hart::Finding>("finding");
    QTest::addColumn<hart::Reject>("reason");

    // The outer count 18 hex is 24: two status bytes, card, channel and 20 bytes of the inner
    // frame without its check byte. The frame expected from it ends in 78, the check byte worked
    // out anew.
    const QByteArray good = hex("86 A0 9A 4A 2C 17 4D 18 00 00 02 07 86 11 C8 4C 80 12 02 0C 00 00 "
                                "00 01 00 00 00 02 05 DC 29 04 E5");
    QTest::newRow("the transmitter's answer") << good << true << 0 << hex(kConfigAnswer)
                                              << hart::Finding::Accepted << hart::Reject::None;
    QTest::newRow("with preambles") << preambles(7) + good << true << 0 << hex(kConfigAnswer)
                                    << hart::Finding::Accepted << hart::Reject::None;
    // Built by the multiplexer's own code instead of fixed bytes, so the two sides are held to one
    // layout. The preambles passed in with the answer are absent from the frame taken out.
    QTest::newRow("as the multiplexer builds it")
        << hart::buildAnswer(77, command77AnswerData(2, 7, preambles() + hex(kConfigAnswer)))
        << true << 0 << hex(kConfigAnswer) << hart::Finding::Accepted << hart::Reject::None;
    // The envelope is well formed, so ok is true even though the multiplexer reports code 2. A
    // caller has to look at the response code and the frame as well as at ok.
    QTest::newRow("multiplexer response code 2, nothing carried")
        << hex("86 A0 9A 4A 2C 17 4D 02 02 00 80") << true << 2 << QByteArray()
        << hart::Finding::Discarded << hart::Reject::None;
    // The inner frame announces 0C, 12 bytes, but carries 2. Unwrapping still hands it over with a
    // fitting check byte, 8F, and leaves it to checkAnswer to find it truncated.
    QTest::newRow("inner byte count beyond the data: cut short")
        << hex("86 A0 9A 4A 2C 17 4D 0E 00 00 02 07 86 11 C8 4C 80 12 02 0C 00 00 04") << true << 0
        << hex("86 11 C8 4C 80 12 02 0C 00 00 8F") << hart::Finding::Rejected
        << hart::Reject::Truncated;
    QTest::newRow("card and channel, no frame") << hex("86 A0 9A 4A 2C 17 4D 04 00 00 02 07 81")
                                                << true << 0 << QByteArray()
                                                << hart::Finding::Discarded << hart::Reject::None;
    // Changing the copy leaves good as it was, because QByteArray detaches on write. The rows
    // after this one can still use it.
    QByteArray spoilt = good;
    spoilt[spoilt.size() - 1] = char(0x00);
    QTest::newRow("wrong check byte") << spoilt << false << 0 << QByteArray()
                                      << hart::Finding::Discarded << hart::Reject::None;
    QTest::newRow("not command 77") << hex("86 A0 9A 4A 2C 17 4C 02 00 00 83") << false << 0 << QByteArray()
                                    << hart::Finding::Discarded << hart::Reject::None;
    QTest::newRow("a request") << hex("82 A0 9A 4A 2C 17 4D 02 00 00 86") << false << 0 << QByteArray()
                               << hart::Finding::Discarded << hart::Reject::None;
    QTest::newRow("byte count beyond the frame") << good.left(good.size() - 2) << false << 0
                                                 << QByteArray() << hart::Finding::Discarded
                                                 << hart::Reject::None;
    QTest::newRow("empty") << QByteArray() << false << 0 << QByteArray() << hart::Finding::Discarded
                           << hart::Reject::None;
}

void TestHartIp::command77Unwrap()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, ok);
    QFETCH(int, responseCode);
    QFETCH(QByteArray, frame);
    QFETCH(hart::Finding, finding);
    QFETCH(hart::Reject, reason);

    const Unwrapped u = unwrapCommand77(answer);
    QCOMPARE(u.ok, ok);
    QCOMPARE(int(u.responseCode), responseCode);
    QCOMPARE(u.frame.toHex(' '), frame.toHex(' '));
    // The answer checks of the serial line judge the transmitter's frame inside.
    HartValue value;
    // checkAnswer is given preambles because unwrapping returns the frame without them. When there
    // is no frame, it sees preambles alone, which the rows expect to be Discarded.
    const hart::CheckResult r = hart::checkAnswer(preambles() + u.frame, 2, value);
    QCOMPARE(r.finding, finding);
    QCOMPARE(r.reason, reason);
}

// The data is what follows the byte count of command 77: card, channel, preamble count, then the
// inner frame without its check byte. Expected frames have that byte added, such as 87 in the
// first row.
void TestHartIp::command77Request_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("long frame") << hex("02 07 05 82 11 C8 4C 80 12 02 00") << true
                                << hex("82 11 C8 4C 80 12 02 00 87");
    QTest::newRow("short frame") << hex("00 01 05 02 80 00 00") << true << hex("02 80 00 00 82");
    QTest::newRow("with data") << hex("02 07 05 82 11 C8 4C 80 12 05 04 00 00 00 00") << true
                               << hex("82 11 C8 4C 80 12 05 04 00 00 00 00 84");
    // The inner count has to match the data exactly in a request. Here 04 is announced and two
    // bytes follow; the next row has one byte too many, and both are refused.
    QTest::newRow("byte count beyond the data") << hex("02 07 05 82 11 C8 4C 80 12 05 04 00 00")
                                                << false << QByteArray();
    QTest::newRow("data beyond the byte count") << hex("02 07 05 82 11 C8 4C 80 12 02 00 00")
                                                << false << QByteArray();
    QTest::newRow("no byte count") << hex("02 07 05 82 11 C8 4C 80 12 02") << false << QByteArray();
    QTest::newRow("too short") << hex("02 07 05 02 80 00") << false << QByteArray();
    QTest::newRow("nothing") << QByteArray() << false << QByteArray();
}

void TestHartIp::command77Request()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, ok);
    QFETCH(QByteArray, frame);
    const Wrapped w = parseCommand77Request(data);
    QCOMPARE(w.ok, ok);
    QCOMPARE(w.frame.toHex(' '), frame.toHex(' '));
    if (ok) {
        // The casts to unsigned keep card, channel and preamble count right for values above 127.
        QCOMPARE(int(w.card), int(quint8(data[0])));
        QCOMPARE(int(w.channel), int(quint8(data[1])));
        QCOMPARE(int(w.preambles), int(quint8(data[2])));
    }
}

// The address is made from the identity in the answer: the two type bytes after FE, with the top
// two bits of the first cleared, then the three device id bytes. E0 9A and 4A 2C 17 give 20 9A 4A
// 2C 17.
void TestHartIp::longAddressFromCommand0_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("address");

    // HART 7: expanded device type E0 9A, device id 4A 2C 17, 22 identity bytes.
    const QByteArray hart7 = hex("86 A0 9A 4A 2C 17 00 18 00 00 FE E0 9A 05 07 01 02 03 00 4A 2C 17 "
                                 "05 02 00 03 00 00 60 12 34 56 36");
    // HART 5: manufacturer 3E, device type 0B, device id 00 12 7C, 12 identity bytes.
    const QByteArray hart5 = hex("06 80 00 0E 00 00 FE 3E 0B 05 05 01 01 03 00 00 12 7C 2E");
    QTest::newRow("HART 7 identity, long frame") << hart7 << hex("20 9A 4A 2C 17");
    QTest::newRow("HART 5 identity, short frame") << hart5 << hex("3E 0B 00 12 7C");
    QTest::newRow("with preambles") << preambles() + hart5 << hex("3E 0B 00 12 7C");
    // FF with its two top bits cleared is 3F. These bits are flags in a frame's address field and
    // do not belong to the device's address.
    QTest::newRow("master and burst bits cleared")
        << hex("06 80 00 0E 00 00 FE FF 0B 05 05 01 01 03 00 00 12 7C EF") << hex("3F 0B 00 12 7C");
    // Bytes after the check byte do not spoil the answer: its end is found from the byte count,
    // not from the size of the input.
    QTest::newRow("surplus after the check byte") << hart5 + hex("00 FF") << hex("3E 0B 00 12 7C");

    QByteArray wrongCheck = hart7;
    wrongCheck[wrongCheck.size() - 1] = char(0x37);
    QTest::newRow("wrong check byte") << wrongCheck << QByteArray();
    // The check byte fits this altered answer, so only the response code 40 hex can be the cause
    // of the refusal, although a full identity follows it.
    QTest::newRow("response code 64") << hex("06 80 00 0E 40 00 FE 3E 0B 05 05 01 01 03 00 00 12 7C 6E")
                                      << QByteArray();
    QTest::newRow("status bytes only") << hex("06 80 00 02 40 00 C4") << QByteArray();
    // The count 0D leaves 11 identity bytes, so the device id lacks its last one. The check byte
    // is right, which leaves the length as the reason for refusal.
    QTest::newRow("identity one byte short")
        << hex("06 80 00 0D 00 00 FE 3E 0B 05 05 01 01 03 00 00 12 51") << QByteArray();
    QTest::newRow("cut short") << hart5.left(hart5.size() - 1) << QByteArray();
    QTest::newRow("a request") << hex("02 80 00 00 82") << QByteArray();
    QTest::newRow("another command") << hex("06 80 01 0E 00 00 FE 3E 0B 05 05 01 01 03 00 00 12 7C 2F")
                                     << QByteArray();
    QTest::newRow("preambles only") << preambles() << QByteArray();
}

void TestHartIp::longAddressFromCommand0()
{
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, address);
    QCOMPARE(hart::ip::longAddressFromCommand0(answer).toHex(' '), address.toHex(' '));
}

// Columns after valid are compared only for accepted names, so refused rows hold placeholders
// there. Port 5094 is expected wherever the name gives none.
void TestHartIp::targets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("udp");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("route"); // "card:channel", empty when direct

    QTest::newRow("host") << "hart-ip://plant-gw" << true << false << "plant-gw" << 5094 << "";
    QTest::newRow("address and port") << "hart-ip://10.0.0.5:5095" << true << false << "10.0.0.5" << 5095 << "";
    QTest::newRow("UDP") << "hart-ip+udp://10.0.0.5" << true << true << "10.0.0.5" << 5094 << "";
    QTest::newRow("IPv6") << "hart-ip://[::1]:5095" << true << false << "::1" << 5095 << "";
    QTest::newRow("route") << "hart-ip://mux/2:7" << true << false << "mux" << 5094 << "2:7";
    // Card 0 and channel 255 are the two ends of the range a route accepts, one byte each. The
    // rows with 256 lie just outside it.
    QTest::newRow("UDP, IPv6, port, route")
        << "hart-ip+udp://[fe80::1]:6000/0:255" << true << true << "fe80::1" << 6000 << "0:255";
    QTest::newRow("scheme in capitals") << "HART-IP://GW" << true << false << "gw" << 5094 << "";
    QTest::newRow("trailing slash") << "hart-ip://gw/" << true << false << "gw" << 5094 << "";
    QTest::newRow("port 65535") << "hart-ip://gw:65535" << true << false << "gw" << 65535 << "";

    const QString none;
    QTest::newRow("empty") << "" << false << false << none << 0 << "";
    QTest::newRow("COM port") << "COM1" << false << false << none << 0 << "";
    QTest::newRow("another scheme") << "http://gw" << false << false << none << 0 << "";
    QTest::newRow("no host") << "hart-ip://" << false << false << none << 0 << "";
    QTest::newRow("empty host, port") << "hart-ip://:5094" << false << false << none << 0 << "";
    QTest::newRow("port 0") << "hart-ip://gw:0" << false << false << none << 0 << "";
    QTest::newRow("port 70000") << "hart-ip://gw:70000" << false << false << none << 0 << "";
    QTest::newRow("port not a number") << "hart-ip://gw:http" << false << false << none << 0 << "";
    QTest::newRow("card 256") << "hart-ip://gw/256:1" << false << false << none << 0 << "";
    QTest::newRow("channel 256") << "hart-ip://gw/1:256" << false << false << none << 0 << "";
    QTest::newRow("card alone") << "hart-ip://gw/1" << false << false << none << 0 << "";
    QTest::newRow("route not numbers") << "hart-ip://gw/a:b" << false << false << none << 0 << "";
    // Qt's number conversion accepts a leading plus sign and leading blanks, so this row and the
    // next need a stricter check that a route part is digits alone. In the next row %20 stands for
    // a blank.
    QTest::newRow("route with a sign") << "hart-ip://gw/+2:7" << false << false << none << 0 << "";
    QTest::newRow("route with a blank") << "hart-ip://gw/%202:7" << false << false << none << 0 << "";
    QTest::newRow("route, three parts") << "hart-ip://gw/1:2:3" << false << false << none << 0 << "";
    QTest::newRow("route, trailing slash") << "hart-ip://gw/1:2/" << false << false << none << 0 << "";
    QTest::newRow("route without a card") << "hart-ip://gw/:2" << false << false << none << 0 << "";
    QTest::newRow("user info") << "hart-ip://user@gw" << false << false << none << 0 << "";
    QTest::newRow("query") << "hart-ip://gw?card=1" << false << false << none << 0 << "";
    QTest::newRow("fragment") << "hart-ip://gw#1" << false << false << none << 0 << "";
    QTest::newRow("blank in the host") << "hart-ip://g w" << false << false << none << 0 << "";
}

void TestHartIp::targets()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QFETCH(bool, udp);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, route);

    const Target t = parseTarget(name);
    QCOMPARE(t.valid, valid);
    if (!valid)
        return;
    // Each name that parseTarget accepts must also be recognised by its scheme, or it would be
    // taken for another kind of line.
    QVERIFY(hart::lineKindOf(name) == hart::LineKind::HartIp);
    QCOMPARE(t.udp, udp);
    QCOMPARE(t.host, host);
    QCOMPARE(int(t.port), port);
    // Card and channel are read only when routed is set, so a direct target compares as an empty
    // route whatever those fields hold.
    QCOMPARE(t.routed ? QStringLiteral("%1:%2").arg(t.card).arg(t.channel) : QString(), route);
}

// The scheme alone decides which line a name opens; whether the rest is a target is
// parseTarget's to say.
void TestHartIp::lineKind_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("target");
    QTest::newRow("COM port") << "COM3" << false;
    QTest::newRow("device-namespace COM port") << "\\\\.\\COM12" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("TCP") << "hart-ip://gw" << true;
    QTest::newRow("UDP, routed") << "hart-ip+udp://10.0.0.5/2:7" << true;
    QTest::newRow("scheme in capitals") << "HART-IP+UDP://GW" << true;
    // Counts as a HART-IP line although parseTarget refuses the same text for want of a host. A
    // mistyped target is thus not mistaken for a COM port.
    QTest::newRow("scheme alone") << "hart-ip://" << true;
    QTest::newRow("one slash") << "hart-ip:/gw" << false;
    QTest::newRow("another scheme") << "hart-ipx://gw" << false;
    // The scheme has to start at the first character; the name is not trimmed before the
    // comparison.
    QTest::newRow("blank before the scheme") << " hart-ip://gw" << false;
}

void TestHartIp::lineKind()
{
    QFETCH(QString, name);
    QFETCH(bool, target);
    QCOMPARE(hart::lineKindOf(name) == hart::LineKind::HartIp, target);
    // A target opens under the name the user gave it; a COM port under its own.
    if (target)
        QCOMPARE(hart::portOpenName(name), name);
}

// Several spellings lead to one canonical name: port 5094 is left out, scheme and host are in
// small letters, and route numbers lose leading zeros, so 02:007 becomes 2:7.
void TestHartIp::targetNameRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("canonical");

    QTest::newRow("default port left out") << "hart-ip://gw:5094" << "hart-ip://gw";
    QTest::newRow("other port kept") << "hart-ip://gw:5095" << "hart-ip://gw:5095";
    QTest::newRow("IPv6 in brackets") << "hart-ip+udp://[::1]:5095/2:7" << "hart-ip+udp://[::1]:5095/2:7";
    QTest::newRow("capitals") << "HART-IP+UDP://GW/2:7" << "hart-ip+udp://gw/2:7";
    QTest::newRow("leading zeros of a route") << "hart-ip://gw/02:007" << "hart-ip://gw/2:7";
    QTest::newRow("trailing slash") << "hart-ip://10.1.2.3/" << "hart-ip://10.1.2.3";
}

void TestHartIp::targetNameRoundTrip()
{
    QFETCH(QString, name);
    QFETCH(QString, canonical);
    const Target t = parseTarget(name);
    QVERIFY(t.valid);
    QCOMPARE(targetName(t), canonical);
    // The canonical name has to lead back to the same target in every field. Were the port dropped
    // when it is not the default, for example, 5095 would come back as 5094.
    const Target again = parseTarget(canonical);
    QVERIFY(again.valid);
    QCOMPARE(again.udp, t.udp);
    QCOMPARE(again.host, t.host);
    QCOMPARE(again.port, t.port);
    QCOMPARE(again.routed, t.routed);
    QCOMPARE(again.card, t.card);
    QCOMPARE(again.channel, t.channel);
}

// Supplies a main function with a QCoreApplication and no GUI, so the tests need no display. The
// moc output is included after it because the Q_OBJECT class is declared in a source file and its
// generated code has to see that declaration.
QTEST_GUILESS_MAIN(TestHartIp)
#include "tst_hartip.moc"

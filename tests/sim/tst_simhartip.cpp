// The simulator over HART-IP, inside the test process: raw messages from a master's side over
// TCP and UDP, sessions, the transmitter direct and behind the multiplexer, faults inside.
#include "simfixture.h"

#include "hart_frame.h"
#include "hartip.h"
#include "hartip_mux.h"
#include "multiplexer.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

namespace ip = hart::ip;

namespace {

// Test vectors are written as hex text; fromHex skips characters that are not hex digits, so a
// typing slip shortens the bytes instead of failing.
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

// Builds what a master sends: message type Request and status 0, with the header's length field
// left to encode. The row "PDU before Session Initiate" and the others use it through initiate,
// keepAlive and pdu, or directly where the message must be odd.
QByteArray request(quint8 id, quint16 seq, const QByteArray &body = {})
{
    return ip::encode(ip::Request, id, 0, seq, body);
}

// The defaults are a primary master asking for 30 s. Rows pass another timer or master type to see
// how the server answers it.
QByteArray initiate(quint16 seq, quint32 timerMs = 30000, quint8 masterType = ip::kPrimaryMaster)
{
    return request(ip::SessionInitiate, seq, ip::sessionInitiateBody(masterType, timerMs));
}

// A Keep Alive has no body, so the message is the 8-byte header alone. badHeader_data relies on
// that when it overwrites single header bytes.
QByteArray keepAlive(quint16 seq) { return request(ip::KeepAlive, seq); }

// HART-IP carries the frame from its delimiter on, so the preambles that the serial line needs are
// taken off here. A test that wants them left in has to call request() itself, as directPdu does.
QByteArray pdu(quint16 seq, const QByteArray &frame)
{
    return request(ip::TokenPassingPdu, seq, ip::withoutPreambles(frame));
}

// The expected side of a comparison. The type is a parameter because the server answers with
// Response, Nak or Error depending on the case, and the sequence must be that of the request.
QByteArray reply(quint8 type, quint8 id, quint8 status, quint16 seq, const QByteArray &body = {})
{
    return ip::encode(type, id, status, seq, body);
}

// The expected answer to initiate(). timerMs is the timer the server grants, not the one asked
// for; where the two differ the status must be ip::kStatusTimerSet, as in asked 30000, granted
// 60000.
QByteArray initiated(quint16 seq, quint32 timerMs = 30000, quint8 status = 0,
                     quint8 masterType = ip::kPrimaryMaster)
{
    return reply(ip::Response, ip::SessionInitiate, status, seq,
                 ip::sessionInitiateBody(masterType, timerMs));
}

QByteArray bare(const QByteArray &frame) { return ip::withoutPreambles(frame); }

// Copies the transmitter's long address out as bytes. sizeof gives the full length because
// kAddress is an array; with a pointer in its place it would give the pointer's size.
QByteArray transmitterAddress()
{
    return QByteArray(reinterpret_cast<const char *>(hart::kAddress), sizeof hart::kAddress);
}

// A long request frame to any address, without preambles.
QByteArray frameTo(const QByteArray &address, int command, const QByteArray &data = {})
{
    QByteArray f;
    f.append(char(hart::kRequestDelimiter));
    f.append(address);
    f.append(char(command));
    f.append(char(data.size()));
    f.append(data);
    // The check byte covers all bytes from the delimiter to the last data byte, so it is worked
    // out and appended last.
    f.append(char(hart::checkByte(reinterpret_cast<const quint8 *>(f.constData()), f.size())));
    return f;
}

// Takes a frame that has no check byte yet and returns a copy with one. A caller that alters a
// finished frame must cut the old check byte off first, or it would be counted as data. For 02 00
// 00 00 the bytes XOR to 02, giving 02 00 00 00 02.
QByteArray withCheckByte(QByteArray frame)
{
    frame.append(char(hart::checkByte(reinterpret_cast<const quint8 *>(frame.constData()),
                                      frame.size())));
    return frame;
}

// Options for a simulator that serves HART-IP. A timerMs of 0 leaves the timer to the master, and
// any other value is imposed on it. card and channel say where the transmitter sits behind the
// multiplexer. The port is not set here, so tests ask the running server for it.
sim::HartIpOptions serving(quint32 timerMs = 0, quint8 card = 1, quint8 channel = 1,
                           const QString &modes = QStringLiteral("none"))
{
    sim::HartIpOptions o;
    o.enabled = true;
    o.timerMs = timerMs;
    o.card = card;
    o.channel = channel;
    // The parsed result is dereferenced at once, so modes must be a text that parse accepts.
    o.modes = *sim::HartIpModes::parse(modes);
    return o;
}

// The master's end without the line: raw bytes out, whole messages in, as they come.
class RawMaster : public QObject
{
public:
    // Starts the transport but does not wait for it. The signals are connected before
    // connectToHost, so no early event is missed, and a TCP test must wait for ready() before it
    // sends.
    RawMaster(bool udp, quint16 port) : udp(udp), to(port)
    {
        if (udp) {
            // Port 0 lets the system pick a free port, so several UDP masters can exist at the
            // same time, each with an address of its own for the server to tell them apart.
            datagrams.bind(QHostAddress(QHostAddress::LocalHost), 0);
            connect(&datagrams, &QUdpSocket::readyRead, this, [this] { readDatagrams(); });
        } else {
            connect(&stream, &QTcpSocket::readyRead, this, [this] { readStream(); });
            connect(&stream, &QTcpSocket::disconnected, this, [this] { closed = true; });
            stream.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        }
    }

    // UDP has nothing to connect, so it is ready at once. TCP gets there only while the event loop
    // runs, hence the QTRY_VERIFY around this call in the tests.
    bool ready() const { return udp || stream.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray &bytes)
    {
        if (udp) {
            datagrams.writeDatagram(bytes, QHostAddress(QHostAddress::LocalHost), to);
        } else {
            stream.write(bytes);
            // Without the flush the bytes would sit in Qt's buffer until the event loop runs, and
            // separate sends could leave as one block.
            stream.flush();
        }
    }
    // Sends from now on to where the last message came from.
    void follow() { to = lastFrom; }
    // The port the next datagram goes to: the one given at construction until follow() changes it.
    quint16 target() const { return to; }

    QList<QByteArray> received; // each message whole
    QList<quint16> fromPorts;   // UDP: the port each came from
    bool closed = false;        // TCP: the server closed the connection
    // Set by readDatagrams for follow(); it stays 0 over TCP.
    quint16 lastFrom = 0;

    // Parses the stored bytes again and returns the messages with this id in order of arrival, so
    // first() is the oldest. The message type is not looked at: a publish, a NAK and a response
    // with the same id are all in the list.
    QList<ip::Message> withId(quint8 id) const
    {
        QList<ip::Message> out;
        for (const QByteArray &r : received) {
            const ip::ParseResult p = ip::parse(r);
            if (p.message.header.id == id)
                out << p.message;
        }
        return out;
    }
    // Waits until the message answering `seq` with this id has come.
    bool answered(quint8 id, quint16 seq) const
    {
        // This is one look at what has come so far; the waiting is done by QTRY_VERIFY in the
        // caller. A publish may carry the request's own sequence number and is therefore passed
        // over, while a NAK or an Error does count as an answer.
        for (const ip::Message &m : withId(id))
            if (m.header.sequence == seq && m.header.type != ip::Publish)
                return true;
        return false;
    }

private:
    // TCP keeps no message borders, so bytes gather in pending and whole messages are cut from its
    // front. One read may hold several messages or only part of one; the part stays for the next
    // readyRead.
    void readStream()
    {
        pending += stream.readAll();
        for (;;) {
            const ip::ParseResult r = ip::parse(pending);
            if (r.status != ip::Parse::Complete)
                return;
            // The exact bytes are stored, not the parsed message, so tests can compare byte for
            // byte. They must be copied before the next line removes them.
            received << pending.left(r.consumed);
            pending.remove(0, r.consumed);
        }
    }
    void readDatagrams()
    {
        // All waiting datagrams are taken in one go, since one readyRead may stand for several. A
        // datagram is one message already, so it is stored unparsed and the sender's port is noted
        // beside it.
        while (datagrams.hasPendingDatagrams()) {
            const QNetworkDatagram d = datagrams.receiveDatagram();
            received << d.data();
            lastFrom = quint16(d.senderPort());
            fromPorts << lastFrom;
        }
    }

    bool udp;
    // Destination port for UDP; follow() replaces it when the server answers from another port.
    quint16 to;
    QTcpSocket stream;
    QUdpSocket datagrams;
    // TCP only: bytes received that do not yet make a whole message.
    QByteArray pending;
};

} // namespace

// Most tests are a pair: the _data slot fills a table and the slot of the same name runs once for
// each row. Every run builds its own SimFixture, so sessions, faults and the transmitter's status
// bits start afresh. A typical run waits until the RawMaster is ready, opens a session with
// sequence 1, sends the request under test, then waits for the messages that must come back.
class TestSimHartIp : public QObject
{
    Q_OBJECT

private slots:
    void sessionRules_data();
    void sessionRules();
    void badHeader_data();
    void badHeader();
    void inactivityTimerEndsAnIdleSession_data();
    void inactivityTimerEndsAnIdleSession();
    void keepAliveHoldsTheSession();
    void directPdu_data();
    void directPdu();
    void multiplexerIdentity_data();
    void multiplexerIdentity();
    void command77_data();
    void command77();
    void faultsInsideThePdu_data();
    void faultsInsideThePdu();
    void hangupFaultEndsTheSession_data();
    void hangupFaultEndsTheSession();
    void udpAnswerPort_data();
    void udpAnswerPort();
    void publishBeforeTheAnswer();
    void controlLines();
    void oneTransmitterOnBothLines();
};

// Rows: what the master sends, in order, and every message it must get back, byte for byte.
void TestSimHartIp::sessionRules_data()
{
    // The order of the columns is the order in which the rows below stream their values, and the
    // names are those that QFETCH looks up.
    QTest::addColumn<bool>("udp");
    QTest::addColumn<quint32>("serverTimer");
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::addColumn<bool>("dropped"); // TCP: the server closes the connection at the end

    // One request and its answer for all rows that end by proving the session works. Both carry
    // sequence 3, so a row using them keeps 3 free. The 0x20 is the cold start bit, which a fresh
    // transmitter reports in its first answer.
    const QByteArray command10 = pdu(3, requestFrame(10));
    const QByteArray answer10 = reply(ip::Response, ip::TokenPassingPdu, 0, 3,
                                      bare(answerFrame(10, hex("0000"), 0, 0x20)));
    for (const bool udp : {false, true}) {
        const char *t = udp ? "UDP" : "TCP";
        // Starts a row named like "TCP keep alive" and streams the first column, udp. It returns
        // the row by reference, so the caller goes on with the remaining four values.
        auto row = [&](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(t),
                                                                         QLatin1String(name))))
                << udp;
        };
        // The connection stays: the same master opens the session and is answered.
        row("PDU before Session Initiate") << 0u
            << QList<QByteArray>{pdu(1, requestFrame(10)), initiate(2), command10}
            << QList<QByteArray>{reply(ip::Nak, ip::TokenPassingPdu, 16, 1), initiated(2), answer10}
            << false;
        // Status 16 in a NAK is what any request needing a session draws when there is none; many
        // rows below use it to show that no session exists.
        row("Keep Alive before Session Initiate") << 0u << QList<QByteArray>{keepAlive(7)}
            << QList<QByteArray>{reply(ip::Nak, ip::KeepAlive, 16, 7)} << false;
        row("Session Close before Session Initiate") << 0u
            << QList<QByteArray>{request(ip::SessionClose, 8)}
            << QList<QByteArray>{reply(ip::Nak, ip::SessionClose, 16, 8)} << false;
        // With the server timer at 0 the asked 600000 ms comes back unchanged with status 0.
        row("initiate echoes master type and timer") << 0u << QList<QByteArray>{initiate(1, 600000)}
            << QList<QByteArray>{initiated(1, 600000)} << false;
        row("secondary master") << 0u << QList<QByteArray>{initiate(1, 1000, 0)}
            << QList<QByteArray>{initiated(1, 1000, 0, 0)} << false;
        // The server's own 60000 wins over the asked 30000. The answer must carry the granted
        // value and the status that says it was changed, or the master would time its Keep Alives
        // by the wrong figure.
        row("server sets its own timer") << 60000u << QList<QByteArray>{initiate(2, 30000)}
            << QList<QByteArray>{initiated(2, 60000, ip::kStatusTimerSet)} << false;
        // The timer is the server's here too, but equal to the asked one, so nothing was changed
        // and the status stays 0.
        row("server timer as asked") << 60000u << QList<QByteArray>{initiate(2, 60000)}
            << QList<QByteArray>{initiated(2, 60000)} << false;
        // Three body bytes where master type and timer need five. The refusal is a Response with
        // status 5 and no body, not a NAK; the NAK to the Keep Alive after it shows that no
        // session was opened.
        row("initiate body too short") << 0u
            << QList<QByteArray>{request(ip::SessionInitiate, 1, hex("010000")), keepAlive(2)}
            << QList<QByteArray>{reply(ip::Response, ip::SessionInitiate, 5, 1),
                                 reply(ip::Nak, ip::KeepAlive, 16, 2)}
            << false;
        // Unlike the short body, this one can be read, so the refusal with status 2 echoes it.
        // Again the Keep Alive proves that no session came of it.
        row("master type 2 refused") << 0u << QList<QByteArray>{initiate(1, 30000, 2), keepAlive(2)}
            << QList<QByteArray>{reply(ip::Response, ip::SessionInitiate, 2, 1,
                                       ip::sessionInitiateBody(2, 30000)),
                                 reply(ip::Nak, ip::KeepAlive, 16, 2)}
            << false;
        // 0xFFFF checks that both bytes of the sequence number come back, at the top of its range.
        row("keep alive") << 0u << QList<QByteArray>{initiate(1), keepAlive(0xFFFF)}
            << QList<QByteArray>{initiated(1), reply(ip::Response, ip::KeepAlive, 0, 0xFFFF)}
            << false;
        // A second Session Initiate inside an open session is answered like the first, with the
        // new timer, and a command after it is still served.
        row("initiated again") << 0u << QList<QByteArray>{initiate(1), initiate(2, 1000), command10}
            << QList<QByteArray>{initiated(1), initiated(2, 1000), answer10} << false;
        // An id the server does not know draws an Error with status 64 that repeats the id. The
        // answered Keep Alive shows that the session outlives it.
        row("unknown message id, then the session goes on") << 0u
            << QList<QByteArray>{initiate(1), request(9, 5), keepAlive(6)}
            << QList<QByteArray>{initiated(1), reply(ip::Error, 9, 64, 5),
                                 reply(ip::Response, ip::KeepAlive, 0, 6)}
            << false;
        // The answer is the Error for an unknown id and not the NAK with status 16: the id is
        // judged before the session.
        row("direct PDU id without a session") << 0u << QList<QByteArray>{request(4, 5)}
            << QList<QByteArray>{reply(ip::Error, 4, 64, 5)} << false;
        // Messages of type Response and Nak draw nothing, else two ends could answer each other
        // without end. The last Keep Alive shows that the server has moved past them.
        row("responses from the master are not answered") << 0u
            << QList<QByteArray>{initiate(1), reply(ip::Response, ip::KeepAlive, 0, 5),
                                 reply(ip::Nak, ip::TokenPassingPdu, 0, 6), keepAlive(7)}
            << QList<QByteArray>{initiated(1), reply(ip::Response, ip::KeepAlive, 0, 7)} << false;
        // Session Close ends differently by transport: UDP has no connection to close, so only a
        // later request can show that the session is gone, while over TCP the connection itself
        // goes. Splitting and joining messages is a matter of the stream alone.
        if (udp) {
            row("session close forgets the session") << 0u
                << QList<QByteArray>{initiate(1), request(ip::SessionClose, 2), keepAlive(3)}
                << QList<QByteArray>{initiated(1), reply(ip::Response, ip::SessionClose, 0, 2),
                                     reply(ip::Nak, ip::KeepAlive, 16, 3)}
                << false;
        } else {
            row("session close closes the connection") << 0u
                << QList<QByteArray>{initiate(1), request(ip::SessionClose, 2)}
                << QList<QByteArray>{initiated(1), reply(ip::Response, ip::SessionClose, 0, 2)}
                << true;
            row("two messages in one write") << 0u
                << QList<QByteArray>{initiate(1) + keepAlive(2)}
                << QList<QByteArray>{initiated(1), reply(ip::Response, ip::KeepAlive, 0, 2)}
                << false;
            // The message is 13 bytes, an 8-byte header and a 5-byte body, sent as 3, 6 and 4. The
            // first cut falls inside the header and the second one byte into the body, so the
            // server has to wait in both places.
            row("one message in three writes") << 0u
                << QList<QByteArray>{initiate(1).left(3), initiate(1).mid(3, 6), initiate(1).mid(9)}
                << QList<QByteArray>{initiated(1)} << false;
        }
    }
}

void TestSimHartIp::sessionRules()
{
    QFETCH(bool, udp);
    QFETCH(quint32, serverTimer);
    QFETCH(QList<QByteArray>, sent);
    QFETCH(QList<QByteArray>, expected);
    QFETCH(bool, dropped);

    // The fourth argument turns HART-IP serving on; the third is the fault list, here "none".
    SimFixture fx(1, {}, QStringLiteral("none"), serving(serverTimer));
    QVERIFY2(fx.isValid(), qPrintable(fx.error()));
    RawMaster master(udp, fx.hartIp()->port());
    QTRY_VERIFY(master.ready());
    for (const QByteArray &bytes : sent) {
        master.send(bytes);
        QCoreApplication::processEvents(); // the server reads what is there before the next write
    }
    // The count is awaited first, since at() must not go past the end. The comparison is done in
    // hex so that a failing row prints readable bytes.
    QTRY_COMPARE(master.received.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(master.received.at(i).toHex(), expected.at(i).toHex());
    if (dropped) {
        QTRY_VERIFY(master.closed);
        QCOMPARE(fx.hartIp()->sessionCount(), 0);
    } else {
        QVERIFY(!master.closed);
    }
}

void TestSimHartIp::badHeader_data()
{
    QTest::addColumn<bool>("udp");
    QTest::addColumn<QByteArray>("bad");

    // Bytes 6 and 7 are the byte count, high byte first, and it includes the header: a Keep Alive
    // says 8. A count of 7 or 0 is less than the header itself and can belong to no message.
    QByteArray under = keepAlive(2);
    under[7] = 7;
    QByteArray zero = keepAlive(2);
    zero[7] = 0;
    QByteArray version2 = keepAlive(2);
    version2[0] = 2;
    for (const bool udp : {false, true}) {
        const QString t = QLatin1String(udp ? "UDP " : "TCP ");
        QTest::newRow(qPrintable(t + QStringLiteral("byte count 7"))) << udp << under;
        QTest::newRow(qPrintable(t + QStringLiteral("byte count 0"))) << udp << zero;
        QTest::newRow(qPrintable(t + QStringLiteral("version 2"))) << udp << version2;
    }
    // These last three are for UDP only, because over TCP they are no errors: a count of 20 with 8
    // bytes there means wait for 12 more, extra bytes begin the next message, and 5 bytes are the
    // start of a header.
    QByteArray beyond = keepAlive(2);
    beyond[7] = 20;
    QTest::newRow("UDP byte count beyond the datagram") << true << beyond;
    QTest::newRow("UDP bytes after the byte count") << true << keepAlive(2) + hex("0000");
    QTest::newRow("UDP shorter than a header") << true << keepAlive(2).left(5);
}

// TCP: the stream has lost its framing, so the connection goes, session and all. UDP: the
// datagram alone is ignored; the session stays.
void TestSimHartIp::badHeader()
{
    QFETCH(bool, udp);
    QFETCH(QByteArray, bad);

    SimFixture fx(1, {}, QStringLiteral("none"), serving());
    QVERIFY2(fx.isValid(), qPrintable(fx.error()));
    RawMaster master(udp, fx.hartIp()->port());
    QTRY_VERIFY(master.ready());
    // A session is opened first, so that the test can tell whether the bad message ended it.
    master.send(initiate(1));
    QTRY_COMPARE(master.received.size(), 1);
    master.send(bad);
    if (!udp) {
        QTRY_VERIFY(master.closed);
        QCOMPARE(fx.hartIp()->sessionCount(), 0);
        return;
    }
    // The second message received must be the answer to sequence 3. Had the bad datagram drawn any
    // reply, that reply would stand in its place.
    master.send(keepAlive(3));
    QTRY_COMPARE(master.received.size(), 2);
    QCOMPARE(master.received.last().toHex(), reply(ip::Response, ip::KeepAlive, 0, 3).toHex());
    QCOMPARE(fx.hartIp()->sessionCount(), 1);
}

void TestSimHartIp::inactivityTimerEndsAnIdleSession_data()
{
    QTest::addColumn<bool>("udp");
    QTest::addColumn<bool>("silentDrop");
    QTest::newRow("TCP: the connection closes") << false << false;
    QTest::newRow("UDP: the session is forgotten") << true << false;
    QTest::newRow("TCP silent-drop: the connection stays, nothing answered") << false << true;
    QTest::newRow("UDP silent-drop: nothing answered") << true << true;
}

void TestSimHartIp::inactivityTimerEndsAnIdleSession()
{
    QFETCH(bool, udp);
    QFETCH(bool, silentDrop);
    // The server's own timer of 300 ms keeps the test short; the master asks for 30000 and is told
    // 300.
    SimFixture fx(1, {}, QStringLiteral("none"),
                  serving(300, 1, 1, silentDrop ? QStringLiteral("silent-drop") : QStringLiteral("none")));
    QVERIFY2(fx.isValid(), qPrintable(fx.error()));
    // The spy is in place before the session opens, so its end cannot slip by.
    QSignalSpy ended(fx.hartIp(), &sim::HartIpServer::sessionEnded);
    RawMaster master(udp, fx.hartIp()->port());
    QTRY_VERIFY(master.ready());
    master.send(initiate(1, 30000));
    QTRY_COMPARE(master.received.size(), 1);
    QCOMPARE(master.received.first().toHex(), initiated(1, 300, ip::kStatusTimerSet).toHex());

    QTRY_COMPARE(ended.count(), 1);
    // The signal's second argument is the reason as text. It tells an expired timer from other
    // endings, such as a closed connection.
    QVERIFY2(ended.first().at(1).toString().contains(QLatin1String("expired")),
             qPrintable(ended.first().at(1).toString()));
    QCOMPARE(fx.hartIp()->sessionCount(), 0);
    if (silentDrop) {
        // As a real server: no Close, no NAK, the connection kept; a new master is served.
        master.send(keepAlive(2));
        master.send(pdu(3, requestFrame(10)));
        // A second master serves two ends: it shows that the server still opens sessions, and
        // waiting for its answer gives the server time to reply to the first master, which must
        // still hold nothing but its Session Initiate answer.
        RawMaster next(udp, fx.hartIp()->port());
        QTRY_VERIFY(next.ready());
        next.send(initiate(1, 30000));
        QTRY_VERIFY(next.answered(ip::SessionInitiate, 1));
        QCOMPARE(master.received.size(), 1);
        QVERIFY(!master.closed);
        return;
    }
    if (!udp) {
        QTRY_VERIFY(master.closed);
        return;
    }
    // Over UDP nothing tells the master that its session has expired; it learns so from the NAK to
    // its next request.
    master.send(pdu(2, requestFrame(10)));
    QTRY_COMPARE(master.received.size(), 2);
    QCOMPARE(master.received.last().toHex(), reply(ip::Nak, ip::TokenPassingPdu, 16, 2).toHex());
}

// Keep Alives sent well within the timer hold the session far beyond it.
void TestSimHartIp::keepAliveHoldsTheSession()
{
    const quint32 timerMs = 1000;
    SimFixture fx(1, {}, QStringLiteral("none"), serving(timerMs));
    QVERIFY2(fx.isValid(), qPrintable(fx.error()));
    QSignalSpy ended(fx.hartIp(), &sim::HartIpServer::sessionEnded);
    RawMaster master(false, fx.hartIp()->port());
    QTRY_VERIFY(master.ready());
    master.send(initiate(1, timerMs));
    QTRY_VERIFY(master.answered(ip::SessionInitiate, 1));
    QElapsedTimer held;
    held.start();
    // Runs for 2 * 1000 + 500 = 2500 ms, two and a half timer periods, so a timer that Keep Alives
    // did not restart would have fired. The sequence starts at 2 because Session Initiate used 1,
    // and each Keep Alive must be answered before the next goes out.
    for (quint16 seq = 2; held.elapsed() < 2 * qint64(timerMs) + 500; ++seq) {
        master.send(keepAlive(seq));
        QTRY_VERIFY(master.answered(ip::KeepAlive, seq));
    }
    QCOMPARE(ended.count(), 0);
    QCOMPARE(fx.hartIp()->sessionCount(), 1);
    QVERIFY(!master.closed);
}

void TestSimHartIp::directPdu_data()
{
    QTest::addColumn<bool>("udp");
    QTest::addColumn<quint16>("seq");
    QTest::addColumn<QByteArray>("frame"); // as the PDU carries it
    QTest::addColumn<QByteArray>("answer");

    // Held at 100 °C / 25 °C over 0 ... 600 °C; the first answer tells of the cold start.
    QTest::newRow("TCP command 1") << false << quint16(1) << bare(requestFrame(1))
                                   << bare(answerFrame(1, hex("000bb81a0b08ca"), 0, 0x20));
    // A sequence number with both bytes in use, 0xFFFE, must come back whole; the session before
    // it is opened with 0xFFFD.
    QTest::newRow("UDP command 2") << true << quint16(0xFFFE) << bare(requestFrame(2))
                                   << bare(answerFrame(2, hex("00040000000107d01f40"), 0, 0x20));
    // The write sets the configuration changed bit, 0x40, on top of the cold start bit, 0x20,
    // which makes 0x60. The answer repeats the first data byte only.
    QTest::newRow("TCP command 3 write") << false << quint16(77)
                                         << bare(requestFrame(3, hex("0001000200010bb80fa0")))
                                         << bare(answerFrame(3, hex("01"), 0, 0x60));
    // The frame goes in with its preambles and the expected answer has none: the server accepts
    // them but does not send them.
    QTest::newRow("UDP command 10, preambles left in") << true << quint16(4) << requestFrame(10)
                                                       << bare(answerFrame(10, hex("0000"), 0, 0x20));
}

void TestSimHartIp::directPdu()
{
    QFETCH(bool, udp);
    QFETCH(quint16, seq);
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, answer);

    SimFixture fx(1, {}, QStringLiteral("none"), serving());
    QVERIFY2(fx.isValid(), qPrintable(fx.error()));
    // The measured values must stand still for a byte-for-byte comparison. In the expected data
    // temperatures are tenths of a degree counted from -200 °C: 100 °C is (100 + 200) * 10 = 3000
    // = 0x0BB8, 25 °C is 2250 = 0x08CA, and the range 0 to 600 °C is 0x07D0 to 0x1F40.
    fx.hold(100, 25);
    RawMaster master(udp, fx.hartIp()->port());
    QTRY_VERIFY(master.ready());
    master.send(initiate(seq - 1));
    // Built with request() and not pdu(), so the frame goes out just as the row gives it,
    // preambles included.
    master.send(request(ip::TokenPassingPdu, seq, frame));
    QTRY_COMPARE(master.received.size(), 2);
    QCOMPARE(master.received.last().toHex(),
             reply(ip::Response, ip::TokenPassingPdu, 0, seq, answer).toHex());
}

void TestSimHartIp::multiplexerIdentity_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("answerAddress");

    // The top bit of the address byte marks the primary master, so polling address 0 is answered
    // as 0x80. The secondary master in the next row has that bit clear and gets 0x00.
    QTest::newRow("short frame to polling address 0") << ip::pollFrame() << hex("80");
    QTest::newRow("short frame, secondary master") << withCheckByte(hex("02000000")) << hex("00");
    QByteArray primary = sim::Multiplexer::address();
    // Sets the primary master's bit in the first address byte. The answer must repeat the address
    // as sent, this bit included.
    primary[0] = char(quint8(primary[0]) | 0x80);
    QTest::newRow("long frame to its address") << frameTo(primary, 0) << primary;
}

// Command 0 gives the multiplexer's long address, as the master finds it.
void TestSimHartIp::multiplexerIdentity()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, answerAddress);

    SimFixture fx(1, {}, QStringLiteral("none"), serving());
    QVERIFY2(fx.isValid(), qPrintable(fx.error()));
    RawMaster master(false, fx.hartIp()->port());
    QTRY_VERIFY(master.ready());
    master.send(initiate(1));
    master.send(pdu(2, frame));
    QTRY_VERIFY(master.answered(ip::TokenPassingPdu, 2));
    const QByteArray answer = master.withId(ip::TokenPassingPdu).first().body;
    // The address starts right after the delimiter and is 1 byte long in a short frame and 5 in a
    // long one, so the row's own length decides how much is compared.
    QCOMPARE(answer.mid(1, answerAddress.size()).toHex(), answerAddress.toHex());
    // Builds the long address from the identity in the answer, the way a master does before it can
    // send Command 77. It must be the multiplexer's and not the transmitter's.
    const QByteArray address = ip::longAddressFromCommand0(answer);
    QCOMPARE(address.toHex(), sim::Multiplexer::address().toHex());
    QVERIFY(address != transmitterAddress());
    QCOMPARE(fx.received(), QList<int>()); // the transmitter heard nothing of it
}

void TestSimHartIp::command77_data()
{
    QTest::addColumn<QString>("route");     // where the transmitter sits
    QTest::addColumn<bool>("udp");
    QTest::addColumn<QByteArray>("request"); // the multiplexer's frame
    QTest::addColumn<int>("responseCode");   // the multiplexer's
    QTest::addColumn<QByteArray>("inner");   // the transmitter's answer inside, or none

    const QByteArray mux = sim::Multiplexer::address();
    const QByteArray read10 = requestFrame(10);
    const QByteArray answer10 = answerFrame(10, hex("0000"), 0, 0x20);
    QTest::newRow("TCP card 1 channel 1") << "1:1" << false << ip::wrapCommand77(mux, 1, 1, read10)
                                          << 0 << bare(answer10);
    QTest::newRow("UDP card 3 channel 7") << "3:7" << true << ip::wrapCommand77(mux, 3, 7, read10)
                                          << 0 << bare(answer10);
    QTest::newRow("write through it") << "1:1" << false
        << ip::wrapCommand77(mux, 1, 1, requestFrame(3, hex("0001000200010bb80fa0")))
        << 0 << bare(answerFrame(3, hex("01"), 0, 0x60));
    // The route is 1:1 and the request names card 2. The multiplexer answers for itself with a
    // response code and carries no inner frame.
    QTest::newRow("wrong card") << "1:1" << false << ip::wrapCommand77(mux, 2, 1, read10)
                                << int(sim::Multiplexer::kInvalidSelection) << QByteArray();
    QTest::newRow("wrong channel") << "3:7" << true << ip::wrapCommand77(mux, 3, 6, read10)
                                   << int(sim::Multiplexer::kInvalidSelection) << QByteArray();
    // One bit is flipped in the last of the five address bytes. The inner frame is well formed and
    // the route is right, but the transmitter is not the one addressed, so the multiplexer reports
    // that nothing answered.
    QByteArray other = transmitterAddress();
    other[4] = char(quint8(other[4]) ^ 0x01);
    QTest::newRow("inner frame for another address") << "1:1" << false
        << ip::wrapCommand77(mux, 1, 1, frameTo(other, 10))
        << int(sim::Multiplexer::kNoSubDeviceAnswer) << QByteArray();
    // Shortens the carried frame while keeping the outer one valid. Offset 7 is the byte count,
    // after 1 delimiter, 5 address bytes and 1 command. The count drops by one, the last data
    // byte, which stands just before the check byte, is removed, and the check byte is worked out
    // anew. Otherwise the multiplexer would reject its own frame before looking inside.
    QByteArray cut = ip::wrapCommand77(mux, 1, 1, read10);
    cut[7] = char(quint8(cut[7]) - 1); // one data byte less than the carried frame needs
    cut.remove(cut.size() - 2, 1);
    cut[cut.size() - 1] = char(hart::checkByte(reinterpret_cast<const quint8 *>(cut.constData()),
                                               cut.size() - 1));
    QTest::newRow("carried frame cut short") << "1:1" << false << cut
        << int(sim::Multiplexer::kTooFewDataBytes) << QByteArray();
}

void TestSimHartIp::command77()
{
    QFETCH(QString, route);
    QFETCH(bool, udp);
    QFETCH(QByteArray, request);
    QFETCH(int, responseCode);
    QFETCH(QByteArray, inner);

    quint8 card = 0, channel = 0;
    // The row gives the route as text, so "3:7" becomes card 3 and channel 7 by the same parser
    // that the options use.
    QVERIFY(sim::HartIpOptions::parseRoute(route, &card, &channel));
    SimFixture fx(1, {}, QStringLiteral("none"), serving(0, card, channel));
    QVERIFY2(fx.isValid(), qPrintable(fx.error()));
    RawMaster master(udp, fx.hartIp()->port());
    QTRY_VERIFY(master.ready());
    master.send(initiate(1));
    master.send(pdu(2, request));
    QTRY_VERIFY(master.answered(ip::TokenPassingPdu, 2));
    const ip::Message answer = master.withId(ip::TokenPassingPdu).first();
    // The HART-IP status is 0 even where the multiplexer refuses: the message itself was fine, and
    // the refusal is in the response code inside the PDU.
    QCOMPARE(int(answer.header.status), 0);
    const ip::Unwrapped u = ip::unwrapCommand77(answer.body);
    QVERIFY2(u.ok, qPrintable(answer.body.toHex()));
    QCOMPARE(int(u.responseCode), responseCode);
    QCOMPARE(u.frame.toHex(), inner.toHex());
    // An inner answer means that the transmitter handled exactly one command. For a refused route,
    // a foreign address or a cut frame it must have handled none.
    QCOMPARE(fx.handled().size(), inner.isEmpty() ? 0 : 1);
}

void TestSimHartIp::faultsInsideThePdu_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("routed");     // through the multiplexer
    QTest::addColumn<bool>("answered");   // a PDU response comes
    QTest::addColumn<QByteArray>("frame"); // the transmitter's answer inside, if any
    QTest::addColumn<int>("responseCode"); // routed: the multiplexer's

    // The answer without any fault. The expected frames for the first rows below are made from it
    // by changing one thing.
    const QByteArray good = bare(answerFrame(10, hex("0000"), 0, 0x20));
    QByteArray badCheck = good;
    // Inverting all bits makes a check byte that is sure to be wrong, whatever the right one was.
    badCheck[badCheck.size() - 1] = char(quint8(badCheck[badCheck.size() - 1]) ^ 0xFF);
    // The old check byte is cut off, the last address byte at offset 5 altered, and a new check
    // byte added, so the address is the only thing wrong with the frame.
    QByteArray wrongAddress = good.left(good.size() - 1);
    wrongAddress[5] = char(quint8(wrongAddress[5]) ^ 0x01);
    wrongAddress = withCheckByte(wrongAddress);

    QTest::newRow("silent: no PDU at all") << "silent" << false << false << QByteArray() << 0;
    QTest::newRow("drop=100: no PDU at all") << "drop=100" << false << false << QByteArray() << 0;
    QTest::newRow("bad-check carried as it is") << "bad-check" << false << true << badCheck << 0;
    QTest::newRow("wrong-address") << "wrong-address" << false << true << wrongAddress << 0;
    QByteArray burst = good.left(good.size() - 1);
    burst[1] = char(quint8(burst[1]) | hart::kBurstBit);
    QTest::newRow("burst: the burst bit in the address") << "burst" << false << true << withCheckByte(burst) << 0;
    // An answer with response code 64 and no data. Setting the master bit in the first address
    // byte turns it into one for the primary master, so the check byte has to be replaced as well.
    QByteArray primary = bare(answerFrame(10, {}, 64, 0x20));
    primary.chop(1);
    primary[1] = char(quint8(primary[1]) | hart::kMasterBit);
    QTest::newRow("primary-error: addressed to the primary master") << "primary-error=64" << false << true
                                                                     << withCheckByte(primary) << 0;
    // The request is command 10, yet the answer names command 7 and is otherwise in order.
    QTest::newRow("unlisted-command") << "unlisted-command=7" << false << true
                                      << bare(answerFrame(7, hex("0000"), 0, 0x20)) << 0;
    QTest::newRow("response-code") << "response-code=32" << false << true
                                   << bare(answerFrame(10, {}, 32, 0x20)) << 0;
    // Garbage, pieces and delays are matters of the serial line. In a PDU the frame comes whole,
    // so these rows expect the plain answer.
    QTest::newRow("garbage stays on the loop") << "garbage=4" << false << true << good << 0;
    QTest::newRow("split comes whole") << "split=50" << false << true << good << 0;
    QTest::newRow("late") << "late=200" << false << true << good << 0;
    // Behind the multiplexer the faults differ in what reaches the master: silence gives no PDU at
    // all, a wrong check byte makes the multiplexer report that nothing answered, and a wrong
    // address with a good check byte is passed on as it is.
    QTest::newRow("routed silent: no PDU at all") << "silent" << true << false << QByteArray() << 0;
    QTest::newRow("routed bad-check: nothing inside") << "bad-check" << true << true << QByteArray()
                                                      << int(sim::Multiplexer::kNoSubDeviceAnswer);
    QTest::newRow("routed wrong-address") << "wrong-address" << true << true << wrongAddress << 0;
    QTest::newRow("routed late") << "late=200" << true << true << good << 0;
}

void TestSimHartIp::faultsInsideThePdu()
{
    QFETCH(QString, fault);
    QFETCH(bool, routed);
    QFETCH(bool, answered);
    QFETCH(QByteArray, frame);
    QFETCH(int, responseCode);

    SimFixture fx(1, {}, fault, serving());
    QVERIFY2(fx.isValid(), qPrintable(fx.error()));
    RawMaster master(false, fx.hartIp()->port());
    QTRY_VERIFY(master.ready());
    master.send(initiate(1));
    master.send(routed ? pdu(2, ip::wrapCommand77(sim::Multiplexer::address(), 1, 1,
                                                  requestFrame(10)))
                       : pdu(2, requestFrame(10)));
    if (!answered) {
        // Taken in order: the Keep Alive's answer comes after whatever the PDU drew.
        master.send(keepAlive(3));
        QTRY_VERIFY(master.answered(ip::KeepAlive, 3));
        // The transmitter did hear command 10, so the missing PDU is the fault's doing and not a
        // request lost on the way.
        QCOMPARE(fx.received(), QList<int>{10});
        QVERIFY(master.withId(ip::TokenPassingPdu).isEmpty());
        return;
    }
    QTRY_VERIFY(master.answered(ip::TokenPassingPdu, 2));
    const QByteArray body = master.withId(ip::TokenPassingPdu).first().body;
    // Directly, the PDU body is the transmitter's frame itself. Behind the multiplexer it is a
    // Command 77 answer that has to be unwrapped first.
    if (!routed) {
        QCOMPARE(body.toHex(), frame.toHex());
        return;
    }
    const ip::Unwrapped u = ip::unwrapCommand77(body);
    QVERIFY(u.ok);
    QCOMPARE(int(u.responseCode), responseCode);
    QCOMPARE(u.frame.toHex(), frame.toHex());
}

void TestSimHartIp::hangupFaultEndsTheSession_data()
{
    QTest::addColumn<bool>("udp");
    QTest::newRow("TCP: the connection closes") << false;
    QTest::newRow("UDP: the session is forgotten") << true;
}

// The line drops at the request; plug mends it, and a new session is answered.
void TestSimHartIp::hangupFaultEndsTheSession()
{
    QFETCH(bool, udp);
    SimFixture fx(1, {}, QStringLiteral("hangup"), serving());
    QVERIFY2(fx.isValid(), qPrintable(fx.error()));
    {
        RawMaster master(udp, fx.hartIp()->port());
        QTRY_VERIFY(master.ready());
        master.send(initiate(1));
        master.send(pdu(2, requestFrame(10)));
        // The fault strikes at the PDU, not at Session Initiate, and takes the session with it.
        QTRY_COMPARE(fx.hartIp()->sessionCount(), 0);
        if (udp) {
            master.send(keepAlive(3));
            // Two messages in all: the answer to Session Initiate and this NAK. The PDU between
            // them drew nothing.
            QTRY_COMPARE(master.received.size(), 2);
            QCOMPARE(master.received.last().toHex(), reply(ip::Nak, ip::KeepAlive, 16, 3).toHex());
        } else {
            QTRY_VERIFY(master.closed);
        }
        QVERIFY(master.withId(ip::TokenPassingPdu).isEmpty());
    }
    // The fault leaves the line unplugged, so it must be mended before a new master can be served.
    // The first master is gone by then, as its block has ended.
    QVERIFY(fx.plug());
    RawMaster again(udp, fx.hartIp()->port());
    QTRY_VERIFY(again.ready());
    again.send(initiate(1));
    again.send(pdu(2, requestFrame(10)));
    QTRY_VERIFY(again.answered(ip::TokenPassingPdu, 2));
}

void TestSimHartIp::udpAnswerPort_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("the port asked") << "none";
    QTest::newRow("another port, which the master follows") << "udp-other-port";
}

void TestSimHartIp::udpAnswerPort()
{
    QFETCH(QString, mode);
    SimFixture fx(1, {}, QStringLiteral("none"), serving(0, 1, 1, mode));
    QVERIFY2(fx.isValid(), qPrintable(fx.error()));
    const quint16 port = fx.hartIp()->port();
    RawMaster master(true, port);
    master.send(initiate(1));
    QTRY_COMPARE(master.received.size(), 1);
    QCOMPARE(master.received.first().toHex(), initiated(1).toHex());
    const bool other = mode != QLatin1String("none");
    // In the plain mode the answer must come from the port that was asked, in the other mode from
    // a different one.
    QCOMPARE(master.lastFrom != port, other);
    // In the plain mode this changes nothing. In the other mode the requests below go to the new
    // port, and the session opened through the first port must hold there.
    master.follow();
    master.send(pdu(2, requestFrame(10)));
    master.send(keepAlive(3));
    QTRY_COMPARE(master.received.size(), 3);
    QCOMPARE(master.received.at(1).toHex(),
             reply(ip::Response, ip::TokenPassingPdu, 0, 2,
                   bare(answerFrame(10, hex("0000"), 0, 0x20))).toHex());
    const quint16 from = master.target();
    // All three answers come from one port, so the server does not move again after the first. The
    // parentheses keep the macro from taking the commas in the list as separators of its
    // arguments.
    QCOMPARE(master.fromPorts, (QList<quint16>{from, from, from}));
    QCOMPARE(fx.hartIp()->sessionCount(), 1);
}

// The publish goes first with the request's own sequence number: only its type tells it apart.
void TestSimHartIp::publishBeforeTheAnswer()
{
    SimFixture fx(1, {}, QStringLiteral("none"), serving(0, 1, 1, QStringLiteral("publish")));
    QVERIFY2(fx.isValid(), qPrintable(fx.error()));
    RawMaster master(false, fx.hartIp()->port());
    QTRY_VERIFY(master.ready());
    master.send(initiate(1));
    master.send(pdu(2, requestFrame(10)));
    // The answer to Session Initiate, then the publish, then the real answer.
    QTRY_COMPARE(master.received.size(), 3);
    const ip::Message publish = ip::parse(master.received.at(1)).message;
    QCOMPARE(int(publish.header.type), int(ip::Publish));
    QCOMPARE(int(publish.header.id), int(ip::TokenPassingPdu));
    QCOMPARE(publish.header.sequence, quint16(2));
    QCOMPARE(int(quint8(publish.body.at(0))), 0x81); // a burst frame, not an answer
    HartValue value{};
    // The frame check used on answers must also turn the publish away, so a master that missed the
    // message type would still not take it for its value.
    QVERIFY(hart::checkAnswer(publish.body, 10, value).finding != hart::Finding::Accepted);
    QCOMPARE(master.received.at(2).toHex(),
             reply(ip::Response, ip::TokenPassingPdu, 0, 2,
                   bare(answerFrame(10, hex("0000"), 0, 0x20))).toHex());
}

void TestSimHartIp::controlLines()
{
    SimFixture fx(1, {}, QStringLiteral("none"), serving());
    QVERIFY2(fx.isValid(), qPrintable(fx.error()));
    sim::Simulator &s = fx.sim();
    const quint16 port = fx.hartIp()->port();
    // TCP and UDP are served on the same port number, and the two masters hold a session each.
    RawMaster tcp(false, port);
    RawMaster udp(true, port);
    QTRY_VERIFY(tcp.ready());
    tcp.send(initiate(1));
    udp.send(initiate(1));
    QTRY_COMPARE(fx.hartIp()->sessionCount(), 2);
    QCOMPARE(s.execute(QStringLiteral("hart-ip sessions")), QStringLiteral("ok sessions=2 tcp=1 udp=1"));
    QCOMPARE(s.execute(QStringLiteral("hart-ip")),
             QStringLiteral("ok hart-ip://127.0.0.1:%1 sessions=2 timer=0 route=1:1 mode=none").arg(port));

    // The server ends every session now: the TCP master sees its connection close, the UDP
    // master gets a NAK to its next request.
    QCOMPARE(s.execute(QStringLiteral("hart-ip close")), QStringLiteral("ok closed=2"));
    QTRY_VERIFY(tcp.closed);
    // Nothing was sent to the UDP master at the close, so the NAK to this request is the second
    // message it has received.
    udp.send(keepAlive(2));
    QTRY_COMPARE(udp.received.size(), 2);
    QCOMPARE(udp.received.last().toHex(), reply(ip::Nak, ip::KeepAlive, 16, 2).toHex());
    QCOMPARE(s.execute(QStringLiteral("hart-ip sessions")), QStringLiteral("ok sessions=0 tcp=0 udp=0"));

    QCOMPARE(s.execute(QStringLiteral("hart-ip timer 2500")), QStringLiteral("ok timer=2500"));
    QCOMPARE(s.execute(QStringLiteral("hart-ip route 4:2")), QStringLiteral("ok route=4:2"));
    QCOMPARE(s.execute(QStringLiteral("hart-ip mode udp-other-port,publish")),
             QStringLiteral("ok mode=udp-other-port,publish"));
    QCOMPARE(s.execute(QStringLiteral("hart-ip mode none")), QStringLiteral("ok mode=none"));
    // The timer set by the control line applies to a session opened after it: 30000 asked, 2500
    // granted, with the status that says so.
    udp.send(initiate(3, 30000));
    QTRY_COMPARE(udp.received.size(), 3);
    QCOMPARE(udp.received.last().toHex(), initiated(3, 2500, ip::kStatusTimerSet).toHex());
    // The new route counts as well: card 4, channel 2 now reaches the transmitter, which the
    // multiplexer shows by response code 0.
    udp.send(pdu(4, ip::wrapCommand77(sim::Multiplexer::address(), 4, 2, requestFrame(10))));
    QTRY_VERIFY(udp.answered(ip::TokenPassingPdu, 4));
    QCOMPARE(int(ip::unwrapCommand77(udp.withId(ip::TokenPassingPdu).first().body).responseCode), 0);

    // An unknown word, a timer that is no number, a card of 300 that does not fit in 8 bits, an
    // unknown mode and a word too many. Each must be answered with an error.
    for (const char *bad : {"hart-ip bogus", "hart-ip timer x", "hart-ip route 300:1",
                            "hart-ip mode sideways", "hart-ip close now"})
        QVERIFY2(s.execute(QLatin1String(bad)).startsWith(QLatin1String("error:")), bad);

    // A simulator started without the HART-IP options still knows the command, and says why it
    // cannot carry it out.
    SimFixture plain(2);
    QVERIFY(plain.isValid());
    QCOMPARE(plain.sim().execute(QStringLiteral("hart-ip sessions")),
             QStringLiteral("error: not serving HART-IP (start with --hart-ip)"));
}

// One transmitter behind both lines: what HART-IP writes, the serial line reads back.
void TestSimHartIp::oneTransmitterOnBothLines()
{
    SimFixture fx(1, {}, QStringLiteral("none"), serving());
    QVERIFY2(fx.isValid(), qPrintable(fx.error()));
    const QByteArray cfg = hex("0001000200010bb80fa0");
    RawMaster master(true, fx.hartIp()->port());
    master.send(initiate(1));
    // Command 3 writes the configuration: its last two words, 0x0BB8 and 0x0FA0, are 3000 and
    // 4000, a range of 100 to 200 °C.
    master.send(pdu(2, requestFrame(3, cfg)));
    QTRY_VERIFY(master.answered(ip::TokenPassingPdu, 2));
    LineClient line(fx.linkPath());
    line.write(requestFrame(2));
    // The serial line gives the frame with its preambles, so bare() is not used here. The status
    // is 0x40: the change made over HART-IP is still flagged, while the cold start bit already
    // went out with the answer to that write.
    QTRY_COMPARE(line.received().toHex(), answerFrame(2, cfg, 0, 0x40).toHex());
    // Both lines add to the same counters: one write over HART-IP and one read over the serial
    // line make two.
    QVERIFY(fx.sim().execute(QStringLiteral("status")).contains(QLatin1String("received=2 handled=2")));
}

// The sockets and the QTRY macros need an event loop, but there are no windows, so a
// QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestSimHartIp)
#include "tst_simhartip.moc"

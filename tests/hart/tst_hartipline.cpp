// The HART-IP line against a scripted server on loopback: the session, the messages around the
// frames, and the link engine carrying its transactions over it. Timers the line would wait on
// (opening bound, Keep Alive) are driven through their slots.

#include "enginerig.h"
#include "fakehartipserver.h"
#include "hart_frame.h"
#include "hart_serial.h"
#include "hartip.h"
#include "hartip_line.h"
#include "hartip_mux.h"
#include "ptypeer.h"
#include "serial_line.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <utility>

using namespace hart;

namespace {

QByteArray request(int command)
{
    HartCommand c;
    c.command = command;
    return buildRequest(c);
}

// The answer the fake's transmitter gives, as the line hands it up.
QByteArray answerUp(int command)
{
    return FakeHartIpServer::answerFrame(ip::withoutPreambles(request(command)));
}

// A port on loopback where nothing listens.
quint16 closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// A line and what it said, in order.
struct LineRig
{
    LineRig()
    {
        QObject::connect(&line, &Line::ready, [this] { events << QStringLiteral("ready"); });
        QObject::connect(&line, &Line::openFailed, [this] { events << QStringLiteral("failed"); });
        QObject::connect(&line, &Line::lost, [this] { events << QStringLiteral("lost"); });
        QObject::connect(&line, &Line::problem, [this](const QString &text) { problems << text; });
        QObject::connect(&line, &Line::bytesArrived, [this] {
            frames << line.readAll();
            events << QStringLiteral("frame");
        });
        QObject::connect(&line, &Line::messageTraced, [this](bool outgoing, const QByteArray &m) {
            traced << qMakePair(outgoing, m);
        });
    }

    bool opened(const QString &name)
    {
        return line.open(name) && QTest::qWaitFor([this] { return settled(); }) && line.isReady();
    }
    bool settled() const { return line.isReady() || events.contains(QStringLiteral("failed")); }
    bool failed() { return QTest::qWaitFor([this] { return events.contains(QStringLiteral("failed")); }); }

    QStringList events; // ready, failed, lost, frame
    QStringList problems;
    QList<QByteArray> frames;
    QList<QPair<bool, QByteArray>> traced;
    HartIpLine line; // last: gone first, before what its signals fill
};

int pduCount(const FakeHartIpServer &server)
{
    return server.requestsWithId(ip::TokenPassingPdu).size();
}

quint16 lastPduSequence(const FakeHartIpServer &server)
{
    return server.requestsWithId(ip::TokenPassingPdu).constLast().message.header.sequence;
}

QByteArray pduAnswer(quint8 type, quint8 status, quint16 sequence, const QByteArray &frame = {})
{
    return ip::encode(type, ip::TokenPassingPdu, status, sequence, frame);
}

// What one scripted reply to a PDU is made of.
enum Piece { Answer, OldAnswer, Publish, ErrorBusy, NakNoSession, EmptyResponse };

QList<QByteArray> script(const QList<int> &pieces, const ip::Message &pdu)
{
    const quint16 seq = pdu.header.sequence;
    const QByteArray answer = FakeHartIpServer::answerFrame(pdu.body);
    QList<QByteArray> out;
    for (int piece : pieces) {
        switch (piece) {
        case Answer:
            out << pduAnswer(ip::Response, 0, seq, answer);
            break;
        case OldAnswer: // well-formed, but to an earlier request
            out << pduAnswer(ip::Response, 0, quint16(seq - 1), answer);
            break;
        case Publish: // under the request's own number: still not its answer
            out << ip::encode(ip::Publish, ip::TokenPassingPdu, 0, seq, answer);
            break;
        case ErrorBusy:
            out << pduAnswer(ip::Error, 32, seq);
            break;
        case NakNoSession:
            out << pduAnswer(ip::Nak, 15, seq);
            break;
        case EmptyResponse:
            out << pduAnswer(ip::Response, 2, seq);
            break;
        }
    }
    return out;
}

} // namespace

class TestHartIpLine : public QObject
{
    Q_OBJECT

private slots:
    void targetNamesPickTheLine();
    void sessionTimer_data();
    void sessionTimer();
    void tracesEveryMessage();
    void refusedSession_data();
    void refusedSession();
    void openingFails_data();
    void openingFails();
    void tcpReadsSplitAndMerged_data();
    void tcpReadsSplitAndMerged();
    void answersAndWhatIsNot_data();
    void answersAndWhatIsNot();
    void udpFollowsTheServersPort();
    void throughAMultiplexer_data();
    void throughAMultiplexer();
    void streamOutOfStepDropsTheConnection();
    void serverEndsTheSession_data();
    void serverEndsTheSession();
    void closeEndsTheSession_data();
    void closeEndsTheSession();
    void silentServerGetsANewSession_data();
    void silentServerGetsANewSession();
    void serverGone_data();
    void serverGone();

    void engineReadTransaction_data();
    void engineReadTransaction();
    void engineMonitoringOutlivesTheSession_data();
    void engineMonitoringOutlivesTheSession();
    void engineErrorResponseEndsAsNoAnswer();
    void engineOpenFailure_data();
    void engineOpenFailure();
    void engineOverMessages_data();
    void engineOverMessages();
    void engineLeavesASerialLinesHoldBehind();
};

void TestHartIpLine::targetNamesPickTheLine()
{
    FakeHartIpServer server;
    QVERIFY(server.listen());
    const QString tcp = server.target(false);
    const QString udp = server.target(true, QStringLiteral("2:5"));

    QScopedPointer<Line> ipLine(createLine(tcp, nullptr));
    QVERIFY(qobject_cast<HartIpLine *>(ipLine.data()));
    QScopedPointer<Line> serial(createLine(QStringLiteral("COM1"), nullptr));
    QVERIFY(qobject_cast<SerialLine *>(serial.data()));
    // Each refuses the other's names, so the engine swaps its line for them.
    QVERIFY(!serial->accepts(tcp));
    QVERIFY(!serial->accepts(udp));
    QVERIFY(serial->accepts(QStringLiteral("COM1")));
    QVERIFY(ipLine->accepts(udp));
    QVERIFY(!ipLine->accepts(QStringLiteral("COM1")));

    // A probe checks the name and reaches nothing.
    QVERIFY(ipLine->probe(tcp));
    QVERIFY(ipLine->probe(udp));
    QVERIFY(!ipLine->probe(QStringLiteral("hart-ip://127.0.0.1:99999")));
    QVERIFY(!ipLine->isOpen());
    QTest::qWait(0);
    QCOMPARE(server.connections(), 0);

    LineRig rig;
    QVERIFY(!rig.line.open(QStringLiteral("hart-ip://127.0.0.1/300:1")));
    QVERIFY(!rig.line.isOpen());
    QVERIFY2(rig.line.errorString().contains(QLatin1String("not a HART-IP target")),
             qPrintable(rig.line.errorString()));
}

void TestHartIpLine::sessionTimer_data()
{
    QTest::addColumn<bool>("udp");
    QTest::addColumn<int>("status");
    QTest::addColumn<quint32>("granted"); // 0: as asked
    QTest::addColumn<quint32>("timer");   // the one that holds

    for (bool udp : {false, true}) {
        const char *how = udp ? "udp" : "tcp";
        QTest::addRow("%s: status 0, the timer asked for", how) << udp << 0 << 0u << 60000u;
        // What a real gateway does: status 0 and a timer of its own.
        QTest::addRow("%s: status 0, another timer", how) << udp << 0 << 30000u << 30000u;
        QTest::addRow("%s: status 8, another timer", how) << udp << 8 << 20000u << 20000u;
        QTest::addRow("%s: status 8, a short timer", how) << udp << 8 << 1000u << 1000u;
    }
}

void TestHartIpLine::sessionTimer()
{
    QFETCH(bool, udp);
    QFETCH(int, status);
    QFETCH(quint32, granted);
    QFETCH(quint32, timer);

    FakeHartIpServer server;
    QVERIFY(server.listen());
    server.initiateStatus = quint8(status);
    server.grantedTimer = granted;
    LineRig rig;
    QVERIFY(rig.opened(server.target(udp)));

    // Asked as a secondary master, as the frames go, for the line's own timer.
    const QList<FakeHartIpServer::Request> initiates = server.requestsWithId(ip::SessionInitiate);
    QCOMPARE(initiates.size(), 1);
    quint8 master = 0;
    quint32 asked = 0;
    QVERIFY(ip::parseSessionInitiateBody(initiates.first().message.body, &master, &asked));
    QCOMPARE(master, ip::kSecondaryMaster);
    QCOMPARE(asked, HartIpLine::kInactivityTimerMs);

    QCOMPARE(rig.line.inactivityTimerMs(), timer);
    const int interval = rig.line.keepAliveIntervalMs();
    QVERIFY2(interval >= int(timer / 2) && interval <= int(timer * 8 / 10), qPrintable(QString::number(interval)));
    auto *keepAlive = rig.line.findChild<QTimer *>(QStringLiteral("hartipKeepAliveTimer"));
    QVERIFY(keepAlive);
    QVERIFY(keepAlive->isActive());
    QCOMPARE(keepAlive->interval(), interval);

    // Its time comes: a Keep Alive, whose answer is taken without a frame or a word.
    rig.line.keepAliveDue();
    QTRY_COMPARE(server.requestsWithId(ip::KeepAlive).size(), 1);
    QTRY_COMPARE(rig.traced.size(), 4);
    QVERIFY(keepAlive->isActive()); // and the next one is scheduled
    rig.line.write(request(1));
    QTRY_COMPARE(rig.frames.size(), 1);
    QCOMPARE(rig.frames.first(), answerUp(1));
    QVERIFY2(rig.problems.isEmpty(), qPrintable(rig.problems.join('\n')));
    QCOMPARE(rig.events, (QStringList{"ready", "frame"}));
}

// Every message goes to the trace whole, both ways; the PDU carries the frame without preambles
// under the next sequence number.
void TestHartIpLine::tracesEveryMessage()
{
    FakeHartIpServer server;
    QVERIFY(server.listen());
    LineRig rig;
    QVERIFY(rig.opened(server.target(false)));
    rig.line.write(request(2));
    QTRY_COMPARE(rig.frames.size(), 1);

    QCOMPARE(rig.traced.size(), 4);
    QList<QPair<bool, int>> kinds;
    for (const auto &t : rig.traced) {
        const ip::ParseResult r = ip::parse(t.second);
        QCOMPARE(r.status, ip::Parse::Complete);
        QCOMPARE(r.consumed, t.second.size());
        kinds << qMakePair(t.first, int(r.message.header.id));
    }
    QCOMPARE(kinds, (QList<QPair<bool, int>>{{true, ip::SessionInitiate}, {false, ip::SessionInitiate},
                                              {true, ip::TokenPassingPdu}, {false, ip::TokenPassingPdu}}));
    QCOMPARE(server.requests.size(), 2);
    QCOMPARE(ip::encode(server.requests[0].message), rig.traced[0].second);
    QCOMPARE(ip::encode(server.requests[1].message), rig.traced[2].second);
    const ip::Message pdu = server.requests[1].message;
    QCOMPARE(pdu.body, ip::withoutPreambles(request(2)));
    QCOMPARE(pdu.header.sequence, quint16(server.requests[0].message.header.sequence + 1));
}

void TestHartIpLine::refusedSession_data()
{
    QTest::addColumn<bool>("udp");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");

    QTest::newRow("response, all sessions in use") << false << int(ip::Response) << 15
                                                   << "refused the HART-IP session: status 15 (all sessions in use)";
    QTest::newRow("error, access restricted") << false << int(ip::Error) << 16
                                              << "refused the HART-IP session: error response, status 16 (access restricted)";
    QTest::newRow("NAK, version not supported") << true << int(ip::Nak) << 14
                                                << "refused the HART-IP session: NAK response, status 14 (version not supported)";
    QTest::newRow("response, a status without a name") << true << int(ip::Response) << 99
                                                       << "refused the HART-IP session: status 99";
}

void TestHartIpLine::refusedSession()
{
    QFETCH(bool, udp);
    QFETCH(int, type);
    QFETCH(int, status);
    QFETCH(QString, reason);

    FakeHartIpServer server;
    QVERIFY(server.listen());
    server.initiateType = quint8(type);
    server.initiateStatus = quint8(status);
    LineRig rig;
    QVERIFY(rig.line.open(server.target(udp)));
    QVERIFY(rig.line.isOpen());
    QVERIFY(!rig.line.isReady());
    QVERIFY(rig.failed());
    QCOMPARE(rig.events, QStringList{"failed"});
    QVERIFY(!rig.line.isOpen());
    QVERIFY2(rig.line.errorString().contains(reason), qPrintable(rig.line.errorString()));
    QCOMPARE(pduCount(server), 0);
}

void TestHartIpLine::openingFails_data()
{
    QTest::addColumn<bool>("udp");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");

    QTest::newRow("nothing listens") << false << "closed port" << "refused the connection";
    QTest::newRow("no answer to Session Initiate")
        << false << "silent" << "no answer to Session Initiate from 127.0.0.1:%1 within 4 s";
    QTest::newRow("udp: no answer to Session Initiate")
        << true << "silent" << "no answer to Session Initiate from 127.0.0.1:%1 within 4 s";
    QTest::newRow("connection closed before the answer")
        << false << "hang up" << "127.0.0.1:%1 closed the connection before the session stood";
    QTest::newRow("multiplexer silent to command 0")
        << false << "silent multiplexer" << "no answer to command 0 from the multiplexer at 127.0.0.1:%1 within 4 s";
    QTest::newRow("udp: multiplexer refuses command 0")
        << true << "busy multiplexer" << "the multiplexer at 127.0.0.1:%1 did not answer command 0: HART-IP error response, status 32 (busy)";
}

void TestHartIpLine::openingFails()
{
    QFETCH(bool, udp);
    QFETCH(QString, how);
    QFETCH(QString, reason);

    FakeHartIpServer server;
    QVERIFY(server.listen());
    QString name = server.target(udp);
    if (how == QLatin1String("closed port")) {
        const quint16 port = closedPort();
        QVERIFY(port);
        name = QStringLiteral("hart-ip://127.0.0.1:%1").arg(port);
    }
    server.answerInitiate = how != QLatin1String("silent") && how != QLatin1String("hang up");
    if (how.endsWith(QLatin1String("multiplexer"))) {
        name = server.target(udp, QStringLiteral("1:1"));
        const bool busy = how.startsWith(QLatin1String("busy"));
        server.pduScript = [busy](const ip::Message &m) {
            return busy ? script({ErrorBusy}, m) : QList<QByteArray>();
        };
    }

    LineRig rig;
    QVERIFY(rig.line.open(name));
    if (how == QLatin1String("hang up")) {
        QTRY_COMPARE(server.requests.size(), 1);
        server.dropConnections();
    } else if (how.startsWith(QLatin1String("silent"))) {
        // The opening's bound, without waiting for it.
        QTRY_COMPARE(server.requests.size(), how == QLatin1String("silent") ? 1 : 2);
        QTest::qWait(0);
        QVERIFY(rig.events.isEmpty());
        rig.line.openTimedOut();
    }
    QVERIFY(rig.failed());
    QCOMPARE(rig.events, QStringList{"failed"});
    QVERIFY(!rig.line.isOpen());
    QVERIFY2(rig.line.errorString().contains(reason.replace(QLatin1String("%1"), QString::number(server.port()))),
             qPrintable(rig.line.errorString()));
}

void TestHartIpLine::tcpReadsSplitAndMerged_data()
{
    QTest::addColumn<QList<int>>("splitAt");
    QTest::addColumn<bool>("merge");
    QTest::addColumn<QList<int>>("pieces");

    const QList<int> none;
    QTest::newRow("one message split in its header") << QList<int>{3} << false << QList<int>{Answer};
    QTest::newRow("one message split in its frame") << QList<int>{11} << false << QList<int>{Answer};
    QTest::newRow("one message a few bytes at a time")
        << QList<int>{1, 2, 5, 7, 8, 9, 13, 20} << false << QList<int>{Answer};
    QTest::newRow("two merged: publish, answer") << none << true << QList<int>{Publish, Answer};
    QTest::newRow("two merged: old answer, answer") << none << true << QList<int>{OldAnswer, Answer};
    QTest::newRow("two merged: answer, publish") << none << true << QList<int>{Answer, Publish};
    QTest::newRow("merged, cut across both") << QList<int>{6, 30} << true
                                             << QList<int>{Publish, Answer};
}

void TestHartIpLine::tcpReadsSplitAndMerged()
{
    QFETCH(QList<int>, splitAt);
    QFETCH(bool, merge);
    QFETCH(QList<int>, pieces);

    FakeHartIpServer server;
    QVERIFY(server.listen());
    LineRig rig;
    QVERIFY(rig.opened(server.target(false)));
    server.splitAt = splitAt;
    server.mergeReplies = merge;
    server.pduScript = [pieces](const ip::Message &m) { return script(pieces, m); };

    rig.line.write(request(1));
    QTRY_COMPARE(rig.frames.size(), 1);
    QCOMPARE(rig.frames.first(), answerUp(1));
    // Nothing more comes of it (the rest, if any, was read with it).
    rig.line.write(request(2));
    QTRY_COMPARE(rig.frames.size(), 2);
    QCOMPARE(rig.frames.last(), answerUp(2));
    QVERIFY2(rig.problems.isEmpty(), qPrintable(rig.problems.join('\n')));
    QCOMPARE(server.connections(), 1);
    QCOMPARE(rig.traced.size(), 2 + 2 * (1 + pieces.size()));
}

void TestHartIpLine::answersAndWhatIsNot_data()
{
    QTest::addColumn<bool>("udp");
    QTest::addColumn<QList<int>>("pieces");
    QTest::addColumn<bool>("frame");    // the answer comes up
    QTest::addColumn<QString>("problem"); // "" none

    for (bool udp : {false, true}) {
        const char *how = udp ? "udp" : "tcp";
        QTest::addRow("%s: the answer", how) << udp << QList<int>{Answer} << true << "";
        QTest::addRow("%s: old sequence number, then the answer", how)
            << udp << QList<int>{OldAnswer, Answer} << true << "";
        QTest::addRow("%s: old sequence number only", how) << udp << QList<int>{OldAnswer} << false << "";
        QTest::addRow("%s: publish only", how) << udp << QList<int>{Publish} << false << "";
        QTest::addRow("%s: publish, then the answer", how) << udp << QList<int>{Publish, Answer} << true << "";
        QTest::addRow("%s: error response", how)
            << udp << QList<int>{ErrorBusy} << false << "HART-IP error response, status 32 (busy)";
        QTest::addRow("%s: NAK", how)
            << udp << QList<int>{NakNoSession} << false << "HART-IP NAK response, status 15 (all sessions in use)";
        QTest::addRow("%s: response without a frame", how)
            << udp << QList<int>{EmptyResponse} << false << "HART-IP response without a frame, status 2 (invalid selection)";
        // The error was the answer: a frame after it is not taken for the request.
        QTest::addRow("%s: error, then a frame with its number", how)
            << udp << QList<int>{ErrorBusy, Answer} << false << "HART-IP error response, status 32 (busy)";
    }
}

void TestHartIpLine::answersAndWhatIsNot()
{
    QFETCH(bool, udp);
    QFETCH(QList<int>, pieces);
    QFETCH(bool, frame);
    QFETCH(QString, problem);

    FakeHartIpServer server;
    QVERIFY(server.listen());
    LineRig rig;
    QVERIFY(rig.opened(server.target(udp)));
    server.pduScript = [pieces](const ip::Message &m) { return script(pieces, m); };
    rig.line.write(request(2));
    // Everything the server sent has been read when the last of it is in the trace.
    QTRY_VERIFY(rig.traced.size() >= 2 + 1 + pieces.size());
    QTest::qWait(0);
    QCOMPARE(rig.frames, frame ? QList<QByteArray>{answerUp(2)} : QList<QByteArray>{});
    QCOMPARE(rig.problems, problem.isEmpty() ? QStringList() : QStringList{problem});
    // The session goes on: the next request is answered.
    server.pduScript = nullptr;
    QTRY_VERIFY(rig.line.isReady());
    rig.line.write(request(1));
    QTRY_COMPARE(rig.frames.size(), frame ? 2 : 1);
    QCOMPARE(rig.frames.last(), answerUp(1));
    QVERIFY(rig.line.isReady());
}

void TestHartIpLine::udpFollowsTheServersPort()
{
    FakeHartIpServer server;
    QVERIFY(server.listen());
    server.udpFromOtherPort = true;
    LineRig rig;
    QVERIFY(rig.opened(server.target(true)));
    QCOMPARE(server.requests.size(), 1);
    QVERIFY(!server.requests.first().otherPort); // Session Initiate to the port named

    rig.line.write(request(1));
    QTRY_COMPARE(rig.frames.size(), 1);
    QCOMPARE(rig.frames.first(), answerUp(1));
    QCOMPARE(server.requests.size(), 2);
    QVERIFY(server.requests.last().otherPort); // the PDU followed the answer's port

    // Only the session's host and port are heard: the same answer from elsewhere is dropped.
    server.pduScript = [](const ip::Message &) { return QList<QByteArray>(); };
    rig.line.write(request(2));
    QTRY_COMPARE(pduCount(server), 2);
    const QByteArray answer = pduAnswer(ip::Response, 0, lastPduSequence(server),
                                        ip::withoutPreambles(answerUp(2)));
    QVERIFY(server.sendFromStranger(answer));
    QVERIFY(server.sendUdpFrom(false, answer)); // the port the session left
    // A datagram heard but not the answer marks where those two were read: neither was taken.
    const int traced = rig.traced.size();
    QVERIFY(server.sendUdpFrom(true, pduAnswer(ip::Response, 0, quint16(lastPduSequence(server) - 1),
                                               ip::withoutPreambles(answerUp(2)))));
    QTRY_COMPARE(rig.traced.size(), traced + 1);
    QCOMPARE(rig.frames.size(), 1);
    QVERIFY(server.sendUdpFrom(true, answer)); // the session's own
    QTRY_COMPARE(rig.frames.size(), 2);
    QCOMPARE(rig.frames.last(), answerUp(2));
    QVERIFY2(rig.problems.isEmpty(), qPrintable(rig.problems.join('\n')));
}

void TestHartIpLine::throughAMultiplexer_data()
{
    QTest::addColumn<bool>("udp");
    QTest::newRow("tcp") << false;
    QTest::newRow("udp") << true;
}

void TestHartIpLine::throughAMultiplexer()
{
    QFETCH(bool, udp);

    FakeHartIpServer server;
    QVERIFY(server.listen());
    server.multiplexer = true;
    server.card = 3;
    server.channel = 7;
    LineRig rig;
    QVERIFY(rig.opened(server.target(udp, QStringLiteral("3:7"))));

    // Command 0 first: the multiplexer's long address.
    QCOMPARE(pduCount(server), 1);
    QCOMPARE(server.requestsWithId(ip::TokenPassingPdu).first().message.body, ip::pollFrame());
    QCOMPARE(rig.line.multiplexerAddress(), FakeHartIpServer::muxAddress());

    // Each frame wrapped in command 77, the answer unwrapped, the check byte the transmitter's.
    rig.line.write(request(2));
    QTRY_COMPARE(rig.frames.size(), 1);
    QCOMPARE(rig.frames.first(), answerUp(2));
    const QByteArray pdu = server.requestsWithId(ip::TokenPassingPdu).last().message.body;
    QCOMPARE(pdu, ip::wrapCommand77(FakeHartIpServer::muxAddress(), 3, 7, request(2), 5));
    HartValue value;
    // The answer check reads a frame as a wire carries it, behind its preambles.
    const QByteArray wire = QByteArray(kPreambleLength, char(kPreambleByte)) + rig.frames.first();
    QCOMPARE(checkAnswer(wire, 2, value).finding, Finding::Accepted);

    // The multiplexer does not pass it on: nothing comes up, the reason is told.
    server.muxResponseCode = 9;
    rig.line.write(request(1));
    QTRY_COMPARE(rig.problems.size(), 1);
    QCOMPARE(rig.problems.first(),
             QStringLiteral("the multiplexer did not pass the frame on to card 3 channel 7: response code 9"));
    server.muxResponseCode = 0;
    server.channel = 8; // another channel than the line's
    rig.line.write(request(1));
    QTRY_COMPARE(rig.problems.size(), 2);
    QVERIFY(rig.problems.last().endsWith(QLatin1String("response code 2")));
    // A transmitter that stays silent behind it.
    server.channel = 7;
    server.device = [](const QByteArray &) { return QByteArray(); };
    rig.line.write(request(1));
    QTRY_COMPARE(rig.problems.size(), 3);
    QCOMPARE(rig.problems.last(),
             QStringLiteral("the multiplexer's answer carries no frame from card 3 channel 7"));
    QCOMPARE(rig.frames.size(), 1);
}

void TestHartIpLine::streamOutOfStepDropsTheConnection()
{
    FakeHartIpServer server;
    QVERIFY(server.listen());
    LineRig rig;
    QVERIFY(rig.opened(server.target(false)));
    // A byte count under the header's own size: nothing after it can be trusted.
    server.pduScript = [](const ip::Message &m) {
        QByteArray bad = script({Answer}, m).first();
        bad[7] = 4;
        return QList<QByteArray>{bad};
    };
    rig.line.write(request(1));
    QTRY_COMPARE(server.connections(), 2);
    QTRY_COMPARE(rig.events, (QStringList{"ready", "ready"}));
    QVERIFY2(rig.problems.first().contains(QLatin1String("out of step (byte count under the header size)")),
             qPrintable(rig.problems.join('\n')));
    QCOMPARE(server.requestsWithId(ip::SessionInitiate).size(), 2);
    server.pduScript = nullptr;
    rig.line.write(request(1));
    QTRY_COMPARE(rig.frames.size(), 1);
    QCOMPARE(rig.frames.first(), answerUp(1));
}

void TestHartIpLine::serverEndsTheSession_data()
{
    QTest::addColumn<bool>("udp");
    QTest::addColumn<bool>("reopens");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<int>("nakFor"); // -1: TCP drops the connection, UDP gets Session Close

    QTest::newRow("tcp: connection closed") << false << true << "127.0.0.1:%1 closed the connection" << -1;
    QTest::newRow("udp: Session Close from the server") << true << true << "127.0.0.1:%1 closed the HART-IP session" << -1;
    QTest::newRow("tcp: closed, and no new session") << false << false << "127.0.0.1:%1 closed the connection" << -1;
    QTest::newRow("udp: closed, and no new session") << true << false << "127.0.0.1:%1 closed the HART-IP session" << -1;
    // A UDP server that ended the session without a word refuses the next message.
    QTest::newRow("udp: Keep Alive refused, the session is gone")
        << true << true
        << "127.0.0.1:%1 no longer holds the HART-IP session: NAK response, status 16 (access restricted)"
        << int(ip::KeepAlive);
}

void TestHartIpLine::serverEndsTheSession()
{
    QFETCH(bool, udp);
    QFETCH(bool, reopens);
    QFETCH(QString, problem);
    QFETCH(int, nakFor);

    FakeHartIpServer server;
    QVERIFY(server.listen());
    LineRig rig;
    QVERIFY(rig.opened(server.target(udp)));
    server.answerInitiate = reopens;
    if (nakFor >= 0)
        server.sendToClient(ip::encode(ip::Nak, quint8(nakFor), 16, 900));
    else if (udp)
        server.sendToClient(ip::encode(ip::Request, ip::SessionClose, 0, 900));
    else
        server.dropConnections();
    // At once a new session; the line stays open meanwhile and is not lost.
    QTRY_COMPARE(server.requestsWithId(ip::SessionInitiate).size(), 2);
    QVERIFY(rig.line.isOpen());
    QCOMPARE(rig.problems, QStringList{problem.arg(server.port())});
    if (!reopens) {
        QVERIFY(!rig.line.isReady());
        rig.line.openTimedOut();
        QVERIFY(rig.failed());
        QCOMPARE(rig.events, (QStringList{"ready", "failed"}));
        QVERIFY(!rig.line.isOpen());
        QVERIFY2(rig.line.errorString().startsWith(
                     QLatin1String("the HART-IP session ended and a new one did not open: no answer to Session Initiate")),
                 qPrintable(rig.line.errorString()));
        return;
    }
    QTRY_VERIFY(rig.line.isReady());
    QCOMPARE(rig.events, (QStringList{"ready", "ready"}));
    if (!udp)
        QCOMPARE(server.connections(), 2);
    rig.line.write(request(1));
    QTRY_COMPARE(rig.frames.size(), 1);
    QCOMPARE(rig.frames.first(), answerUp(1));
}

void TestHartIpLine::closeEndsTheSession_data()
{
    QTest::addColumn<bool>("udp");
    QTest::newRow("tcp") << false;
    QTest::newRow("udp") << true;
}

void TestHartIpLine::closeEndsTheSession()
{
    QFETCH(bool, udp);

    FakeHartIpServer server;
    QVERIFY(server.listen());
    LineRig rig;
    QVERIFY(rig.opened(server.target(udp)));
    rig.line.close();
    QVERIFY(!rig.line.isOpen());
    QVERIFY(!rig.line.isReady());
    QTRY_COMPARE(server.requestsWithId(ip::SessionClose).size(), 1);
    // The socket stays for the server's answer: it meets no closed port (a reset, an ICMP error).
    const auto closeAnswered = [&rig] {
        for (const auto &m : std::as_const(rig.traced)) {
            const ip::ParseResult r = ip::parse(m.second);
            if (!m.first && r.status == ip::Parse::Complete && r.message.header.id == ip::SessionClose
                && r.message.header.type == ip::Response)
                return true;
        }
        return false;
    };
    QTRY_VERIFY(closeAnswered());
    // Nothing more goes out of a closed line, Keep Alive included.
    rig.line.keepAliveDue();
    rig.line.write(request(1));
    QTest::qWait(0);
    QCOMPARE(server.requests.size(), 2);
    QCOMPARE(rig.events, QStringList{"ready"});
}

void TestHartIpLine::silentServerGetsANewSession_data()
{
    QTest::addColumn<bool>("udp");
    QTest::addColumn<bool>("keepAlive"); // the Keep Alive goes unanswered, else a request

    QTest::newRow("tcp: request unanswered") << false << false;
    QTest::newRow("udp: request unanswered") << true << false;
    QTest::newRow("tcp: Keep Alive unanswered") << false << true;
    QTest::newRow("udp: Keep Alive unanswered") << true << true;
}

// A server that removed the session past its timer answers nothing more, not even a NAK, and
// keeps the connection: the line opens a new session, once, before the frame goes again.
void TestHartIpLine::silentServerGetsANewSession()
{
    QFETCH(bool, udp);
    QFETCH(bool, keepAlive);

    FakeHartIpServer server;
    QVERIFY(server.listen());
    int silentPdus = keepAlive ? 0 : 1;
    server.pduScript = [&silentPdus](const ip::Message &m) {
        return silentPdus-- > 0 ? QList<QByteArray>() : script({Answer}, m);
    };
    LineRig rig;
    QVERIFY(rig.opened(server.target(udp)));
    if (keepAlive) {
        server.answerKeepAlive = false;
        rig.line.keepAliveDue();
        QTRY_COMPARE(server.requestsWithId(ip::KeepAlive).size(), 1);
        rig.line.keepAliveUnanswered();
    } else {
        rig.line.write(request(1));
        QTRY_COMPARE(pduCount(server), 1);
        rig.line.beforeResend();
    }
    QVERIFY(rig.line.isOpen());
    QVERIFY(!rig.line.isReady());
    QTRY_VERIFY(rig.line.isReady());
    QCOMPARE(server.requestsWithId(ip::SessionInitiate).size(), 2);
    QCOMPARE(server.requestsWithId(ip::SessionClose).size(), 1); // the old one, in case it stands
    if (!udp)
        QCOMPARE(server.connections(), 2);
    QCOMPARE(rig.events, (QStringList{"ready", "ready"}));
    QVERIFY(rig.problems.isEmpty()); // the trace shows it; a failure line has nothing to add

    rig.line.write(request(1));
    QTRY_COMPARE(rig.frames.size(), 1);
    QCOMPARE(rig.frames.first(), answerUp(1));
    // A resend after an answer of any kind (here: one the engine did not take) keeps the session.
    rig.line.beforeResend();
    QVERIFY(rig.line.isReady());
    QCOMPARE(server.requestsWithId(ip::SessionInitiate).size(), 2);
}

void TestHartIpLine::serverGone_data()
{
    QTest::addColumn<bool>("udp");
    QTest::newRow("tcp") << false;
    QTest::newRow("udp: the ICMP error reaches the connected socket") << true;
}

// The server stops while the session stands: over UDP as over TCP the line says so, instead of
// passing the silence on as a silent transmitter's.
void TestHartIpLine::serverGone()
{
    QFETCH(bool, udp);

    FakeHartIpServer server;
    QVERIFY(server.listen());
    LineRig rig;
    QVERIFY(rig.opened(server.target(udp)));
    const quint16 port = server.port();
    server.goAway();
    if (udp)
        rig.line.write(request(1));
    QVERIFY(rig.failed());
    QVERIFY(!rig.line.isOpen());
    QCOMPARE(rig.line.errorString(),
             QStringLiteral("the HART-IP session ended and a new one did not open: 127.0.0.1:%1 "
                            "refused the connection (no HART-IP server there)")
                 .arg(port));
}

// ---- the engine over the line ----

namespace {

// The engine (its rig in tests/support) on a HART-IP target: on hand time, the test ticks.
struct IpEngineRig
{
    explicit IpEngineRig(bool byHand = true)
        : rig(byHand ? EngineRig::Time::ByHand : EngineRig::Time::Real)
    {
    }

    bool open(const QString &name)
    {
        const bool opened = engine.openPort(name);
        if (line())
            QObject::connect(line(), &Line::bytesArrived, [this] { ++arrivals; });
        return opened;
    }

    HartIpLine *line() { return engine.findChild<HartIpLine *>(); }

    // One transaction tick. A frame it sends (now, or once the session stands) is answered, and
    // the answer judged as it comes.
    bool tick()
    {
        const int sent = rig.framesSent;
        const int arrived = arrivals;
        const int told = rig.problems.size();
        rig.tick();
        if (line() && line()->isOpen() && !QTest::qWaitFor([this] { return line()->isReady(); }))
            return false;
        if (rig.framesSent == sent)
            return true;
        // An answer, or the line's word that none is coming.
        return QTest::qWaitFor([&] { return arrivals > arrived || rig.problems.size() > told; });
    }

    EngineRig rig;
    Hart_serial &engine = rig.engine;
    int arrivals = 0;
};

HartCommand command(int number)
{
    HartCommand c;
    c.command = number;
    return c;
}

} // namespace

void TestHartIpLine::engineReadTransaction_data()
{
    QTest::addColumn<bool>("udp");
    QTest::addColumn<bool>("routed");
    QTest::newRow("tcp") << false << false;
    QTest::newRow("udp") << true << false;
    QTest::newRow("tcp, multiplexer") << false << true;
    QTest::newRow("udp, multiplexer") << true << true;
}

// Real timers, as a program runs it: the engine swaps its serial line for the target's.
void TestHartIpLine::engineReadTransaction()
{
    QFETCH(bool, udp);
    QFETCH(bool, routed);

    FakeHartIpServer server;
    QVERIFY(server.listen());
    server.multiplexer = routed;
    server.card = 1;
    server.channel = 15;
    IpEngineRig rig(false);
    QVERIFY(rig.open(server.target(udp, routed ? QStringLiteral("1:15") : QString())));
    QVERIFY(rig.line());
    rig.engine.send(command(2));
    QTRY_COMPARE(rig.rig.outline(), (QStringList{"status 2", "value 2"}));
    const QByteArray data(reinterpret_cast<const char *>(rig.rig.values.first().data), 10);
    QCOMPARE(data, QByteArray::fromHex("0102030405060708090a"));
    QCOMPARE(rig.rig.framesSent, 1);
    QCOMPARE(pduCount(server), routed ? 2 : 1);
    QVERIFY(rig.rig.lineMessages >= 4);
    // The transaction over, the line is let go: Session Close.
    QVERIFY(!rig.engine.isOpen());
    QTRY_COMPARE(server.requestsWithId(ip::SessionClose).size(), 1);
}

void TestHartIpLine::engineMonitoringOutlivesTheSession_data()
{
    QTest::addColumn<bool>("udp");
    QTest::newRow("tcp: the server closes the connection") << false;
    QTest::newRow("udp: the server sends Session Close") << true;
}

void TestHartIpLine::engineMonitoringOutlivesTheSession()
{
    QFETCH(bool, udp);

    FakeHartIpServer server;
    QVERIFY(server.listen());
    IpEngineRig rig;
    QVERIFY(rig.open(server.target(udp)));
    rig.engine.send(command(1));
    for (int i = 0; i < 12 && rig.rig.values.size() < 2; ++i)
        QVERIFY(rig.tick());
    QCOMPARE(rig.rig.values.size(), 2);

    // Between two readings the server ends the session.
    if (udp)
        server.sendToClient(ip::encode(ip::Request, ip::SessionClose, 0, 900));
    else
        server.dropConnections();
    QTRY_COMPARE(server.requestsWithId(ip::SessionInitiate).size(), 2);
    for (int i = 0; i < 12 && rig.rig.values.size() < 4; ++i)
        QVERIFY(rig.tick());
    QCOMPARE(rig.rig.values.size(), 4);
    QCOMPARE(rig.rig.outline().filter(QStringLiteral("value 1")).size(), 4);
    QCOMPARE(rig.rig.events.size(), 8); // value 1, status 3 for each: no give-up, no stop
    QCOMPARE(rig.rig.problems.size(), 1);
    QVERIFY(rig.line()->isOpen());
    rig.engine.stop();
}

// An error response is no answer: the resend, then the give-up, with the reason to hand.
void TestHartIpLine::engineErrorResponseEndsAsNoAnswer()
{
    FakeHartIpServer server;
    QVERIFY(server.listen());
    server.pduScript = [](const ip::Message &m) { return script({ErrorBusy}, m); };
    IpEngineRig rig;
    QVERIFY(rig.open(server.target(false)));
    rig.engine.send(command(2));
    for (int i = 0; i < 12 && !rig.rig.events.contains(QStringLiteral("status 10")); ++i) {
        const int problems = rig.rig.problems.size();
        const int sent = rig.rig.framesSent;
        QVERIFY(rig.tick());
        if (rig.rig.framesSent > sent)
            QTRY_COMPARE(rig.rig.problems.size(), problems + 1);
    }
    QCOMPARE(rig.rig.events, (QStringList{"status 2", "status 10"}));
    QCOMPARE(rig.rig.framesSent, 2);
    QCOMPARE(rig.rig.problems, (QStringList{"HART-IP error response, status 32 (busy)",
                                        "HART-IP error response, status 32 (busy)"}));
}

void TestHartIpLine::engineOpenFailure_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");
    QTest::newRow("nothing listens") << "closed port" << "refused the connection";
    QTest::newRow("session refused") << "refused" << "status 15 (all sessions in use)";
}

void TestHartIpLine::engineOpenFailure()
{
    QFETCH(QString, how);
    QFETCH(QString, reason);

    FakeHartIpServer server;
    QVERIFY(server.listen());
    server.initiateStatus = 15;
    QString name = server.target(true);
    if (how == QLatin1String("closed port"))
        name = QStringLiteral("hart-ip://127.0.0.1:%1").arg(closedPort());
    IpEngineRig rig(false);
    QVERIFY(rig.open(name));
    rig.engine.send(command(2));
    QTRY_COMPARE(rig.rig.events, (QStringList{"status 2", QStringLiteral("status %1").arg(Hart_serial::kPortNotOpened)}));
    QVERIFY2(rig.engine.lineError().contains(reason), qPrintable(rig.engine.lineError()));
    QCOMPARE(rig.rig.framesSent, 0);
    QVERIFY(!rig.engine.isOpen());
}

void TestHartIpLine::engineOverMessages_data()
{
    QTest::addColumn<bool>("udp");
    QTest::addColumn<bool>("silent");
    QTest::newRow("tcp: the answer ends it as it comes") << false << false;
    QTest::newRow("udp: the answer ends it as it comes") << true << false;
    QTest::newRow("tcp: a silent server, the answer deadline") << false << true;
}

// Over a message line the request goes out once the session stands, without waiting for a tick,
// and its answer is judged as soon as it is in; a silent server still ends in the answer deadline
// (resent on the fifth tick, given up on the tenth).
void TestHartIpLine::engineOverMessages()
{
    QFETCH(bool, udp);
    QFETCH(bool, silent);

    FakeHartIpServer server;
    QVERIFY(server.listen());
    if (silent)
        server.pduScript = [](const ip::Message &) { return QList<QByteArray>(); };
    IpEngineRig rig; // hand time: no tick comes unless the test gives it
    QVERIFY(rig.open(server.target(udp)));
    const qint64 start = rig.rig.time->now();
    rig.engine.send(command(2));
    QTRY_COMPARE(rig.rig.framesSent, 1);
    if (!silent) {
        QTRY_COMPARE(rig.rig.outline(), (QStringList{"status 2", "value 2"}));
        QCOMPARE(rig.rig.outcomes, QList<hart::Outcome>({hart::Outcome::Answered}));
        QCOMPARE(rig.rig.time->now(), start);
        return;
    }
    int ticks = 0;
    while (rig.rig.events.isEmpty() && ticks < 20) {
        rig.rig.tick();
        ++ticks;
        QTRY_VERIFY(!rig.line()->isOpen() || rig.line()->isReady());
    }
    QCOMPARE(ticks, 10);
    QCOMPARE(rig.rig.framesSent, 2);
    QCOMPARE(rig.rig.events, (QStringList{"status 2", "status 10"}));
    QCOMPARE(rig.rig.outcomes, QList<hart::Outcome>({hart::Outcome::NoAnswer}));
}

// A monitoring request stopped on a serial line while its answer was due holds back nothing once
// the engine has gone over to a HART-IP target: that answer would come on the line let go.
void TestHartIpLine::engineLeavesASerialLinesHoldBehind()
{
    QTemporaryDir ports;
    QVERIFY(ports.isValid());
    qputenv("TERMIVA_PORT_DIR", ports.path().toLocal8Bit());
    PtyPeer peer(ports.path(), 1);
    FakeHartIpServer server;
    QVERIFY(server.listen());
    IpEngineRig rig;
    QVERIFY(rig.engine.openPort(QStringLiteral("COM1")));
    rig.engine.send(command(1));
    rig.rig.tick();
    QCOMPARE(rig.rig.framesSent, 1);
    rig.engine.stop();

    QVERIFY(rig.open(server.target(false)));
    rig.engine.send(command(1));
    QTRY_COMPARE(rig.rig.framesSent, 2);
    QTRY_COMPARE(rig.rig.outline(), (QStringList{"status 2", "value 1", "status 3"}));
    rig.engine.stop();
    qunsetenv("TERMIVA_PORT_DIR");
}

QTEST_MAIN(TestHartIpLine)
#include "tst_hartipline.moc"

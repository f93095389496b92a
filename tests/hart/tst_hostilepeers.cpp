// The link engine and the HART-IP line against servers that misbehave on purpose: a message
// that never ends, a flood, a wrong version, answers from elsewhere or to other requests, a peer
// that goes mute. Real timers throughout: each row must end at the engine's own deadlines, not at
// the peer's pace, hold a bounded number of bytes, say why it gave up, and read again once the
// server behaves.

#include "enginerig.h"
#include "fakehartipserver.h"
#include "hart_frame.h"
#include "hart_serial.h"
#include "hartip.h"
#include "hartip_line.h"

#include <QtTest>

#include <memory>

using namespace hart;

namespace {

// Far beyond every deadline of the engine and the line (answer, resend, opening: a few seconds);
// a row that waited on the peer would take hours.
constexpr int kBoundMs = 30000;

// What the line may hold: a message being put together (the byte count is 16 bits), a chunk
// read behind it, the socket's own chunk, and a couple of frames for the engine.
constexpr qint64 kBufferBound = ip::kMaxMessageSize + 2 * HartIpLine::kReadChunk
                              + 2 * kBufferSize;

enum class Hostile {
    Trickle,      // an answer announcing 65535 bytes, its body one byte a second
    Flood,        // publish messages without end, no answer
    WrongVersion, // answers in a version the line does not speak
    Split,        // the answer one byte every 100 ms: slow, but whole within the deadline
    Stalled,      // the first answer stops after 12 bytes; the next session is answered
    Mute,         // the session stood; then nothing is answered and nothing closed
    ThirdPort,    // UDP answers from a port the session is not with
    OldSequences, // well-formed answers under sequence numbers of other requests
};

HartCommand command(int number)
{
    HartCommand c;
    c.command = number;
    return c;
}

QByteArray answerTo(const ip::Message &request, quint16 sequence)
{
    return ip::encode(ip::Response, ip::TokenPassingPdu, 0, sequence,
                      FakeHartIpServer::answerFrame(request.body));
}

void misbehave(FakeHartIpServer &server, Hostile how)
{
    switch (how) {
    case Hostile::Trickle:
        server.trickleFrom = ip::kHeaderSize;
        server.trickleMs = 1000;
        server.pduScript = [](const ip::Message &m) {
            QByteArray message = ip::encode(ip::Response, ip::TokenPassingPdu, 0, m.header.sequence,
                                            QByteArray(ip::kMaxMessageSize - ip::kHeaderSize, '\x42'));
            return QList<QByteArray>{message};
        };
        break;
    case Hostile::Flood:
        server.pduScript = [](const ip::Message &) { return QList<QByteArray>(); };
        server.startFlood(ip::encode(ip::Publish, ip::TokenPassingPdu, 0, 7, QByteArray(100, '\x01')));
        break;
    case Hostile::WrongVersion:
        server.pduScript = [](const ip::Message &m) {
            ip::Message answer;
            answer.header.version = 2;
            answer.header.type = ip::Response;
            answer.header.sequence = m.header.sequence;
            answer.body = FakeHartIpServer::answerFrame(m.body);
            return QList<QByteArray>{ip::encode(answer)};
        };
        break;
    case Hostile::Split:
        server.trickleFrom = 0;
        server.trickleMs = 100;
        break;
    case Hostile::Stalled: {
        auto calls = std::make_shared<int>(0);
        server.pduScript = [calls](const ip::Message &m) {
            const QByteArray whole = answerTo(m, m.header.sequence);
            return QList<QByteArray>{++*calls == 1 ? whole.left(12) : whole};
        };
        break;
    }
    case Hostile::Mute:
        server.mute = true;
        break;
    case Hostile::ThirdPort:
        server.pduFromThirdPort = true;
        break;
    case Hostile::OldSequences:
        server.pduScript = [](const ip::Message &m) {
            const quint16 seq = m.header.sequence;
            return QList<QByteArray>{answerTo(m, quint16(seq - 1)), answerTo(m, quint16(seq - 1000))};
        };
        break;
    }
}

void behave(FakeHartIpServer &server)
{
    server.stopFlood();
    server.pduScript = nullptr;
    server.trickleMs = 0;
    server.mute = false;
    server.pduFromThirdPort = false;
}

// The engine rig on the Qt timers a program runs it with, and the most the line held.
struct Rig : EngineRig
{
    Rig() : EngineRig(Time::Real)
    {
        // Every message in is a moment the line may hold the most.
        sampling = QObject::connect(&engine, &Hart_serial::LineMessage, [this] { sample(); });
    }
    ~Rig() { QObject::disconnect(sampling); } // the engine goes after us, closing its session

    HartIpLine *line() { return engine.findChild<HartIpLine *>(); }

    void sample()
    {
        if (HartIpLine *l = line())
            peak = qMax(peak, l->bufferedBytes());
    }

    // Sampled while waited on too: a message that never completes is never traced.
    bool ended()
    {
        sample();
        return events.size() >= 2;
    }
    bool readTwice()
    {
        sample();
        return values.size() >= 2;
    }

    QMetaObject::Connection sampling;
    qint64 peak = 0;
};

} // namespace

Q_DECLARE_METATYPE(Hostile)

class TestHostilePeers : public QObject
{
    Q_OBJECT

private slots:
    void endsAndRecovers_data();
    void endsAndRecovers();
};

void TestHostilePeers::endsAndRecovers_data()
{
    QTest::addColumn<Hostile>("how");
    QTest::addColumn<bool>("udp");
    QTest::addColumn<int>("asked");      // the command asked for in the hostile phase
    QTest::addColumn<QString>("outcome"); // the engine's last word on it
    QTest::addColumn<QString>("told");    // in the last line problem; empty: none
    QTest::addColumn<QString>("why");     // in lineError(); empty: none

    const QString noAnswer = QStringLiteral("status 1");
    QTest::newRow("tcp: 65535 bytes announced, one a second")
        << Hostile::Trickle << false << 1 << noAnswer
        << "of 65535 bytes)" << QString();
    QTest::newRow("tcp: publish flood")
        << Hostile::Flood << false << 1 << noAnswer << "publish messages ignored" << QString();
    QTest::newRow("udp: publish flood")
        << Hostile::Flood << true << 1 << noAnswer << "publish messages ignored" << QString();
    QTest::newRow("tcp: version 2")
        << Hostile::WrongVersion << false << 1 << noAnswer
        << "HART-IP stream from 127.0.0.1:%1 out of step (unknown version): connection dropped"
        << QString();
    QTest::newRow("udp: version 2")
        << Hostile::WrongVersion << true << 1 << noAnswer
        << "HART-IP datagram from 127.0.0.1:%1 dropped: unknown version" << QString();
    QTest::newRow("tcp: one byte every 100 ms, whole in time")
        << Hostile::Split << false << 10 << "value 10"
        << "no HART-IP answer from 127.0.0.1:%1 in time: a message incomplete" << QString();
    // Bytes that stopped coming: the resend goes in a new session, where it is answered.
    QTest::newRow("tcp: half an answer, then nothing")
        << Hostile::Stalled << false << 2 << "value 2"
        << "no HART-IP answer from 127.0.0.1:%1 in time: a message incomplete (12 of 29 bytes)"
        << QString();
    QTest::newRow("tcp: mute, never closes")
        << Hostile::Mute << false << 1
        << QStringLiteral("status %1").arg(Hart_serial::kPortNotOpened) << QString()
        << "the HART-IP session ended and a new one did not open: no answer to Session Initiate "
           "from 127.0.0.1:%1 within 4 s";
    // The socket is connected to the session's port: the system drops the rest unseen.
    QTest::newRow("udp: answers from a third port")
        << Hostile::ThirdPort << true << 1 << noAnswer << QString() << QString();
    QTest::newRow("tcp: old sequence numbers")
        << Hostile::OldSequences << false << 1 << noAnswer
        << "no HART-IP answer from 127.0.0.1:%1 in time: 2 responses to other requests ignored"
        << QString();
    QTest::newRow("udp: old sequence numbers")
        << Hostile::OldSequences << true << 1 << noAnswer
        << "no HART-IP answer from 127.0.0.1:%1 in time: 2 responses to other requests ignored"
        << QString();
}

void TestHostilePeers::endsAndRecovers()
{
    QFETCH(Hostile, how);
    QFETCH(bool, udp);
    QFETCH(int, asked);
    QFETCH(QString, outcome);
    QFETCH(QString, told);
    QFETCH(QString, why);

    FakeHartIpServer server;
    QVERIFY(server.listen());
    told = told.contains(QLatin1String("%1")) ? told.arg(server.port()) : told;
    why = why.contains(QLatin1String("%1")) ? why.arg(server.port()) : why;
    const QString name = server.target(udp);

    Rig rig;
    QVERIFY(rig.engine.openPort(name));
    QVERIFY(rig.line());
    QTRY_VERIFY(rig.line()->isReady());

    // Misbehaving: the engine gives up at its own deadlines, or (split) takes the answer whole.
    misbehave(server, how);
    rig.engine.send(command(asked));
    QTRY_VERIFY_WITH_TIMEOUT(rig.ended(), kBoundMs);
    QCOMPARE(rig.events.first(), QStringLiteral("status 2"));
    QCOMPARE(rig.outline().at(1), outcome);
    if (how == Hostile::Split) {
        QCOMPARE(rig.values.size(), 1);
        const QByteArray data(reinterpret_cast<const char *>(rig.values.first().data), 2);
        QCOMPARE(data, QByteArray::fromHex("0102"));
    }
    if (how == Hostile::Stalled)
        QCOMPARE(server.connections(), 2);
    if (told.isEmpty())
        QVERIFY2(rig.problems.isEmpty(), qPrintable(rig.problems.join(QLatin1Char('\n'))));
    else
        QVERIFY2(!rig.problems.isEmpty() && rig.problems.constLast().contains(told),
                 qPrintable(rig.problems.join(QLatin1Char('\n'))));
    QVERIFY2(why.isEmpty() ? rig.engine.lineError().isEmpty() : rig.engine.lineError().contains(why),
             qPrintable(rig.engine.lineError()));
    QVERIFY(!rig.engine.isOpen());
    if (!udp) // nothing left hanging on the peer, even one that never closes
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, kBoundMs);

    // Behaving again: monitoring reads, twice.
    behave(server);
    rig.events.clear();
    QVERIFY(rig.engine.openPort(name));
    rig.engine.send(command(1));
    QTRY_VERIFY_WITH_TIMEOUT(rig.readTwice(), kBoundMs);
    QCOMPARE(rig.events.filter(QStringLiteral("status 1")).size(), 0);
    QVERIFY2(rig.peak <= kBufferBound, qPrintable(QString::number(rig.peak)));
    rig.engine.stop();
}

QTEST_MAIN(TestHostilePeers)
#include "tst_hostilepeers.moc"

// The link engine against a real pseudo-terminal, on time moved by hand: every step below is one
// tick, and the receive side's time moves in steps of 5 ms.

#include "enginerig.h"
#include "fakeipline.h"
#include "engine_time.h"
#include "hart_serial.h"
#include "ptypeer.h"
#include "serial_line.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

QByteArray counting(int count, int first = 1)
{
    QByteArray b;
    for (int i = 0; i < count; ++i)
        b.append(char(first + i));
    return b;
}

QByteArray request(int command, const QByteArray &data = {})
{
    HartCommand c;
    c.command = command;
    memcpy(c.data, data.constData(), size_t(qMin(data.size(), 32)));
    return hart::buildRequest(c);
}

HartCommand command(int number, const QByteArray &data = {})
{
    HartCommand c;
    c.command = number;
    memcpy(c.data, data.constData(), size_t(qMin(data.size(), 32)));
    return c;
}

// The engine (its rig in tests/support) on the far end of a pseudo-terminal.
struct Rig
{
    explicit Rig(const QString &dir, EngineRig::Time kind = EngineRig::Time::ByHand,
                 hart::Line *line = nullptr)
        : peer(dir, 1), rig(kind, line)
    {
        port = engine.findChild<QSerialPort *>();
        if (port)
            QObject::connect(port, &QSerialPort::readyRead, [this] { ++readyReads; });
    }

    bool open() { return engine.openPort(QStringLiteral("COM1")); }

    // Neither ticks nor a deadline run.
    bool timeStands() const { return !rig.time->ticking() && !rig.time->deadlinePending(); }

    // One transaction tick; returns the frame it put on the line, empty when none.
    QByteArray tick()
    {
        const int before = peer.frames().size();
        rig.tick();
        if (!port->isOpen() || port->bytesToWrite() == 0)
            return {};
        if (!QTest::qWaitFor([&] { return peer.frames().size() > before; }))
            return QByteArrayLiteral("frame lost on the way");
        return peer.frames().constLast();
    }

    // Ticks until something is written or `limit` ticks have passed; returns the tick number.
    int ticksToNextFrame(int limit, QByteArray *frame = nullptr)
    {
        for (int i = 1; i <= limit; ++i) {
            const QByteArray f = tick();
            if (!f.isEmpty()) {
                if (frame)
                    *frame = f;
                return i;
            }
        }
        return 0;
    }

    // The peer writes; returns once the engine's port holds the bytes (readyRead seen), or the
    // engine took them at once (an answer still arriving is read as it comes).
    bool deliver(const QByteArray &bytes)
    {
        const qint64 target = port->bytesAvailable() + bytes.size();
        const int before = readyReads;
        peer.write(bytes);
        return QTest::qWaitFor([&] {
            return port->bytesAvailable() >= target
                   || (readyReads > before && port->bytesAvailable() == 0);
        });
    }

    // Receive-side time in steps of 5 ms.
    void receiveTicks(int count) { rig.advance(5 * count); }

    // An answer read and checked: delivered, then one receive window of 200 ms.
    bool answer(const QByteArray &bytes)
    {
        if (!deliver(bytes))
            return false;
        receiveTicks(40);
        return true;
    }

    PtyPeer peer;
    EngineRig rig;
    Hart_serial &engine = rig.engine;
    QStringList &events = rig.events;
    QByteArray &dropped = rig.dropped; // bytes the engine threw away unexamined
    QSerialPort *port = nullptr;
    int readyReads = 0;
};

// The far end behind a modem that forwards each character as it comes off the loop: every
// request frame is answered (after its echo, if asked) one byte per `paceUs`, the answer
// beginning 20 ms after the echo.
class PacedModem : public QObject
{
public:
    PacedModem(PtyPeer &peer, int paceUs, bool echo,
               std::function<QByteArray(const QByteArray &)> answer)
        : peer(peer)
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        connect(&timer, &QTimer::timeout, this, &PacedModem::pump);
        connect(&peer, &PtyPeer::bytesReceived, this, [this, paceUs, echo, answer] {
            if (this->peer.frames().size() <= framesSeen)
                return;
            framesSeen = this->peer.frames().size();
            const QByteArray frame = this->peer.frames().constLast();
            bytes.clear();
            due.clear();
            qint64 at = 0;
            if (echo) {
                for (char c : frame) {
                    bytes.append(c);
                    due.append(at);
                    at += paceUs;
                }
                at += 20000;
            }
            for (char c : answer(frame)) {
                bytes.append(c);
                due.append(at);
                at += paceUs;
            }
            sent = 0;
            clock.start();
            timer.start();
        });
    }

private:
    void pump()
    {
        const qint64 now = clock.nsecsElapsed() / 1000;
        int end = sent;
        while (end < bytes.size() && due.at(end) <= now)
            ++end;
        if (end > sent)
            peer.write(bytes.mid(sent, end - sent));
        sent = end;
        if (sent >= bytes.size())
            timer.stop();
    }

    PtyPeer &peer;
    QTimer timer;
    QElapsedTimer clock;
    QByteArray bytes;
    QVector<qint64> due; // microseconds after the request frame arrived
    int sent = 0;
    int framesSeen = 0;
};

// A serial line whose RTS changes and writes are recorded with their times.
class RecordingLine : public hart::SerialLine
{
public:
    void write(const QByteArray &frame) override
    {
        hart::SerialLine::write(frame);
        record(QStringLiteral("write"));
    }
    QStringList changes;
    QVector<qint64> times; // ms since the line was made

protected:
    void setRequestToSend(bool on) override
    {
        record(on ? QStringLiteral("rts on") : QStringLiteral("rts off"));
        hart::SerialLine::setRequestToSend(on); // fails on a pty: must do no harm
    }

private:
    void record(const QString &what)
    {
        if (!clock.isValid())
            clock.start();
        changes << what;
        times << clock.elapsed();
    }
    QElapsedTimer clock;
};

} // namespace

class TestEngine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void construction();
    void timersOfAProgram();
    void frameGoesOutOnTheTickAfterSend();
    void noAnswerResendsOnceThenGivesUp_data();
    void noAnswerResendsOnceThenGivesUp();
    void rejectedAnswerResendsOnTheNextTick_data();
    void rejectedAnswerResendsOnTheNextTick();
    void singleExchange_data();
    void singleExchange();
    void unlistedRequest_data();
    void unlistedRequest();
    void refusedWriteEndsWithoutResend_data();
    void refusedWriteEndsWithoutResend();
    void stepIsNeverResent_data();
    void stepIsNeverResent();
    void readBackLostAfterAcknowledgedWrite();
    void monitoringRepeatsFourTicksAfterEachAnswer();
    void configurationWriteReadsBack();
    void readWindowOpensOnFirstByteOnly();
    void noFrameKeepsTheWindowOpen();
    void stopWhileWaiting();
    void bytesOutsideAWaitAreNeverTaken();
    void staleAnswerKeepsTheWindowOpen();
    void onlyStaleAnswersGiveUp_data();
    void onlyStaleAnswersGiveUp();
    void interruptedFrameHoldsTheNext_data();
    void interruptedFrameHoldsTheNext();
    void holdAfterAnInterruptedRequest_data();
    void holdAfterAnInterruptedRequest();
    void openPortOnOpenPort();
    void probePort();
    void namesThatResolveToNothingNeverOpen();
    void deviceVanishesAndComesBack();
    void realTimersCarryATransaction();
    void lineSettingTable();
    void lineSettingReachesThePort_data();
    void lineSettingReachesThePort();
    void answerStillArriving_data();
    void answerStillArriving();
    void neverEndingAnswerIsJudgedAtTheTimeout();
    void pacedAnswerIsReadWhole_data();
    void pacedAnswerIsReadWhole();
    void rtsKeying_data();
    void rtsKeying();

private:
    QTemporaryDir dir;
};

void TestEngine::initTestCase()
{
    QVERIFY(dir.isValid());
    qputenv("TERMIVA_PORT_DIR", dir.path().toLocal8Bit());
}

void TestEngine::construction()
{
    Rig r(dir.path());
    QVERIFY(r.port);
    // Nothing is timed before a port is open.
    QVERIFY(r.timeStands());
    QVERIFY(!r.engine.isOpen());
    QVERIFY(!r.engine.isAwaitingAnswer());
    bool carried = false; // a queued connection can carry the answer record
    QObject::connect(&r.engine, &Hart_serial::ValueUpdate, &r.engine,
                     [&](HartValue) { carried = true; }, Qt::QueuedConnection);
    emit r.engine.ValueUpdate(HartValue());
    QTRY_VERIFY(carried);
    r.events.clear();

    // A tick with nothing sent does nothing.
    QVERIFY(r.open());
    QCOMPARE(r.tick(), QByteArray());
    QVERIFY(r.events.isEmpty());
}

// The time a program runs the engine on: precise timers (a coarse one may fire 5 % late), and
// the deadline one shot, not a tick while the port is open.
void TestEngine::timersOfAProgram()
{
    hart::TimerTime time;
    const auto timers = time.findChildren<QTimer *>();
    QCOMPARE(timers.size(), 2);
    int singleShots = 0;
    for (const QTimer *timer : timers) {
        QCOMPARE(timer->timerType(), Qt::PreciseTimer);
        singleShots += timer->isSingleShot() ? 1 : 0;
    }
    QCOMPARE(singleShots, 1);
    QVERIFY(!time.ticking() && !time.deadlinePending());
    time.startTicks(250);
    time.startDeadline(200);
    QVERIFY(time.ticking() && time.deadlinePending());
    bool fired = false;
    QObject::connect(&time, &hart::EngineTime::deadlineReached, [&] { fired = true; });
    QTRY_VERIFY(fired);
    QVERIFY(!time.deadlinePending());
    QVERIFY(time.ticking());
    time.stopTicks();
    QVERIFY(!time.ticking());
}

void TestEngine::frameGoesOutOnTheTickAfterSend()
{
    Rig r(dir.path());
    QVERIFY(r.open());
    const QByteArray data = counting(32, 0x40);
    r.engine.send(command(5, data));
    QCOMPARE(r.port->bytesToWrite(), 0); // nothing written by send itself
    QVERIFY(!r.engine.isAwaitingAnswer());
    QVERIFY(r.peer.received().isEmpty());

    QCOMPARE(r.tick().toHex(' '), request(5, data).toHex(' '));
    QVERIFY(r.engine.isAwaitingAnswer());
    QCOMPARE(r.peer.received(), request(5, data)); // one frame, nothing else
    QVERIFY(r.events.isEmpty());
}

void TestEngine::noAnswerResendsOnceThenGivesUp_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("givenUp");
    QTest::newRow("monitoring") << 1 << 1;
    QTest::newRow("read configuration") << 2 << 10;
    QTest::newRow("write configuration") << 3 << 10;
    QTest::newRow("trim") << 4 << 10;
    QTest::newRow("CJC offset") << 11 << 10;
}

void TestEngine::noAnswerResendsOnceThenGivesUp()
{
    QFETCH(int, command);
    QFETCH(int, givenUp);
    Rig r(dir.path());
    QVERIFY(r.open());
    r.engine.send(::command(command, counting(32)));

    QByteArray first, second;
    QCOMPARE(r.ticksToNextFrame(1, &first), 1);
    QCOMPARE(first, request(command, counting(32)));
    QCOMPARE(r.ticksToNextFrame(10, &second), 5); // resent five ticks after the transmission
    QCOMPARE(second, first);
    for (int i = 1; i <= 4; ++i) {
        QCOMPARE(r.tick(), QByteArray());
        QVERIFY(r.events.isEmpty());
    }
    QCOMPARE(r.tick(), QByteArray()); // fifth tick after the resend: give-up, nothing sent
    QCOMPARE(r.events, QStringList({"status 2", QStringLiteral("status %1").arg(givenUp)}));
    QVERIFY(!r.engine.isOpen());
    QVERIFY(!r.engine.isAwaitingAnswer());
    QVERIFY(r.timeStands());

    // Silence afterwards, even if ticks still came.
    for (int i = 0; i < 10; ++i)
        r.tick();
    QCOMPARE(r.events.size(), 2);
    QCOMPARE(r.peer.frames().size(), 2);
}

void TestEngine::rejectedAnswerResendsOnTheNextTick_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("bad");
    QTest::addColumn<int>("givenUp");

    QByteArray badCheck = hart::buildAnswer(1, counting(7));
    badCheck[badCheck.size() - 1] = char(badCheck.at(badCheck.size() - 1) ^ 0x20);
    QByteArray wrongAddress = hart::buildAnswer(2, counting(10));
    wrongAddress[9] = char(0x81);
    QTest::newRow("check byte") << 1 << badCheck << 1;
    QTest::newRow("address") << 2 << wrongAddress << 10;
    QTest::newRow("byte count") << 5 << hart::buildAnswer(5, counting(5)) << 10;
    QTest::newRow("cut short") << 1 << hart::buildAnswer(1, counting(7)).left(20) << 1;
    // Answers that are well-formed but bring nothing to show or to go on with.
    QTest::newRow("unlisted 7 to monitoring") << 1 << hart::buildAnswer(7, counting(3)) << 1;
    QTest::newRow("unlisted 0 to a read") << 2 << hart::buildAnswer(0, {}) << 10;
    QTest::newRow("unlisted 200 to 5") << 5 << hart::buildAnswer(200, counting(30)) << 10;
    QTest::newRow("unlisted to 10") << 10 << hart::buildAnswer(9, counting(2)) << 10;
    QTest::newRow("monitoring, response code 32") << 1 << hart::buildAnswer(1, counting(7), 32) << 1;
    QTest::newRow("read, response code 32, status only") << 2 << hart::buildAnswer(2, {}, 32) << 10;
    QTest::newRow("offset read, response code 0x40") << 5 << hart::buildAnswer(5, counting(4), 0x40)
                                                      << 10;
}

void TestEngine::rejectedAnswerResendsOnTheNextTick()
{
    QFETCH(int, command);
    QFETCH(QByteArray, bad);
    QFETCH(int, givenUp);
    Rig r(dir.path());
    QVERIFY(r.open());
    r.engine.send(::command(command));
    const QByteArray frame = r.tick();
    QCOMPARE(frame, request(command));
    QCOMPARE(r.tick(), QByteArray());

    QVERIFY(r.answer(bad));
    QVERIFY(r.events.isEmpty());
    QCOMPARE(r.tick(), frame); // resend at once, not three ticks later
    QCOMPARE(r.tick(), QByteArray());
    QVERIFY(r.answer(bad));
    QCOMPARE(r.tick(), QByteArray());
    QCOMPARE(r.events, QStringList({"status 2", QStringLiteral("status %1").arg(givenUp)}));
    QVERIFY(!r.engine.isOpen());
}

void TestEngine::singleExchange_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("openAfter");

    const QStringList none;
    auto answer = [](int c, const QByteArray &data, quint8 responseCode = 0) {
        return hart::buildAnswer(c, data, responseCode);
    };
    QTest::newRow("2") << 2 << answer(2, counting(10, 0x20))
                       << QStringList({"status 2", valueEvent(2, counting(10, 0x20))}) << false;
    QTest::newRow("4, ack not delivered") << 4 << answer(4, QByteArray(1, 1) + counting(4, 0x30))
                       << QStringList({"status 2", valueEvent(4, counting(4, 0x30))}) << false;
    QTest::newRow("5") << 5 << answer(5, counting(4, 0x40))
                       << QStringList({"status 2", valueEvent(5, counting(4, 0x40))}) << false;
    QTest::newRow("10") << 10 << answer(10, counting(2, 0x50))
                        << QStringList({"status 2", valueEvent(10, counting(2, 0x50))}) << false;
    QTest::newRow("11") << 11 << answer(11, counting(4, 0x60))
                        << QStringList({"status 2", valueEvent(11, counting(4, 0x60))}) << false;
    QTest::newRow("device status 0x40 alone") << 5 << hart::buildAnswer(5, counting(4), 0, 0x40)
                        << QStringList({"status 2", valueEvent(5, counting(4))}) << false;
    // Answers to another command are stale: nothing happens, the request still waits.
    QTest::newRow("11 answering 5: stale") << 5 << answer(11, counting(4, 0x70)) << none << true;
    QTest::newRow("1 answering 2: stale, no monitoring") << 2 << answer(1, counting(7)) << none
                        << true;
    QTest::newRow("5 answering 5 behind a stale 11") << 5
                        << answer(11, counting(4, 0x70)) + answer(5, counting(4, 0x40))
                        << QStringList({"status 2", valueEvent(5, counting(4, 0x40))}) << false;
    // Rejected like a damaged frame: still waiting, the resend comes on the next tick.
    QTest::newRow("unlisted 7") << 1 << answer(7, counting(3)) << none << true;
    QTest::newRow("unlisted 0") << 2 << answer(0, {}) << none << true;
    QTest::newRow("unlisted 200") << 5 << answer(200, counting(30)) << none << true;
    QTest::newRow("response code to a read") << 5 << answer(5, counting(4), 0x40) << none << true;
    QTest::newRow("3 acknowledged: nothing yet") << 3 << answer(3, QByteArray(1, 1)) << none << true;
    QTest::newRow("no frame") << 1 << QByteArray(20, char(0xFF)) << none << true;
    QTest::newRow("short block") << 1 << QByteArray(7, 0x12) << none << true;
    QTest::newRow("short-frame delimiter")
        << 1 << QByteArray(5, char(0xFF)) + QByteArray::fromHex("0611C84C8012010900000102030405060709")
        << none << true;
    QTest::newRow("long read with answer first") << 2 << answer(2, counting(10)) + QByteArray(300, 0x55)
                        << QStringList({"status 2", valueEvent(2, counting(10))}) << false;
    // A modem that hands back the request before the answer.
    QTest::newRow("echo, then 2") << 2 << request(2) + answer(2, counting(10, 0x20))
                        << QStringList({"status 2", valueEvent(2, counting(10, 0x20))}) << false;
    QTest::newRow("echo, then 5") << 5 << request(5) + answer(5, counting(4, 0x40))
                        << QStringList({"status 2", valueEvent(5, counting(4, 0x40))}) << false;
    QTest::newRow("echo alone: still waiting") << 1 << request(1) << none << true;
}

void TestEngine::singleExchange()
{
    QFETCH(int, command);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, events);
    QFETCH(bool, openAfter);
    Rig r(dir.path());
    QVERIFY(r.open());
    r.engine.send(::command(command));
    QCOMPARE(r.tick(), request(command));
    QVERIFY(r.answer(answer));
    QCOMPARE(r.events, events);
    QCOMPARE(r.engine.isOpen(), openAfter);
    QCOMPARE(r.engine.isAwaitingAnswer(), openAfter);
    if (!openAfter)
        QVERIFY(r.timeStands());
}

void TestEngine::unlistedRequest_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("openAfter");
    for (int c : {6, 7, 8, 9, 12, 255, 1000})
        QTest::addRow("%d", c) << c << QStringList({"status 2"}) << false;
    QTest::newRow("0") << 0 << QStringList() << true;
    QTest::newRow("-1") << -1 << QStringList() << true;
}

void TestEngine::unlistedRequest()
{
    QFETCH(int, command);
    QFETCH(QStringList, events);
    QFETCH(bool, openAfter);
    Rig r(dir.path());
    QVERIFY(r.open());
    r.engine.send(::command(command));
    QVERIFY(r.events.isEmpty());
    QCOMPARE(r.tick(), QByteArray());
    QCOMPARE(r.events, events);
    QCOMPARE(r.engine.isOpen(), openAfter);
    QVERIFY(!r.engine.isAwaitingAnswer());
    for (int i = 0; i < 12; ++i)
        QCOMPARE(r.tick(), QByteArray());
    QCOMPARE(r.events, events);
}

void TestEngine::refusedWriteEndsWithoutResend_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("refusal");

    const QByteArray config = counting(10, 0x30);
    const QByteArray pvWrite = QByteArray::fromHex("0107992710");
    const QByteArray enter = QByteArray::fromHex("55000000000000");
    const QByteArray step = QByteArray::fromHex("55010000000000");
    QTest::newRow("3 acknowledgement 0") << 3 << config << hart::buildAnswer(3, QByteArray(1, 0))
                                         << "refused 3 code 0";
    QTest::newRow("3 response code 7, data") << 3 << config << hart::buildAnswer(3, QByteArray(1, 1), 7)
                                             << "refused 3 code 7";
    QTest::newRow("3 response code 7, status only") << 3 << config << hart::buildAnswer(3, {}, 7)
                                                    << "refused 3 code 7";
    QTest::newRow("5 write, response code 16, old values") << 5 << pvWrite
        << hart::buildAnswer(5, QByteArray::fromHex("07D02710"), 16) << "refused 5 code 16";
    QTest::newRow("5 write, response code 7, status only") << 5 << pvWrite
        << hart::buildAnswer(5, {}, 7) << "refused 5 code 7";
    QTest::newRow("11 write, response code 16") << 11 << pvWrite
        << hart::buildAnswer(11, QByteArray::fromHex("07D02710"), 16) << "refused 11 code 16";
    QTest::newRow("4 enter, acknowledgement 0") << 4 << enter << hart::buildAnswer(4, QByteArray(5, 0))
                                                << "refused 4 code 0";
    QTest::newRow("4 step, acknowledgement 0") << 4 << step << hart::buildAnswer(4, QByteArray(5, 0))
                                               << "refused 4 code 0";
    QTest::newRow("4 step, response code 32") << 4 << step << hart::buildAnswer(4, {}, 32)
                                              << "refused 4 code 32";
}

// Refused is an answer: the transaction ends at once, nothing is resent or delivered as a value.
void TestEngine::refusedWriteEndsWithoutResend()
{
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, answer);
    QFETCH(QString, refusal);
    Rig r(dir.path());
    QVERIFY(r.open());
    r.engine.send(::command(command, data));
    QCOMPARE(r.tick(), request(command, data));
    QVERIFY(r.answer(answer));
    QCOMPARE(r.events, QStringList({"status 2", refusal}));
    QVERIFY(!r.engine.isOpen());
    QVERIFY(!r.engine.isAwaitingAnswer());
    for (int i = 0; i < 12; ++i)
        r.tick();
    QCOMPARE(r.peer.frames().size(), 1);

    // Answered: the next request is not held back.
    QVERIFY(r.open());
    r.engine.send(::command(2));
    QCOMPARE(r.tick(), request(2));
}

void TestEngine::stepIsNeverResent_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("spoilt"); // empty: no answer at all
    QTest::addColumn<int>("ticks");         // from the frame to the give-up

    QByteArray badCheck = hart::buildAnswer(4, QByteArray::fromHex("010FA00000"));
    badCheck[badCheck.size() - 1] = char(badCheck.at(badCheck.size() - 1) ^ 0x01);
    const QByteArray up4 = QByteArray::fromHex("55010000000000");
    const QByteArray down20 = QByteArray::fromHex("AA010300000000");
    QTest::newRow("up at 4 mA, no answer") << up4 << QByteArray() << 5;
    QTest::newRow("down at 20 mA, no answer") << down20 << QByteArray() << 5;
    QTest::newRow("up at 4 mA, check byte spoilt") << up4 << badCheck << 1;
    QTest::newRow("up at 4 mA, answer cut short") << up4 << hart::buildAnswer(4, QByteArray(5, 1)).left(15)
                                                  << 1;
    QTest::newRow("up at 4 mA, unlisted answer") << up4 << hart::buildAnswer(7, counting(5)) << 1;
}

void TestEngine::stepIsNeverResent()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, spoilt);
    QFETCH(int, ticks);
    Rig r(dir.path());
    QVERIFY(r.open());
    r.engine.send(command(4, data));
    QCOMPARE(r.tick(), request(4, data));
    if (!spoilt.isEmpty())
        QVERIFY(r.answer(spoilt));
    for (int i = 1; i < ticks; ++i) {
        QCOMPARE(r.tick(), QByteArray());
        QVERIFY(r.events.isEmpty());
    }
    QCOMPARE(r.tick(), QByteArray());
    QCOMPARE(r.events, QStringList({"status 2", "status 11"}));
    QVERIFY(!r.engine.isOpen());
    for (int i = 0; i < 12; ++i)
        r.tick();
    QCOMPARE(r.peer.frames().size(), 1);

    // A point pick is no step: resent as usual.
    r.events.clear();
    QVERIFY(r.open());
    const QByteArray pick = QByteArray::fromHex("55000000000000");
    r.engine.send(command(4, pick));
    QCOMPARE(r.ticksToNextFrame(2), 1);
    QCOMPARE(r.ticksToNextFrame(10), 5);
    QCOMPARE(r.ticksToNextFrame(5), 0);
    QCOMPARE(r.events, QStringList({"status 2", "status 10"}));
}

// Command 3 acknowledged, its read-back never answered: not the give-up of a failed write.
void TestEngine::readBackLostAfterAcknowledgedWrite()
{
    Rig r(dir.path());
    QVERIFY(r.open());
    const QByteArray data = counting(10, 0x30);
    r.engine.send(command(3, data));
    QCOMPARE(r.tick(), request(3, data));
    QVERIFY(r.answer(hart::buildAnswer(3, QByteArray(1, 1))));
    QByteArray next;
    QCOMPARE(r.ticksToNextFrame(8, &next), 4);
    QCOMPARE(next, request(2));
    QVERIFY(r.answer(hart::buildAnswer(2, {}, 32))); // busy: rejected, resent
    QCOMPARE(r.ticksToNextFrame(2, &next), 1);
    QCOMPARE(next, request(2));
    QCOMPARE(r.ticksToNextFrame(5), 0);
    QCOMPARE(r.events, QStringList({"status 2", "status 12"}));

    // A read of the user's own is given up as any other.
    r.events.clear();
    QVERIFY(r.open());
    r.engine.send(command(2));
    QCOMPARE(r.ticksToNextFrame(2), 1);
    QCOMPARE(r.ticksToNextFrame(10), 5);
    QCOMPARE(r.ticksToNextFrame(5), 0);
    QCOMPARE(r.events, QStringList({"status 2", "status 10"}));
}

void TestEngine::monitoringRepeatsFourTicksAfterEachAnswer()
{
    Rig r(dir.path());
    QVERIFY(r.open());
    r.engine.send(command(1));
    QCOMPARE(r.tick(), request(1));
    for (int round = 0; round < 3; ++round) {
        const QByteArray data = counting(7, 0x10 * round);
        QVERIFY(r.answer(hart::buildAnswer(1, data)));
        QCOMPARE(r.events, QStringList({valueEvent(1, data), "status 3"}));
        r.events.clear();
        QByteArray next;
        QCOMPARE(r.ticksToNextFrame(8, &next), 4);
        QCOMPARE(next, request(1));
        QVERIFY(r.events.isEmpty());
    }
    // The last request unanswered: the usual resend and give-up, with status 1.
    QCOMPARE(r.ticksToNextFrame(8), 5);
    QCOMPARE(r.ticksToNextFrame(5), 0);
    QCOMPARE(r.events, QStringList({"status 2", "status 1"}));
}

void TestEngine::configurationWriteReadsBack()
{
    Rig r(dir.path());
    QVERIFY(r.open());
    const QByteArray data = counting(10, 0x30);
    r.engine.send(command(3, data));
    QCOMPARE(r.tick(), request(3, data));
    QVERIFY(r.answer(hart::buildAnswer(3, QByteArray(1, 1))));
    QVERIFY(r.events.isEmpty());
    QByteArray next;
    QCOMPARE(r.ticksToNextFrame(8, &next), 4);
    QCOMPARE(next.toHex(' '), request(2).toHex(' '));
    QVERIFY(r.answer(hart::buildAnswer(2, counting(10, 0x60))));
    QCOMPARE(r.events, QStringList({"status 2", valueEvent(2, counting(10, 0x60))}));
    QVERIFY(!r.engine.isOpen());
}

// The block is read 40 receive ticks after the first byte; later bytes do not push it back.
void TestEngine::readWindowOpensOnFirstByteOnly()
{
    Rig r(dir.path());
    QVERIFY(r.open());
    r.engine.send(command(2));
    QCOMPARE(r.tick(), request(2));
    const QByteArray answer = hart::buildAnswer(2, counting(10));
    QVERIFY(r.deliver(answer.left(9)));
    r.receiveTicks(30);
    QVERIFY(r.deliver(answer.mid(9)));
    r.receiveTicks(9);
    QVERIFY(r.events.isEmpty());
    r.receiveTicks(1);
    QCOMPARE(r.events, QStringList({"status 2", valueEvent(2, counting(10))}));
}

// A block without a frame leaves the window open: the next read comes 40 ticks later without a
// new first byte resetting the count.
void TestEngine::noFrameKeepsTheWindowOpen()
{
    Rig r(dir.path());
    QVERIFY(r.open());
    r.engine.send(command(10));
    QCOMPARE(r.tick(), request(10));
    QVERIFY(r.answer(QByteArray(12, char(0xFF))));
    QVERIFY(r.events.isEmpty());
    r.receiveTicks(25);
    QVERIFY(r.deliver(hart::buildAnswer(10, counting(2))));
    r.receiveTicks(14);
    QVERIFY(r.events.isEmpty());
    r.receiveTicks(1);
    QCOMPARE(r.events, QStringList({"status 2", valueEvent(10, counting(2))}));
}

void TestEngine::stopWhileWaiting()
{
    Rig r(dir.path());
    QVERIFY(r.open());
    r.engine.send(command(2));
    QCOMPARE(r.tick(), request(2));
    r.engine.stop();
    QCOMPARE(r.events, QStringList({"status 2"}));
    QVERIFY(!r.engine.isOpen());
    QVERIFY(!r.engine.isAwaitingAnswer());
    QVERIFY(r.timeStands());
    for (int i = 0; i < 12; ++i)
        QCOMPARE(r.tick(), QByteArray());

    // The late answer lands while the port is closed; it must not turn up in the next transaction.
    r.peer.write(hart::buildAnswer(2, counting(10)));
    QVERIFY(r.open());
    const QByteArray marker = QByteArray::fromHex("A5A5A5");
    QVERIFY(r.deliver(marker));
    QCOMPARE(r.port->bytesAvailable(), qint64(marker.size()));
    r.receiveTicks(40);
    QCOMPARE(r.events, QStringList({"status 2"}));
}

// Bytes that come while no frame of ours is out, or before the frame leaves, are no answer.
void TestEngine::bytesOutsideAWaitAreNeverTaken()
{
    Rig r(dir.path());
    QVERIFY(r.open());
    const QByteArray early = hart::buildAnswer(2, counting(10, 0x20));
    r.peer.write(early); // after openPort, before any frame
    QTRY_COMPARE(r.dropped, early);
    r.engine.send(command(2));
    r.peer.write(early); // queued, but the frame has not left
    QTRY_COMPARE(r.dropped, early + early);
    QCOMPARE(r.tick(), request(2));
    r.receiveTicks(80);
    QVERIFY(r.events.isEmpty());
    QVERIFY(r.answer(hart::buildAnswer(2, counting(10, 0x40))));
    QCOMPARE(r.events, QStringList({"status 2", valueEvent(2, counting(10, 0x40))}));

    // Between monitoring answers nothing is out: a repeated answer is not delivered twice.
    r.events.clear();
    QVERIFY(r.open());
    r.engine.send(command(1));
    QCOMPARE(r.tick(), request(1));
    QVERIFY(r.answer(hart::buildAnswer(1, counting(7))));
    QCOMPARE(r.events, QStringList({valueEvent(1, counting(7)), "status 3"}));
    r.dropped.clear();
    r.peer.write(hart::buildAnswer(1, counting(7)));
    QTRY_COMPARE(r.dropped, hart::buildAnswer(1, counting(7)));
    r.receiveTicks(80);
    QCOMPARE(r.events.size(), 2);

    // A window left open by a block without a frame is closed by the resend.
    r.events.clear();
    r.dropped.clear();
    QCOMPARE(r.ticksToNextFrame(4), 4);
    QVERIFY(r.answer(QByteArray(10, char(0xFF))));
    QVERIFY(r.deliver(QByteArray::fromHex("0102")));
    QCOMPARE(r.ticksToNextFrame(5), 5); // resend
    QCOMPARE(r.dropped, QByteArray::fromHex("0102"));
    QVERIFY(r.answer(hart::buildAnswer(1, counting(7, 0x70))));
    QCOMPARE(r.events, QStringList({valueEvent(1, counting(7, 0x70)), "status 3"}));
}

// A stale answer is skipped like a block without a frame: the own answer can still follow.
void TestEngine::staleAnswerKeepsTheWindowOpen()
{
    Rig r(dir.path());
    QVERIFY(r.open());
    r.engine.send(command(11, counting(5)));
    QCOMPARE(r.tick(), request(11, counting(5)));
    QVERIFY(r.answer(hart::buildAnswer(5, counting(4))));
    QVERIFY(r.events.isEmpty());
    QVERIFY(r.engine.isAwaitingAnswer());
    r.receiveTicks(10);
    QVERIFY(r.deliver(hart::buildAnswer(11, counting(4, 0x60))));
    r.receiveTicks(29);
    QVERIFY(r.events.isEmpty());
    r.receiveTicks(1); // 40 ticks after the stale read, not after the new bytes
    QCOMPARE(r.events, QStringList({"status 2", valueEvent(11, counting(4, 0x60))}));
}

void TestEngine::onlyStaleAnswersGiveUp_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("stale");
    QTest::addColumn<int>("givenUp");
    QTest::newRow("PV offset answered by configuration reads")
        << 5 << hart::buildAnswer(2, counting(10)) << 10;
    QTest::newRow("monitoring answered by PV offsets") << 1 << hart::buildAnswer(5, counting(4)) << 1;
    QTest::newRow("configuration write answered by command 10")
        << 3 << hart::buildAnswer(10, counting(2)) << 10;
}

void TestEngine::onlyStaleAnswersGiveUp()
{
    QFETCH(int, command);
    QFETCH(QByteArray, stale);
    QFETCH(int, givenUp);
    Rig r(dir.path());
    QVERIFY(r.open());
    r.engine.send(::command(command));
    QCOMPARE(r.tick(), request(command));
    QVERIFY(r.answer(stale));
    QCOMPARE(r.ticksToNextFrame(10), 5); // resent five ticks after the frame, as for silence
    QVERIFY(r.answer(stale));
    QCOMPARE(r.ticksToNextFrame(5), 0);
    QCOMPARE(r.events, QStringList({"status 2", QStringLiteral("status %1").arg(givenUp)}));
}

// A request interrupted while its frame is out: the next frame of the same command waits until
// that frame's answer has come and gone or can no longer come.
void TestEngine::interruptedFrameHoldsTheNext_data()
{
    QTest::addColumn<QString>("lateAnswer");
    QTest::addColumn<int>("lateMs"); // after the interrupted frame left
    QTest::newRow("arrives after the reopen") << "after" << 0;
    // Later than the turnaround of a slow modem, still before the frame's own answer deadline
    // of five ticks: taken for that frame's, so the next one must wait for it.
    QTest::newRow("arrives 500 ms after the frame") << "after" << 500;
    QTest::newRow("arrives 900 ms after the frame") << "after" << 900;
    QTest::newRow("lands while the port is closed") << "closed" << 0;
    QTest::newRow("never comes") << "never" << 0;
}

void TestEngine::interruptedFrameHoldsTheNext()
{
    QFETCH(QString, lateAnswer);
    QFETCH(int, lateMs);
    Rig r(dir.path());
    QVERIFY(r.open());
    const QByteArray first = counting(5, 0x10);
    const QByteArray second = counting(5, 0x20);
    r.engine.send(command(5, first));
    QCOMPARE(r.tick(), request(5, first));
    const qint64 sentAt = r.rig.time->now();

    r.engine.stop(); // the user clicks the same write again
    const QByteArray old = hart::buildAnswer(5, counting(4, 0x10));
    if (lateAnswer == QLatin1String("closed"))
        r.peer.write(old);
    QVERIFY(r.open());
    r.engine.send(command(5, second));
    QCOMPARE(r.tick(), QByteArray()); // held

    if (lateAnswer == QLatin1String("after")) {
        // The second frame stays held however late the first answer comes within the first
        // frame's deadline.
        while (r.rig.time->now() - sentAt < lateMs) {
            QCOMPARE(r.tick(), QByteArray());
            r.rig.advance(20);
        }
        QVERIFY(r.deliver(old));
        QCOMPARE(r.tick(), QByteArray()); // still held while its window is open
        r.receiveTicks(40);
        QCOMPARE(r.dropped, old);
        QCOMPARE(r.tick(), request(5, second)); // on the next tick
    } else {
        QByteArray frame; // ticks, a period apart, until the answer can no longer come
        for (int i = 0; i < 20 && frame.isEmpty(); ++i) {
            r.rig.advance(250);
            frame = r.tick();
        }
        QCOMPARE(frame, request(5, second));
        QVERIFY2(r.rig.time->now() - sentAt >= 1250, "released before the first frame's answer deadline");
        QCOMPARE(r.dropped, QByteArray()); // the answer in the closed port was flushed unread
    }
    QCOMPARE(r.events, QStringList({"status 2"}));
    QVERIFY(r.answer(hart::buildAnswer(5, counting(4, 0x20))));
    QCOMPARE(r.events, QStringList({"status 2", "status 2", valueEvent(5, counting(4, 0x20))}));
    QCOMPARE(r.peer.frames().size(), 2);

    // A transaction that ended with its answer, or gave up, holds nothing back.
    r.events.clear();
    QVERIFY(r.open());
    r.engine.send(command(5, first));
    QCOMPARE(r.tick(), request(5, first));
}

// Only a late answer that could pass for the next request's holds it back: answers are matched
// by command, so a request of another command goes on the next tick; over a message line the
// line tells answers to an earlier frame apart, and a request goes out at once. Ticks come a
// period apart here.
void TestEngine::holdAfterAnInterruptedRequest_data()
{
    QTest::addColumn<bool>("messages");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("ticks"); // until the second frame goes out; 0: at once
    QTest::newRow("byte stream, another command: the next tick") << false << 2 << 1;
    QTest::newRow("byte stream, the same command: the first one's deadline") << false << 5 << 5;
    QTest::newRow("messages, the same command: at once") << true << 5 << 0;
    QTest::newRow("messages, another command: at once") << true << 2 << 0;
}

void TestEngine::holdAfterAnInterruptedRequest()
{
    QFETCH(bool, messages);
    QFETCH(int, second);
    QFETCH(int, ticks);
    Rig r(dir.path(), EngineRig::Time::ByHand, messages ? new FakeIpLine : nullptr);
    QVERIFY(r.open());
    r.engine.send(command(5, counting(5, 0x10)));
    if (!messages)
        r.rig.tick();
    QCOMPARE(r.rig.framesSent, 1);

    r.engine.stop();
    QVERIFY(r.open());
    r.engine.send(command(second, counting(5, 0x20)));
    int ticked = 0;
    while (r.rig.framesSent == 1 && ticked < 10) {
        r.rig.advance(250);
        r.rig.tick();
        ++ticked;
    }
    QCOMPARE(ticked, ticks);
    QCOMPARE(r.rig.framesSent, 2);
    QCOMPARE(r.events, QStringList({"status 2"}));
    QCOMPARE(r.rig.outcomes, QList<hart::Outcome>({hart::Outcome::Stopped}));
}

void TestEngine::openPortOnOpenPort()
{
    Rig r(dir.path());
    QVERIFY(r.open());
    r.engine.send(command(1));
    QVERIFY(r.engine.openPort(QStringLiteral("COM1"))); // closes and reopens the same port
    QVERIFY(r.engine.isOpen());
    QVERIFY(r.rig.time->ticking());
    QVERIFY(!r.rig.time->deadlinePending()); // runs only while a receive window is open
    QCOMPARE(r.rig.time->tickPeriod(), 250);
    QCOMPARE(r.port->baudRate(), 9600);
    QCOMPARE(r.port->dataBits(), QSerialPort::Data8);
    QCOMPARE(r.port->parity(), QSerialPort::NoParity);
    QCOMPARE(r.port->stopBits(), QSerialPort::OneStop);
    QCOMPARE(r.port->flowControl(), QSerialPort::NoFlowControl);
    QCOMPARE(r.tick(), request(1)); // transaction state untouched by openPort
    QVERIFY(r.events.isEmpty());
}

void TestEngine::probePort()
{
    Rig r(dir.path());
    QVERIFY(r.engine.probePort(QStringLiteral("COM1")));
    QVERIFY(!r.engine.isOpen());
    QVERIFY(r.engine.probePort(QStringLiteral("\\\\.\\COM1")));
    QVERIFY(!r.engine.probePort(QStringLiteral("COM2"))); // no such link
    QVERIFY(!r.rig.time->ticking());

    QVERIFY(r.engine.openPort(QStringLiteral("COM1")));
    QVERIFY(r.engine.probePort(QStringLiteral("COM1")));
    QVERIFY(!r.engine.isOpen()); // left closed
    QVERIFY(r.rig.time->ticking()); // time not touched
    QVERIFY(r.events.isEmpty());
    QVERIFY(r.engine.openPort(QStringLiteral("COM1")));
}

void TestEngine::namesThatResolveToNothingNeverOpen()
{
    Rig r(dir.path()); // <dir>/com1 exists
    for (const QString &name : QStringList{"COM0", "COM257", "com1", "", "COM2", dir.filePath("com1")}) {
        QVERIFY2(!r.engine.openPort(name), qPrintable(name));
        QVERIFY2(!r.engine.probePort(name), qPrintable(name));
        QVERIFY(!r.engine.isOpen());
    }
    QVERIFY(r.timeStands());
}

void TestEngine::deviceVanishesAndComesBack()
{
    Rig r(dir.path());
    qRegisterMetaType<QSerialPort::SerialPortError>();
    QSignalSpy errors(r.port, &QSerialPort::errorOccurred);
    QVERIFY(r.open());
    r.engine.send(command(1));
    QCOMPARE(r.tick(), request(1));

    r.peer.hangUp();
    QTRY_VERIFY(!r.engine.isOpen()); // dropped quietly on ResourceError
    QVERIFY(errors.size() < 5);      // no error storm
    QVERIFY(r.events.isEmpty());
    r.receiveTicks(80);
    QVERIFY(r.events.isEmpty());

    // The transaction runs into the answer timeout as if nothing had answered.
    for (int i = 1; i <= 9; ++i) {
        QCOMPARE(r.tick(), QByteArray());
        QVERIFY(r.events.isEmpty());
    }
    QCOMPARE(r.tick(), QByteArray());
    QCOMPARE(r.events, QStringList({"status 2", "status 1"}));

    // Device back: the same name opens and works.
    QVERIFY(r.peer.reopen());
    r.events.clear();
    QVERIFY(r.open());
    r.engine.send(command(1));
    QCOMPARE(r.tick(), request(1));
    QVERIFY(r.answer(hart::buildAnswer(1, counting(7))));
    QCOMPARE(r.events, QStringList({valueEvent(1, counting(7)), "status 3"}));
}

// The time a program runs the engine on carries a transaction.
void TestEngine::realTimersCarryATransaction()
{
    Rig r(dir.path(), EngineRig::Time::Real);
    r.peer.responder = [](const QByteArray &frame) {
        return frame == request(2) ? hart::buildAnswer(2, counting(10, 0x11)) : QByteArray();
    };
    QVERIFY(r.engine.openPort(QStringLiteral("COM1")));
    r.engine.send(command(2));
    QTRY_COMPARE(r.events, QStringList({"status 2", valueEvent(2, counting(10, 0x11))}));
    QVERIFY(!r.engine.isOpen());
    QCOMPARE(r.peer.frames().size(), 1);
}

void TestEngine::lineSettingTable()
{
    QCOMPARE(hart::lineSettingNames(), QStringList({"9600-8N1", "1200-8O1", "1200-8O1-rts"}));
    QCOMPARE(QLatin1String(hart::defaultLineSetting().name), QLatin1String("9600-8N1"));
    QCOMPARE(hart::findLineSetting(QStringLiteral("1200-8o1-RTS")), hart::findLineSetting("1200-8O1-rts"));
    for (const char *name : {"", "1200", "9600-8N1 ", "1200-8E1"})
        QVERIFY2(!hart::findLineSetting(QLatin1String(name)), name);
    // 11 bits at 1200 baud: the loop's 9.17 ms a character; 10 bits at 9600 baud.
    QCOMPARE(hart::findLineSetting("1200-8O1")->characterMicroseconds(), 9167);
    QCOMPARE(hart::defaultLineSetting().characterMicroseconds(), 1042);
    QVERIFY(hart::findLineSetting("1200-8O1-rts")->rtsKeyed);
    QVERIFY(!hart::findLineSetting("1200-8O1")->rtsKeyed);
}

// What the port is set to, and what the far end of the line sees of it.
void TestEngine::lineSettingReachesThePort_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("speed");
    QTest::newRow("default") << QString() << 9600 << int(QSerialPort::NoParity) << int(B9600);
    QTest::newRow("9600-8N1") << "9600-8N1" << 9600 << int(QSerialPort::NoParity) << int(B9600);
    QTest::newRow("1200-8O1") << "1200-8O1" << 1200 << int(QSerialPort::OddParity) << int(B1200);
    QTest::newRow("1200-8O1-rts") << "1200-8O1-rts" << 1200 << int(QSerialPort::OddParity) << int(B1200);
}

void TestEngine::lineSettingReachesThePort()
{
    QFETCH(QString, setting);
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, speed);
    Rig r(dir.path());
    if (!setting.isEmpty())
        r.engine.setLineSetting(*hart::findLineSetting(setting));
    QVERIFY(r.open());
    QCOMPARE(r.port->baudRate(), baud);
    QCOMPARE(int(r.port->parity()), parity);
    QCOMPARE(r.port->dataBits(), QSerialPort::Data8);
    QCOMPARE(r.port->stopBits(), QSerialPort::OneStop);
    QCOMPARE(r.port->flowControl(), QSerialPort::NoFlowControl);

    const int fd = ::open(r.peer.slavePath().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    termios t{};
    QCOMPARE(::tcgetattr(fd, &t), 0);
    ::close(fd);
    QCOMPARE(int(cfgetospeed(&t)), speed);
    QCOMPARE(bool(t.c_cflag & PARODD), parity == int(QSerialPort::OddParity));
    QCOMPARE(int(t.c_cflag & CSIZE), int(CS8));
    QVERIFY(!(t.c_cflag & CSTOPB));

    // Each open applies the setting in force then.
    r.engine.setLineSetting(hart::defaultLineSetting());
    QVERIFY(r.open());
    QCOMPARE(r.port->baudRate(), 9600);
    QCOMPARE(r.port->parity(), QSerialPort::NoParity);
}

// The window is read 40 ticks after the first byte. An answer whose byte count says more is due
// and whose bytes are still arriving then is waited for: judged on its last byte, or when the
// line has been quiet for the gap (five character times, at least 30 ms).
void TestEngine::answerStillArriving_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("lastByteTick"); // receive tick of the last piece before the read
    QTest::addColumn<int>("restAtTick");   // tick after the read the rest comes; -1 never
    QTest::addColumn<int>("judgedAtTick"); // receive tick at which the block is judged
    QTest::addColumn<bool>("accepted");
    // 1200 baud: 9.17 ms a character, gap 46 ms = 10 ticks; 9600 baud: 30 ms = 6 ticks.
    QTest::newRow("1200: complete at the read, as today") << "1200-8O1" << 39 << -1 << 40 << true;
    QTest::newRow("9600: complete at the read, as today") << "9600-8N1" << 39 << -1 << 40 << true;
    QTest::newRow("1200: rest comes after the read") << "1200-8O1" << 38 << 45 << 45 << true;
    QTest::newRow("1200: stops half way, rejected after the gap") << "1200-8O1" << 38 << -1 << 48 << false;
    QTest::newRow("9600: stops half way, rejected after the gap") << "9600-8N1" << 38 << -1 << 44 << false;
    QTest::newRow("stopped long before the read: rejected at the read") << "1200-8O1" << 25 << -1 << 40
                                                                      << false;
}

void TestEngine::answerStillArriving()
{
    QFETCH(QString, setting);
    QFETCH(int, lastByteTick);
    QFETCH(int, restAtTick);
    QFETCH(int, judgedAtTick);
    QFETCH(bool, accepted);
    Rig r(dir.path());
    QList<hart::Finding> judged;
    QObject::connect(&r.engine, &Hart_serial::BlockRead,
                     [&](const QByteArray &, int, const hart::CheckResult &c) { judged << c.finding; });
    r.engine.setLineSetting(*hart::findLineSetting(setting));
    QVERIFY(r.open());
    r.engine.send(command(2));
    QCOMPARE(r.tick(), request(2));

    const QByteArray whole = hart::buildAnswer(2, counting(10, 0x20)); // 26 bytes
    const bool completeAtRead = restAtTick < 0 && accepted;
    const QByteArray beforeRead = completeAtRead ? whole : whole.left(17);
    QVERIFY(r.deliver(beforeRead.left(6)));
    r.receiveTicks(lastByteTick);
    QVERIFY(r.deliver(beforeRead.mid(6)));
    int judgedAt = judged.isEmpty() ? -1 : lastByteTick;
    for (int t = lastByteTick + 1; judged.isEmpty() && t <= 80; ++t) {
        if (t == restAtTick) {
            QVERIFY(r.deliver(whole.mid(17)));
            if (!judged.isEmpty()) {
                judgedAt = t; // on its last byte, before the tick
                break;
            }
        }
        r.receiveTicks(1);
        if (!judged.isEmpty())
            judgedAt = t;
    }
    QCOMPARE(judgedAt, judgedAtTick);
    QCOMPARE(judged.size(), 1);
    if (accepted) {
        QCOMPARE(judged.constFirst(), hart::Finding::Accepted);
        QCOMPARE(r.events, QStringList({"status 2", valueEvent(2, counting(10, 0x20))}));
    } else {
        QCOMPARE(judged.constFirst(), hart::Finding::Rejected);
        QVERIFY(r.events.isEmpty());
        QCOMPARE(r.tick(), request(2)); // resent at once, as for any rejected answer
    }
}

// Bytes that keep coming never complete the frame: it is judged when its answer time is up, and
// the resend follows on that same tick as for any rejected answer.
void TestEngine::neverEndingAnswerIsJudgedAtTheTimeout()
{
    Rig r(dir.path());
    QList<hart::Finding> judged;
    QObject::connect(&r.engine, &Hart_serial::BlockRead,
                     [&](const QByteArray &, int, const hart::CheckResult &c) { judged << c.finding; });
    r.engine.setLineSetting(*hart::findLineSetting("1200-8O1"));
    QVERIFY(r.open());
    r.engine.send(command(1));
    QCOMPARE(r.tick(), request(1));
    // An answer head whose byte count promises 255 bytes, then one byte every 25 ms.
    QVERIFY(r.deliver(QByteArray(5, char(0xFF)) + QByteArray::fromHex("8611C84C801201FF")));
    for (int k = 1; k <= 5; ++k) {
        for (int i = 0; i < 10; ++i) {
            r.receiveTicks(5);
            QVERIFY(r.deliver(QByteArray(1, char(0x20 + i))));
        }
        const QByteArray frame = r.tick();
        if (k < 5) {
            QCOMPARE(frame, QByteArray());
            QVERIFY(judged.isEmpty());
        } else {
            QCOMPARE(frame, request(1));
            QCOMPARE(judged, QList<hart::Finding>({hart::Finding::Rejected}));
        }
    }
    QVERIFY(r.events.isEmpty());
}

// The engine's own timers against a modem forwarding each character at the loop's 9.17 ms.
void TestEngine::pacedAnswerIsReadWhole_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("echo");
    QTest::newRow("1200-8O1, configuration read") << "1200-8O1" << 2 << false;
    QTest::newRow("1200-8O1, monitoring") << "1200-8O1" << 1 << false;
    QTest::newRow("1200-8O1, configuration read behind the echo") << "1200-8O1" << 2 << true;
    QTest::newRow("1200-8O1, offset write behind the echo") << "1200-8O1" << 5 << true;
    QTest::newRow("9600-8N1, configuration read") << "9600-8N1" << 2 << false;
}

void TestEngine::pacedAnswerIsReadWhole()
{
    QFETCH(QString, setting);
    QFETCH(int, command);
    QFETCH(bool, echo);
    Rig r(dir.path(), EngineRig::Time::Real);
    QList<hart::Finding> judged;
    QObject::connect(&r.engine, &Hart_serial::BlockRead,
                     [&](const QByteArray &, int, const hart::CheckResult &c) { judged << c.finding; });
    const QByteArray data = counting(hart::answerByteCount(command) - 2, 0x21);
    PacedModem modem(r.peer, 9167, echo, [&](const QByteArray &frame) {
        return hart::buildAnswer(hart::parseRequest(frame).command, data);
    });
    r.engine.setLineSetting(*hart::findLineSetting(setting));
    QVERIFY(r.engine.openPort(QStringLiteral("COM1")));
    r.engine.send(::command(command, counting(10)));
    QTRY_VERIFY_WITH_TIMEOUT(!judged.isEmpty() && judged.constLast() != hart::Finding::Echo, 5000);
    QCOMPARE(judged.constLast(), hart::Finding::Accepted);
    QCOMPARE(r.peer.frames().size(), 1); // no resend
    const QString value = valueEvent(command, data.left(definedBytes(command)));
    if (command == 1)
        QCOMPARE(r.events, QStringList({value, "status 3"}));
    else
        QCOMPARE(r.events, QStringList({"status 2", value}));
    r.engine.stop();
}

// An RS-232 modem keyed by RTS: raised before the first byte, dropped once the last byte has had
// time to leave (frame length and one character of margin). Other settings never touch RTS.
void TestEngine::rtsKeying_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("changes");
    QTest::newRow("1200-8O1-rts") << "1200-8O1-rts"
                                  << QStringList({"rts off", "rts on", "write", "rts off"});
    QTest::newRow("1200-8O1") << "1200-8O1" << QStringList({"write"});
    QTest::newRow("9600-8N1") << "9600-8N1" << QStringList({"write"});
}

void TestEngine::rtsKeying()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, changes);
    PtyPeer peer(dir.path(), 1);
    peer.responder = [](const QByteArray &frame) {
        return frame == request(2) ? hart::buildAnswer(2, counting(10, 0x11)) : QByteArray();
    };
    auto *line = new RecordingLine;
    Hart_serial engine(line);
    QStringList events;
    QObject::connect(&engine, &Hart_serial::SendStatus,
                     [&](int s) { events << QStringLiteral("status %1").arg(s); });
    engine.setLineSetting(*hart::findLineSetting(setting));
    QVERIFY(engine.openPort(QStringLiteral("COM1")));
    engine.send(command(2));
    // The pty refuses RTS; the transaction goes on regardless.
    QTRY_COMPARE(events, QStringList({"status 2"}));
    QTRY_COMPARE(line->changes, changes);
    QCOMPARE(peer.frames(), QList<QByteArray>({request(2)}));
    if (changes.size() == 4) {
        const qint64 keyed = line->times.at(3) - line->times.at(2);
        const qint64 wire = (request(2).size() + 1) * 9167 / 1000; // 14 characters and a margin
        QVERIFY2(keyed >= wire, qPrintable(QStringLiteral("RTS dropped %1 ms after the write").arg(keyed)));
    }
}

QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"

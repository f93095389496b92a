// The termiva-sim executable: start-up, options, stdin and socket control, restarts, signals.
#include "simfixture.h"

#include "hartip.h"
#include "hartip_mux.h"
#include "multiplexer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// fromHex skips characters that are not hex digits, so a mistyped digit gives shorter or shifted
// bytes rather than an error.
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

// Runs `termiva-sim args` to its end; returns the exit code and fills stdout/stderr.
int runSim(const QStringList &args, QString *out = nullptr, QString *err = nullptr)
{
    QProcess p;
    p.start(SimProcess::executable(), args);
    // A simulator that keeps running, or that could not be started, ends up here and gives -1 with
    // out and err left as they were. The second wait lets the killed process be collected before p
    // is destroyed.
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    if (err)
        *err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    // A crash gives -1 as well, so a test that expects 0 or 1 cannot mistake it for a regular
    // exit.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The scheduler state letter of a process ('R' running, 'S' sleeping, 'T' stopped), 0 if gone.
char processState(qint64 pid)
{
    // The stat line reads like "4711 (name) S 1 ...". The name may itself contain ") ", so the
    // search runs from the end, and the state letter stands two characters behind the match.
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    const int at = stat.lastIndexOf(") ");
    return at < 0 || at + 2 >= stat.size() ? 0 : stat.at(at + 2);
}

// The next whole HART-IP message from a simulator in another process; empty on a timeout.
hart::ip::Message nextMessage(QTcpSocket &socket, QByteArray &pending)
{
    // One deadline covers the whole message: bytes that trickle in do not extend the 5 seconds.
    const QDeadlineTimer deadline(5000);
    for (;;) {
        // Parsing comes before waiting, since an earlier read may have left a complete message in
        // pending. Any other parse result, a malformed one included, reads on until the deadline
        // and then gives the empty message.
        const hart::ip::ParseResult r = hart::ip::parse(pending);
        if (r.status == hart::ip::Parse::Complete) {
            // Just the bytes of this message are taken out; what follows them stays in the
            // caller's buffer for the next call, so one buffer must go with one socket.
            pending.remove(0, r.consumed);
            return r.message;
        }
        // The deadline can run out between the check and the wait; qMax then still passes 1 ms to
        // the wait.
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return {};
        pending += socket.readAll();
    }
}

} // namespace

// Runs the simulator as a separate program and judges it by what a user or another program can
// see: its exit code, printed text, control replies, symlink, sockets and the bytes on the line.
// Control lines go in through stdin or through a second run with --tell, while HART frames go
// through the link. The QTRY checks poll, because the other process works at its own speed. A slot
// whose name ends in _data supplies the rows for the slot of the same name without it, and QtTest
// runs it first.
class TestSimProcess : public QObject
{
    Q_OBJECT

private slots:
    void printsItsPtyAndAnswersThroughTheLink();
    void stdinSwitchesFaults();
    void modemChosenAtStartAndByControlLine();
    void unplugAndPlugThroughStdin();
    void stateSurvivesARestart();
    void unusableStateFileFallsBackToFactory();
    void controlSocketAndTell();
    void terminationRemovesTheLink();
    void replacesAStaleLinkButNotAFile();
    void refusesBadOptions_data();
    void refusesBadOptions();
    void unreadableStdinIsLeftAlone();
    void backgroundJobOnATerminalKeepsAnswering();
    void secondSimulatorOnTheSamePathsIsRefused_data();
    void secondSimulatorOnTheSamePathsIsRefused();
    void relativeControlPathIsInTheWorkingFolder();
    void servesHartIpBesideThePty();
    void hartIpPortTakenIsRefused();
};

void TestSimProcess::printsItsPtyAndAnswersThroughTheLink()
{
    SimProcess p;
    QVERIFY2(p.start({QStringLiteral("--hold"), QStringLiteral("100,25")}), qPrintable(p.errorOutput()));
    QVERIFY(p.slavePath().startsWith(QLatin1String("/dev/pts/")));
    LineClient line(p.linkPath());
    // Temperatures travel as (°C + 200) * 10 and currents in µA: 100 °C is 3000 or 0BB8, 25 °C is
    // 2250 or 08CA, and 6.667 mA is 6667 or 1A0B. Holding both inputs is what makes an exact
    // comparison possible.
    line.write(requestFrame(1));
    // Factory range 0 ... 600 °C: 100 °C (0BB8) drives 4 + 16 / 6 mA (1A0B); CJC 25 °C (08CA).
    // The first answer after start tells of the cold start.
    QTRY_COMPARE(line.received().toHex(), answerFrame(1, hex("000bb81a0b08ca"), 0, 0x20).toHex());
}

void TestSimProcess::stdinSwitchesFaults()
{
    SimProcess p;
    QVERIFY(p.start({QStringLiteral("--fault"), QStringLiteral("silent")}));
    QVERIFY(p.command(QStringLiteral("status")).startsWith(QLatin1String("ok fault=silent")));
    LineClient line(p.linkPath());
    line.write(requestFrame(10));
    // Waiting for the counters matters: the request must have been swallowed under "silent" before
    // the fault changes, or it might be answered under the next one. Received goes up while
    // handled stays at 0.
    QTRY_VERIFY(p.command(QStringLiteral("status")).contains(QLatin1String("received=1 handled=0")));
    QCOMPARE(p.command(QStringLiteral("fault response-code=64")), QStringLiteral("ok response-code=64"));
    line.write(requestFrame(10));
    // The cold start bit 0x20 is still set here although this is the second request, because the
    // silent fault kept the first one from carrying it out.
    QTRY_COMPARE(line.received().toHex(), answerFrame(10, {}, 64, 0x20).toHex()); // status bytes only
    // A refused fault gives an error reply and leaves the process running; the stop that follows
    // must still end it with exit code 0.
    QCOMPARE(p.command(QStringLiteral("fault bogus")).left(6), QStringLiteral("error:"));
    QVERIFY(p.stop());
    QCOMPARE(p.process().exitCode(), 0);
}

void TestSimProcess::modemChosenAtStartAndByControlLine()
{
    SimProcess p;
    QVERIFY2(p.start({QStringLiteral("--modem"), QStringLiteral("echo,line=1200-8O1")}),
             qPrintable(p.errorOutput()));
    LineClient line(p.linkPath());
    // The port has to match the modem's line setting before the first byte goes out, otherwise the
    // request is turned into noise and not answered.
    QVERIFY(line.setLine(1200, true));
    const QByteArray request = requestFrame(10);
    line.write(request);
    // With echo the client reads its own 14 bytes first and then the 18 bytes of the answer, so
    // the expected data is both in that order.
    QTRY_COMPARE(line.received().toHex(), (request + answerFrame(10, hex("0000"), 0, 0x20)).toHex());
    QCOMPARE(p.command(QStringLiteral("modem")),
             QStringLiteral("ok echo,line=1200-8O1 heard=1200-8O1 noise=0"));

    // The port at the specified modem's 9600 8N1: noise.
    line.clear();
    QVERIFY(line.setLine(9600, false));
    line.write(request);
    // Each character heard at the wrong setting gives one junk character: 14 bytes sent, 14
    // received, and noise=14 in the reply below. An echo or an answer would change the count or
    // the content.
    QTRY_COMPARE(line.received().size(), request.size());
    // 0xFF is the preamble byte, so its absence shows that neither the echo nor an answer got
    // through.
    QVERIFY(!line.received().contains(char(0xFF)));
    QCOMPARE(p.command(QStringLiteral("modem")),
             QStringLiteral("ok echo,line=1200-8O1 heard=9600-8N1 noise=14"));

    // Back to the plain answers of the specified modem.
    QCOMPARE(p.command(QStringLiteral("modem none")), QStringLiteral("ok none heard=9600-8N1 noise=14"));
    line.clear();
    line.write(request);
    // The status byte is 0 now: the cold start was told in the first answer, and a request lost as
    // noise does not bring it back.
    QTRY_COMPARE(line.received().toHex(), answerFrame(10, hex("0000")).toHex());
    QVERIFY(p.stop());
}

void TestSimProcess::unplugAndPlugThroughStdin()
{
    SimProcess p;
    QVERIFY(p.start());
    LineClient line(p.linkPath());
    QCOMPARE(p.command(QStringLiteral("unplug")), QStringLiteral("ok"));
    QTRY_VERIFY(line.hungUp());
    // isSymLink looks at the link itself. exists() would follow it and also be false for a link
    // left pointing at a pty that has gone.
    QVERIFY(!QFileInfo(p.linkPath()).isSymLink());
    const QString reply = p.command(QStringLiteral("plug"));
    QVERIFY2(reply.startsWith(QLatin1String("ok /dev/pts/")), qPrintable(reply));
    // mid(3) cuts off "ok ", leaving the path of the new pty, which the link must name.
    QCOMPARE(QFileInfo(p.linkPath()).symLinkTarget(), reply.mid(3));
    // The first client's descriptor belongs to the pty that hung up, so the new one has to be
    // opened through the link again.
    LineClient again(p.linkPath());
    again.write(requestFrame(10));
    QTRY_COMPARE(again.received().toHex(), answerFrame(10, hex("0000"), 0, 0x20).toHex()); // powered up
}

void TestSimProcess::stateSurvivesARestart()
{
    QTemporaryDir dir;
    // The folders data/termiva do not exist in the fresh temporary folder, so the simulator has to
    // create them before it can save.
    const QString state = dir.filePath(QStringLiteral("data/termiva/sim-state.json"));
    const QByteArray cfg = hex("0001000200010bb80fa0"); // Pt100, R, 1, 100 ... 200 °C
    {
        SimProcess p;
        QVERIFY(p.start({QStringLiteral("--state"), state}));
        LineClient line(p.linkPath());
        line.write(requestFrame(3, cfg));
        // Cold start and configuration changed, then configuration changed alone.
        QTRY_COMPARE(line.received().toHex(), answerFrame(3, hex("01"), 0, 0x60).toHex());
        line.clear();
        // The leading 01 makes command 5 a write. 0799 is 1945, that is -5.5 °C on the (°C + 200)
        // * 10 scale, and 2710 is 10000 for a gain of 1.
        line.write(requestFrame(5, hex("0107992710")));
        QTRY_COMPARE(line.received().toHex(), answerFrame(5, hex("07992710"), 0, 0x40).toHex());
        // The first process must have ended before the second one opens the same state file.
        QVERIFY(p.stop());
    }
    QVERIFY(QFile::exists(state));
    SimProcess p;
    QVERIFY(p.start({QStringLiteral("--state"), state}));
    LineClient line(p.linkPath());
    line.write(requestFrame(2));
    // The configuration comes back, but the status is the cold start bit alone: the changed bit
    // 0x40 that was set before the restart is not carried over.
    QTRY_COMPARE(line.received().toHex(), answerFrame(2, cfg, 0, 0x20).toHex());
    line.clear();
    // The leading 00 makes this a read, so the zeros behind it are not stored and the answer shows
    // the saved values.
    line.write(requestFrame(5, hex("0000000000")));
    QTRY_COMPARE(line.received().toHex(), answerFrame(5, hex("07992710")).toHex());
}

void TestSimProcess::unusableStateFileFallsBackToFactory()
{
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("state.json"));
    QFile f(state);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // JSON that breaks off after a key exists and can be opened, but cannot be parsed.
    f.write("{ \"sensorType\": ");
    f.close();
    SimProcess p;
    QVERIFY(p.start({QStringLiteral("--state"), state}));
    LineClient line(p.linkPath());
    line.write(requestFrame(2));
    // The factory set: 07D0 is 2000 for 0 °C and 1F40 is 8000 for 600 °C, the range that the first
    // test calculates with.
    QTRY_COMPARE(line.received().toHex(), answerFrame(2, hex("00040000000107d01f40"), 0, 0x20).toHex());
    // Standard error comes through another pipe than the line and may arrive after the answer, so
    // this check polls.
    QTRY_VERIFY(p.errorOutput().contains(QLatin1String("factory")));
}

void TestSimProcess::controlSocketAndTell()
{
    SimProcess p;
    const QString socket = p.portDir() + QStringLiteral("/control");
    QVERIFY(p.start({QStringLiteral("--control"), socket}));
    QString out;
    // The words behind the socket path form one control line. The reply goes to stdout, and the
    // exit code is 0 for "ok" and 1 for "error:".
    QCOMPARE(runSim({QStringLiteral("--tell"), socket, QStringLiteral("fault"), QStringLiteral("nak")}, &out), 0);
    QCOMPARE(out, QStringLiteral("ok nak"));
    // Asked through stdin, the simulator reports the fault that was set through the socket: both
    // ways in act on the same state.
    QCOMPARE(p.command(QStringLiteral("fault")), QStringLiteral("ok nak"));
    QCOMPARE(runSim({QStringLiteral("--tell"), socket, QStringLiteral("dance")}, &out), 1);
    QVERIFY(out.startsWith(QLatin1String("error:")));
    // With nobody at the path the caller still gets a reply of the usual "error:" form and exit
    // code 1, so scripts need not treat this case apart.
    QCOMPARE(runSim({QStringLiteral("--tell"), p.portDir() + QStringLiteral("/none"), QStringLiteral("status")}, &out), 1);
    QVERIFY(out.startsWith(QLatin1String("error: no simulator")));
    // quit through the socket ends the process and takes the socket and link with it.
    QCOMPARE(runSim({QStringLiteral("--tell"), socket, QStringLiteral("quit")}, &out), 0);
    QVERIFY(p.process().waitForFinished(5000));
    QVERIFY(!QFileInfo::exists(socket));
    QVERIFY(!QFileInfo(p.linkPath()).isSymLink());
}

void TestSimProcess::terminationRemovesTheLink()
{
    SimProcess p;
    QVERIFY(p.start());
    ::kill(pid_t(p.process().processId()), SIGTERM);
    QVERIFY(p.process().waitForFinished(5000));
    // Without a handler SIGTERM would kill the process and QProcess would report CrashExit. A
    // normal exit with code 0 means that the signal led to an orderly shutdown, which is what
    // takes the link away.
    QCOMPARE(p.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.process().exitCode(), 0);
    QVERIFY(!QFileInfo(p.linkPath()).isSymLink());
}

void TestSimProcess::replacesAStaleLinkButNotAFile()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("com1"));
    // A symlink may be made to a target that does not exist; this one stands for what a simulator
    // leaves when it is killed outright.
    QVERIFY(QFile::link(QStringLiteral("/dev/pts/nonexistent"), link));
    QProcess p;
    p.start(SimProcess::executable(), {QStringLiteral("--link"), link});
    QVERIFY(p.waitForReadyRead(5000));
    // The first line on stdout is the path of the pty. The link is compared right after it without
    // polling, so it has to be in place before that line is printed.
    const QString slave = QString::fromLocal8Bit(p.readLine()).trimmed();
    QCOMPARE(QFileInfo(link).symLinkTarget(), slave);
    p.write("quit\n");
    QVERIFY(p.waitForFinished(5000));

    const QString file = dir.filePath(QStringLiteral("com2"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    QString err;
    // Exit code 1 and the message are half of the check; the content read back below shows that
    // the file was neither removed nor truncated.
    QCOMPARE(runSim({QStringLiteral("--link"), file}, nullptr, &err), 1);
    QVERIFY(err.contains(QLatin1String("not a symlink")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("keep me"));
}

void TestSimProcess::refusesBadOptions_data()
{
    QTest::addColumn<QStringList>("args");
    // The message is looked for as a part of stderr, so a row may give just the beginning or the
    // one telling word.
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown fault") << QStringList{"--fault", "sparks"} << "unknown fault sparks";
    // A known fault with a value that is not accepted gets the same message as an unknown name,
    // with the value quoted.
    QTest::newRow("bad fault value") << QStringList{"--fault", "drop=200"} << "unknown fault drop=200";
    QTest::newRow("bad hold") << QStringList{"--hold", "hot"} << "--hold";
    QTest::newRow("bad seed") << QStringList{"--seed", "x"} << "--seed";
    QTest::newRow("unknown modem mode") << QStringList{"--modem", "echo,line=2400-8N1"}
                                        << "unknown modem mode echo,line=2400-8N1";
    QTest::newRow("stray argument") << QStringList{"status"} << "unexpected arguments";
    QTest::newRow("link in a missing folder") << QStringList{"--link", "/nonexistent/dir/com1"} << "link";
    QTest::newRow("HART-IP port not a number") << QStringList{"--hart-ip", "x"} << "--hart-ip wants";
    // Ports are 16 bits wide, so 70000 is beyond the highest one, 65535.
    QTest::newRow("HART-IP port too big") << QStringList{"--hart-ip", "127.0.0.1:70000"} << "--hart-ip wants";
    // Without brackets it cannot be told whether the last colon separates a port or belongs to the
    // address.
    QTest::newRow("HART-IP IPv6 without brackets") << QStringList{"--hart-ip", "::1:5094"} << "--hart-ip wants";
    QTest::newRow("HART-IP not an address") << QStringList{"--hart-ip", "plant:5094"} << "--hart-ip wants";
    QTest::newRow("HART-IP timer alone") << QStringList{"--hart-ip-timer", "500"}
                                         << "--hart-ip-timer goes with --hart-ip";
    // --hart-ip 0 is itself a valid setting, so the refusal in this row can come from the timer
    // alone. The route and mode rows below rely on the same.
    QTest::newRow("HART-IP timer 0") << QStringList{"--hart-ip", "0", "--hart-ip-timer", "0"}
                                     << "--hart-ip-timer wants";
    QTest::newRow("HART-IP route without channel") << QStringList{"--hart-ip", "0", "--hart-ip-route", "1"}
                                                   << "--hart-ip-route wants";
    QTest::newRow("HART-IP unknown mode") << QStringList{"--hart-ip", "0", "--hart-ip-mode", "loud"}
                                          << "unknown HART-IP mode loud";
}

void TestSimProcess::refusesBadOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QString err;
    // Exactly 1 is wanted: a simulator that accepted the options and ran on would be killed by
    // runSim after 10 seconds and give -1.
    QCOMPARE(runSim(args, nullptr, &err), 1);
    QVERIFY2(err.contains(message), qPrintable(err));
}

// Standard input that cannot be read (here a folder) must neither busy-loop the simulator nor
// keep it from answering.
void TestSimProcess::unreadableStdinIsLeftAlone()
{
    QTemporaryDir folder;
    SimProcess p;
    // Opening a folder for reading works, but read() on it fails. The file has to be set before
    // start(), as QProcess applies it when it launches the program.
    p.process().setStandardInputFile(folder.path());
    QVERIFY(p.start());
    const qint64 pid = p.process().processId();
    // The state is polled because the process may still be busy starting when it is first looked
    // at.
    QTRY_COMPARE(processState(pid), 'S'); // idle in the event loop, not spinning on read errors
    LineClient line(p.linkPath());
    line.write(requestFrame(10));
    // With stdin redirected the test has no pipe for control lines, so the answer on the line is
    // the proof of life and the signal below ends the process.
    QTRY_COMPARE(line.received().toHex(), answerFrame(10, hex("0000"), 0, 0x20).toHex());
    ::kill(pid_t(pid), SIGTERM);
    QVERIFY(p.process().waitForFinished(5000));
}

// Started as a background job from a shell with job control, with something typed on the
// terminal: reading it must not get the simulator stopped (SIGTTIN), or it answers nothing more.
void TestSimProcess::backgroundJobOnATerminalKeepsAnswering()
{
    QTemporaryDir dir;
    const QByteArray link = QFile::encodeName(dir.filePath(QStringLiteral("com1")));
    const QByteArray sim = QFile::encodeName(SimProcess::executable());
    // The two paths arrive as $0 and $1, so they need no quoting inside the script. Sending the
    // simulator's output to /dev/null leaves the terminal with the typed echo and the pid line.
    const char script[] = "\"$0\" --link \"$1\" >/dev/null 2>&1 & echo \"pid $!\"; wait";
    int master = -1;
    // forkpty gives the child the slave side as its controlling terminal. With bash -m the
    // simulator then runs in a process group of its own in the background, where a read from the
    // terminal raises SIGTTIN.
    const pid_t shell = ::forkpty(&master, nullptr, nullptr, nullptr);
    QVERIFY(shell >= 0);
    // The child must not return into the test: it becomes bash, or leaves through _exit, which
    // runs none of the parent's destructors or exit handlers.
    if (shell == 0) {
        ::execl("/bin/bash", "bash", "-m", "-c", script, sim.constData(), link.constData(), nullptr);
        ::_exit(127);
    }
    qint64 pid = 0;
    // A failing check returns from the function early, so the clean-up is tied to the scope. A
    // stopped process does not act on SIGTERM until it is continued, hence the SIGCONT behind it.
    // If the pid was not learned yet, the shell is killed instead, so that waitpid can return.
    const auto cleanup = qScopeGuard([&] {
        if (pid > 0) { // the shell's wait returns once the simulator has gone
            ::kill(pid_t(pid), SIGTERM);
            ::kill(pid_t(pid), SIGCONT);
        } else {
            ::kill(shell, SIGKILL);
        }
        ::waitpid(shell, nullptr, 0);
        ::close(master);
    });
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // The newline matters: a terminal in line mode hands input to a reader once the line is
    // complete.
    const QByteArray typed("status\n");
    QCOMPARE(::write(master, typed.constData(), size_t(typed.size())), ssize_t(typed.size()));

    QByteArray terminal;
    auto readPid = [&] {
        char buf[256];
        ssize_t n;
        // The master is non-blocking, so read returns -1 when nothing is waiting and the loop
        // ends. Text collected so far stays in terminal for the next try.
        while ((n = ::read(master, buf, sizeof buf)) > 0)
            terminal.append(buf, int(n));
        const int at = terminal.indexOf("pid ");
        // The terminal turns "\n" into "\r\n", so a '\r' behind the number shows that it has
        // arrived whole. In "pid 4711\r\n" at is 0, end is 8, and the four characters from
        // position 4 are taken.
        const int end = terminal.indexOf('\r', at);
        if (at >= 0 && end > at)
            pid = terminal.mid(at + 4, end - at - 4).toLongLong();
        return pid > 0;
    };
    QTRY_VERIFY2(readPid(), terminal.constData());
    QTRY_VERIFY(QFileInfo(dir.filePath(QStringLiteral("com1"))).isSymLink());

    LineClient line(dir.filePath(QStringLiteral("com1")));
    // One answer could still slip out before a stop, so a second round is asked. The cold start
    // bit shows in the first round and is gone in the second.
    for (int round = 0; round < 2; ++round) {
        line.clear();
        line.write(requestFrame(10));
        QTRY_COMPARE(line.received().toHex(),
                     answerFrame(10, hex("0000"), 0, round == 0 ? 0x20 : 0x00).toHex());
    }
    QVERIFY(processState(pid) != 'T');
}

void TestSimProcess::secondSimulatorOnTheSamePathsIsRefused_data()
{
    QTest::addColumn<bool>("sameLink");
    QTest::addColumn<bool>("sameControl");
    QTest::newRow("link") << true << false;
    QTest::newRow("control socket") << false << true;
    QTest::newRow("both") << true << true;
}

// The first one keeps its link and socket, and answers through both after the second gave up.
void TestSimProcess::secondSimulatorOnTheSamePathsIsRefused()
{
    QFETCH(bool, sameLink);
    QFETCH(bool, sameControl);
    SimProcess first;
    const QString socket = first.portDir() + QStringLiteral("/control");
    QVERIFY(first.start({QStringLiteral("--control"), socket}));

    const QString otherLink = first.portDir() + QStringLiteral("/com2");
    const QString otherSocket = first.portDir() + QStringLiteral("/control2");
    const QString link = sameLink ? first.linkPath() : otherLink;
    QString err;
    QCOMPARE(runSim({QStringLiteral("--link"), link, QStringLiteral("--control"),
                     sameControl ? socket : otherSocket},
                    nullptr, &err),
             1);
    // When both paths are taken the message has to name the link, so the link is what the refusal
    // reports first.
    QVERIFY2(err.contains(sameLink ? link : socket), qPrintable(err));
    // Nothing of the second one is left behind.
    QVERIFY(!QFileInfo(otherLink).isSymLink());
    QVERIFY(!QFileInfo::exists(otherSocket));

    // The refused run must not have replaced the link on its way out: it still names the first
    // simulator's pty.
    QCOMPARE(QFileInfo(first.linkPath()).symLinkTarget(), first.slavePath());
    QString out;
    QCOMPARE(runSim({QStringLiteral("--tell"), socket, QStringLiteral("status")}, &out), 0);
    QVERIFY2(out.contains(first.slavePath()), qPrintable(out));
    LineClient line(first.linkPath());
    line.write(requestFrame(2));
    // The first answer since the simulator started: cold start.
    QTRY_COMPARE(line.received().toHex(), answerFrame(2, hex("00040000000107d01f40"), 0, 0x20).toHex());
}

void TestSimProcess::relativeControlPathIsInTheWorkingFolder()
{
    QTemporaryDir dir;
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(SimProcess::executable(), {QStringLiteral("--control"), QStringLiteral("ctl")});
    QVERIFY(p.waitForReadyRead(5000));
    // There is no polling here, so the socket has to exist by the time the first output appears.
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("ctl"))).exists());

    QProcess tell;
    // The relative path is resolved by the program that receives it, so the teller needs the same
    // working folder to find the socket.
    tell.setWorkingDirectory(dir.path());
    tell.start(SimProcess::executable(), {QStringLiteral("--tell"), QStringLiteral("ctl"), QStringLiteral("quit")});
    QVERIFY(tell.waitForFinished(10000));
    QCOMPARE(tell.exitCode(), 0);
    QVERIFY(p.waitForFinished(5000));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("ctl"))));
}

// Both lines at once: the pty as ever, and HART-IP at the port it printed, run by control lines.
void TestSimProcess::servesHartIpBesideThePty()
{
    namespace ip = hart::ip;
    SimProcess p;
    // Port 0 lets the system choose a free one, and the fixture then reports the number. Timer and
    // route are set so that the exchange below can show their effect.
    QVERIFY2(p.start({QStringLiteral("--hart-ip"), QStringLiteral("127.0.0.1:0"),
                      QStringLiteral("--hart-ip-timer"), QStringLiteral("60000"),
                      QStringLiteral("--hart-ip-route"), QStringLiteral("2:3")}),
             qPrintable(p.errorOutput()));
    QVERIFY2(p.hartIpTarget().startsWith(QLatin1String("hart-ip://127.0.0.1:")), qPrintable(p.hartIpTarget()));
    QVERIFY(p.hartIpPort() > 0);
    QTRY_VERIFY(p.errorOutput().contains(QStringLiteral("HART-IP on 127.0.0.1:%1").arg(p.hartIpPort())));

    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), p.hartIpPort());
    QVERIFY(socket.waitForConnected(5000));
    QByteArray pending;
    // The client asks for a 30000 ms timer and the simulator insists on its own 60000, so the
    // response carries the timer-set status and the changed value under the same sequence number
    // 1.
    socket.write(ip::encode(ip::Request, ip::SessionInitiate, 0, 1, ip::sessionInitiateBody(1, 30000)));
    QCOMPARE(ip::encode(nextMessage(socket, pending)).toHex(),
             ip::encode(ip::Response, ip::SessionInitiate, ip::kStatusTimerSet, 1,
                        ip::sessionInitiateBody(1, 60000)).toHex());
    // Command 77 carries the inner request to card 2, channel 3, which must match the 2:3 of the
    // route option for the device to get it.
    socket.write(ip::encode(ip::Request, ip::TokenPassingPdu, 0, 2,
                            ip::wrapCommand77(sim::Multiplexer::address(), 2, 3, requestFrame(10))));
    const ip::Unwrapped u = ip::unwrapCommand77(nextMessage(socket, pending).body);
    QVERIFY(u.ok);
    // The inner frame travels without its preambles, so they are taken off the expected answer
    // before comparing.
    QCOMPARE(u.frame.toHex(), ip::withoutPreambles(answerFrame(10, hex("0000"), 0, 0x20)).toHex());

    LineClient line(p.linkPath());
    line.write(requestFrame(10));
    // The status is 0 here because the answer through HART-IP already told of the cold start: both
    // lines lead to one device.
    QTRY_COMPARE(line.received().toHex(), answerFrame(10, hex("0000")).toHex());

    QCOMPARE(p.command(QStringLiteral("hart-ip sessions")), QStringLiteral("ok sessions=1 tcp=1 udp=0"));
    QCOMPARE(p.command(QStringLiteral("hart-ip close")), QStringLiteral("ok closed=1"));
    // The socket may have noticed the close while the replies were awaited, and
    // waitForDisconnected returns false on a socket that is already unconnected.
    QVERIFY(socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(5000));
    QTRY_VERIFY(p.errorOutput().contains(QLatin1String("HART-IP session 1 closed by the control line")));
    QVERIFY(p.stop());
    QCOMPARE(p.process().exitCode(), 0);
}

// A port that is not free fails the start, and nothing of it is left behind.
void TestSimProcess::hartIpPortTakenIsRefused()
{
    SimProcess first;
    // A bare number is a port without an address, and 0 again asks for any free one. The first
    // simulator keeps it occupied for the second run.
    QVERIFY2(first.start({QStringLiteral("--hart-ip"), QStringLiteral("0")}), qPrintable(first.errorOutput()));
    const QString link = first.portDir() + QStringLiteral("/com2");
    QString err;
    QCOMPARE(runSim({QStringLiteral("--link"), link, QStringLiteral("--hart-ip"),
                     QString::number(first.hartIpPort())},
                    nullptr, &err),
             1);
    QVERIFY2(err.contains(QStringLiteral("HART-IP")) && err.contains(QString::number(first.hartIpPort())),
             qPrintable(err));
    // The second run asked for a free link path, so a link found here would be one that it made
    // and failed to take back.
    QVERIFY(!QFileInfo(link).isSymLink());
}

QTEST_GUILESS_MAIN(TestSimProcess)
#include "tst_simprocess.moc"

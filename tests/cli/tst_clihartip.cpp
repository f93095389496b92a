// termiva-cli against termiva-sim over HART-IP, both as processes: TCP and UDP, directly and
// through the simulator's multiplexer; faults inside the PDU, a wrong card and channel, the
// server's inactivity timer and a server that ends every session while monitoring runs; what a
// real server's device did (burst mode, error answers to the primary master), sessions dropped
// without a word, and a server that is gone.
#include "clirun.h"
#include "simfixture.h"

#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kReadings = QStringLiteral("  PV 100.0 C  CJC 25.0 C  current ");

int readingLines(const QString &out)
{
    return out.count(kReadings);
}

} // namespace

class TestCliHartIp : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();

    void commands_data();
    void commands();
    void failures_data();
    void failures();
    void lineWithRememberedTarget();
    void keepAliveHoldsTheSession();
    void serverEndsSessionsDuringMonitoring_data();
    void serverEndsSessionsDuringMonitoring();
    void answersFromTheDevice_data();
    void answersFromTheDevice();
    void sessionsDroppedSilentlyDuringMonitoring_data();
    void sessionsDroppedSilentlyDuringMonitoring();
    void serverGoneDuringMonitoring_data();
    void serverGoneDuringMonitoring();

private:
    // Monitoring of `count` readings; `during` runs once two are printed.
    // False when the program did not start or end in time.
    bool monitorWhile(const QString &transport, const QString &route, int count,
                      const std::function<void()> &during, int *exitCode, QString *out, QString *err);
    // One simulator per test function, started at its first row and kept for the others.
    bool simulator(const QStringList &args = {});
    // "tcp" or "udp" → the target; "" or CARD:CHANNEL → --route.
    QStringList portArgs(const QString &transport, const QString &route) const;
    CliResult run(const QString &transport, const QString &route, const QStringList &args);
    int requestsReceived();
    // The simulator's log from `offset` on.
    QString logSince(int offset) const { return sim->errorOutput().mid(offset); }
    static int sessionsOpened(const QString &log);

    QScopedPointer<SimProcess> sim;
    QByteArray simFunction;
    QTemporaryDir config;
};

void TestCliHartIp::init()
{
    QVERIFY(config.isValid());
    if (sim && simFunction != QTest::currentTestFunction())
        sim.reset();
}

void TestCliHartIp::cleanupTestCase()
{
    sim.reset();
}

bool TestCliHartIp::simulator(const QStringList &args)
{
    if (!sim) {
        sim.reset(new SimProcess);
        simFunction = QTest::currentTestFunction();
        if (!sim->start(QStringList{"--verbose", "--hold", "100,25", "--hart-ip", "127.0.0.1:0"} + args)) {
            sim.reset();
            return false;
        }
    }
    // What a row before left set.
    return sim->command(QStringLiteral("fault none")) == QLatin1String("ok none")
           && sim->command(QStringLiteral("hart-ip route 1:1")) == QLatin1String("ok route=1:1");
}

QStringList TestCliHartIp::portArgs(const QString &transport, const QString &route) const
{
    QString target = sim->hartIpTarget();
    if (transport == QLatin1String("udp"))
        target.replace(QStringLiteral("hart-ip://"), QStringLiteral("hart-ip+udp://"));
    QStringList args{QStringLiteral("--port"), target};
    if (!route.isEmpty())
        args << QStringLiteral("--route") << route;
    return args;
}

CliResult TestCliHartIp::run(const QString &transport, const QString &route, const QStringList &args)
{
    return runCli(portArgs(transport, route) + args, config.path(), sim->portDir());
}

int TestCliHartIp::requestsReceived()
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("received=(\\d+)")).match(sim->command(QStringLiteral("status")));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

int TestCliHartIp::sessionsOpened(const QString &log)
{
    return log.count(QRegularExpression(QStringLiteral("HART-IP session \\d+ opened: ")));
}

// Every command once, spread over TCP and UDP, direct and through the multiplexer.
void TestCliHartIp::commands_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("printed");
    QTest::addColumn<int>("readings");

    const QString mux = QStringLiteral("1:1");
    // The factory configuration, read before the write below changes it.
    QTest::newRow("TCP direct: config read")
        << "tcp" << "" << QStringList{"config", "read"}
        << "sensor   K\nunit     C\ndamping  1\nlower    0.0\nupper    600.0\n" << 0;
    QTest::newRow("UDP multiplexer: config write")
        << "udp" << mux
        << QStringList{"config", "write", "--sensor", "Pt100", "--unit", "C", "--lower", "-50",
                       "--upper", "850", "--damping", "2"}
        << "written; read back:\nsensor   Pt100\nunit     C\ndamping  2\nlower    -50.0\nupper    850.0\n"
        << 0;
    QTest::newRow("TCP multiplexer: config read, json")
        << "tcp" << mux << QStringList{"--json", "config", "read"} << "\"sensor\":\"Pt100\"" << 0;
    QTest::newRow("UDP direct: monitor 2") << "udp" << "" << QStringList{"monitor", "--count", "2"}
                                           << "" << 2;
    QTest::newRow("TCP multiplexer: monitor 2, csv")
        << "tcp" << mux << QStringList{"monitor", "--count", "2", "--csv"}
        << "time,pv,cjc,unit,current_mA,percent,device_status,device_flags\n" << 0;
    QTest::newRow("UDP multiplexer: status") << "udp" << mux << QStringList{"status"}
                                             << "response code  0: success\ndevice status  0x" << 0;
    QTest::newRow("TCP direct: offset write pv")
        << "tcp" << "" << QStringList{"offset", "write", "pv", "--zero", "-5.5", "--gain", "1"}
        << "written; the transmitter stored:\nzero  -5.5 C\ngain  1.0000\n" << 0;
    QTest::newRow("UDP direct: offset read pv") << "udp" << "" << QStringList{"offset", "read", "pv"}
                                                << "zero  -5.5 C\ngain  1.0000\n" << 0;
    QTest::newRow("TCP multiplexer: offset write cjc")
        << "tcp" << mux << QStringList{"offset", "write", "cjc", "--zero", "1.25", "--gain", "0.5555"}
        << "written; the transmitter stored:\nzero  1.2 C\ngain  0.5555\n" << 0;
    QTest::newRow("UDP multiplexer: offset read cjc") << "udp" << mux << QStringList{"offset", "read", "cjc"}
                                                      << "zero  1.2 C\ngain  0.5555\n" << 0;
    QTest::newRow("TCP direct: trim enter 4") << "tcp" << "" << QStringList{"trim", "enter", "4"}
                                              << "calibration mode, 4 mA point: output " << 0;
    QTest::newRow("UDP direct: trim up 4, 2 steps") << "udp" << "" << QStringList{"trim", "up", "4", "--steps", "2"}
                                                    << "up 2 of 2 at 4 mA: " << 0;
    QTest::newRow("TCP multiplexer: trim point 20") << "tcp" << mux << QStringList{"trim", "point", "20"}
                                                    << "20 mA point: " << 0;
    QTest::newRow("UDP multiplexer: trim down 20") << "udp" << mux << QStringList{"trim", "down", "20"}
                                                   << "down 1 of 1 at 20 mA: " << 0;
    QTest::newRow("UDP direct: trim leave") << "udp" << "" << QStringList{"trim", "leave"}
                                            << "left calibration mode\n" << 0;
}

void TestCliHartIp::commands()
{
    QFETCH(QString, transport);
    QFETCH(QString, route);
    QFETCH(QStringList, args);
    QFETCH(QString, printed);
    QFETCH(int, readings);

    QVERIFY(simulator());
    const int from = sim->errorOutput().size();
    const CliResult r = run(transport, route, args);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(printed), qPrintable(r.out));
    QCOMPARE(readingLines(r.out), readings);
    if (args.contains(QStringLiteral("--csv")))
        QCOMPARE(r.out.count(QStringLiteral(",100.0,25.0,C,")), 2);
    // Nothing on stderr but the note every trim but leave leaves.
    const bool calibrating = args.first() == QLatin1String("trim") && args.at(1) != QLatin1String("leave");
    QVERIFY2(calibrating ? r.err.count(QLatin1Char('\n')) == 1 && r.err.contains(QLatin1String("stays fixed"))
                         : r.err.isEmpty(),
             qPrintable(r.err));

    // Sessions over the transport asked for, each closed by the master when it let the line go:
    // none left behind, none run out.
    QTRY_COMPARE(sim->command(QStringLiteral("hart-ip sessions")), QStringLiteral("ok sessions=0 tcp=0 udp=0"));
    const QString log = logSince(from);
    QVERIFY2(sessionsOpened(log) >= 1, qPrintable(log));
    QCOMPARE(log.count(QRegularExpression(QStringLiteral("HART-IP session \\d+ opened: %1 ")
                                              .arg(transport.toUpper()))),
             sessionsOpened(log));
    QVERIFY2(!log.contains(QLatin1String("expired")), qPrintable(log));
    // Directly the PDUs carry the transmitter's frames; through the multiplexer command 77 to
    // its address (2E4D00014D) carries them.
    const QRegularExpression pdu(QStringLiteral("in  HART-IP v1 request Token-Passing PDU status 0 "
                                                "seq \\d+ length \\d+ 82 (11 C8 4C 80 12|AE 4D 00 01 4D 4D) "));
    QSet<QString> reached;
    for (auto it = pdu.globalMatch(log); it.hasNext();)
        reached.insert(it.next().captured(1));
    QCOMPARE(reached, QSet<QString>{route.isEmpty() ? QStringLiteral("11 C8 4C 80 12")
                                                    : QStringLiteral("AE 4D 00 01 4D 4D")});
}

// A failing transmitter behind UDP direct (the faults act on the frame inside the PDU), and a
// card and channel the multiplexer does not have.
void TestCliHartIp::failures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error"); // after "termiva-cli: "; PORT the target
    QTest::addColumn<int>("received");  // requests the transmitter saw

    const QString noAnswer = QStringLiteral("no accepted answer to the ");
    QTest::newRow("silent transmitter") << "silent" << "" << QStringList{"config", "read"}
        << noAnswer + "configuration read (command 2) on PORT, also not to the resend: check that "
                      "the HART-IP server reaches the transmitter"
        << 2;
    QTest::newRow("wrong check byte: resent, then given up")
        << "bad-check" << "" << QStringList{"offset", "read", "pv"}
        << noAnswer + "PV offset (command 5) on PORT, also not to the resend" << 2;
    QTest::newRow("busy read: resent, then given up") << "response-code=32" << "" << QStringList{"status"}
        << noAnswer + "monitoring (command 1) on PORT, also not to the resend: the transmitter "
                      "answered busy (response code 32) and no data"
        << 2;
    QTest::newRow("write refused with response code 16")
        << "response-code=16" << "" << QStringList{"offset", "write", "pv", "--zero", "1", "--gain", "1"}
        << "the transmitter on PORT did not take the PV offset (command 5): it answered access "
           "restricted (response code 16); nothing was changed"
        << 1;
    QTest::newRow("write refused with acknowledgement 0")
        << "nak" << "" << QStringList{"trim", "up", "20", "--steps", "2"}
        << "the transmitter on PORT did not take the output trim (command 4): it answered with "
           "acknowledgement 0; nothing was changed (step 1 of 2; the steps after it were not sent)"
        << 1;
    QTest::newRow("multiplexer: no such card and channel")
        << "none" << "2:9" << QStringList{"config", "read"}
        << noAnswer + "configuration read (command 2) on PORT/2:9, also not to the resend: the "
                      "multiplexer did not pass the frame on to card 2 channel 9: response code 2"
        << 0;
}

void TestCliHartIp::failures()
{
    QFETCH(QString, fault);
    QFETCH(QString, route);
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(int, received);

    QVERIFY(simulator());
    QCOMPARE(sim->command(QStringLiteral("fault ") + fault), QStringLiteral("ok ") + fault);
    const int before = requestsReceived();
    const QStringList port = portArgs(QStringLiteral("udp"), route);
    const CliResult r = runCli(port + args, config.path(), sim->portDir());
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
    QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
    error.replace(QStringLiteral("PORT"), port.at(1));
    QVERIFY2(r.err.startsWith(QStringLiteral("termiva-cli: ") + error), qPrintable(r.err));
    QCOMPARE(requestsReceived() - before, received);
    QTRY_COMPARE(sim->command(QStringLiteral("hart-ip sessions")), QStringLiteral("ok sessions=0 tcp=0 udp=0"));
}

// --line is a modem's: refused with the target the window remembers as with one given, before
// anything is sent.
void TestCliHartIp::lineWithRememberedTarget()
{
    QVERIFY(simulator());
    const QString target = sim->hartIpTarget();
    {
        QSettings settings(config.path() + "/Tarvik Inc./HART.conf", QSettings::IniFormat);
        settings.setValue("SerialPort", target);
    }
    const int before = requestsReceived();
    const CliResult r = runCli({"--line", "1200-8O1", "config", "read"}, config.path(), sim->portDir());
    QFile::remove(config.path() + "/Tarvik Inc./HART.conf");
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
    QCOMPARE(r.err, "termiva-cli: --line: line settings apply to COM ports only, not to the "
                    "HART-IP target '" + target + "' (the one the window remembers)\n");
    QCOMPARE(requestsReceived(), before);
    // No session was opened either.
    QCOMPARE(sim->command(QStringLiteral("hart-ip sessions")), QStringLiteral("ok sessions=0 tcp=0 udp=0"));
}

// The server sets a 300 ms inactivity timer (status 8): the master takes it and keeps the
// session with Keep Alive between readings a second apart.
void TestCliHartIp::keepAliveHoldsTheSession()
{
    QVERIFY(simulator({QStringLiteral("--hart-ip-timer"), QStringLiteral("300")}));
    const int from = sim->errorOutput().size();
    const CliResult r = run(QStringLiteral("tcp"), QString(),
                            {"--trace", "monitor", "--count", "3"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(readingLines(r.out), 3);
    QVERIFY2(r.err.contains(QRegularExpression(QStringLiteral(
                 "HART-IP v1 response Session Initiate status 8 [^\n]*"))),
             qPrintable(r.err));
    QVERIFY2(r.err.count(QStringLiteral("HART-IP v1 request Keep Alive ")) >= 2, qPrintable(r.err));
    QTRY_COMPARE(sim->command(QStringLiteral("hart-ip sessions")), QStringLiteral("ok sessions=0 tcp=0 udp=0"));
    const QString log = logSince(from);
    QCOMPARE(sessionsOpened(log), 1);
    QVERIFY2(log.contains(QLatin1String("inactivity timer 300 ms (the server's; ")), qPrintable(log));
    QVERIFY2(!log.contains(QLatin1String("expired")), qPrintable(log));
}

// "hart-ip close" ends every session while monitoring runs: the master opens a new one and
// every reading asked for is printed.
void TestCliHartIp::serverEndsSessionsDuringMonitoring_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("route");

    QTest::newRow("TCP direct") << "tcp" << "";
    QTest::newRow("UDP multiplexer") << "udp" << "1:1";
}

void TestCliHartIp::serverEndsSessionsDuringMonitoring()
{
    QFETCH(QString, transport);
    QFETCH(QString, route);

    QVERIFY(simulator());
    const int from = sim->errorOutput().size();
    QProcess p;
    prepareCli(p, portArgs(transport, route) + QStringList{"monitor", "--count", "4"}, config.path(),
               sim->portDir());
    p.start();
    QVERIFY(p.waitForStarted(5000));
    QString out;
    QVERIFY(QTest::qWaitFor([&] {
        out += QString::fromUtf8(p.readAllStandardOutput());
        return readingLines(out) >= 2 || p.state() == QProcess::NotRunning;
    }, 15000));
    QCOMPARE(sim->command(QStringLiteral("hart-ip close")), QStringLiteral("ok closed=1"));
    QVERIFY(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000));
    out += QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 0, qPrintable(err));
    QCOMPARE(readingLines(out), 4);
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QTRY_COMPARE(sim->command(QStringLiteral("hart-ip sessions")), QStringLiteral("ok sessions=0 tcp=0 udp=0"));
    QCOMPARE(sessionsOpened(logSince(from)), 2);
}

bool TestCliHartIp::monitorWhile(const QString &transport, const QString &route, int count,
                                 const std::function<void()> &during, int *exitCode, QString *out,
                                 QString *err)
{
    QProcess p;
    prepareCli(p, portArgs(transport, route) + QStringList{"monitor", "--count", QString::number(count)},
               config.path(), sim->portDir());
    p.start();
    if (!p.waitForStarted(5000))
        return false;
    if (!QTest::qWaitFor([&] {
            *out += QString::fromUtf8(p.readAllStandardOutput());
            return readingLines(*out) >= 2 || p.state() == QProcess::NotRunning;
        }, 15000))
        return false;
    during();
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000))
        return false;
    *out += QString::fromUtf8(p.readAllStandardOutput());
    *err = QString::fromUtf8(p.readAllStandardError());
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return true;
}

// What came back instead of an accepted answer decides the failure line: a device in burst mode
// is answered as any other; error answers addressed to the primary master and answers from
// another address are named as such; only when nothing came does it send the technician to the
// server and the transmitter's power.
void TestCliHartIp::answersFromTheDevice_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("printed"); // stdout on success, the failure line after "PORT, " else

    const QString config = QStringLiteral("sensor   K\nunit     C\n");
    const QString primary = QStringLiteral(
        "also not to the resend: answers came addressed to the primary master, not to this tool (a "
        "secondary master): another master on the loop? (--trace shows the frames)\n");
    const QString unfitting = QStringLiteral(
        "also not to the resend: answers came, but not as this transmitter answers (another "
        "address or byte count): another kind of device? (--trace shows the frames)\n");
    const QString silent = QStringLiteral(
        "also not to the resend: check that the HART-IP server reaches the transmitter");
    QTest::newRow("TCP burst mode: config read") << "tcp" << "burst" << QStringList{"config", "read"} << 0 << config;
    QTest::newRow("UDP burst mode: monitor 2") << "udp" << "burst" << QStringList{"monitor", "--count", "2"} << 0
                                               << kReadings;
    QTest::newRow("TCP errors to the primary master: config read")
        << "tcp" << "primary-error=64" << QStringList{"config", "read"} << 1 << primary;
    QTest::newRow("UDP errors to the primary master: monitor")
        << "udp" << "primary-error=64" << QStringList{"monitor"} << 1 << primary;
    QTest::newRow("TCP another address: status") << "tcp" << "wrong-address" << QStringList{"status"} << 1
                                                 << unfitting;
    QTest::newRow("UDP another address: config read") << "udp" << "wrong-address" << QStringList{"config", "read"}
                                                      << 1 << unfitting;
    QTest::newRow("TCP nothing: config read") << "tcp" << "silent" << QStringList{"config", "read"} << 1 << silent;
}

void TestCliHartIp::answersFromTheDevice()
{
    QFETCH(QString, transport);
    QFETCH(QString, fault);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, printed);

    QVERIFY(simulator());
    QCOMPARE(sim->command(QStringLiteral("fault ") + fault), QStringLiteral("ok ") + fault);
    const CliResult r = run(transport, QString(), args);
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.err));
    if (exitCode == 0) {
        QVERIFY2(r.out.contains(printed), qPrintable(r.out));
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    } else {
        QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
        const QString port = portArgs(transport, QString()).at(1);
        QVERIFY2(r.err.startsWith(QStringLiteral("termiva-cli: no accepted answer to the ")), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral(" on %1, %2").arg(port, printed)), qPrintable(r.err));
    }
    QTRY_COMPARE(sim->command(QStringLiteral("hart-ip sessions")), QStringLiteral("ok sessions=0 tcp=0 udp=0"));
}

// The server forgets the session without a word and keeps the connection (as a real server does
// past its inactivity timer): the request goes unanswered, the resend goes in a new session and
// monitoring goes on.
void TestCliHartIp::sessionsDroppedSilentlyDuringMonitoring_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("route");

    QTest::newRow("TCP direct") << "tcp" << "";
    QTest::newRow("UDP direct") << "udp" << "";
    QTest::newRow("TCP multiplexer") << "tcp" << "1:1";
}

void TestCliHartIp::sessionsDroppedSilentlyDuringMonitoring()
{
    QFETCH(QString, transport);
    QFETCH(QString, route);

    QVERIFY(simulator());
    const int from = sim->errorOutput().size();
    int exitCode = -1;
    QString out, err;
    QVERIFY(monitorWhile(transport, route, 4, [this] {
        QCOMPARE(sim->command(QStringLiteral("hart-ip drop")), QStringLiteral("ok dropped=1"));
    }, &exitCode, &out, &err));
    QVERIFY2(exitCode == 0, qPrintable(err));
    QCOMPARE(readingLines(out), 4);
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QTRY_COMPARE(sim->command(QStringLiteral("hart-ip sessions")), QStringLiteral("ok sessions=0 tcp=0 udp=0"));
    const QString log = logSince(from);
    QCOMPARE(sessionsOpened(log), 2);
    QVERIFY2(log.contains(QLatin1String("not answered: its session was dropped silently")), qPrintable(log));
}

// The server stops while monitoring runs: over UDP (an ICMP error on the connected socket) as
// over TCP (the connection refused on reopening), the line says so and the exit status is a
// port's that does not open.
void TestCliHartIp::serverGoneDuringMonitoring_data()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("TCP") << "tcp";
    QTest::newRow("UDP") << "udp";
}

void TestCliHartIp::serverGoneDuringMonitoring()
{
    QFETCH(QString, transport);

    sim.reset(); // stopped below: a fresh one for every row
    QVERIFY(simulator());
    const QString port = portArgs(transport, QString()).at(1);
    const QString where = sim->hartIpTarget().mid(QStringLiteral("hart-ip://").size());
    int exitCode = -1;
    QString out, err;
    QVERIFY(monitorWhile(transport, QString(), 50, [this] {
        QCOMPARE(sim->command(QStringLiteral("hart-ip stop")), QStringLiteral("ok stopped"));
    }, &exitCode, &out, &err));
    QCOMPARE(exitCode, 3);
    QCOMPARE(err, QStringLiteral("termiva-cli: cannot open %1: the HART-IP session ended and a new "
                                 "one did not open: %2 refused the connection (no HART-IP server "
                                 "there)\n")
                      .arg(port, where));
}

QTEST_GUILESS_MAIN(TestCliHartIp)
#include "tst_clihartip.moc"

// termiva-cli against termiva-sim, both as processes: the bytes each command puts on the line,
// what it prints, how it fails and how it ends.
#include "clirun.h"
#include "simfixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QTcpServer>
#include <QtTest>

#include <csignal>

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so a mistyped payload comes out
// shorter instead of failing here. The tables below write payloads as plain digit pairs, two
// digits to a byte: "0107992710" is five bytes.
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

} // namespace

// QtTest runs the private slots as tests, and a slot whose name ends in _data fills the table of
// the test it is named after. A test typically starts the simulator with startSim, runs the
// command line tool to its end with runCli, then checks exit code, stdout and stderr, and last
// what the simulator heard. Tests that must act while the tool still runs use prepare and their
// own QProcess. The helpers stand outside the slots section, otherwise QtTest would take those
// without parameters for tests.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void mainPaths_data();
    void mainPaths();
    void writeThenReadBack();
    void monitorCsv();
    void monitorKeepGoing_data();
    void monitorKeepGoing();
    void jsonResults_data();
    void jsonResults();
    void noAcceptedAnswer_data();
    void noAcceptedAnswer();
    void portThatCannotOpen();
    void unreachableTarget_data();
    void unreachableTarget();
    void portChoiceWithoutPortOption_data();
    void portChoiceWithoutPortOption();
    void rememberedLineSettingIsTheDefault();
    void lineSettingOfThePort();
    void badInput_data();
    void badInput();
    void statusDecodesBothBytes_data();
    void statusDecodesBothBytes();
    void helpPerCommand_data();
    void helpPerCommand();
    void interruptDuringMonitoring_data();
    void interruptDuringMonitoring();
    void interruptDuringTrimSteps();
    void portsListsEachState();
    void traceShowsAcceptedAndRejected();
    void staleAnswersAreNamedAndNotTaken();
    void throughModems_data();
    void throughModems();
    void wrongLineSetting();
    void decode_data();
    void decode();

private:
    bool startSim(const QStringList &args = {});
    void prepare(QProcess &p, const QStringList &args);
    void interruptAfterTwoLines(QProcess &p, const QStringList &args, int signalNumber);
    CliResult runCli(const QStringList &args);
    // Every byte the simulator read from the line, in order.
    QByteArray bytesReceived() const;
    // Two counts of the same kind: this one asks the simulator in sim, the static one asks
    // whichever simulator it is given, which the test with two transmitters needs.
    int requestsReceived();
    static int requestsReceived(SimProcess &simulator);

    // Null in tests that never start a simulator. prepare and runCli allow for that; bytesReceived
    // and requestsReceived dereference it and need startSim to have run.
    QScopedPointer<SimProcess> sim;
    // Holds the settings the tool reads, and stands in as the port directory while sim is null.
    QScopedPointer<QTemporaryDir> config;
};

// Runs before each test function and each row of its table. The fresh directory keeps a port or
// line setting remembered by one row from becoming the default in the next; replacing the pointer
// also deletes the directory used before.
void TestCli::init()
{
    config.reset(new QTemporaryDir);
    QVERIFY(config->isValid());
}

// Ends the simulator between rows, so counts and logs start from nothing and a test without
// startSim finds sim null. The settings directory stays until init replaces it.
void TestCli::cleanup()
{
    sim.reset();
}

// Replaces a simulator that is already there and returns whether the new one started, so callers
// wrap it in QVERIFY. Tests that read the log through bytesReceived start their simulator here,
// with --verbose placed ahead of their own arguments.
bool TestCli::startSim(const QStringList &args)
{
    sim.reset(new SimProcess);
    return sim->start(QStringList{QStringLiteral("--verbose")} + args);
}

// Sets up the process without starting it, for tests that signal the tool or change the
// simulator's fault while it runs. The settings and port directories are chosen as in runCli, so
// both ways of running see the same surroundings.
void TestCli::prepare(QProcess &p, const QStringList &args)
{
    prepareCli(p, args, config->path(), sim ? sim->portDir() : config->path());
}

CliResult TestCli::runCli(const QStringList &args)
{
    // The leading :: is needed: the member hides the free function of the same name, and without
    // it the lookup would find this member. With no simulator the settings directory serves as
    // port directory, so the tool is not pointed at the machine's own ports.
    return ::runCli(args, config->path(), sim ? sim->portDir() : config->path());
}

// Rebuilds the byte stream from the simulator's log: lines with the "in" prefix carry hex, which
// is decoded and joined in log order. The log is another process's output and may lag behind the
// tool's exit, so tests that expect bytes poll this with the QTRY macros instead of reading it
// once.
QByteArray TestCli::bytesReceived() const
{
    QByteArray bytes;
    const QStringList lines = sim->errorOutput().split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // The two blanks after "in" belong to the prefix. If the simulator's log format changes,
        // no line matches and the result is empty, which the tests expecting silence would accept.
        const QString prefix = QStringLiteral("termiva-sim: in  ");
        if (line.startsWith(prefix))
            bytes += QByteArray::fromHex(line.mid(prefix.size()).toLatin1());
    }
    return bytes;
}

int TestCli::requestsReceived()
{
    return requestsReceived(*sim);
}

// Asks the simulator over its command channel instead of reading the log, so it also works for one
// started without --verbose. The result is -1 when the reply holds no "received=" number; a broken
// reply therefore cannot pass as the 0 that several tests expect.
int TestCli::requestsReceived(SimProcess &simulator)
{
    const QString status = simulator.command(QStringLiteral("status"));
    const QRegularExpression re(QStringLiteral("received=(\\d+)"));
    const QRegularExpressionMatch m = re.match(status);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// One row for each kind of command when all goes well. The line column holds the complete traffic,
// so a request too many, a missing one or a changed order fails the row even if the printed text
// is right.
void TestCli::mainPaths_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("line"); // every request frame, in order
    QTest::addColumn<QString>("printed");

    const QByteArray monitor = requestFrame(1);
    QTest::newRow("config read") << QStringList{"config", "read"} << requestFrame(2)
                                 << "sensor   K\nunit     C\ndamping  1\nlower    0.0\nupper    600.0\n";
    // Temperatures travel as tenths of a degree counted from -200 C: -50 gives (-50 + 200) * 10 =
    // 1500 = 05dc, and 850 gives 10500 = 2904. The second payload byte is the sensor and the sixth
    // the damping. Command 10 goes ahead of the write, and command 2 reads the result back.
    QTest::newRow("config write")
        << QStringList{"config", "write", "--sensor", "Pt100", "--unit", "C", "--lower", "-50",
                       "--upper", "850", "--damping", "2"}
        << requestFrame(10) + requestFrame(3, hex("00010000000205dc2904")) + requestFrame(2)
        << "written; read back:\nsensor   Pt100\nunit     C\ndamping  2\nlower    -50.0\nupper    850.0\n";
    // Without --damping the transmitter's own (1) is read first and kept.
    QTest::newRow("config write, damping kept, W325, F")
        << QStringList{"config", "write", "--sensor", "w325", "--unit", "F", "--lower=32",
                       "--upper", "212"}
        << requestFrame(2) + requestFrame(10) + requestFrame(3, hex("000a0001000107d00bb8"))
               + requestFrame(2)
        << "written; read back:\nsensor   W325\nunit     F\ndamping  1\nlower    32.0\nupper    212.0\n";
    QTest::newRow("offset read pv") << QStringList{"offset", "read", "pv"}
                                    << requestFrame(5, hex("0000000000"))
                                    << "zero  0.0 C\ngain  1.0000\n";
    QTest::newRow("offset read cjc") << QStringList{"offset", "read", "cjc"}
                                     << requestFrame(11, hex("0000000000"))
                                     << "zero  0.0 C\ngain  1.0000\n";
    // The leading 01 makes this a write, where a read sends five zero bytes. Zero uses the same
    // scale as the range, (-5.5 + 200) * 10 = 1945 = 0799, and the gain is sent in
    // ten-thousandths: 1 becomes 10000 = 2710. One frame is enough, with no separate read-back
    // request.
    QTest::newRow("offset write pv")
        << QStringList{"offset", "write", "pv", "--zero", "-5.5", "--gain", "1"}
        << requestFrame(5, hex("0107992710"))
        << "written; the transmitter stored:\nzero  -5.5 C\ngain  1.0000\n";
    // The first payload byte picks the point, 55 for 4 mA and aa for 20 mA. The printed text stops
    // at "output " because the value that follows is not checked here.
    QTest::newRow("trim enter 4") << QStringList{"trim", "enter", "4"}
                                  << requestFrame(4, hex("55000000000000"))
                                  << "calibration mode, 4 mA point: output ";
    QTest::newRow("trim point 20") << QStringList{"trim", "point", "20"}
                                   << requestFrame(4, hex("aa000000000000")) << "20 mA point: ";
    // A step request moves the output by one step, so three steps are three identical frames. The
    // text looked for is the line of the last step.
    QTest::newRow("trim up 4, 3 steps")
        << QStringList{"trim", "up", "4", "--steps", "3"}
        << requestFrame(4, hex("55010000000000")).repeated(3) << "up 3 of 3 at 4 mA: ";
    QTest::newRow("trim down 20") << QStringList{"trim", "down", "20"}
                                  << requestFrame(4, hex("aa010300000000"))
                                  << "down 1 of 1 at 20 mA: ";
    QTest::newRow("trim leave") << QStringList{"trim", "leave"}
                                << requestFrame(4, hex("00000000000000")) << "left calibration mode\n";
    // The simulator holds 100 C on the range 0 ... 600: 100 / 600 is 16.67 %, and 4 mA + 16 mA *
    // 0.1667 gives 6.67 mA.
    QTest::newRow("monitor 3") << QStringList{"monitor", "--count", "3"} << monitor.repeated(3)
                               << "  PV 100.0 C  CJC 25.0 C  current 6.67 mA  16.67 %\n";
}

// Runs one row against a simulator holding 100 C at the sensor and 25 C at the cold junction.
// Output is checked with contains, since monitoring puts a time before each reading and trim lines
// end in values that are not pinned; the bytes on the line are compared in full.
void TestCli::mainPaths()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, line);
    QFETCH(QString, printed);

    QVERIFY(startSim({QStringLiteral("--hold"), QStringLiteral("100,25")}));
    const CliResult r = runCli(QStringList{QStringLiteral("--port"), QStringLiteral("COM1")} + args);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(printed), qPrintable(r.out));
    // A trim request but leave leaves the output fixed: one line on stderr says so.
    const bool calibrating = args.first() == QLatin1String("trim") && args.at(1) != QLatin1String("leave");
    QVERIFY2(r.err.count(QLatin1Char('\n')) == (calibrating ? 1 : 0), qPrintable(r.err));
    QVERIFY2(r.err.isEmpty() || r.err.startsWith(QLatin1String("termiva-cli: ")), qPrintable(r.err));
    // Hex text with blanks is compared instead of raw bytes so that a failure prints readable
    // frames. The check polls, because the simulator's log can arrive after the tool has ended.
    QTRY_COMPARE(bytesReceived().toHex(' '), line.toHex(' '));
}

// Checks that what a write reports is what a later read finds, including values the field cannot
// hold exactly. The commands run one after another on the same simulator, so the reads see what
// the writes before them stored.
void TestCli::writeThenReadBack()
{
    QVERIFY(startSim());
    const QStringList port{QStringLiteral("--port"), QStringLiteral("COM1")};
    // 100.07 F is 37.817 C, which scales to 2378.17 and is stored as 2378, that is 37.8 C or
    // 100.04 F, shown as 100.0. 2012 F is exactly 1100 C and comes back unchanged.
    const CliResult write = runCli(port + QStringList{"config", "write", "--sensor", "N", "--unit",
                                                      "F", "--lower", "100.07", "--upper", "2012"});
    QCOMPARE(write.exitCode, 0);
    const CliResult read = runCli(port + QStringList{"config", "read"});
    QCOMPARE(read.exitCode, 0);
    // Comparing the whole texts also shows that the write added no DIFFERS part: a rounding of
    // 0.03 F, less than one step of the field, is not reported as a difference.
    QCOMPARE(QStringLiteral("written; read back:\n") + read.out, write.out);
    QVERIFY2(read.out.contains("sensor   N\nunit     F\ndamping  1\nlower    100.0\nupper    2012.0\n"),
             qPrintable(read.out));

    // Beyond what the field holds: written as its nearest value, and said so.
    const CliResult clamped = runCli(port + QStringList{"config", "write", "--sensor", "K", "--unit",
                                                        "C", "--lower", "-250", "--upper", "9999.9"});
    QCOMPARE(clamped.exitCode, 0);
    QVERIFY2(clamped.out.contains("DIFFERS from what was asked:\n  lower: asked -250 C, stored -200.0 C"),
             qPrintable(clamped.out));
    // What was asked is echoed as typed, not as the float it became (9999.90039).
    QVERIFY2(clamped.out.contains("  upper: asked 9999.9 C, stored 6353.5 C"), qPrintable(clamped.out));

    // 1.25 lies halfway between two stored steps: (1.25 + 200) * 10 = 2012.5, and the read below
    // expects 2012, shown as 1.2. Half a step off must not count as a difference. The gain 0.5555
    // is exactly 5555 ten-thousandths.
    const CliResult offset = runCli(port + QStringList{"offset", "write", "cjc", "--zero", "1.25",
                                                       "--gain", "0.5555"});
    QCOMPARE(offset.exitCode, 0);
    QVERIFY2(!offset.out.contains("DIFFERS"), qPrintable(offset.out));
    const CliResult offsetRead = runCli(port + QStringList{"offset", "read", "cjc"});
    QCOMPARE(offsetRead.out, QStringLiteral("zero  1.2 C\ngain  0.5555\n"));
}

// Checks the table form of monitoring: one header line, then one row of eight fields for each of
// the three readings, with times that do not run backwards.
void TestCli::monitorCsv()
{
    QVERIFY(startSim({QStringLiteral("--hold"), QStringLiteral("250,23.5")}));
    // The second taken off leaves room between this process's clock reading and the first time the
    // tool writes. From then on each row is compared with the row before it.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const CliResult r = runCli({"--port", "COM1", "monitor", "--count", "3", "--csv"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.first(),
             QStringLiteral("time,pv,cjc,unit,current_mA,percent,device_status,device_flags"));
    QDateTime previous = before;
    bool first = true;
    for (const QString &row : lines.mid(1)) {
        const QStringList fields = row.split(QLatin1Char(','));
        // Splitting at commas holds here because the flags field is either empty or the single
        // flag "cold start"; a field with a comma inside would change the count.
        QCOMPARE(fields.size(), 8);
        // The first answer after power-up tells of the cold start, once.
        QCOMPARE(fields[6], first ? QStringLiteral("0x20") : QStringLiteral("0x00"));
        QCOMPARE(fields[7], first ? QStringLiteral("cold start") : QString());
        first = false;
        const QDateTime time = QDateTime::fromString(fields[0], Qt::ISODateWithMs);
        QVERIFY2(time.isValid() && time >= previous, qPrintable(fields[0]));
        previous = time;
        QCOMPARE(fields[1], QStringLiteral("250.0"));
        QCOMPARE(fields[2], QStringLiteral("23.5"));
        QCOMPARE(fields[3], QStringLiteral("C"));
        bool ok = false;
        QVERIFY(fields[4].toDouble(&ok) > 3.0 && ok);
        QVERIFY(fields[5].toDouble(&ok) >= 0.0 && ok);
    }
}

// Covers how a gap looks in the three output forms, and a run without a gap. Exit code 5 marks a
// log that reached its count but has a gap in it; 0 is kept for an unbroken one.
void TestCli::monitorKeepGoing_data()
{
    QTest::addColumn<QStringList>("format");
    QTest::addColumn<bool>("silence");  // the transmitter falls silent after two readings
    QTest::addColumn<QString>("gapRow"); // how the output marks the gap (a pattern)
    QTest::addColumn<int>("exitCode");

    const QString reason = QStringLiteral("no accepted answer, also not to the resend");
    // The gap row keeps the eight columns of the header: time, six empty fields, then the reason
    // in the flags column, which makes seven commas. The reason holds a comma itself and therefore
    // stands in quotes.
    QTest::newRow("csv: a row with the reason")
        << QStringList{"--csv"} << true << "^[0-9T:.+-Z]+,,,,,,,\"gap: " + reason + "\"$" << 5;
    QTest::newRow("json: an object with the reason")
        << QStringList{"--json"} << true
        << "^\\{\"gap\":true,\"reason\":\"" + reason + "\",\"time\":\"[^\"]+\"\\}$" << 5;
    QTest::newRow("lines: a line with the reason")
        << QStringList{} << true << "^[0-9 :.-]+  gap: " + reason + "$" << 5;
    QTest::newRow("no gap: exit 0") << QStringList{"--csv"} << false << QString() << 0;
}

// A minute of lost answers does not end a long log: the gap is marked and monitoring goes on.
void TestCli::monitorKeepGoing()
{
    QFETCH(QStringList, format);
    QFETCH(bool, silence);
    QFETCH(QString, gapRow);
    QFETCH(int, exitCode);

    QVERIFY(startSim({QStringLiteral("--hold"), QStringLiteral("250,23.5")}));
    QProcess p;
    prepare(p, QStringList{"--port", "COM1", "monitor", "--keep-going", "--count", "4"} + format);
    p.start();
    QVERIFY(p.waitForStarted(5000));
    QString out, err;
    // Drains stdout into out and counts the readings so far. The pattern has one branch for each
    // output form: a csv field, a plain line and a JSON member. Neither the header nor a gap entry
    // matches, so the count is of readings alone. Every call adds to out, so the text is complete
    // once the process has ended and this has run once more.
    const auto readings = [&] {
        out += QString::fromUtf8(p.readAllStandardOutput());
        return int(out.count(QRegularExpression(QStringLiteral("(,250\\.0,|PV 250\\.0 |\"pv\":250[,}])"))));
    };
    // The order matters: two readings first, then the fault, then the wait for the notice on
    // stderr, and only then the fault is lifted. Lifting it earlier could let the resend succeed,
    // and no gap would be written.
    if (silence) {
        QVERIFY(QTest::qWaitFor([&] { return readings() >= 2; }, 10000));
        QCOMPARE(sim->command(QStringLiteral("fault silent")).left(2), QStringLiteral("ok"));
        QVERIFY(QTest::qWaitFor([&] {
            err += QString::fromUtf8(p.readAllStandardError());
            return err.contains(QLatin1Char('\n'));
        }, 15000));
        QCOMPARE(sim->command(QStringLiteral("fault none")).left(2), QStringLiteral("ok"));
    }
    QVERIFY(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000));
    // Called for its side effect: it collects what the process wrote between the last poll and its
    // end. The count it returns is not needed.
    readings();
    err += QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    QCOMPARE(err, silence ? QStringLiteral("termiva-cli: monitoring on COM1 gave up: no accepted "
                                           "answer, also not to the resend; going on\n")
                          : QString());

    QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (format.contains(QStringLiteral("--csv")))
        QCOMPARE(lines.takeFirst(), QStringLiteral("time,pv,cjc,unit,current_mA,percent,device_status,device_flags"));
    // Four readings, and the gap where the answers were lost.
    QCOMPARE(lines.size(), silence ? 5 : 4);
    // --count counts readings and not gaps, so four readings and one gap give five lines. The
    // fault came after two readings, which puts the gap at index 2, with the readings at 0, 1, 3
    // and 4 around it.
    if (silence) {
        QVERIFY2(QRegularExpression(gapRow).match(lines[2]).hasMatch(), qPrintable(lines[2]));
        for (int i : {0, 1, 3, 4})
            QVERIFY2(!lines[i].contains(QStringLiteral("gap")), qPrintable(lines[i]));
    }
}

// The number of objects follows the events of a command: one for each reading or trim step, one
// for a read or a write. Only the presence of the keys is checked, so a new key does not break
// these rows.
void TestCli::jsonResults_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("objects");
    QTest::addColumn<QStringList>("keys");

    QTest::newRow("monitor") << QStringList{"monitor", "--count", "2"} << 2
                             << QStringList{"time", "pv", "cjc", "unit", "current_mA", "percent",
                                            "device_status", "device_flags"};
    QTest::newRow("config read") << QStringList{"config", "read"} << 1
                                 << QStringList{"sensor", "sensor_code", "unit", "unit_code",
                                                "damping", "lower", "upper", "range_unit"};
    QTest::newRow("config write")
        << QStringList{"config", "write", "--sensor", "Pt100", "--unit", "C", "--lower", "0", "--upper", "100"}
        << 1 << QStringList{"sensor", "unit", "damping", "lower", "upper", "matches", "differences"};
    QTest::newRow("offset write")
        << QStringList{"offset", "write", "pv", "--zero", "0", "--gain", "1"} << 1
        << QStringList{"offset", "zero", "gain", "matches", "differences"};
    QTest::newRow("trim up") << QStringList{"trim", "up", "20", "--steps", "2"} << 2
                             << QStringList{"action", "point_mA", "step", "steps", "output_mA", "trim_mA"};
}

// With --json each line of output must be a complete JSON object by itself, so that a reader can
// take the stream line by line. The option stands ahead of the command here.
void TestCli::jsonResults()
{
    QFETCH(QStringList, args);
    QFETCH(int, objects);
    QFETCH(QStringList, keys);

    QVERIFY(startSim({QStringLiteral("--hold"), QStringLiteral("100,25")}));
    const CliResult r = runCli(QStringList{"--json", "--port", "COM1"} + args);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), objects);
    for (const QString &line : lines) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError && doc.isObject(), qPrintable(line));
        for (const QString &key : keys)
            QVERIFY2(doc.object().contains(key), qPrintable(key + " in " + line));
    }
    // Both value checks depend on the row: the held 100 C must appear as a number in the first
    // reading, and a write of values the fields can hold exactly must report that they match.
    if (args.first() == QLatin1String("monitor"))
        QCOMPARE(QJsonDocument::fromJson(lines.first().toUtf8()).object().value("pv").toDouble(), 100.0);
    if (args.contains(QStringLiteral("write")))
        QVERIFY(QJsonDocument::fromJson(lines.first().toUtf8()).object().value("matches").toBool());
}

// The line column shows the resend rule. An unanswered or unusable read goes out twice, a refused
// write goes out once, and a trim step goes out once even when its answer was spoilt. The error
// column is the beginning of the failure line, so a row can stop where its point is made.
void TestCli::noAcceptedAnswer_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("error");

    const QString noAnswer = QStringLiteral("no accepted answer to the ");
    const QByteArray write = requestFrame(3, hex("00010000000205dc2904"));
    QTest::newRow("silent, config read") << "silent" << QStringList{"config", "read"}
                                         << requestFrame(2).repeated(2)
                                         << noAnswer + "configuration read (command 2) on COM1 "
                                            "with line setting 9600-8N1, also not to the resend";
    QTest::newRow("silent, monitor") << "silent" << QStringList{"monitor"} << requestFrame(1).repeated(2)
                                     << noAnswer + "monitoring (command 1) on COM1";
    QTest::newRow("wrong address, offset") << "wrong-address" << QStringList{"offset", "read", "cjc"}
                                           << requestFrame(11, hex("0000000000")).repeated(2)
                                           << noAnswer + "CJC offset (command 11) on COM1";
    // Answers came: the failure line says what they were instead of sending one to the wiring.
    QTest::newRow("wrong address, config read") << "wrong-address" << QStringList{"config", "read"}
        << requestFrame(2).repeated(2)
        << noAnswer + "configuration read (command 2) on COM1, also not to the resend: answers came, "
                      "but not as this transmitter answers (another address or byte count): another "
                      "kind of device? (--trace shows the frames)";
    QTest::newRow("error answers to the primary master, monitor") << "primary-error=64" << QStringList{"monitor"}
        << requestFrame(1).repeated(2)
        << noAnswer + "monitoring (command 1) on COM1, also not to the resend: answers came addressed "
                      "to the primary master, not to this tool (a secondary master): another master "
                      "on the loop? (--trace shows the frames)";
    // A refusal is an answer: said as such, never resent.
    QTest::newRow("refused write")
        << "nak"
        << QStringList{"config", "write", "--sensor", "Pt100", "--unit", "C", "--lower", "-50",
                       "--upper", "850", "--damping", "2"}
        << requestFrame(10) + write
        << "the transmitter on COM1 did not take the configuration write (command 3, then its "
           "read-back): it answered with acknowledgement 0; nothing was changed";
    QTest::newRow("refused trim step") << "nak" << QStringList{"trim", "up", "4", "--steps", "3"}
                                       << requestFrame(4, hex("55010000000000"))
                                       << "the transmitter on COM1 did not take the output trim "
                                          "(command 4): it answered with acknowledgement 0; nothing "
                                          "was changed (step 1 of 3; the steps after it were not sent)";
    // The payload is a write of zero 1 C and gain 1: (1 + 200) * 10 = 2010 = 07da and 10000 =
    // 2710. A response code that denies access counts as a refusal, so one frame is all that goes
    // out.
    QTest::newRow("offset write, response code 16")
        << "response-code=16" << QStringList{"offset", "write", "pv", "--zero", "1", "--gain", "1"}
        << requestFrame(5, hex("0107da2710"))
        << "the transmitter on COM1 did not take the PV offset (command 5): it answered access "
           "restricted (response code 16); nothing was changed";
    // Busy arrives without data, so a read has nothing to print. Unlike the refused write above it
    // is tried once more before the tool gives up.
    QTest::newRow("config read, response code 32") << "response-code=32" << QStringList{"config", "read"}
        << requestFrame(2).repeated(2)
        << noAnswer + "configuration read (command 2) on COM1, also not to the resend: the "
                      "transmitter answered busy (response code 32) and no data";
    QTest::newRow("unlisted answer") << "unlisted-command" << QStringList{"config", "read"}
                                     << requestFrame(2).repeated(2)
                                     << noAnswer + "configuration read (command 2) on COM1, also not "
                                                   "to the resend: the answer came with command 7, "
                                                   "outside the transmitter's set";
    // A step is relative: its first answer spoilt, it is not resent and no further step goes.
    QTest::newRow("trim step, answer spoilt") << "bad-check"
        << QStringList{"trim", "up", "4", "--steps", "3"} << requestFrame(4, hex("55010000000000"))
        << noAnswer + "output trim (command 4) step on COM1; a step is never resent: the output "
                      "may have moved, check it on the meter (--trace shows the frames) (step 1 "
                      "of 3; the steps after it were not sent)";
    QTest::newRow("busy, monitor")
        << "response-code=32" << QStringList{"monitor"} << requestFrame(1).repeated(2)
        << noAnswer + "monitoring (command 1) on COM1, also not to the resend: the transmitter "
                      "answered busy (response code 32) and no data";
    QTest::newRow("not implemented, status")
        << "response-code=64" << QStringList{"status"} << requestFrame(1).repeated(2)
        << noAnswer + "monitoring (command 1) on COM1, also not to the resend: the transmitter "
                      "answered command not implemented (response code 64) and no data";
    // The give-up names the line setting used and the others to try.
    QTest::newRow("silent at 1200-8O1") << "silent" << QStringList{"--line", "1200-8o1", "config", "read"}
                                        << requestFrame(2).repeated(2)
                                        << noAnswer + "configuration read (command 2) on COM1 "
                                           "with line setting 1200-8O1, also not to the resend: check "
                                           "the modem, the loop wiring and the transmitter's power; a "
                                           "modem that needs another line setting answers with --line "
                                           "9600-8N1 or --line 1200-8O1-rts (--trace shows the frames)";
}

// In every row the tool must end with exit code 1 and an empty stdout, so a script cannot take
// part of a result for a reading.
void TestCli::noAcceptedAnswer()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, line);
    QFETCH(QString, error);

    QVERIFY(startSim({QStringLiteral("--fault"), fault}));
    const CliResult r = runCli(QStringList{"--port", "COM1"} + args);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
    // A trim request that may have reached the transmitter may have left the output fixed: a
    // second line says so. A refused one changed nothing.
    const bool mayBeFixed = args.first() == QLatin1String("trim")
                            && args.at(1) != QLatin1String("leave")
                            && !error.contains(QLatin1String("did not take"));
    QCOMPARE(r.err.count(QLatin1Char('\n')), mayBeFixed ? 2 : 1);
    QCOMPARE(r.err.contains(QLatin1String("its output stays fixed")), mayBeFixed);
    // The COM name comes with the device behind it.
    error.replace(QLatin1String(" on COM1"), " on COM1 (" + sim->portDir() + "/com1)");
    QVERIFY2(r.err.startsWith(QStringLiteral("termiva-cli: ") + error), qPrintable(r.err));
    // after the one resend, nothing more
    QTRY_COMPARE(bytesReceived().toHex(' '), line.toHex(' '));
}

// com2 is a link to a name that does not exist, so the port is absent although its entry is there.
// A port named with --port is not replaced by another: COM1 would open, yet the simulator must
// have received nothing. Exit code 3 stands for a port that cannot be opened.
void TestCli::portThatCannotOpen()
{
    QVERIFY(startSim());
    QVERIFY(QFile::link(sim->portDir() + "/gone", sim->portDir() + "/com2"));
    const CliResult r = runCli({"--port", "COM2", "config", "read"});
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
    QVERIFY2(r.err.startsWith("termiva-cli: cannot open COM2 (" + sim->portDir() + "/com2): absent"),
             qPrintable(r.err));
    QCOMPARE(requestsReceived(), 0);
}

// PORT in capitals is a placeholder replaced at run time. The replacement is case sensitive, so
// the option --port in the same list is left alone. The rows also pin how the target is named: as
// typed, capitals included, with the route added at its end.
void TestCli::unreachableTarget_data()
{
    QTest::addColumn<QStringList>("args"); // PORT: a loopback port where nothing listens
    QTest::addColumn<QString>("named");    // the port as the failure line names it

    QTest::newRow("config read") << QStringList{"--port", "hart-ip://127.0.0.1:PORT", "config", "read"}
                                 << "hart-ip://127.0.0.1:PORT";
    QTest::newRow("monitor, name as typed") << QStringList{"--port", "HART-IP://LocalHost:PORT", "monitor"}
                                            << "HART-IP://LocalHost:PORT";
    QTest::newRow("through a multiplexer")
        << QStringList{"--port", "hart-ip://127.0.0.1:PORT", "--route", "2:5", "status"}
        << "hart-ip://127.0.0.1:PORT/2:5";
}

// A target nothing answers at is a port that cannot be opened, with the reason.
void TestCli::unreachableTarget()
{
    QFETCH(QStringList, args);
    QFETCH(QString, named);

    // Listening on port 0 lets the system pick a free port. Closing the server again leaves a
    // number where connections are refused at once, so the test does not have to wait for a
    // timeout. No simulator is started.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(probe.serverPort());
    probe.close();
    args.replaceInStrings(QStringLiteral("PORT"), port);
    named.replace(QStringLiteral("PORT"), port);

    const CliResult r = runCli(args);
    QCOMPARE(r.exitCode, 3);
    QVERIFY(r.out.isEmpty());
    QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
    QVERIFY2(r.err.startsWith(QStringLiteral("termiva-cli: cannot open %1: ").arg(named))
                 && r.err.contains(QStringLiteral(":%1 refused the connection").arg(port)),
             qPrintable(r.err));
}

// Null and empty differ here: a null QString means the settings file is not written at all, while
// "" writes an empty value. Both must lead to the first port that opens.
void TestCli::portChoiceWithoutPortOption_data()
{
    QTest::addColumn<QString>("remembered"); // null: no setting at all
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reached");    // "COM1", "COM2" or "" (nothing sent)

    QTest::newRow("nothing remembered: the first port that opens") << QString() << 0 << "COM1";
    QTest::newRow("remembered empty: the first port that opens") << "" << 0 << "COM1";
    QTest::newRow("remembered and present") << "COM2" << 0 << "COM2";
    // Not skipped for a port that opens: the user is told about the one remembered.
    QTest::newRow("remembered and absent") << "COM7" << 3 << "";
    QTest::newRow("remembered in lower case") << "com2" << 0 << "COM2";
}

// COM1 and COM2 both lead to a transmitter; which one hears the request shows the choice.
void TestCli::portChoiceWithoutPortOption()
{
    QFETCH(QString, remembered);
    QFETCH(int, exitCode);
    QFETCH(QString, reached);

    // Two simulators are needed: the one in sim is started for COM2, and the second one is linked
    // into the same directory as com1. Both would answer, so only their request counts show which
    // port was chosen.
    sim.reset(new SimProcess);
    QVERIFY(sim->start({}, 2));
    SimProcess first;
    QVERIFY(first.start());
    QVERIFY(QFile::link(first.linkPath(), sim->portDir() + "/com1"));
    if (!remembered.isNull()) {
        QSettings settings(config->path() + "/Tarvik Inc./HART.conf", QSettings::IniFormat);
        settings.setValue("SerialPort", remembered);
        // QSettings may hold changes back in memory; sync writes them to the file before the tool,
        // a separate process, reads it.
        settings.sync();
    }

    const CliResult r = runCli({"config", "read"});
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.err));
    if (exitCode != 0)
        QVERIFY2(r.err.contains(remembered), qPrintable(r.err));
    // A configuration read is one request, so the chosen simulator counts exactly 1 and the other
    // 0. With the absent COM7 both stay at 0, which shows there was no silent move to another
    // port.
    QCOMPARE(requestsReceived(first), reached == QLatin1String("COM1") ? 1 : 0);
    QCOMPARE(requestsReceived(*sim), reached == QLatin1String("COM2") ? 1 : 0);
}

// The line setting the window remembers is the default too; --line wins over it.
void TestCli::rememberedLineSettingIsTheDefault()
{
    QVERIFY(startSim());
    QSettings settings(config->path() + "/Tarvik Inc./HART.conf", QSettings::IniFormat);
    settings.setValue("LineSetting", "1200-8O1");
    settings.sync();
    CliResult r = runCli({"ports"});
    QVERIFY2(r.out.contains(" 1200-8O1     opens\n"), qPrintable(r.out));
    r = runCli({"--line", "9600-8N1", "ports"});
    QVERIFY2(r.out.contains(" 9600-8N1     opens\n"), qPrintable(r.out));
    settings.setValue("LineSetting", "bogus"); // unknown: the default
    settings.sync();
    r = runCli({"ports"});
    QVERIFY2(r.out.contains(" 9600-8N1     opens\n"), qPrintable(r.out));}

// The window remembers a line setting for each port; the port's own wins over the common one
// an older settings file has, and --line over both.
void TestCli::lineSettingOfThePort()
{
    QVERIFY(startSim({QStringLiteral("--fault"), QStringLiteral("silent")}));
    QSettings settings(config->path() + "/Tarvik Inc./HART.conf", QSettings::IniFormat);
    settings.setValue("LineSetting", "1200-8O1");
    settings.setValue("LineSettings/COM1", "1200-8O1-rts");
    settings.setValue("LineSettings/COM2", "9600-8N1");
    settings.sync();
    CliResult r = runCli({"--port", "COM1", "config", "read"});
    QVERIFY2(r.err.contains("on COM1 (") && r.err.contains(" with line setting 1200-8O1-rts,"),
             qPrintable(r.err));
    r = runCli({"--port", "COM1", "--line", "9600-8N1", "config", "read"});
    QVERIFY2(r.err.contains(" with line setting 9600-8N1,"), qPrintable(r.err));
    settings.remove("LineSettings/COM1");
    settings.sync();
    r = runCli({"--port", "COM1", "config", "read"});
    // The comma matters: " 1200-8O1," cannot match "1200-8O1-rts,", so the common setting is told
    // apart from the longer one used in the first run.
    QVERIFY2(r.err.contains(" with line setting 1200-8O1,"), qPrintable(r.err));
}

// Each row is input the tool must turn down before it sends anything. error is a part of the
// expected message, which names the option or word at fault and repeats what was typed.
void TestCli::badInput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");

    const QStringList write{"config", "write", "--sensor", "Pt100", "--unit", "C"};
    QTest::newRow("no command") << QStringList{} << "no command given";
    QTest::newRow("unknown command") << QStringList{"reset"} << "unknown command 'reset'";
    QTest::newRow("unknown action") << QStringList{"config", "erase"} << "config: unknown action 'erase'";
    QTest::newRow("unknown option") << QStringList{"config", "read", "--fast"} << "unknown option --fast";
    QTest::newRow("option of another command") << QStringList{"config", "read", "--csv"}
                                               << "--csv is not an option of 'config read'";
    QTest::newRow("lower not a number") << write + QStringList{"--lower", "abc", "--upper", "1"}
                                        << "--lower: 'abc' is not a finite number: write it with a point, for example 12.5";
    QTest::newRow("decimal comma") << write + QStringList{"--lower", "12,5", "--upper", "1"}
                                   << "--lower: '12,5' is not a finite number";
    QTest::newRow("NaN") << write + QStringList{"--lower", "0", "--upper", "NaN"}
                         << "--upper: 'NaN' is not a finite number";
    QTest::newRow("infinity") << write + QStringList{"--lower", "-inf", "--upper", "1"}
                              << "--lower: '-inf' is not a finite number";
    // 1e39 is a valid double but lies above the largest single precision number, about 3.4e38, and
    // would become infinity when narrowed.
    QTest::newRow("beyond single precision") << write + QStringList{"--lower", "0", "--upper", "1e39"}
                                             << "--upper: '1e39' is not a finite number";
    QTest::newRow("empty number") << write + QStringList{"--lower=", "--upper", "1"}
                                  << "--lower: '' is not a finite number";
    QTest::newRow("missing upper") << write + QStringList{"--lower", "0"} << "missing --upper";
    QTest::newRow("missing sensor")
        << QStringList{"config", "write", "--unit", "C", "--lower", "0", "--upper", "1"} << "missing --sensor";
    QTest::newRow("unknown sensor")
        << QStringList{"config", "write", "--sensor", "Pt1000", "--unit", "C", "--lower", "0", "--upper", "1"}
        << "--sensor: 'Pt1000' is not a sensor type";
    QTest::newRow("unknown unit")
        << QStringList{"config", "write", "--sensor", "K", "--unit", "Z", "--lower", "0", "--upper", "1"}
        << "--unit: 'Z' is not a unit";
    // The window refuses the same input: a range of no span leaves the output dead at 4 mA.
    QTest::newRow("no span") << write + QStringList{"--lower", "100", "--upper", "100"}
                             << "store as the same value: the range would have no span";
    // The two limits differ as typed but not as stored: 100.01 scales to 3000.1 and 100.05 to
    // 3000.5, and both are stored as 3000. The comparison has to be made on the stored values, not
    // on the input.
    QTest::newRow("no span once stored") << write + QStringList{"--lower", "100.01", "--upper", "100.05"}
                                         << "store as the same value";
    QTest::newRow("damping 5") << write + QStringList{"--lower", "0", "--upper", "1", "--damping", "5"}
                               << "--damping: '5' is not one of 0 1 2 3 4";
    QTest::newRow("value missing at the end") << write + QStringList{"--lower", "0", "--upper"}
                                              << "--upper needs a value";
    QTest::newRow("given twice") << QStringList{"monitor", "--count", "1", "--count", "2"}
                                 << "--count is given twice";
    QTest::newRow("count 0") << QStringList{"monitor", "--count", "0"} << "--count: '0' is not a whole number";
    QTest::newRow("keep-going beyond monitor") << QStringList{"config", "read", "--keep-going"}
                                               << "--keep-going is not an option of 'config read'";
    QTest::newRow("offset without pv|cjc") << QStringList{"offset", "read"} << "'offset read' needs pv|cjc";
    QTest::newRow("offset of what") << QStringList{"offset", "read", "tv"} << "'tv' is neither pv nor cjc";
    QTest::newRow("offset gain missing") << QStringList{"offset", "write", "pv", "--zero", "1"}
                                         << "missing --gain";
    QTest::newRow("offset gain inf") << QStringList{"offset", "write", "pv", "--zero", "1", "--gain", "inf"}
                                     << "--gain: 'inf' is not a finite number";
    QTest::newRow("trim point 12") << QStringList{"trim", "enter", "12"} << "'12' is neither 4 nor 20";
    QTest::newRow("trim up without point") << QStringList{"trim", "up"} << "'trim up' needs 4|20";
    QTest::newRow("trim steps word") << QStringList{"trim", "down", "4", "--steps", "two"}
                                     << "--steps: 'two' is not a whole number";
    QTest::newRow("trim leave extra") << QStringList{"trim", "leave", "now"} << "unexpected 'now'";
    QTest::newRow("port name") << QStringList{"--port", "/dev/ttyUSB0", "config", "read"}
                               << "--port: '/dev/ttyUSB0' is not a port name";
    // Port numbers end at 256, the last one that ports --all lists.
    QTest::newRow("port 257") << QStringList{"--port", "COM257", "config", "read"}
                              << "--port: 'COM257' is not a port name";
    QTest::newRow("line setting unknown") << QStringList{"--line", "2400-8N1", "config", "read"}
        << "--line: '2400-8N1' is not a line setting (one of 9600-8N1 1200-8O1 1200-8O1-rts)";
    QTest::newRow("line setting missing") << QStringList{"config", "read", "--line"} << "--line needs a value";
    QTest::newRow("--all outside ports") << QStringList{"config", "read", "--all"}
                                         << "--all is not an option of 'config read'";
    QTest::newRow("decode, not hex") << QStringList{"decode", "82", "8G"}
                                     << "decode: 'G' in '8G' is not a hex digit";
    QTest::newRow("decode, a digit left over") << QStringList{"decode", "82 11 C"}
                                               << "decode: 5 hex digits, one left over";
    QTest::newRow("decode, nothing") << QStringList{"decode"} << "decode needs the bytes in hex";
    QTest::newRow("decode, blanks only") << QStringList{"decode", " ", ""}
                                         << "decode needs the bytes in hex";
    QTest::newRow("target malformed") << QStringList{"--port", "hart-ip://", "config", "read"}
                                      << "--port: 'hart-ip://' is not a HART-IP target";
    QTest::newRow("target port 0") << QStringList{"--port", "hart-ip+udp://127.0.0.1:0", "status"}
                                   << "--port: 'hart-ip+udp://127.0.0.1:0' is not a HART-IP target";
    QTest::newRow("route with a COM port") << QStringList{"--port", "COM1", "--route", "1:2", "config", "read"}
                                           << "--route: a card and channel go with a HART-IP target";
    // The port comes after the route here: whether the two fit together can be judged only once
    // the whole command line has been read.
    QTest::newRow("route with a COM port, port given last")
        << QStringList{"--route", "0:0", "status", "--port", "com2"} << "not with a COM port";
    QTest::newRow("route malformed") << QStringList{"--port", "hart-ip://127.0.0.1", "--route", "1-2", "status"}
                                     << "--route: '1-2' is not CARD:CHANNEL, each 0 ... 255";
    QTest::newRow("route card 256") << QStringList{"--port", "hart-ip://127.0.0.1", "--route", "256:0", "status"}
                                    << "--route: '256:0' is not CARD:CHANNEL";
    QTest::newRow("route channel missing") << QStringList{"--port", "hart-ip://127.0.0.1", "--route", "3:", "status"}
                                           << "--route: '3:' is not CARD:CHANNEL";
    QTest::newRow("route twice") << QStringList{"--port", "hart-ip://127.0.0.1/1:2", "--route", "3:4", "status"}
                                 << "--route: the target 'hart-ip://127.0.0.1/1:2' names a card and channel already";
    QTest::newRow("line setting with a target")
        << QStringList{"--port", "hart-ip+udp://127.0.0.1", "--line", "1200-8O1", "config", "read"}
        << "--line: line settings apply to COM ports only, not to the HART-IP target 'hart-ip+udp://127.0.0.1'";
}

// Exit code 2 stands for wrong usage, with one line on stderr and nothing on stdout. A working
// simulator is on COM1, so a request sent in spite of the bad input would be heard.
void TestCli::badInput()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);

    QVERIFY(startSim());
    // --port COM1 is added only where the row has no --port of its own; otherwise the tool would
    // see the option twice and complain about that instead of the row's own error.
    const QStringList port = args.contains(QStringLiteral("--port"))
                                 ? QStringList()
                                 : QStringList{QStringLiteral("--port"), QStringLiteral("COM1")};
    const CliResult r = runCli(port + args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.isEmpty());
    QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
    QVERIFY2(r.err.startsWith(QStringLiteral("termiva-cli: ")) && r.err.contains(error),
             qPrintable(r.err));
    QCOMPARE(requestsReceived(), 0);
    // The count alone would not show half a frame or bytes the transmitter cannot read, so the raw
    // bytes on the line are checked as well.
    QVERIFY(bytesReceived().isEmpty());
}

// The device status is a set of bits, named from the highest down: 0xA1 is 0x80 malfunction, 0x20
// cold start and 0x01 primary variable out of limits; 0x25 has 0x04 loop current saturated in
// place of the malfunction. Exit code 4 goes with the malfunction bit: 0x25 carries three flags
// and still ends with 0.
void TestCli::statusDecodesBothBytes_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");

    QTest::newRow("fresh from power-up")
        << QStringList{} << QStringList{"status"} << 0
        << "response code  0: success\ndevice status  0x20: cold start\n";
    QTest::newRow("sensor break, low")
        << QStringList{"--fault", "sensor-break=3.6"} << QStringList{"status"} << 4
        << "response code  0: success\ndevice status  0xA1: device malfunction, cold start, "
           "primary variable out of limits\n";
    QTest::newRow("sensor break, json")
        << QStringList{"--fault", "sensor-break"} << QStringList{"--json", "status"} << 4
        << "{\"device_flags\":[\"device malfunction\",\"cold start\",\"primary variable out of "
           "limits\"],\"device_status\":\"0xA1\",\"malfunction\":true,\"response\":\"success\","
           "\"response_code\":0}\n";
    QTest::newRow("beyond the sensor's range")
        << QStringList{"--hold", "1400,23"} << QStringList{"status"} << 0
        << "response code  0: success\ndevice status  0x25: cold start, loop current saturated, "
           "primary variable out of limits\n";
}

// Output is compared as a whole, so blanks and the order of the JSON keys count. Each row has a
// new simulator and asks it once, which is why the cold start flag appears in all of them.
void TestCli::statusDecodesBothBytes()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);

    QVERIFY(startSim(simArgs));
    const CliResult r = runCli(QStringList{"--port", "COM1"} + args);
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    QCOMPARE(r.out, out);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(requestsReceived(), 1); // one monitoring request
    // The simulator's log names what it answered with.
    QTRY_VERIFY2(sim->errorOutput().contains(QStringLiteral("answer to command 1, device status ")),
                 qPrintable(sim->errorOutput()));
}

// The says column is a piece of text that belongs to the help asked for, so showing the wrong page
// fails the row. The row with the sensor "bogus" shows that --help wins over a bad option value in
// the same call.
void TestCli::helpPerCommand_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");

    QTest::newRow("program") << QStringList{"--help"} << "Exit status:\n  0  done";
    QTest::newRow("ports") << QStringList{"ports", "--help"} << "adduser \"$USER\" GROUP";
    QTest::newRow("status") << QStringList{"status", "--help"} << "Exit status 4 when";
    QTest::newRow("monitor") << QStringList{"monitor", "-h"} << "--csv       a header line";
    QTest::newRow("config") << QStringList{"config", "--help"} << "config write --help";
    QTest::newRow("config read") << QStringList{"config", "read", "--help"} << "Usage: termiva-cli";
    QTest::newRow("config write, options given too")
        << QStringList{"config", "write", "--sensor", "bogus", "--help"} << "--damping N    0 ... 4";
    QTest::newRow("offset write") << QStringList{"offset", "write", "--help"} << "--gain Y   limited to 0";
    QTest::newRow("trim up") << QStringList{"trim", "up", "--help"}
                             << "trim never leaves calibration mode by itself";
    QTest::newRow("program, trim line") << QStringList{"--help"}
                                        << "trim never leaves calibration mode by itself";
    QTest::newRow("decode") << QStringList{"decode", "--help"} << "Command 77 also shows card";
}

// Help must end with exit code 0 on stdout and send nothing, although a working port is given.
void TestCli::helpPerCommand()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);

    QVERIFY(startSim());
    const CliResult r = runCli(QStringList{"--port", "COM1"} + args);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.err.isEmpty());
    QVERIFY2(r.out.startsWith("Usage: termiva-cli") && r.out.contains(says), qPrintable(r.out));
    QCOMPARE(requestsReceived(), 0);
}

void TestCli::interruptDuringMonitoring_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// Starts termiva-cli with `args`, waits for two lines of output, then sends it `signalNumber`;
// returns once it has ended.
void TestCli::interruptAfterTwoLines(QProcess &p, const QStringList &args, int signalNumber)
{
    prepare(p, args);
    p.start();
    QVERIFY(p.waitForStarted(5000));
    QString out;
    QVERIFY(QTest::qWaitFor([&] {
        out += QString::fromUtf8(p.readAllStandardOutput());
        return out.count(QLatin1Char('\n')) >= 2;
    }, 10000));
    ::kill(pid_t(p.processId()), signalNumber);
    QVERIFY(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 5000));
    // NormalExit means the tool caught the signal and ended by itself; a process killed by the
    // signal would be reported as CrashExit.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
}

// Stopping an endless monitor with a signal is the ordinary way to end it, so the exit code is 0
// and stderr stays empty.
void TestCli::interruptDuringMonitoring()
{
    QFETCH(int, signalNumber);

    QVERIFY(startSim());
    QProcess p;
    interruptAfterTwoLines(p, {"--port", "COM1", "monitor"}, signalNumber);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()), QString());

    // Only whole monitoring requests ever reached the line (the process is gone: nothing more
    // can come). A half-sent frame would leave the count short of a whole number of frames.
    const QByteArray frame = requestFrame(1);
    QTRY_VERIFY(bytesReceived().size() >= 2 * frame.size()
                && bytesReceived().size() % frame.size() == 0);
    // The integer division gives the number of whole frames, and that many copies must equal the
    // line. Leftover or foreign bytes would make the two differ in length or content.
    const QByteArray line = bytesReceived();
    QCOMPARE(line.toHex(' '), frame.repeated(line.size() / frame.size()).toHex(' '));
}

// Ended by a signal between steps: said as such, and that the output stays fixed.
void TestCli::interruptDuringTrimSteps()
{
    QVERIFY(startSim());
    QProcess p;
    interruptAfterTwoLines(p, {"--port", "COM1", "trim", "up", "4", "--steps", "40"}, SIGTERM);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("interrupted")) && err.contains(QStringLiteral(" of 40")),
             qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("its output stays fixed until 'termiva-cli trim leave'")),
             qPrintable(err));
}

// Sets up three names in the simulator's port directory, one for each state: com1 opens, com2 is a
// link to nothing and com3 is held by this test through QSerialPort. The holder must stay open
// until the end, since the busy state lasts only as long as it does.
void TestCli::portsListsEachState()
{
    QVERIFY(startSim());
    QVERIFY(QFile::link(sim->portDir() + "/gone", sim->portDir() + "/com2"));
    // COM3: the same line, held open (and locked) by another program.
    QVERIFY(QFile::link(sim->slavePath(), sim->portDir() + "/com3"));
    QSerialPort holder;
    holder.setPortName(sim->portDir() + "/com3");
    QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));

    // By default only the names whose device is there, each with the line setting in use.
    CliResult r = runCli({"ports"});
    QCOMPARE(r.exitCode, 0);
    QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // COM2 is left out because its link leads nowhere, so COM3 is the second line. A busy port is
    // still listed, as its device is there.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith("COM1    " + sim->portDir() + "/com1") && lines[0].endsWith(" 9600-8N1     opens"),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith("COM3    ") && lines[1].contains(" busy (locked"), qPrintable(lines[1]));
    r = runCli({"--line", "1200-8O1-rts", "ports"});
    QVERIFY2(r.out.startsWith("COM1    " + sim->portDir() + "/com1") && r.out.contains(" 1200-8O1-rts opens\n"),
             qPrintable(r.out));

    r = runCli({"ports", "--all"});
    QCOMPARE(r.exitCode, 0);
    lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // With --all each number has its line whether or not a device is there, so COMn stands at
    // index n - 1: the dangling COM2 is lines[1] and the last one, COM256, is lines[255].
    QCOMPARE(lines.size(), 256);
    QVERIFY2(lines[0].startsWith("COM1    " + sim->portDir() + "/com1") && lines[0].endsWith(" opens"),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].contains(" absent (link to " + sim->portDir() + "/gone, which is not there)"),
             qPrintable(lines[1]));
    QVERIFY2(lines[2].contains(" busy (locked by another program): close the program"), qPrintable(lines[2]));
    QVERIFY2(lines[255].startsWith("COM256  ") && lines[255].contains(" absent"), qPrintable(lines[255]));
    QCOMPARE(requestsReceived(), 0);
}

// Checks both outcomes of a frame in the trace: first an accepted answer, then, after the fault is
// switched on in the running simulator, two rejected ones.
void TestCli::traceShowsAcceptedAndRejected()
{
    QVERIFY(startSim({QStringLiteral("--hold"), QStringLiteral("100,25")}));
    CliResult r = runCli({"--trace", "--port", "COM1", "config", "read"});
    QCOMPARE(r.exitCode, 0);
    // The explanation under a frame is indented by 27 columns: the time takes 23 characters and "
    // >> " another 4, so it starts below the first byte. Multiline mode lets ^ match at the start
    // of a line inside the trace. The check byte is left open as two characters.
    const QRegularExpression sent(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} >> FF FF FF FF FF 82 11 C8 4C 80 12 02 00 (..)\n"
        " {27}request command 2 \\(read configuration\\), 0 data bytes\n"),
        QRegularExpression::MultilineOption);
    QVERIFY2(sent.match(r.err).hasMatch(), qPrintable(r.err));
    // The byte count 0C is 12: two status bytes and the ten bytes of configuration data. The
    // second status byte is 20, the cold start flag of the first answer after power-up.
    QVERIFY2(r.err.contains(QRegularExpression(QStringLiteral(
                 "\\.\\d{3} << FF FF FF FF FF 86 11 C8 4C 80 12 02 0C .*\n {27}accepted: command 2 "
                 "\\(read configuration\\), byte count 12, status 00 20 \\(success; device: cold "
                 "start\\): sensor K, unit C, damping 1, "
                 "lower 0.0 C, upper 600.0 C\n"))),
             qPrintable(r.err));

    QCOMPARE(sim->command(QStringLiteral("fault bad-check")), QStringLiteral("ok bad-check"));
    r = runCli({"--trace", "--port", "COM1", "offset", "read", "pv"});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err.count(QStringLiteral(">> ")), 2); // the request and its resend
    QCOMPARE(r.err.count(QStringLiteral("REJECTED, wrong check byte ")), 2);
    QVERIFY2(r.err.endsWith(QStringLiteral("(--trace shows the frames)\n")), qPrintable(r.err));
}

// Damping is given, so no configuration read comes first and command 10 is the first frame. Sent
// at 0 s and resent at 1.25 s, it is answered at 1.5 s and at 2.75 s. The second answer finds
// command 3 outstanding and must be dropped. Its status is 00 00 because the cold start was told
// in the first one.
void TestCli::staleAnswersAreNamedAndNotTaken()
{
    // Answers come 1.5 s late, after the resend at 1.25 s: the answer to the first frame is taken
    // for the resend, and the resend's own answer arrives while the next command is out.
    QVERIFY(startSim({QStringLiteral("--fault"), QStringLiteral("late=1500")}));
    const CliResult r = runCli({"--trace", "--port", "COM1", "config", "write", "--sensor", "J",
                                "--unit", "C", "--lower", "0", "--upper", "500", "--damping", "0"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.err.contains("STALE: command 10 (prepare write), byte count 4, status 00 00 (success; "
                            "device: no flags), while "
                            "command 3 is outstanding: not taken, still waiting"),
             qPrintable(r.err));
    QVERIFY2(r.out.startsWith("written; read back:\nsensor   J\nunit     C\ndamping  0\nlower    "
                              "0.0\nupper    500.0\n"),
             qPrintable(r.out));
}

// The commands through the modems termiva-sim plays, at the line setting each needs: every
// request answered the first time, nothing resent.
void TestCli::throughModems_data()
{
    QTest::addColumn<QString>("modem");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("line"); // every request frame, in order
    QTest::addColumn<QString>("printed");

    const QStringList configWrite{"config", "write", "--sensor", "Pt100", "--unit", "C", "--lower",
                                  "-50", "--upper", "850", "--damping", "2"};
    const QByteArray configWriteLine =
        requestFrame(10) + requestFrame(3, hex("00010000000205dc2904")) + requestFrame(2);
    const QString readBack = QStringLiteral(
        "written; read back:\nsensor   Pt100\nunit     C\ndamping  2\nlower    -50.0\nupper    850.0\n");
    const QString monitored = QStringLiteral("  PV 100.0 C  CJC 25.0 C  current 6.67 mA  16.67 %\n");
    const QStringList slow{"--line", "1200-8O1"};

    QTest::newRow("echo: config write") << "echo" << configWrite << configWriteLine << readBack;
    QTest::newRow("echo: monitor 2") << "echo,line=9600-8N1"
                                     << QStringList{"--line", "9600-8N1", "monitor", "--count", "2"}
                                     << requestFrame(1).repeated(2) << monitored;
    QTest::newRow("1200-8O1 paced: config read")
        << "paced,line=1200-8O1" << slow + QStringList{"config", "read"} << requestFrame(2)
        << "sensor   K\nunit     C\ndamping  1\nlower    0.0\nupper    600.0\n";
    QTest::newRow("1200-8O1 paced: offset write pv")
        << "paced,line=1200-8O1" << slow + QStringList{"offset", "write", "pv", "--zero", "-5.5", "--gain", "1"}
        << requestFrame(5, hex("0107992710"))
        << "written; the transmitter stored:\nzero  -5.5 C\ngain  1.0000\n";
    QTest::newRow("echo, 1200-8O1 paced: config write")
        << "echo,paced,line=1200-8O1" << slow + configWrite << configWriteLine << readBack;
    QTest::newRow("echo, 1200-8O1 paced: monitor 3")
        << "echo,paced,line=1200-8O1" << slow + QStringList{"monitor", "--count", "3"}
        << requestFrame(1).repeated(3) << monitored;
    // A pty has no RTS: keying fails there, which must not stop the request.
    QTest::newRow("echo, 1200-8O1-rts paced: trim up 4, 2 steps")
        << "echo,paced,line=1200-8O1-rts"
        << QStringList{"--line", "1200-8O1-rts", "trim", "up", "4", "--steps", "2"}
        << requestFrame(4, hex("55010000000000")).repeated(2) << "up 2 of 2 at 4 mA: ";
}

// Like mainPaths, but with a modem between the tool and the transmitter and the line setting given
// where the row needs it.
void TestCli::throughModems()
{
    QFETCH(QString, modem);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, line);
    QFETCH(QString, printed);

    QVERIFY(startSim({QStringLiteral("--hold"), QStringLiteral("100,25"), QStringLiteral("--modem"), modem}));
    const CliResult r = runCli(QStringList{QStringLiteral("--port"), QStringLiteral("COM1")} + args);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(printed), qPrintable(r.out));
    // Nothing on stderr but the note a trim leaves.
    QVERIFY2(r.err.isEmpty() || (args.contains(QLatin1String("trim")) && r.err.count('\n') == 1
                                 && r.err.contains(QLatin1String("stays fixed"))),
             qPrintable(r.err));
    if (args.contains(QLatin1String("monitor"))) {
        // Readings go on until the count is reached: on a loaded machine a reading may take the
        // resend, so only "these frames and nothing else" holds.
        const QByteArray frame = requestFrame(1);
        QTRY_VERIFY(bytesReceived().size() >= line.size());
        const QByteArray got = bytesReceived();
        QCOMPARE(got.toHex(' '), frame.repeated(got.size() / frame.size()).toHex(' '));
    } else {
        QTRY_COMPARE(bytesReceived().toHex(' '), line.toHex(' '));
    }
    // The simulator counts as noise the bytes that reached it at a line setting other than its
    // own, as wrongLineSetting shows. noise=0 therefore means the tool used the setting of the row
    // throughout.
    QVERIFY(sim->command(QStringLiteral("modem")).endsWith(QLatin1String(" noise=0")));
}

// A standard modem asked at the specified modem's 9600 8N1: only noise comes back. The give-up
// names the line setting used and points at --line.
void TestCli::wrongLineSetting()
{
    QVERIFY(startSim({QStringLiteral("--modem"), QStringLiteral("echo,paced,line=1200-8O1")}));
    const CliResult r = runCli({"--port", "COM1", "offset", "read", "pv"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
    QVERIFY2(r.err.contains(QLatin1String("no accepted answer to the PV offset (command 5) on COM1")),
             qPrintable(r.err));
    QVERIFY2(r.err.contains(QLatin1String("9600-8N1")) && r.err.contains(QLatin1String("--line")),
             qPrintable(r.err));
    const QByteArray request = requestFrame(5, hex("0000000000"));
    // The bytes did reach the line twice, request and resend, yet the transmitter counts no
    // request: bytesReceived shows what was sent, requestsReceived what was understood.
    QTRY_COMPARE(bytesReceived().toHex(' '), request.repeated(2).toHex(' '));
    QCOMPARE(requestsReceived(), 0); // nothing reached the transmitter
    // paced is the time of one character: start bit, 8 data bits, parity and stop bit make 11
    // bits, and 11 / 1200 s is 9.167 ms. Every byte of both frames counts as noise. A frame has 5
    // preambles and 14 further bytes, 19 in all, so the reply ends in noise=38.
    QCOMPARE(sim->command(QStringLiteral("modem")),
             QStringLiteral("ok echo,paced=9.167,line=1200-8O1 heard=9600-8N1 noise=%1")
                 .arg(2 * request.size()));
}

// What some bytes mean, field by field; nothing goes out on any line.
void TestCli::decode_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // Shared by three rows that carry the same frame. The check byte is the exclusive or of the
    // bytes from the delimiter on, without the preambles: 82 11 C8 4C 80 12 02 00 gives 87. The
    // first address byte is 11, with its top bit clear, which marks the secondary master.
    const QString request = QStringLiteral(
        "  delimiter      82: request (master to device), long address\n"
        "  address        11 C8 4C 80 12 (from the secondary master)\n"
        "  command        2: read configuration\n"
        "  byte count     0\n"
        "  data           none\n"
        "  check byte     87: good\n");
    QTest::newRow("request with preambles")
        << QStringList{"decode", "FF FF FF FF FF 82 11 C8 4C 80 12 02 00 87"} << 0
        << "HART frame, 14 bytes\n  preambles      5\n" + request << "";
    // The arguments are joined before they are read, so a word may hold one byte or several, and a
    // 0x in front is accepted.
    QTest::newRow("request, words joined, no blanks")
        << QStringList{"decode", "8211C84C", "80120200", "0x87"} << 0
        << "HART frame, 9 bytes\n  preambles      none\n" + request << "";
    QTest::newRow("request with data")
        << QStringList{"decode", "82:11:C8:4C:80:12:05:05:01:07:99:27:10:2D"} << 0
        << "HART frame, 14 bytes\n"
           "  preambles      none\n"
           "  delimiter      82: request (master to device), long address\n"
           "  address        11 C8 4C 80 12 (from the secondary master)\n"
           "  command        5: PV offset\n"
           "  byte count     5\n"
           "  data           01 07 99 27 10: write zero -5.5 C, gain 1.0000\n"
           "  check byte     2D: good\n"
        << "";
    // In an answer the byte count covers the two status bytes too: 12 is the response code, the
    // device status and ten data bytes. With 3 preambles, 8 bytes up to the count and the check
    // byte this makes 24.
    QTest::newRow("answer")
        << QStringList{"decode", "FF FF FF 86 11 C8 4C 80 12 02 0C 00 20 00 01 00 00 00 02 05 DC 29 04 58"}
        << 0
        << "HART frame, 24 bytes\n"
           "  preambles      3\n"
           "  delimiter      86: answer (device to master), long address\n"
           "  address        11 C8 4C 80 12 (to the secondary master)\n"
           "  command        2: read configuration\n"
           "  byte count     12\n"
           "  response code  00: success\n"
           "  device status  20: cold start\n"
           "  data           00 01 00 00 00 02 05 DC 29 04: sensor Pt100, unit C, damping 2, lower "
           "-50.0 C, upper 850.0 C\n"
           "  check byte     58: good\n"
        << "";
    QTest::newRow("answer refused, busy")
        << QStringList{"decode", "86 11 C8 4C 80 12 05 02 20 00 A6"} << 0
        << "HART frame, 11 bytes\n"
           "  preambles      none\n"
           "  delimiter      86: answer (device to master), long address\n"
           "  address        11 C8 4C 80 12 (to the secondary master)\n"
           "  command        5: PV offset\n"
           "  byte count     2\n"
           "  response code  20: busy\n"
           "  device status  00: no flags\n"
           "  data           none\n"
           "  check byte     A6: good\n"
        << "";
    // A short address is a single byte, 80: the top bit set stands for the primary master and the
    // rest is poll address 0. The exclusive or of 02 80 00 00 is 82, so the 83 given is reported
    // as wrong.
    QTest::newRow("bad check byte")
        << QStringList{"decode", "02 80 00 00 83"} << 0
        << "HART frame, 5 bytes\n"
           "  preambles      none\n"
           "  delimiter      02: request (master to device), short address\n"
           "  address        80 (from the primary master, poll address 0)\n"
           "  command        0: read unique identifier\n"
           "  byte count     0\n"
           "  data           none\n"
           "  check byte     83: WRONG, should be 82\n"
        << "";
    // The header is 8 bytes long and its count includes itself: 0011 is 17, which leaves 9 for the
    // body. The body is then decoded like a frame given directly.
    QTest::newRow("HART-IP PDU")
        << QStringList{"decode", "01 00 03 00 00 02 00 11", "82 11 C8 4C 80 12 02 00 87"} << 0
        << "HART-IP message, 17 bytes\n"
           "  version        1\n"
           "  message type   0: request\n"
           "  message id     3: Token-Passing PDU\n"
           "  status         0\n"
           "  sequence       2\n"
           "  byte count     17 (header and body)\n"
           "  body           9 bytes: the HART frame below\n"
           "HART frame, 9 bytes\n  preambles      none\n" + request << "";
    // Two messages in one input: the first says 000D, 13 bytes, and the next starts right after
    // them. The timers are 7530 = 30000 ms and EA60 = 60000 ms, which is why the answer carries
    // the status about the timer.
    QTest::newRow("Session Initiate and its answer")
        << QStringList{"decode", "01 00 00 00 00 01 00 0D 01 00 00 75 30",
                       "01 01 00 08 00 01 00 0D 01 00 00 EA 60"}
        << 0
        << "HART-IP message, 13 bytes\n"
           "  version        1\n"
           "  message type   0: request\n"
           "  message id     0: Session Initiate\n"
           "  status         0\n"
           "  sequence       1\n"
           "  byte count     13 (header and body)\n"
           "  master type    1: primary master\n"
           "  close timer    30000 ms (30 s without a message closes the session)\n"
           "\n"
           "HART-IP message, 13 bytes\n"
           "  version        1\n"
           "  message type   1: response\n"
           "  message id     0: Session Initiate\n"
           "  status         8: timer set by the server\n"
           "  sequence       1\n"
           "  byte count     13 (header and body)\n"
           "  master type    1: primary master\n"
           "  close timer    60000 ms (60 s without a message closes the session)\n"
        << "";
    // The 11 data bytes are card, channel and preamble count, then 8 bytes of the carried frame.
    // That frame has no check byte of its own, so none is shown inside the deeper indented part;
    // 08 belongs to the outer frame.
    QTest::newRow("command 77 carries the transmitter's request")
        << QStringList{"decode", "82 A0 9A 4A 2C 17 4D 0B 02 07 05 82 11 C8 4C 80 12 02 00 08"} << 0
        << "HART frame, 20 bytes\n"
           "  preambles      none\n"
           "  delimiter      82: request (master to device), long address\n"
           "  address        A0 9A 4A 2C 17 (from the primary master)\n"
           "  command        77: send a command to a device on an I/O card\n"
           "  byte count     11\n"
           "  data           02 07 05 82 11 C8 4C 80 12 02 00\n"
           "  card           2\n"
           "  channel        7\n"
           "  preambles      5 (sent ahead of the carried frame)\n"
           "  carried frame  82 11 C8 4C 80 12 02 00 (without its check byte)\n"
           "    delimiter      82: request (master to device), long address\n"
           "    address        11 C8 4C 80 12 (from the secondary master)\n"
           "    command        2: read configuration\n"
           "    byte count     0\n"
           "    data           none\n"
           "  check byte     08: good\n"
        << "";
    // Of the 12 bytes announced, 5 are there: two status bytes and three of data. That leaves 7
    // missing, and the check byte after them.
    QTest::newRow("frame cut short in the data")
        << QStringList{"decode", "86 11 C8 4C 80 12 02 0C 00 00 00 01 00"} << 1
        << "HART frame, 13 bytes\n"
           "  preambles      none\n"
           "  delimiter      86: answer (device to master), long address\n"
           "  address        11 C8 4C 80 12 (to the secondary master)\n"
           "  command        2: read configuration\n"
           "  byte count     12\n"
           "  response code  00: success\n"
           "  device status  00: no flags\n"
           "  data           00 01 00\n"
        << "termiva-cli: decode: cut short, missing: 7 of the 12 bytes the byte count says and the "
           "check byte\n";
    QTest::newRow("frame cut short in the address")
        << QStringList{"decode", "FF FF 82 11 C8"} << 1
        << "HART frame, 5 bytes\n"
           "  preambles      2\n"
           "  delimiter      82: request (master to device), long address\n"
           "  address        11 C8 ...\n"
        << "termiva-cli: decode: cut short, missing: 3 of the 5 address bytes, the command, the "
           "byte count, the data and the check byte\n";
    // The outer message counts what is missing: 16 of 17 bytes came, so one is lacking. The check
    // byte of the inner frame is that same byte and is not reported a second time.
    QTest::newRow("HART-IP message cut short")
        << QStringList{"decode", "01 00 03 00 00 02 00 11 82 11 C8 4C 80 12 02 00"} << 1
        << "HART-IP message, 16 bytes\n"
           "  version        1\n"
           "  message type   0: request\n"
           "  message id     3: Token-Passing PDU\n"
           "  status         0\n"
           "  sequence       2\n"
           "  byte count     17 (header and body)\n"
           "  body           8 of 9 bytes: the start of a HART frame\n"
           "HART frame, 8 bytes so far\n"
           "  preambles      none\n"
           "  delimiter      82: request (master to device), long address\n"
           "  address        11 C8 4C 80 12 (from the secondary master)\n"
           "  command        2: read configuration\n"
           "  byte count     0\n"
           "  data           none\n"
        << "termiva-cli: decode: cut short, missing: 1 of the 17 bytes the byte count says\n";
    QTest::newRow("HART-IP header cut short")
        << QStringList{"decode", "01 01 03"} << 1
        << "HART-IP message, 3 bytes\n"
           "  version        1\n"
           "  message type   1: response\n"
           "  message id     3: Token-Passing PDU\n"
        << "termiva-cli: decode: cut short, missing: 5 of the 8 header bytes\n";
}

// Runs without a simulator and without --port, so decoding must need no port at all. The texts are
// compared before the exit code, because a difference in them says more about what went wrong.
void TestCli::decode()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    const CliResult r = runCli(args);
    QCOMPARE(r.out, out);
    QCOMPARE(r.err, err);
    QCOMPARE(r.exitCode, exitCode);
}

// Supplies a main with a QCoreApplication, which gives QProcess and the polling macros an event
// loop but needs no display. The include after it brings in the moc output, required because the
// Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"

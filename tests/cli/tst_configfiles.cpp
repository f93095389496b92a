// termiva-cli's configuration files and change log against termiva-sim, both as processes: a
// transmitter replaced from a file, the differences a file shows, files refused before anything
// is sent, and the log as printed.
#include "changelog.h"
#include "clirun.h"
#include "simfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Reads the simulator's own count from its status line. A reply without the field gives -1, so a
// comparison with 0 fails instead of passing for want of an answer.
int requestsReceived(SimProcess &simulator)
{
    const QString status = simulator.command(QStringLiteral("status"));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("received=(\\d+)")).match(status);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

// Runs the command-line tool as a process against a simulator process and judges it by exit
// status, standard output and standard error. Before each test or table row, init makes an empty
// configuration folder and a new simulator, so neither saved files, log entries nor the request
// count carry over. The tests write, save, compare and copy configurations through run, which is
// fixed to COM1, and read the change log through runLog. Where input must be refused or the log is
// only read, the simulator's count shows that no request reached it.
class TestConfigFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void replaceATransmitter_data();
    void replaceATransmitter();
    void diff_data();
    void diff();
    void badFileSendsNothing_data();
    void badFileSendsNothing();
    void saveWhereNothingCanBeWritten();
    void usage_data();
    void usage();
    void help_data();
    void help();
    void log();

private:
    // The port option goes ahead of the command, and the child gets this test's configuration
    // folder and the simulator's port folder, so it does not touch the user's own log or ports.
    CliResult run(SimProcess &simulator, const QStringList &args)
    {
        return ::runCli(QStringList{QStringLiteral("--port"), QStringLiteral("COM1")} + args,
                        config->path(), simulator.portDir());
    }
    QString file(const QString &name) const { return config->filePath(name); }
    void writeFile(const QString &name, const QByteArray &bytes);

    // The log is this machine's: no --port unless it filters.
    CliResult runLog(const QStringList &args)
    {
        return ::runCli(QStringList{QStringLiteral("log")} + args, config->path(), sim->portDir());
    }

    QScopedPointer<SimProcess> sim;
    QScopedPointer<QTemporaryDir> config;
};

// QtTest calls this before every row of a table, not once for each slot. Resetting the folder
// deletes the former one with its change log.
void TestConfigFiles::init()
{
    config.reset(new QTemporaryDir);
    QVERIFY(config->isValid());
    sim.reset(new SimProcess);
    QVERIFY(sim->start());
}

// Runs after a failed test too, so a simulator does not outlive its row. The folder stays until
// the next init or the end of the test object.
void TestConfigFiles::cleanup()
{
    sim.reset();
}

void TestConfigFiles::writeFile(const QString &name, const QByteArray &bytes)
{
    // The file closes when f goes out of scope, so the bytes are written out before the tool, a
    // separate process, opens it.
    QFile f(file(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void TestConfigFiles::replaceATransmitter_data()
{
    QTest::addColumn<QStringList>("configuration"); // the old transmitter's, as config write takes it

    QTest::newRow("C") << QStringList{"--sensor", "Pt100", "--unit", "C", "--lower", "-50", "--upper", "850",
                                      "--damping", "2"};
    // Values whose one-decimal text in the unit does not convert back to the 0.1 °C stored.
    QTest::newRow("F") << QStringList{"--sensor", "N", "--unit", "F", "--lower", "100.07", "--upper", "2012"};
    QTest::newRow("R") << QStringList{"--sensor", "K", "--unit", "R", "--lower", "500.3", "--upper", "2000.9",
                                      "--damping", "3"};
    // 273.15 K is 0.0 °C. With one decimal it can only read 273.1 or 273.2, which is -0.05 or 0.05
    // °C, halfway between two stored steps, so a copy made from the shown text could end one step
    // off.
    QTest::newRow("K") << QStringList{"--sensor", "W325", "--unit", "K", "--lower", "273.15", "--upper",
                                      "2588.15"};
}

// Follows a swap from start to finish: set up the old transmitter, save it, write the file to a
// second one, then require both to agree by diff and by their printed values. Each table row
// repeats this in another unit.
void TestConfigFiles::replaceATransmitter()
{
    QFETCH(QStringList, configuration);

    // The old transmitter, configured and trimmed.
    QCOMPARE(run(*sim, QStringList{"config", "write"} + configuration).exitCode, 0);
    QCOMPARE(run(*sim, {"offset", "write", "pv", "--zero", "-1.5", "--gain", "1.0123"}).exitCode, 0);
    QCOMPARE(run(*sim, {"offset", "write", "cjc", "--zero", "0.3", "--gain", "0.9999"}).exitCode, 0);
    const CliResult saved = run(*sim, {"config", "save", file("loop.json")});
    QVERIFY2(saved.exitCode == 0, qPrintable(saved.err));
    QVERIFY2(saved.out.startsWith("saved to " + file("loop.json") + ":\n"), qPrintable(saved.out));
    // The file must first match the transmitter it came from; otherwise a later difference could
    // come from saving as well as from writing.
    const CliResult before = run(*sim, {"config", "diff", "--with-offsets", file("loop.json")});
    QVERIFY2(before.exitCode == 0, qPrintable(before.out + before.err));

    // Its replacement: another transmitter, as it comes.
    SimProcess replacement;
    // The second argument puts this simulator on port 2 of its own port folder, while the old one
    // keeps running for the comparison at the end.
    QVERIFY(replacement.start({}, 2));
    const QString portDir = replacement.portDir();
    // run always adds COM1 and the first simulator's folder, so the replacement needs its own
    // call. The configuration folder is shared.
    const auto onReplacement = [&](const QStringList &args) {
        return ::runCli(QStringList{"--port", "COM2"} + args, config->path(), portDir);
    };
    const CliResult differs = onReplacement({"config", "diff", file("loop.json")});
    // Status 1 means a difference was found. Were the new transmitter equal already, the write
    // below would prove nothing.
    QCOMPARE(differs.exitCode, 1);
    QVERIFY2(differs.out.startsWith("DIFFERS"), qPrintable(differs.out));

    const CliResult written = onReplacement({"config", "write", "--from", file("loop.json"), "--with-offsets"});
    QVERIFY2(written.exitCode == 0, qPrintable(written.err));
    QVERIFY2(written.out.startsWith("written; read back:\n"), qPrintable(written.out));
    // The write reads the transmitter back; this word would mark a value that did not arrive as
    // the file has it.
    QVERIFY2(!written.out.contains("DIFFERS"), qPrintable(written.out));
    const CliResult same = onReplacement({"config", "diff", "--with-offsets", file("loop.json")});
    QVERIFY2(same.exitCode == 0, qPrintable(same.out + same.err));
    QCOMPARE(same.out, "same: the transmitter on COM2 holds the configuration and offsets of "
                           + file("loop.json") + "\n");
    // Both now read the same, to the text.
    QCOMPARE(onReplacement({"config", "read"}).out, run(*sim, {"config", "read"}).out);
    // The two runs use different ports, so equal text also requires that the output does not name
    // the port.
    QCOMPARE(onReplacement({"offset", "read", "pv"}).out, run(*sim, {"offset", "read", "pv"}).out);
}

void TestConfigFiles::diff_data()
{
    QTest::addColumn<QStringList>("change"); // a config write before the diff, or a fault
    QTest::addColumn<bool>("json");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("printed");

    const QStringList same;
    // Everything but the damping repeats what the simulator starts with, so the diff must list a
    // single field, 1 in the file against 3 in the transmitter.
    const QStringList damping{"config", "write", "--sensor", "K", "--unit", "C", "--lower", "0",
                              "--upper", "600", "--damping", "3"};
    const QStringList silent{"fault", "silent"};
    QTest::newRow("same") << same << false << 0
                          << "same: the transmitter on COM1 holds the configuration of FILE\n";
    QTest::newRow("same, json") << same << true << 0
                                << R"({"differences":[],"file":"FILE","port":"COM1","same":true})"
                                   "\n";
    QTest::newRow("one field differs")
        << damping << false << 1
        << "DIFFERS: the transmitter on COM1 and FILE:\n"
           "  configuration.damping   file 1         transmitter 3\n";
    // QJsonObject keeps its keys sorted, which is why this text can be compared exactly:
    // differences, file, port, same.
    QTest::newRow("one field differs, json")
        << damping << true << 1
        << R"({"differences":[{"file":{"shown":"1","wire":1},"key":"configuration.damping",)"
           R"("transmitter":{"shown":"3","wire":3}}],"file":"FILE","port":"COM1","same":false})"
           "\n";
    // A failed read exits with 1 just as a difference does; empty output and the message on
    // standard error tell them apart.
    QTest::newRow("transmitter silent") << silent << false << 1 << "";
    QTest::newRow("transmitter silent, json") << silent << true << 1 << "";
}

// The order matters: the file is saved first and the change made afterwards, so the file keeps the
// starting state that the diff then compares with.
void TestConfigFiles::diff()
{
    QFETCH(QStringList, change);
    QFETCH(bool, json);
    QFETCH(int, status);
    QFETCH(QString, printed);

    const QString path = file("loop.json");
    QCOMPARE(run(*sim, {"config", "save", path}).exitCode, 0);
    // value(0) gives an empty string for an empty list, so the rows without a change pass through
    // both branches. A fault goes to the simulator's control channel, other changes through the
    // tool itself.
    if (change.value(0) == QLatin1String("fault"))
        QVERIFY(!sim->command(change.join(QLatin1Char(' '))).startsWith(QLatin1String("error")));
    else if (!change.isEmpty())
        QCOMPARE(run(*sim, change).exitCode, 0);

    const CliResult r = run(*sim, (json ? QStringList{"--json"} : QStringList()) + QStringList{"config", "diff", path});
    QCOMPARE(r.exitCode, status);
    // The temporary path is known only at run time, so the table says FILE and the real path is
    // put in here.
    QCOMPARE(r.out, QString(printed).replace(QLatin1String("FILE"), path));
    if (printed.isEmpty())
        QVERIFY2(r.err.startsWith("termiva-cli: no accepted answer to the configuration read (command 2) on COM1"),
                 qPrintable(r.err));
    else
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
}

void TestConfigFiles::badFileSendsNothing_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("error"); // after "FILE: "

    QTest::newRow("not JSON") << QByteArray("sensor=K\n") << "not JSON";
    QTest::newRow("unknown version")
        << QByteArray(R"({"format": "termiva-configuration", "version": 7})") << "version: 7 is not";
    // 65536 is one more than 16 bits can hold, the smallest value over the limit. The upper value
    // shows the usual scale: (8000 - 2000) / 10 = 600.0.
    QTest::newRow("lower beyond the field")
        << QByteArray(R"({"format": "termiva-configuration", "version": 1, "configuration": {
               "sensor": {"shown": "K", "wire": 4}, "unit": {"shown": "C", "wire": 0},
               "damping": {"shown": 0, "wire": 0}, "lower": {"shown": "0.0", "wire": 65536},
               "upper": {"shown": "600.0", "wire": 8000}}})")
        << "configuration.lower.wire: 65536 is outside the field's limits 0 ... 65535";
    QTest::newRow("sensor not in the list")
        << QByteArray(R"({"format": "termiva-configuration", "version": 1, "configuration": {
               "sensor": {"shown": "Pt1000", "wire": 1}, "unit": {"shown": "C", "wire": 0},
               "damping": {"shown": 0, "wire": 0}, "lower": {"shown": "0.0", "wire": 2000},
               "upper": {"shown": "600.0", "wire": 8000}}})")
        << "configuration.sensor.shown: 'Pt1000' is not a sensor type";
}

// Both commands that take a file must refuse it with status 2, name the file and the faulty field,
// and say that nothing was sent. The last check holds them to that.
void TestConfigFiles::badFileSendsNothing()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, error);

    writeFile(QStringLiteral("bad.json"), contents);
    const QString path = file(QStringLiteral("bad.json"));
    for (const QStringList &args : {QStringList{"config", "write", "--from", path},
                                    QStringList{"config", "diff", path}}) {
        const CliResult r = run(*sim, args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(path + ": " + error), qPrintable(r.err));
        QVERIFY2(r.err.trimmed().endsWith("nothing was sent"), qPrintable(r.err));
    }
    // Counted after both commands; the simulator is new for this row, so 0 covers the two of them.
    QCOMPARE(requestsReceived(*sim), 0);
}

// The folder does not exist, so the file cannot be created. The tool has to find that out before
// it reads the transmitter: a read first would show in the request count.
void TestConfigFiles::saveWhereNothingCanBeWritten()
{
    const QString path = file(QStringLiteral("no-such-folder/loop.json"));
    const CliResult r = run(*sim, {"config", "save", path});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.startsWith("termiva-cli: cannot write " + path), qPrintable(r.err));
    QCOMPARE(requestsReceived(*sim), 0);
}

void TestConfigFiles::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");

    QTest::newRow("--from with --sensor")
        << QStringList{"config", "write", "--from", "x.json", "--sensor", "K"} << "--sensor does not go with --from";
    QTest::newRow("--with-offsets without --from")
        << QStringList{"config", "write", "--sensor", "K", "--unit", "C", "--lower", "0", "--upper", "1",
                       "--with-offsets"}
        << "--with-offsets goes with --from FILE";
    QTest::newRow("diff without a file") << QStringList{"config", "diff"} << "'config diff' needs FILE";
    QTest::newRow("save without a file") << QStringList{"config", "save"} << "'config save' needs FILE";
    QTest::newRow("--since no date") << QStringList{"log", "--since", "yesterday"} << "--since: 'yesterday'";
    QTest::newRow("--with-offsets for save") << QStringList{"config", "save", "x.json", "--with-offsets"}
                                             << "--with-offsets is not an option of 'config save'";
}

// Wrong arguments end with status 2 and the reason at the start of standard error, before the port
// is used.
void TestConfigFiles::usage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);

    const CliResult r = run(*sim, args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.startsWith("termiva-cli: " + error), qPrintable(r.err));
    QCOMPARE(requestsReceived(*sim), 0);
}

void TestConfigFiles::help_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");

    QTest::newRow("program") << QStringList{"--help"} << "config save FILE ";
    QTest::newRow("config") << QStringList{"config", "--help"} << "config diff FILE [--with-offsets]";
    QTest::newRow("config save") << QStringList{"config", "save", "--help"} << "\"format\": \"termiva-configuration\"";
    QTest::newRow("config write") << QStringList{"config", "write", "--help"} << "--with-offsets with --from";
    QTest::newRow("config diff") << QStringList{"config", "diff", "--help"} << "Exit status 0 same, 1 differs";
    QTest::newRow("log") << QStringList{"log", "--help"} << "rolls over to changes.1.jsonl";
}

// Help that was asked for is a result, not an error: status 0 and the text on standard output.
void TestConfigFiles::help()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);

    const CliResult r = run(*sim, args);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.startsWith("Usage: termiva-cli") && r.out.contains(says), qPrintable(r.out));
}

void TestConfigFiles::log()
{
    // The tool is given config->path() as its configuration folder and looks for the log below it;
    // entries added here must go to that same path or it would not see them.
    const QString path = config->filePath(QStringLiteral("termiva/changes.jsonl"));
    // A log that does not exist yet is no failure: status 0, nothing on standard output, and the
    // notice on standard error, where it cannot mix with entries being piped.
    const CliResult empty = runLog({});
    QCOMPARE(empty.exitCode, 0);
    QVERIFY(empty.out.isEmpty());
    QCOMPARE(empty.err, "termiva-cli: no entries in the change log " + path + "\n");

    // Writes entries straight to the log file, without running a command, so that the test chooses
    // times and outcomes. The code is set on all three, yet the checks below expect it in the
    // refused line only.
    const auto add = [&](const QString &port, const QString &time, transmitter::changelog::Outcome outcome) {
        transmitter::changelog::Entry e = transmitter::changelog::entry(port, QStringLiteral("config write"));
        e.time = time;
        e.sent = QJsonObject{{"damping", QJsonObject{{"shown", 3}, {"wire", 3}}}};
        e.outcome = outcome;
        e.code = 32;
        QString error;
        QVERIFY2(transmitter::changelog::appendTo(path, e, &error), qPrintable(error));
    };
    add("COM1", "2026-03-01T10:00:00+01:00", transmitter::changelog::Outcome::Confirmed);
    add("COM2", "2026-03-02T10:00:00+01:00", transmitter::changelog::Outcome::Refused);
    add("COM1", "2026-03-03T10:00:00+01:00", transmitter::changelog::Outcome::NoAnswer);

    const CliResult all = runLog({});
    QCOMPARE(all.exitCode, 0);
    QStringList lines = all.out.split('\n', Qt::SkipEmptyParts);
    // Three entries of two lines: headings at 0, 2 and 4, the values sent at 1, 3 and 5.
    QCOMPARE(lines.size(), 6); // each entry and its values sent
    QVERIFY2(lines[0].startsWith("2026-03-01T10:00:00+01:00  COM1  config write  confirmed  "), qPrintable(all.out));
    QVERIFY2(lines[1].startsWith("    sent   damping=3"), qPrintable(all.out));
    QVERIFY2(lines[2].contains("  refused (code 32)  "), qPrintable(all.out));
    QVERIFY2(lines[4].contains("  no answer  "), qPrintable(all.out));

    // The date drops the first entry and the port the second, so the third is left. The port is
    // given in lower case and must still match COM1. In JSON an entry takes one line, not two.
    const CliResult filtered = runLog({"--since", "2026-03-02", "--port", "com1", "--json"});
    QCOMPARE(filtered.exitCode, 0);
    lines = filtered.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    const QJsonObject o = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    QCOMPARE(o.value("time").toString(), QStringLiteral("2026-03-03T10:00:00+01:00"));
    QCOMPARE(o.value("outcome").toString(), QStringLiteral("no answer"));
    // The log is this machine's: no port is opened for it.
    QCOMPARE(requestsReceived(*sim), 0);
}

QTEST_GUILESS_MAIN(TestConfigFiles)
#include "tst_configfiles.moc"

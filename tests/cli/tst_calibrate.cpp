// termiva-cli calibrate against termiva-sim, both as processes: the temperature pinned with
// `hold` at each point and the reference typed after each prompt, as a technician would; the
// record, the exit status, the offset suggested for a sensor with a known error, and the
// certificate read back with pdftotext and pdftoppm.
#include "calibration.h"
#include "clirun.h"
#include "simfixture.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace cal = transmitter::calibration;

namespace {

// termiva-cli with stdin held open: each reference is typed once its prompt is there.
class Technician
{
public:
    Technician(const QStringList &args, const QString &configDir, const QString &portDir)
    {
        prepareCli(p, args, configDir, portDir);
        // Connected before the start so that no early output is missed. The slots run only while
        // an event loop does, so prompts() grows during the waits and not between them.
        QObject::connect(&p, &QProcess::readyReadStandardError,
                         [this] { errText += QString::fromUtf8(p.readAllStandardError()); });
        QObject::connect(&p, &QProcess::readyReadStandardOutput,
                         [this] { outText += QString::fromUtf8(p.readAllStandardOutput()); });
        p.start();
    }
    // A test that gives up half-way may leave the program waiting at a prompt. It is killed here,
    // and the wait is bounded so that the test run cannot hang on it.
    ~Technician()
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
    }

    bool started() { return p.waitForStarted(5000); }
    // The prompt for point `n` (1 on) is on stderr.
    bool waitForPrompt(int n)
    {
        // The wait also ends when the process does, so a run that stops early costs no 30 seconds.
        // The second look at prompts() then tells the two cases apart. The count covers the whole
        // run: point 3 needs three prompts, not one new one.
        return QTest::qWaitFor([&] { return prompts() >= n || p.state() == QProcess::NotRunning; },
                               30000)
               && prompts() >= n;
    }
    // The line is only queued here and goes out while a later wait runs the event loop. The
    // newline ends the reference, as Enter would.
    void type(const QString &line) { p.write(line.toUtf8() + '\n'); }
    // Ctrl-C, as a terminal sends it.
    void interrupt() { ::kill(pid_t(p.processId()), SIGINT); }
    // Its exit status once it has ended; -1 if it does not end.
    int finish()
    {
        // Waiting through the event loop also delivers what type() queued. -1 stands for a timeout
        // and for a crash alike. A process killed by an unhandled SIGINT counts as crashed, so the
        // Ctrl-C round, which expects status 1, also shows that the signal was caught.
        if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000))
            return -1;
        // Picks up what was still in the pipes when the process ended. Texts read before finish()
        // may therefore lack the last lines.
        errText += QString::fromUtf8(p.readAllStandardError());
        outText += QString::fromUtf8(p.readAllStandardOutput());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // Counts the wording of the prompt in everything read so far; if the program words it
    // otherwise, each waitForPrompt() fails.
    int prompts() const { return errText.count(QStringLiteral("reference value in")); }
    QString err() const { return errText; }
    QString out() const { return outText; }

private:
    QProcess p;
    QString errText;
    QString outText;
};

// A file that cannot be opened or parsed gives an empty object. Its keys then read as empty
// strings, so a check of "format" fails instead of passing by accident.
QJsonObject readJson(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The text pdftotext reads from `pdf`, in reading order with the layout kept.
QString pdfText(const QString &pdf)
{
    QProcess p;
    // The last "-" sends the text to standard output instead of a file. A tool that does not
    // start, hangs or fails gives an empty string, which the caller has to check.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Each test row gets its own simulator and its own configuration directory. Runs within one test
// share both, so the offset written, the record and the change log carry over from one run of the
// program to the next.
class TestCalibrate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rounds_data();
    void rounds();
    void knownErrorAdjusted();
    void refusedBeforeAnythingIsSent_data();
    void refusedBeforeAnythingIsSent();
    void readingsFromAFile();

private:
    QStringList cli(const QStringList &args) const
    {
        return QStringList{QStringLiteral("--port"), QStringLiteral("COM1")} + args;
    }
    // A whole run, typing `typed[i]` at point i with the process held at `held[i]` (°C).
    int runPoints(const QStringList &args, const QVector<double> &held, const QStringList &typed,
                  int eventAt, const QString &event, QString *out, QString *err);
    QString file(const QString &name) const { return config->filePath(name); }
    // Asks the simulator itself how many requests it has received. A reply without the number
    // gives -1 and not 0, so a test that expects no traffic cannot pass on an unreadable status.
    int received()
    {
        const QString status = sim->command(QStringLiteral("status"));
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("received=(\\d+)")).match(status);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }

    QScopedPointer<SimProcess> sim;
    QScopedPointer<QTemporaryDir> config;
};

void TestCalibrate::initTestCase()
{
    // The certificate is checked by reading it back: without these tools that cannot be done.
    for (const char *tool : {"pdftotext", "pdftoppm"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is missing: install poppler-utils "
                                           "(scripts/install-deps.sh --dev)")
                                .arg(QLatin1String(tool))));
}

// The simulator object is only created here; each test starts it with the options it needs.
void TestCalibrate::init()
{
    config.reset(new QTemporaryDir);
    QVERIFY(config->isValid());
    sim.reset(new SimProcess);
}

void TestCalibrate::cleanup()
{
    // Ends the simulator before the next row. The directory stays until init() replaces it.
    sim.reset();
}

// Plays one round: wait for prompt i + 1, set the temperature, type the reference, and go on to
// the next. Returns the program's exit status, or -1 if it did not start, in which case `out` and
// `err` are left untouched. An `eventAt` of -1 matches no point, so nothing disturbs the round.
int TestCalibrate::runPoints(const QStringList &args, const QVector<double> &held,
                             const QStringList &typed, int eventAt, const QString &event,
                             QString *out, QString *err)
{
    Technician t(cli(args), config->path(), sim->portDir());
    if (!t.started())
        return -1;
    for (int i = 0; i < typed.size(); ++i) {
        // No prompt means the program has ended or is stuck. The loop is left without a failure
        // here, because the status and the texts tell the caller more.
        if (!t.waitForPrompt(i + 1))
            break;
        // The prompt for this point is already out and is left unanswered, so the point is not
        // taken.
        if (i == eventAt && event == QLatin1String("interrupt")) {
            t.interrupt();
            break;
        }
        // Unlike the interrupt, the silence does not end the loop: the reference is still typed,
        // and the program must find out by itself that no answer comes.
        if (i == eventAt)
            sim->command(QStringLiteral("fault silent"));
        // The temperature is set before the reference is typed. rounds() expects the recorded PV
        // to equal held[i], which fails if the reading still belongs to the point before. A
        // missing entry in `held` counts as 0 °C.
        sim->command(QStringLiteral("hold %1").arg(held.value(i)));
        t.type(typed.at(i));
    }
    // finish() comes before the texts are copied, since it reads the rest of the output.
    const int status = t.finish();
    *out = t.out();
    *err = t.err();
    return status;
}

// `typed` also sets how many prompts are served, so a round that ends early lists only the points
// up to its end. `verdicts` has a letter only for points that reached the record.
void TestCalibrate::rounds_data()
{
    QTest::addColumn<QVector<double>>("held");  // °C at each point
    QTest::addColumn<QStringList>("typed");     // the reference typed at each point
    QTest::addColumn<int>("eventAt");           // before this point (0 on) ...
    QTest::addColumn<QString>("event");         // ... the transmitter falls silent, or Ctrl-C
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("verdicts");      // one letter a point taken: P pass, F fail
    QTest::addColumn<QString>("stopped");       // in the record's "stopped"; empty: complete
    QTest::addColumn<QString>("told");          // on stderr

    // The simulator's own range: K, 0 ... 600 °C; points 0 150 300 450 600 °C.
    const QVector<double> onPoint{0, 150, 300, 450, 600};
    const QStringList nominal{"0", "150", "300", "450", "600"};
    // A complete round expects an empty `stopped` and status 0.
    QTest::newRow("in tolerance") << onPoint << nominal << -1 << "" << 0 << "PPPPP" << "" << "";
    // 2 °C off is 0.33 % of the 600 °C span.
    QTest::newRow("out of tolerance at one point")
        << QVector<double>{0, 150, 300, 452, 600} << nominal << -1 << "" << 6 << "PPPFP" << ""
        << "";
    // The third value has two letters O in place of zeros. It ends the run with status 2, and the
    // two points before it stay in the record.
    QTest::newRow("reference typed wrong")
        << onPoint << QStringList{"0", "150", "3OO"} << -1 << "" << 2 << "PP"
        << "the reference value '3OO' for point 3 (50 %) is not a number"
        << "termiva-cli: the reference value '3OO' for point 3 (50 %) is not a number";
    // Refused at the first point, so the record is written without any point. `stopped` checks the
    // first half of the message and `told` the advice that follows it.
    QTest::newRow("decimal comma")
        << onPoint << QStringList{"0,5"} << -1 << "" << 2 << ""
        << "the reference value '0,5' for point 1 (0 %) is not a number"
        << "write it in °C with a point";
    // The fault comes at index 2, the third point, whose reference is typed all the same. Only two
    // points are recorded, and the status is 1, not the 2 of a bad value.
    QTest::newRow("transmitter silent mid-run")
        << onPoint << QStringList(nominal.mid(0, 3)) << 2 << "silent" << 1 << "PP" << "the transmitter stopped answering"
        << "termiva-cli: no accepted answer to the monitoring (command 1) on COM1";
    // Two references are listed though only the first is typed: the loop must reach index 1 to
    // send the signal there.
    QTest::newRow("Ctrl-C at a prompt")
        << onPoint << QStringList(nominal.mid(0, 2)) << 1 << "interrupt" << 1 << "P"
        << "interrupted during point 2 of 5" << "termiva-cli: interrupted during point 2 of 5";
}

void TestCalibrate::rounds()
{
    QFETCH(QVector<double>, held);
    QFETCH(QStringList, typed);
    QFETCH(int, eventAt);
    QFETCH(QString, event);
    QFETCH(int, status);
    QFETCH(QString, verdicts);
    QFETCH(QString, stopped);
    QFETCH(QString, told);

    // Starts at the first point's temperature, so the process does not drift before the first
    // `hold` command.
    QVERIFY(sim->start({QStringLiteral("--hold"), QStringLiteral("0")}));
    const QString record = file(QStringLiteral("round.json"));
    QString out, err;
    const int exit = runPoints({QStringLiteral("calibrate"), QStringLiteral("--record"), record,
                                QStringLiteral("--tag"), QStringLiteral("TT-101"),
                                QStringLiteral("--technician"), QStringLiteral("Ana Lima"),
                                QStringLiteral("--settle-count"), QStringLiteral("2")},
                               held, typed, eventAt, event, &out, &err);
    QVERIFY2(exit == status, qPrintable(QStringLiteral("exit %1\n%2\n%3").arg(exit).arg(out, err)));
    // An empty `told` is contained in any text, so rows without a message check nothing here. The
    // same holds for `stopped` further down.
    QVERIFY2(err.contains(told), qPrintable(err));

    // What the record holds: as much as was taken, incomplete when the run ended early.
    const QJsonObject json = readJson(record);
    QCOMPARE(json.value(QStringLiteral("format")).toString(), QStringLiteral("termiva-calibration"));
    QCOMPARE(json.value(QStringLiteral("tag")).toString(), QStringLiteral("TT-101"));
    const QJsonObject asFound = json.value(QStringLiteral("as_found")).toObject();
    const QJsonArray points = asFound.value(QStringLiteral("points")).toArray();
    QString got;
    // A point without a "pass" entry reads as false and shows up as F.
    for (const QJsonValue &v : points)
        got += v.toObject().value(QStringLiteral("pass")).toBool() ? QLatin1Char('P') : QLatin1Char('F');
    QCOMPARE(got, verdicts);
    // Goes over the points recorded, not those typed, so the bad "3OO" is never converted for
    // comparison. Point 3 of "out of tolerance" has a PV of 452 against a nominal 150 x 3 = 450
    // °C, and an expected current of 4 + 4 x 3 = 16 mA.
    for (int i = 0; i < points.size(); ++i) {
        const QJsonObject p = points.at(i).toObject();
        QCOMPARE(p.value(QStringLiteral("reference")).toDouble(), typed.at(i).toDouble());
        QCOMPARE(p.value(QStringLiteral("pv")).toDouble(), held.at(i));
        QCOMPARE(p.value(QStringLiteral("nominal")).toDouble(), 150.0 * i);
        QCOMPARE(p.value(QStringLiteral("expected_current")).toDouble(), 4.0 + 4.0 * i);
    }
    // The flag is kept twice, for the run and for the whole record; with only an as-found run the
    // two must agree.
    QCOMPARE(asFound.value(QStringLiteral("complete")).toBool(), stopped.isEmpty());
    QCOMPARE(json.value(QStringLiteral("complete")).toBool(), stopped.isEmpty());
    QVERIFY2(asFound.value(QStringLiteral("stopped")).toString().contains(stopped),
             qPrintable(asFound.value(QStringLiteral("stopped")).toString()));
    // A record a reader takes back.
    QString error;
    // An incomplete record must load as well, since the points already taken are not to be lost.
    QVERIFY2(cal::load(record, &error).has_value(), qPrintable(error));
    if (!stopped.isEmpty())
        QVERIFY2(out.contains(QStringLiteral("record: %1 (incomplete)").arg(record)), qPrintable(out));
}

// One round from fault to proof: as found fails and yields a suggestion, the as-left run writes it
// and passes, and then the record, the transmitter, the log and the certificate must all tell the
// same story. The steps build on one another and cannot be reordered.
void TestCalibrate::knownErrorAdjusted()
{
    // The sensor reads 1.5 °C + 1.01 x the true temperature: 7.5 °C high at 600 °C.
    QVERIFY(sim->start({QStringLiteral("--hold"), QStringLiteral("0"), QStringLiteral("--sensor-error"),
                        QStringLiteral("1.5,1.01")}));
    const QString record = file(QStringLiteral("round.json"));
    const QString certificate = file(QStringLiteral("round.pdf"));
    // These are the true temperatures. The simulated sensor turns them into wrong readings: 600 °C
    // becomes 1.5 + 1.01 x 600 = 607.5 °C.
    const QVector<double> held{0, 150, 300, 450, 600};
    const QStringList typed{"0", "150", "300", "450", "600"};
    const QStringList common{QStringLiteral("--record"), record, QStringLiteral("--settle-count"),
                             QStringLiteral("2")};

    QString out, err;
    int exit = runPoints(QStringList{QStringLiteral("calibrate"), QStringLiteral("--tag"),
                                     QStringLiteral("TT-7"), QStringLiteral("--reference-instrument"),
                                     QStringLiteral("Dry block DB-1")}
                             + common,
                         held, typed, -1, QString(), &out, &err);
    // Status 6 is a round that was completed but failed. At 150 °C the reading is 1.5 + 151.5 =
    // 153 °C, which is 3 °C or 0.5 % of span off, against the 0.25 % allowed.
    QVERIFY2(exit == 6, qPrintable(out + err));
    // The suggestion undoes the error to the transmitter's steps: gain 1/1.01, zero -1.5/1.01.
    QVERIFY2(out.contains(QStringLiteral("suggested PV offset: zero -1.5 °C, gain 0.9901 (now zero "
                                         "0.0 °C, gain 1.0000)")),
             qPrintable(out));
    // Nothing written without being asked.
    QVERIFY2(err.contains(QStringLiteral("the suggested offset was not written")), qPrintable(err));
    // Read by a separate run of the program, so that the transmitter's own values are compared and
    // not what the first run believed.
    const CliResult before = runCli(cli({QStringLiteral("--json"), QStringLiteral("offset"),
                                         QStringLiteral("read"), QStringLiteral("pv")}),
                                    config->path(), sim->portDir());
    QCOMPARE(before.out, QStringLiteral("{\"gain\":1,\"offset\":\"pv\",\"zero\":0}\n"));

    // The same record file is used again: --as-left adds to it, where a new round would refuse a
    // file that exists. The simulator still has its sensor error, so only the offset can make this
    // run pass.
    exit = runPoints(QStringList{QStringLiteral("calibrate"), QStringLiteral("--as-left"),
                                 QStringLiteral("--apply-offsets"), QStringLiteral("--certificate"),
                                 certificate}
                         + common,
                     held, typed, -1, QString(), &out, &err);
    QVERIFY2(exit == 0, qPrintable(out + err));
    QVERIFY2(out.contains(QStringLiteral("PV offset written: zero -1.5 °C, gain 0.9901 (was zero "
                                         "0.0 °C, gain 1.0000)")),
             qPrintable(out));
    // The rounded offset is close enough: at 600 °C, 607.5 x 0.9901 - 1.5 gives about 599.99 °C.
    QVERIFY2(out.contains(QStringLiteral("as left: PASS, 5 of 5 points within 0.25%")), qPrintable(out));

    QString error;
    const auto loaded = cal::load(record, &error);
    QVERIFY2(loaded, qPrintable(error));
    // The second run must not overwrite the first. The failed as-found run stays in the record,
    // complete but not passed, beside the as-left one. The optionals are also dereferenced further
    // down, so this check has to come first.
    QVERIFY(loaded->asFound && loaded->asFound->complete && !loaded->asFound->passed());
    QVERIFY(loaded->asLeft && loaded->asLeft->passed());
    QVERIFY(loaded->suggestion);
    // -1.5 / 1.01 = -1.485 is rounded to one decimal and 1 / 1.01 = 0.990099 to four.
    QCOMPARE(loaded->suggestion->zero, -1.5);
    QCOMPARE(loaded->suggestion->gain, 0.9901);
    QCOMPARE(loaded->adjustments.size(), 1);
    QCOMPARE(loaded->adjustments.first().outcome, QStringLiteral("confirmed"));
    QCOMPARE(loaded->technician, QString()); // never given
    QCOMPARE(loaded->reference, QStringLiteral("Dry block DB-1"));

    // The transmitter holds it, as its own read says.
    const CliResult after = runCli(cli({QStringLiteral("--json"), QStringLiteral("offset"),
                                        QStringLiteral("read"), QStringLiteral("pv")}),
                                   config->path(), sim->portDir());
    QCOMPARE(after.out, QStringLiteral("{\"gain\":0.9901,\"offset\":\"pv\",\"zero\":-1.5}\n"));

    // Every point taken and the offset written are in the change log.
    const CliResult log = runCli({QStringLiteral("log")}, config->path(), sim->portDir());
    QCOMPARE(log.exitCode, 0);
    QCOMPARE(log.out.count(QStringLiteral("calibration point as-found ")), 5);
    QCOMPARE(log.out.count(QStringLiteral("calibration point as-left ")), 5);
    // Exactly one write, so the first run, which only suggested the offset, must not have logged
    // any.
    QCOMPARE(log.out.count(QStringLiteral("offset write pv  confirmed")), 1);
    // The offset has to follow the last as-found point; written earlier, it would have altered the
    // readings that are meant to show the state before adjustment.
    QVERIFY2(log.out.indexOf(QStringLiteral("offset write pv"))
                 > log.out.lastIndexOf(QStringLiteral("calibration point as-found")),
             qPrintable(log.out));

    // The certificate: the tables' values as text, and a page that is drawn.
    const QString text = pdfText(certificate);
    QVERIFY2(!text.isEmpty(), "pdftotext read nothing");
    for (const QString &expected :
         {QStringLiteral("Calibration certificate"), QStringLiteral("Result: PASS"),
          QStringLiteral("TT-7"), QStringLiteral("Dry block DB-1"), QStringLiteral("As found: FAIL"),
          QStringLiteral("As left: PASS"), QStringLiteral("0.0 to 600.0 °C"),
          QStringLiteral("Suggested PV offset: zero -1.50 °C, gain 0.9901")})
        QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral("\n---\n") + text));
    // Each row as the record has it: point, nominal, reference, PV, errors, currents, verdict.
    for (const auto *run : {&loaded->asFound, &loaded->asLeft}) {
        for (const cal::Point &p : (*run)->points) {
            // The error columns are matched as any text, while the other columns must show the
            // record's values to the printed decimals. Points are escaped after the numbers are
            // filled in, because only then are theirs in the pattern: 607.50 becomes 607\.50 and
            // cannot match another character there.
            const QRegularExpression row(
                QStringLiteral("%1\\s+%2\\s+%3\\s+%4\\s+\\S+\\s+\\S+\\s+%5\\s+%6\\s+\\S+\\s+\\S+\\s+%7")
                    .arg(QString::number(p.percent, 'f', 1), QString::number(p.nominal, 'f', 2),
                         QString::number(p.reference, 'f', 3), QString::number(p.pv, 'f', 2),
                         QString::number(p.current, 'f', 3), QString::number(p.expectedCurrent, 'f', 3),
                         p.pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"))
                    .replace(QLatin1String("."), QLatin1String("\\.")));
            QVERIFY2(row.match(text).hasMatch(), qPrintable(row.pattern() + QStringLiteral("\n---\n") + text));
        }
    }
    // As found at 600 °C: 607.5, 7.5 °C = 1.25 % of span high.
    QVERIFY2(text.contains(QStringLiteral("607.50")) && text.contains(QStringLiteral("+1.250")),
             qPrintable(text));

    QProcess render;
    // pdftoppm adds a page number and .pgm to this prefix. The width of the number depends on the
    // page count, hence the wildcard when the files are listed.
    const QString prefix = file(QStringLiteral("page"));
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("40"),
                                              QStringLiteral("-gray"), certificate, prefix});
    QVERIFY(render.waitForFinished(30000));
    QCOMPARE(render.exitCode(), 0);
    const QStringList pages = QDir(config->path()).entryList({QStringLiteral("page*.pgm")});
    QVERIFY2(!pages.isEmpty(), "pdftoppm made no page");
    // The listing is sorted by name, so this is the first page.
    const QImage page(config->filePath(pages.first()));
    QVERIFY(!page.isNull());
    // Text, table lines and the plot: a good share of the page is not white.
    int inked = 0;
    // Pixels lighter than 200 of 255 are not counted, so faint shading or the soft edges of
    // letters do not pass for ink.
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            inked += qGray(page.pixel(x, y)) < 200 ? 1 : 0;
    const double share = double(inked) / (page.width() * page.height());
    // A blank page gives 0 and fails, even if its text could be extracted.
    QVERIFY2(share > 0.01, qPrintable(QString::number(share)));
}

// The rows are built before init() makes the directory for them, so the record's path is not known
// yet. RECORD holds its place until the test runs.
void TestCalibrate::refusedBeforeAnythingIsSent_data()
{
    QTest::addColumn<QStringList>("args"); // after "calibrate"; RECORD is the record file
    QTest::addColumn<bool>("recordThere");
    QTest::addColumn<QString>("error");

    QTest::newRow("no record") << QStringList{} << false << "missing --record FILE.json";
    QTest::newRow("point above 100") << QStringList{"--record", "RECORD", "--points", "0,50,101"}
                                     << false << "--points: ";
    QTest::newRow("point below 0") << QStringList{"--record", "RECORD", "--points", "-5,50"} << false
                                   << "--points: ";
    QTest::newRow("tolerance zero") << QStringList{"--record", "RECORD", "--tolerance", "0%"}
                                    << false << "--tolerance: ";
    QTest::newRow("tolerance below zero")
        << QStringList{"--record", "RECORD", "--tolerance", "-0.5C"} << false << "--tolerance: ";
    // Without a unit the value is ambiguous: on a 600 °C span 0.5 % is 3 °C, six times 0.5 °C.
    QTest::newRow("tolerance without unit")
        << QStringList{"--record", "RECORD", "--tolerance", "0.5"} << false << "--tolerance: ";
    // A new round needs a file name that is free, while --as-left needs the file to be there, as
    // the next row shows.
    QTest::newRow("record there already") << QStringList{"--record", "RECORD"} << true
                                          << "exists already";
    QTest::newRow("as left without a record")
        << QStringList{"--record", "RECORD", "--as-left"} << false << "does not exist";
    // The file put there is no valid record either, yet the message is about --points: the options
    // are checked against each other before the file is read.
    QTest::newRow("as left with other points")
        << QStringList{"--record", "RECORD", "--as-left", "--points", "0,100"} << true
        << "--points does not go with --as-left";
    QTest::newRow("as left on a file that is no record")
        << QStringList{"--record", "RECORD", "--as-left"} << true << "--record: ";
    QTest::newRow("readings file missing")
        << QStringList{"--record", "RECORD", "--readings", "/nonexistent/refs.txt"} << false
        << "--readings: '/nonexistent/refs.txt' cannot be read";
    QTest::newRow("settle count zero")
        << QStringList{"--record", "RECORD", "--settle-count", "0"} << false << "--settle-count: ";
}

void TestCalibrate::refusedBeforeAnythingIsSent()
{
    QFETCH(QStringList, args);
    QFETCH(bool, recordThere);
    QFETCH(QString, error);

    // The simulator has to run although nothing may reach it; only a live one can report that it
    // received 0 requests.
    QVERIFY(sim->start());
    const QString record = file(QStringLiteral("round.json"));
    if (recordThere) {
        QFile f(record);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Valid JSON with a foreign format. It serves both as a file that must not be overwritten
        // and as one that is no record.
        f.write("{\"format\": \"something else\"}\n");
    }
    // Replaces the text wherever it occurs in an argument. The match is case-sensitive, so the
    // lower-case options are not touched.
    args.replaceInStrings(QStringLiteral("RECORD"), record);
    const CliResult r = runCli(cli(QStringList{QStringLiteral("calibrate")} + args), config->path(),
                               sim->portDir());
    // Status 2 is shared by all refusals, so the message is checked as well to make sure that the
    // intended one fired.
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.startsWith(QStringLiteral("termiva-cli: ")) && r.err.contains(error),
             qPrintable(r.err));
    QCOMPARE(received(), 0);
    // A record that was there is left as it was.
    if (recordThere)
        QCOMPARE(readJson(record).value(QStringLiteral("format")).toString(), QStringLiteral("something else"));
    else
        QVERIFY(!QFile::exists(record));
}

// References come from a file here, so no prompts need answering and a plain runCli() is enough.
void TestCalibrate::readingsFromAFile()
{
    // A bench script's file: comments and blank lines between the values; one value too few.
    QVERIFY(sim->start({QStringLiteral("--hold"), QStringLiteral("300")}));
    const QString readings = file(QStringLiteral("refs.txt"));
    QFile f(readings);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("# reference at 50 %\n300.0\n\n# at 100 %: not taken\n");
    // Closed before the program starts, so that the buffered text is on disk when the other
    // process reads it.
    f.close();
    const QString record = file(QStringLiteral("round.json"));
    const CliResult r =
        runCli(cli({QStringLiteral("calibrate"), QStringLiteral("--points"), QStringLiteral("50,100"),
                    QStringLiteral("--tolerance"), QStringLiteral("0.5C"), QStringLiteral("--readings"),
                    readings, QStringLiteral("--record"), record, QStringLiteral("--settle-count"),
                    QStringLiteral("2")}),
               config->path(), sim->portDir());
    // Running out of values ends the round like a mistyped reference does, with status 2, and the
    // message names the point and the file.
    QVERIFY2(r.exitCode == 2, qPrintable(r.out + r.err));
    QVERIFY2(r.err.contains(QStringLiteral("termiva-cli: no reference value for point 2 (100 %): %1 ended")
                                .arg(readings)),
             qPrintable(r.err));
    QString error;
    const auto loaded = cal::load(record, &error);
    QVERIFY2(loaded, qPrintable(error));
    QVERIFY(loaded->asFound);
    // The point taken before the file ended is kept. The process is held at 300 °C, which is 50 %
    // of the span and equals the reference, so it passes.
    QCOMPARE(loaded->asFound->points.size(), 1);
    QCOMPARE(loaded->asFound->points.first().reference, 300.0);
    QVERIFY(loaded->asFound->points.first().pass);
    // Loadable but not complete: the record says itself that a point is missing.
    QVERIFY(!loaded->complete());
    QCOMPARE(loaded->tolerance.text(), QStringLiteral("0.5 °C"));
}

// No GUI application is needed: the programs run as processes, and QImage loads the page without a
// display.
QTEST_GUILESS_MAIN(TestCalibrate)
#include "tst_calibrate.moc"

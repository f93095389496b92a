// The calibration certificate drawn from a record made here: what an auditor reads in it
// (pdftotext), runs cut short and readings that never settled marked, long runs carried onto
// further pages whole, and a file that cannot be written left unmade.
#include "certificate.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace cal = transmitter::calibration;

namespace {

// Builds one calibration point the way a run would: the nominal comes from the range, the
// reference and readings from the caller, and cal::judge returns the copy that goes into the
// record. On 32 ... 392 °F, 50 percent gives a nominal of 212.
cal::Point point(const cal::Range &range, const cal::Tolerance &tolerance, double percent,
                 double reference, double pv, double current, bool settled = true)
{
    cal::Point p;
    p.percent = percent;
    p.nominal = range.at(percent);
    p.reference = reference;
    p.pv = pv;
    p.current = current;
    p.settled = settled;
    p.time = QStringLiteral("2026-03-02T14:06:40+01:00");
    return cal::judge(p, range, tolerance);
}

// A Pt100 on 32 ... 392 °F: as found out at 100 %, as left cut short after a reading that did
// not settle.
cal::Record record()
{
    cal::Record r;
    r.tag = QStringLiteral("TT-204");
    r.technician = QStringLiteral("Rui Costa");
    r.reference = QStringLiteral("Calibrator CX-9 s/n 311");
    r.port = QStringLiteral("COM3");
    r.program = QStringLiteral("termiva-cli 3.7");
    r.sensor = 1; // Pt100
    r.range.unit = 1; // °F
    r.range.lower = 32;
    r.range.upper = 392;
    r.damping = 2;
    r.tolerance.kind = cal::Tolerance::Kind::Degrees;
    r.tolerance.value = 1;
    r.tolerance.unit = 1;
    // The plan is three points. The as-left run below holds only the first of them, leaves
    // complete unset and carries a reason in stopped, so it reads as cut short.
    r.points = {0, 50, 100};
    cal::Run found;
    found.started = QStringLiteral("2026-03-02T14:05:09+01:00");
    found.points << point(r.range, r.tolerance, 0, 32.1, 32.0, 4.0)
                 << point(r.range, r.tolerance, 50, 212.0, 212.3, 12.01)
                 << point(r.range, r.tolerance, 100, 391.8, 394.6, 20.12);
    found.complete = true;
    r.asFound = found;
    cal::Run left;
    left.started = QStringLiteral("2026-03-02T14:31:00+01:00");
    // The deviations are small, 0.4 °F on the reading and 0.02 mA (0.45 °F on this span) on the
    // output, both inside the 1 °F tolerance. Only the last argument, settled = false, sets this
    // point apart.
    left.points << point(r.range, r.tolerance, 0, 32.0, 32.4, 4.02, false);
    left.stopped = QStringLiteral("the transmitter stopped answering");
    r.asLeft = left;
    cal::Suggestion s;
    s.zero = -0.8;
    s.gain = 0.9952;
    s.residual = 0.12;
    r.suggestion = s;
    cal::Adjustment a;
    a.time = QStringLiteral("2026-03-02T14:29:10+01:00");
    a.what = QStringLiteral("pv offset");
    a.before = QJsonObject{{QStringLiteral("zero"), 0}, {QStringLiteral("gain"), 1}};
    a.after = QJsonObject{{QStringLiteral("zero"), -0.8}, {QStringLiteral("gain"), 0.9952}};
    a.outcome = QStringLiteral("confirmed");
    r.adjustments << a;
    return r;
}

// Returns the PDF's text as pdftotext writes it to standard output. The -layout option keeps a
// table row's columns on one line, which the row patterns need. A failed start, a timeout, a crash
// or a nonzero exit code gives an empty string, so the caller's match fails instead of passing
// unnoticed.
QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestCertificate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void whatItSays_data();
    void whatItSays();
    void longRunsGoOnOnTheNextPage();
    void unwritablePlaceMakesNoFile();

private:
    // Shared by all tests and removed with the test object; each test uses a file name of its own
    // in it.
    QTemporaryDir dir;
};

void TestCertificate::initTestCase()
{
    // A failure here keeps the other test functions from running, so a missing tool is reported
    // once and not as a string of failed matches.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
             "pdftotext is missing: install poppler-utils (scripts/install-deps.sh --dev)");
    QVERIFY(dir.isValid());
}

void TestCertificate::whatItSays_data()
{
    QTest::addColumn<QString>("expected"); // a regular expression over the text

    // The as-found run is complete and fails, yet the headline follows the as-left run, which was
    // cut short.
    QTest::newRow("verdict of the last run") << R"(Result: INCOMPLETE)";
    QTest::newRow("tag") << R"(Loop tag\s+TT-204)";
    QTest::newRow("sensor from the table") << R"(Sensor\s+Pt100)";
    QTest::newRow("range and unit") << R"(Range\s+32\.0 to 392\.0 °F)";
    QTest::newRow("tolerance") << R"(Tolerance\s+1 °F)";
    QTest::newRow("reference instrument") << R"(Reference instrument\s+Calibrator CX-9 s/n 311)";
    QTest::newRow("technician") << R"(Technician\s+Rui Costa)";
    // The start of the as-found run, 14:05:09, shown to the minute; the as-left run began at
    // 14:31.
    QTest::newRow("date") << R"(Date\s+2026-03-02 14:05)";
    QTest::newRow("as found") << R"(As found: FAIL)";
    // 394.6 - 391.8 = +2.8 °F, 0.778 % of the 360 °F span; expected 20 - 16 * 0.2 / 360 mA.
    QTest::newRow("row out of tolerance")
        << R"(100\.0\s+392\.00\s+391\.800\s+394\.60\s+\+2\.800\s+\+0\.778\s+20\.120\s+19\.991\s+\+0\.129\s+\+0\.806\s+FAIL)";
    // The output error is 0.01 mA of a 16 mA span, 0.0625 percent. That lies halfway between 0.062
    // and 0.063, so the last digit is left open.
    QTest::newRow("row within") << R"(50\.0\s+212\.00\s+212\.000\s+212\.30\s+\+0\.300\s+\+0\.083\s+12\.010\s+12\.000\s+\+0\.010\s+\+0\.06\d\s+PASS)";
    QTest::newRow("as left cut short") << R"(As left: INCOMPLETE)";
    QTest::newRow("why") << R"(Incomplete: the transmitter stopped answering)";
    // Only the as-left point is unsettled, and its deviations are within tolerance, so this FAIL
    // comes from the missing settling.
    QTest::newRow("unsettled marked") << R"(FAIL \*)";
    QTest::newRow("unsettled explained") << R"(\* the reading had not settled within the time limit)";
    // The zero is printed in °C although the range is in °F.
    QTest::newRow("suggestion") << R"(Suggested PV offset: zero -0\.80 °C, gain 0\.9952)";
    // The dot does not match a line break, so the name, the new values and the outcome must stand
    // on one line of the text.
    QTest::newRow("adjustment") << R"(pv offset: .*"gain":0\.9952.*confirmed)";
    QTest::newRow("plot") << R"(Errors against the tolerance band)";
}

void TestCertificate::whatItSays()
{
    QFETCH(QString, expected);
    const QString path = dir.filePath(QStringLiteral("tt204.pdf"));
    // The certificate is drawn once, by whichever data row runs first, and the later rows read the
    // same file.
    if (!QFile::exists(path)) {
        QString error;
        QVERIFY2(report::writeCertificate(path, record(), &error), qPrintable(error));
    }
    const QString text = pdfText(path);
    QVERIFY2(QRegularExpression(expected).match(text).hasMatch(),
             qPrintable(expected + QStringLiteral("\n---\n") + text));
}

void TestCertificate::longRunsGoOnOnTheNextPage()
{
    cal::Record r = record();
    r.points.clear();
    cal::Run found;
    found.started = r.asFound->started;
    // 41 points, 2.5 percent apart. For i = 1 the nominal is 41.00 °F and the reading 41.01; the
    // deviation grows to 0.4 °F at i = 40, still within the 1 °F tolerance.
    for (int i = 0; i <= 40; ++i) {
        const double percent = i * 2.5;
        r.points << percent;
        const double t = r.range.at(percent);
        found.points << point(r.range, r.tolerance, percent, t, t + 0.01 * i, r.range.expectedCurrent(t));
    }
    found.complete = true;
    r.asFound = found;
    // A copy with the same points, so each row must appear exactly twice in the text, once per
    // run.
    cal::Run left = found;
    left.started = QStringLiteral("2026-03-02T15:00:00+01:00");
    r.asLeft = left;
    const QString path = dir.filePath(QStringLiteral("long.pdf"));
    QString error;
    QVERIFY2(report::writeCertificate(path, r, &error), qPrintable(error));
    const QString text = pdfText(path);
    QVERIFY2(text.count(QLatin1Char('\f')) >= 2, "all on one page"); // pdftotext ends each page so
    // Every row of both runs is there, none cut at a page's foot.
    for (const cal::Point &p : found.points) {
        // The line break ties the percentage to the first column, and the digits follow the table:
        // one decimal for the percentage, two for the nominal. Escaping keeps the decimal point
        // from matching any character.
        const QRegularExpression row(QStringLiteral("\\n\\s*%1\\s+%2\\s+")
                                         .arg(QRegularExpression::escape(QString::number(p.percent, 'f', 1)),
                                              QRegularExpression::escape(QString::number(p.nominal, 'f', 2))));
        QCOMPARE(text.count(row), 2);
    }
    QVERIFY(text.contains(QStringLiteral("Errors against the tolerance band")));
}

// The parent folder does not exist. The call must fail, name the path in its error and not create
// the folder; with no folder there can be no file either.
void TestCertificate::unwritablePlaceMakesNoFile()
{
    const QString path = dir.filePath(QStringLiteral("no such folder/tt204.pdf"));
    QString error;
    QVERIFY(!report::writeCertificate(path, record(), &error));
    QVERIFY2(error.startsWith(QStringLiteral("cannot write %1: ").arg(path)), qPrintable(error));
    QVERIFY(!QFileInfo::exists(QFileInfo(path).path()));
}

QTEST_MAIN(TestCertificate)
#include "tst_certificate.moc"

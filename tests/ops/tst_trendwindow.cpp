// The trend through the real window and monitoring against the virtual transmitter: readings
// arrive, a lost answer is a gap, a flag is marked, and what is shown goes out as CSV and PNG.
#include "devicestatus.h"
#include "dialogdriver.h"
#include "mainwindow.h"
#include "operations.h"
#include "trendwindow.h"
#include "windowrig.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QPushButton>
#include <QtTest>

using namespace transmitter;

namespace {

// The command line's --csv header, as its help gives it.
const QString cliHeader = QStringLiteral("time,pv,cjc,unit,current_mA,percent,device_status,device_flags");

// The plot's colours: PV line, the flags' band, the gap's hatching.
const QColor pvLine(0, 90, 200);
const QColor flagBand(255, 215, 215);
const QColor hatch(150, 150, 150);

int pixelsOf(const QImage &image, const QColor &colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y).rgb() == colour.rgb();
    return n;
}

} // namespace

class TestTrendWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { rig.cleanup(); }
    void cleanupTestCase() { rig.release(); }

    void pointsGapsAndFlags();
    void exportsWhatIsShown();

private:
    TrendWindow *openTrend();
    const TrendHistory &history();
    bool readingsAtLeast(int n);

    TestEnvironment environment;
    RigSeat rig{WindowRig::Line::Simulator, WindowRig::Input::Calls};
};

void TestTrendWindow::init()
{
    rig.init(false);
    rig->sim().hold(250.0f, 23.0f);
}

const TrendHistory &TestTrendWindow::history()
{
    return rig->window().findChild<TrendKeeper *>()->history();
}

bool TestTrendWindow::readingsAtLeast(int n)
{
    return QTest::qWaitFor([&] {
        int readings = 0;
        for (int i = 0; i < history().size(); ++i)
            readings += !history().at(i).isGap();
        return readings >= n;
    }, 15000);
}

// The way a user gets there: the Monitor group's context menu.
TrendWindow *TestTrendWindow::openTrend()
{
    QWidget *group = rig->widget(QStringLiteral("groupBox_Monitor"));
    if (group->contextMenuPolicy() != Qt::ActionsContextMenu)
        return nullptr;
    QAction *entry = nullptr;
    for (QAction *a : group->actions())
        if (a->text() == QStringLiteral("Tendência…"))
            entry = a;
    if (!entry)
        return nullptr;
    entry->trigger();
    auto *trend = rig->window().findChild<TrendWindow *>(QStringLiteral("trendWindow"));
    if (!trend || !trend->isVisible() || trend->isModal() || trend->windowTitle() != QStringLiteral("Tendência"))
        return nullptr;
    return trend;
}

void TestTrendWindow::pointsGapsAndFlags()
{
    WindowRig &b = *rig;
    TrendWindow *trend = openTrend();
    QVERIFY(trend);
    QVERIFY(history().isEmpty());

    // Readings arrive as the fields show them, no extra request on the line.
    b.click("pushButton_MonitoringStart");
    QVERIFY(readingsAtLeast(3));
    const TrendEntry first = history().last();
    QCOMPARE(readingText(first.reading).pv, b.text("lineEdit_DisPv"));
    QCOMPARE(readingText(first.reading).current, b.text("lineEdit_DisOut"));
    for (int command : b.sim().handled())
        QCOMPARE(command, 1);
    QVERIFY(trend->viewTo() > first.ms); // it follows

    // Beyond the sensor's range: the flag comes with the readings and is marked.
    b.sim().hold(1500.0f, 23.0f);
    QTRY_VERIFY_WITH_TIMEOUT(history().last().deviceStatus & devicestatus::PrimaryOutOfLimits, 10000);
    b.sim().hold(250.0f, 23.0f);
    QTRY_VERIFY_WITH_TIMEOUT(!(history().last().deviceStatus & devicestatus::PrimaryOutOfLimits), 10000);

    // Lost answers: monitoring gives up, the trend has a gap with its reason.
    QVERIFY(b.sim().setFault("silent"));
    QTRY_COMPARE_WITH_TIMEOUT(b.boxes().size(), 1, 10000);
    QCOMPARE(b.boxes().first().text, texts::monitoringTimeout);
    QVERIFY(history().last().isGap());
    QCOMPARE(history().reason(history().last()),
             QStringLiteral("o monitoramento desistiu: nenhuma resposta aceita"));
    QVERIFY(b.sim().setFault("none"));
    QTRY_COMPARE_WITH_TIMEOUT(b.status(), texts::wait, 5000);
    const int before = history().size();
    b.click("pushButton_MonitoringStart");
    QTRY_VERIFY_WITH_TIMEOUT(history().size() >= before + 2, 10000);
    b.click("pushButton_MonitoringStop");
    QTRY_VERIFY_WITH_TIMEOUT(b.idle(), 5000);

    // Drawn: the PV line, the flags' band, the gap hatched.
    QTRY_VERIFY(trend->viewTo() > history().last().ms);
    const QImage shown = trend->findChild<TrendPlot *>()->image();
    QVERIFY(pixelsOf(shown, pvLine) > 20);
    QVERIFY(pixelsOf(shown, flagBand) > 50);
    QVERIFY(pixelsOf(shown, hatch) > 20);
    const QString shot = QDir::temp().filePath(QStringLiteral("termiva-trend-window.png"));
    QVERIFY(trend->grab().save(shot));
    qInfo("the trend window: %s", qPrintable(shot));

    // Paused, the view stays where it was while readings go on; following again, it moves.
    auto *pause = trend->findChild<QPushButton *>(QStringLiteral("trendPause"));
    pause->click();
    QVERIFY(!trend->following());
    QCOMPARE(pause->text(), QStringLiteral("Acompanhar"));
    const qint64 frozen = trend->viewTo();
    const int kept = history().size();
    b.click("pushButton_MonitoringStart");
    QTRY_VERIFY_WITH_TIMEOUT(history().size() > kept, 10000);
    QCOMPARE(trend->viewTo(), frozen);
    pause->click();
    QVERIFY(trend->following());
    QCOMPARE(pause->text(), QStringLiteral("Pausar"));
    QVERIFY(trend->viewTo() > history().last().ms);
    b.click("pushButton_MonitoringStop");
    QTRY_VERIFY_WITH_TIMEOUT(b.idle(), 5000);
    QVERIFY(b.boxes().size() == 1);
}

void TestTrendWindow::exportsWhatIsShown()
{
    WindowRig &b = *rig;
    TrendWindow *trend = openTrend();
    QVERIFY(trend);
    b.click("pushButton_MonitoringStart");
    QVERIFY(readingsAtLeast(3));
    b.click("pushButton_MonitoringStop");
    QTRY_VERIFY_WITH_TIMEOUT(b.idle(), 5000);
    QTRY_VERIFY(trend->viewTo() > history().last().ms);

    QTemporaryDir dir;
    const auto saveAs = [](const QString &path) {
        return [path](QDialog *d) {
            auto *dialog = qobject_cast<QFileDialog *>(d);
            QVERIFY(dialog);
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
            dialog->selectFile(path);
            d->accept();
        };
    };
    {
        DialogDriver csvDriver(QStringLiteral("trendCsvDialog"), saveAs(dir.filePath("shown.csv")));
        trend->findChild<QPushButton *>(QStringLiteral("trendExportCsv"))->click();
        QCOMPARE(csvDriver.runs, 1);
    }
    QFile csv(dir.filePath("shown.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.first(), cliHeader);
    QCOMPARE(lines.size(), 1 + history().size());
    // Each row as the command line writes it: ISO time with its offset, the fields' digits.
    const QRegularExpression row(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d),250\\.0,23\\.0,C,"
        "(\\d+\\.\\d\\d),(\\d+\\.\\d\\d),0x[0-9A-F]{2},[a-z ;]*$"));
    for (const QString &line : lines.mid(1)) {
        const QRegularExpressionMatch m = row.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        QCOMPARE(m.captured(2), b.text("lineEdit_DisOut"));
        QCOMPARE(m.captured(3), b.text("lineEdit_DisPer"));
    }

    DialogDriver pngDriver(QStringLiteral("trendPngDialog"), saveAs(dir.filePath("shown")));
    trend->findChild<QPushButton *>(QStringLiteral("trendExportPng"))->click();
    QCOMPARE(pngDriver.runs, 1);
    QImage png(dir.filePath("shown.png")); // the suffix added
    QVERIFY(!png.isNull());
    QCOMPARE(png.size(), trend->findChild<TrendPlot *>()->size());
    QVERIFY(pixelsOf(png, pvLine) > 20);

    // A file that cannot be written (no file can be made in /proc, not even by root): said in
    // a box, nothing else happens.
    DialogDriver badDriver(QStringLiteral("trendCsvDialog"),
                           saveAs(QStringLiteral("/proc/termiva-trend.csv")));
    trend->findChild<QPushButton *>(QStringLiteral("trendExportCsv"))->click();
    QCOMPARE(badDriver.runs, 1);
    QTRY_COMPARE(b.boxes().size(), 1);
    QVERIFY2(b.boxes().first().text.startsWith(QStringLiteral("Não foi possível gravar ")),
             qPrintable(b.boxes().first().text));
}

QTEST_MAIN(TestTrendWindow)
#include "tst_trendwindow.moc"

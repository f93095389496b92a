// A calibration round through the real window against the virtual transmitter: the dialog from
// the 4-20 mA group's context menu, the points applied with the process held at each, the
// references typed, the table and verdict, the record and certificate saved through their file
// dialogs; a reference typed wrong, a transmitter going silent, round input refused, and the
// suggested offsets written through the window's own offset write.
#include "calibrationdialog.h"
#include "calibrationrun.h"
#include "calibrationtexts.h"
#include "dialogdriver.h"
#include "mainwindow.h"
#include "windowrig.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QtTest>

using namespace transmitter::calibration;

namespace {

// The table's colours for a point that passed and one that did not.
const QColor passColour(205, 240, 205);
const QColor failColour(250, 205, 205);

// The virtual transmitter as it leaves the factory: 0 ... 600 °C.
const QVector<double> roundPoints{0, 50, 100};

// Builds the handler that a DialogDriver runs on a save dialog. The path is captured by value, so
// the handler does not depend on the caller's string. A failed check marks the test as failed and
// leaves only the lambda, before the dialog is accepted.
std::function<void(QDialog *)> saveAs(const QString &path)
{
    return [path](QDialog *d) {
        auto *dialog = qobject_cast<QFileDialog *>(d);
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        // Typed into the name field, as a user does: selectFile leaves a focused field as it is.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(path);
        d->accept();
    };
}

// A file that cannot be opened, or that holds no valid JSON object, gives an empty object, so it
// is the caller's first comparison of a value that fails.
QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

// Most tests follow one path: openDialog(), fillRound(), a click on calStart, then for each point
// pointAsked() followed by typeReference(). That order matters, because pointAsked() is what holds
// the process at the point's temperature, and the reference typed afterwards is what the held
// reading is judged against. The end of a run is seen by waiting for the dialog's stage to become
// Idle.
class TestCalibrationDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { rig.cleanup(); }
    void cleanupTestCase() { rig.release(); }

    void asFoundRound_data();
    void asFoundRound();
    void roundInputRefused_data();
    void roundInputRefused();
    void suggestedOffsetsThenAsLeft();
    void endedEarly_data();
    void endedEarly();
    void textsInFourLanguages();
    void notStarted_data();
    void notStarted();

private:
    // Returns null when the menu entry is absent or the dialog does not come up as expected, so
    // each caller checks the pointer before using it.
    CalibrationDialog *openDialog();
    void fillRound(CalibrationDialog *dialog, const QString &points);
    // Takes the point asked at `index`: the process held at its temperature, `typed` as the
    // reference. False when the point was never asked.
    bool pointAsked(CalibrationDialog *dialog, int index);
    void typeReference(CalibrationDialog *dialog, const QString &typed);
    bool tableRows(CalibrationDialog *dialog, int rows);
    // A name or type that does not match ends the whole run through qFatal, so callers can chain
    // calls on the result without a null check.
    template<typename T>
    T *child(CalibrationDialog *dialog, const char *name)
    {
        T *w = dialog->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("the calibration dialog has no %s", name);
        return w;
    }

    // Declared ahead of the rig, so it is set up before any window exists and is destroyed after
    // the last one.
    TestEnvironment environment;
    RigSeat rig{WindowRig::Line::Simulator, WindowRig::Input::Calls};
    // One folder serves all tests; file names come from the row's tag or are fixed per test, so
    // that one row's record does not overwrite another's.
    QTemporaryDir files;
};

void TestCalibrationDialog::init()
{
    rig.init(false);
    // When this check fails, QtTest skips the test function, so the tests can use the rig without
    // checking it again.
    QVERIFY(rig->isValid());
}

// The way a technician gets there: the 4-20 mA group's context menu.
CalibrationDialog *TestCalibrationDialog::openDialog()
{
    QWidget *group = rig->widget(QStringLiteral("groupBox_CurrentSetp"));
    // With this policy Qt builds the context menu from the widget's own actions, so the entry can
    // be found in actions() and triggered without popping up a menu.
    if (group->contextMenuPolicy() != Qt::ActionsContextMenu)
        return nullptr;
    QAction *entry = nullptr;
    for (QAction *a : group->actions())
        if (a->text() == QStringLiteral("Calibração com registo…"))
            entry = a;
    if (!entry)
        return nullptr;
    entry->trigger();
    auto *dialog = rig->window().findChild<CalibrationDialog *>(QStringLiteral("calibrationDialog"));
    // The dialog has to be modeless: later tests click buttons of the main window while it is
    // open, such as the offset read between two runs or the start of monitoring.
    if (!dialog || !dialog->isVisible() || dialog->isModal()
        || dialog->windowTitle() != QStringLiteral("Calibração com registo"))
        return nullptr;
    // Two readings within the band settle a point: the held process gives exact ones.
    SettleRule quick;
    // Set before any caller starts a round. The limit of 30 s is longer than the 20 s the tests
    // wait for a row, so a point that does not settle shows up as a failed wait.
    quick.count = 2;
    quick.limitMs = 30000;
    dialog->setSettleRule(quick);
    return dialog;
}

// Gives every field a valid value except the points, which the caller chooses. A test that needs
// another tolerance overwrites that field after this call.
void TestCalibrationDialog::fillRound(CalibrationDialog *dialog, const QString &points)
{
    child<QLineEdit>(dialog, "calTag")->setText(QStringLiteral("TT-101"));
    child<QLineEdit>(dialog, "calTechnician")->setText(QStringLiteral("Ana Sousa"));
    child<QLineEdit>(dialog, "calInstrument")->setText(QStringLiteral("Dry block DB-650 #4411"));
    child<QLineEdit>(dialog, "calPoints")->setText(points);
    child<QLineEdit>(dialog, "calTolerance")->setText(QStringLiteral("0.25%"));
}

bool TestCalibrationDialog::pointAsked(CalibrationDialog *dialog, int index)
{
    auto *take = child<QPushButton>(dialog, "calTake");
    // The run is looked up again on each pass, as it may not exist yet just after the start. The
    // phase alone is not enough: click() does nothing on a disabled button, so a reference typed
    // before calTake is enabled would be lost.
    const bool asked = QTest::qWaitFor([&] {
        auto *run = dialog->findChild<CalibrationRun *>();
        return run && run->phase() == CalibrationRun::Phase::AwaitingReference
               && run->pointIndex() == index && take->isEnabled();
    }, 20000);
    if (!asked)
        return false;
    // The record's points are percentages of the range. For index 1 the percentage is 50, and over
    // 0 ... 600 that gives 300, which the simulator then holds.
    const double nominal = dialog->record().range.at(dialog->record().points.at(index));
    rig->sim().hold(float(nominal)); // the range is in °C
    return true;
}

// Returns without waiting for the readings to settle. A refused text can be checked straight after
// the call; an accepted one needs tableRows(), the next pointAsked() or a wait for the stage.
void TestCalibrationDialog::typeReference(CalibrationDialog *dialog, const QString &typed)
{
    child<QLineEdit>(dialog, "calReference")->setText(typed);
    child<QPushButton>(dialog, "calTake")->click();
}

bool TestCalibrationDialog::tableRows(CalibrationDialog *dialog, int rows)
{
    auto *table = child<QTableWidget>(dialog, "calTable");
    // qWaitFor keeps the event loop running, so the readings go on during the wait. The count has
    // to match exactly; more rows than asked for are not accepted either.
    return QTest::qWaitFor([&] { return table->rowCount() == rows; }, 20000);
}

void TestCalibrationDialog::asFoundRound_data()
{
    // In the three index columns -1 switches the disturbance off, since no point has that index.
    QTest::addColumn<int>("offAt");      // the reference is typed 3 °C above the applied value
    QTest::addColumn<int>("wrongAt");    // a reference that is no number is typed first
    QTest::addColumn<int>("silentFrom"); // the transmitter stops answering at this point
    QTest::addColumn<int>("taken");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QString>("verdict");

    const QString passed = QStringLiteral("Todos os pontos dentro da tolerância.");
    const QString failed = QStringLiteral("Pontos fora da tolerância: veja a tabela.");
    // Only the start of the message, because the reason for the stop follows it.
    const QString stopped = QStringLiteral("A ronda terminou antes: ");
    QTest::newRow("in tolerance") << -1 << -1 << -1 << 3 << true << passed;
    // Even taken of the whole 600 °C span, a tolerance of 0.25 % is 1.5 °C, so a reference 3 °C
    // off fails its point while the other two pass.
    QTest::newRow("out of tolerance at one point") << 1 << -1 << -1 << 3 << false << failed;
    QTest::newRow("reference typed wrong") << -1 << 1 << -1 << 3 << true << passed;
    // The transmitter falls silent while point 1 is being taken, so only point 0 is left in the
    // table and the run does not count as passed.
    QTest::newRow("transmitter silent mid-run") << -1 << -1 << 1 << 1 << false << stopped;
}

void TestCalibrationDialog::asFoundRound()
{
    QFETCH(int, offAt);
    QFETCH(int, wrongAt);
    QFETCH(int, silentFrom);
    QFETCH(int, taken);
    QFETCH(bool, passed);
    QFETCH(QString, verdict);

    CalibrationDialog *dialog = openDialog();
    QVERIFY(dialog);
    fillRound(dialog, QStringLiteral("0, 50, 100"));
    auto *message = child<QLabel>(dialog, "calMessage");
    auto *apply = child<QLabel>(dialog, "calApply");
    auto *table = child<QTableWidget>(dialog, "calTable");
    child<QPushButton>(dialog, "calStart")->click();

    for (int i = 0; i < roundPoints.size(); ++i) {
        QVERIFY2(pointAsked(dialog, i), qPrintable(QStringLiteral("point %1 not asked").arg(i)));
        const Record asked = dialog->record();
        QCOMPARE(asked.range.lower, 0.0);
        QCOMPARE(asked.range.upper, 600.0);
        const double nominal = asked.range.at(roundPoints.at(i));
        // For index 1 this is "Aplique 300.00 ℃ (50 % da faixa)": the temperature has two
        // decimals, the percentage none that it does not need.
        QCOMPARE(apply->text(), QStringLiteral("Aplique %1 ℃ (%2 % da faixa)")
                                    .arg(QString::number(nominal, 'f', 2))
                                    .arg(roundPoints.at(i)));
        // True only in the row with offAt 1, at the third point, so the picture shows a failed row
        // in the table while the next point is being asked.
        if (i == 2 && i == offAt + 1) {
            const QString shot = QDir::temp().filePath(QStringLiteral("termiva-calibration-dialog-running.png"));
            QVERIFY(dialog->grab().save(shot));
            qInfo("the calibration dialog asking a point: %s", qPrintable(shot));
        }
        if (i == wrongAt) {
            // The decimal comma makes this text no number. The refusal is expected inside the
            // click, hence no wait before the message is compared.
            typeReference(dialog, QStringLiteral("300,0"));
            QCOMPARE(message->text(), QStringLiteral("A referência \"300,0\" não é um número: "
                                                     "digite-a novamente."));
            auto *run = dialog->findChild<CalibrationRun *>();
            QVERIFY(run);
            // A refused text must leave the run at the same point with nothing added: at index 1
            // it still holds just the one point taken before.
            QCOMPARE(run->phase(), CalibrationRun::Phase::AwaitingReference);
            QCOMPARE(run->run().points.size(), i);
        }
        // Set after the point was asked and before its reference is typed, so it is the readings
        // of this very point that stay away.
        if (i == silentFrom)
            QVERIFY(rig->sim().setFault(QStringLiteral("silent")));
        typeReference(dialog, QString::number(nominal + (i == offAt ? 3.0 : 0.0)));
        // No row will come for this point, so the checks below would only wait until their time is
        // up.
        if (i == silentFrom)
            break;
        QVERIFY(tableRows(dialog, i + 1));
        const bool pass = i != offAt;
        // Column 10 holds the verdict and column 3 the reference as typed, so the point that is
        // off shows 303.00 there and not the 300.00 that was applied.
        QCOMPARE(table->item(i, 10)->text(),
                 pass ? QStringLiteral("aprovado") : QStringLiteral("reprovado"));
        QCOMPARE(table->item(i, 10)->background().color(), pass ? passColour : failColour);
        QCOMPARE(table->item(i, 3)->text(), QString::number(nominal + (pass ? 0.0 : 3.0), 'f', 2));
    }
    // The run ends by itself, either after its last point or when the readings give up. The
    // message and the saved files are checked only after that.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->stage(), CalibrationDialog::Stage::Idle, 20000);
    QCOMPARE(table->rowCount(), taken);
    QVERIFY2(message->text().startsWith(verdict), qPrintable(message->text()));
    if (silentFrom >= 0) {
        // The window tells its own monitoring give-up too; the dialog names it as the reason.
        QTRY_COMPARE_WITH_TIMEOUT(rig->boxes().size(), 1, 10000);
        QCOMPARE(rig->boxes().first().text, texts::monitoringTimeout);
        QVERIFY2(message->text().contains(texts::monitoringTimeout), qPrintable(message->text()));
        QVERIFY(rig->sim().setFault(QStringLiteral("none")));
    } else {
        QVERIFY(rig->boxes().isEmpty());
    }
    // One side is a QByteArray, so the tag is compared by its characters and not by its address.
    if (QTest::currentDataTag() == QByteArray("in tolerance")) {
        const QString shot = QDir::temp().filePath(QStringLiteral("termiva-calibration-dialog.png"));
        QVERIFY(dialog->grab().save(shot));
        qInfo("the calibration dialog: %s", qPrintable(shot));
    }

    // The record, through its file dialog.
    const QString recordPath = files.filePath(QStringLiteral("%1.json").arg(QTest::currentDataTag()).replace(' ', '-'));
    {
        // The driver has to exist before the click: the count is checked right after it, so the
        // file dialog must have opened and closed within the click. The block ends this driver
        // before the certificate's is made.
        DialogDriver driver(QStringLiteral("calRecordDialog"), saveAs(recordPath));
        child<QPushButton>(dialog, "calSaveRecord")->click();
        QCOMPARE(driver.runs, 1);
    }
    // An incomplete round can still be saved; the message and the record's own flags then have to
    // say so.
    const bool complete = silentFrom < 0;
    QCOMPARE(message->text(), (complete ? QStringLiteral("%1 guardado.")
                                        : QStringLiteral("%1 guardado, marcado como incompleto."))
                                  .arg(recordPath));
    // Read back from the disk, so the checks cover what was really written and not what the dialog
    // holds in memory.
    const QJsonObject json = readJson(recordPath);
    QCOMPARE(json.value("format").toString(), QString::fromLatin1(kFormat));
    QCOMPARE(json.value("version").toInt(), kVersion);
    QCOMPARE(json.value("tag").toString(), QStringLiteral("TT-101"));
    QCOMPARE(json.value("technician").toString(), QStringLiteral("Ana Sousa"));
    QCOMPARE(json.value("reference").toString(), QStringLiteral("Dry block DB-650 #4411"));
    QCOMPARE(json.value("port").toString(), rig->sim().portName());
    QCOMPARE(json.value("complete").toBool(), complete);
    const QJsonObject configuration = json.value("configuration").toObject();
    QCOMPARE(configuration.value("lower").toDouble(), 0.0);
    QCOMPARE(configuration.value("upper").toDouble(), 600.0);
    // The points planned are listed in full even when the run stopped early, while those under
    // as_found are the ones taken: 3 against 1 in the silent row.
    QCOMPARE(json.value("points").toArray().size(), roundPoints.size());
    QCOMPARE(json.value("tolerance").toObject().value("text").toString(), QStringLiteral("0.25%"));
    const QJsonObject found = json.value("as_found").toObject();
    QCOMPARE(found.value("complete").toBool(), complete);
    QCOMPARE(found.value("passed").toBool(), passed);
    // The key for the reason is there only when the run was cut short; a complete run must not
    // carry it at all.
    QCOMPARE(found.contains("stopped"), !complete);
    const QJsonArray points = found.value("points").toArray();
    QCOMPARE(points.size(), taken);
    for (int i = 0; i < points.size(); ++i) {
        const QJsonObject p = points.at(i).toObject();
        // Worked out from the fixed 600 °C span and not from the dialog's record, so a wrong range
        // in the record would show: 50 % gives 300.
        const double nominal = 600.0 * roundPoints.at(i) / 100.0;
        QCOMPARE(p.value("percent").toDouble(), roundPoints.at(i));
        QCOMPARE(p.value("nominal").toDouble(), nominal);
        // At the point that is off, the reference is 303 while the process value stays at 300; the
        // disagreement comes from the typed text alone.
        QCOMPARE(p.value("reference").toDouble(), nominal + (i == offAt ? 3.0 : 0.0));
        QCOMPARE(p.value("pv").toDouble(), nominal); // held exactly there
        QCOMPARE(p.value("settled").toBool(), true);
        QCOMPARE(p.value("pass").toBool(), i != offAt);
        // The 4-20 mA output follows the percentage: 4 mA at 0, 12 mA at 50 and 20 mA at 100. The
        // value may differ by less than 0.05 mA, about 0.3 % of the 16 mA span.
        QVERIFY(qAbs(p.value("current").toDouble() - (4.0 + 16.0 * roundPoints.at(i) / 100.0)) < 0.05);
    }

    // The certificate, through its own.
    const QString pdfPath = QString(recordPath).replace(QStringLiteral(".json"), QStringLiteral(".pdf"));
    {
        // The certificate is saved in each row, the incomplete one included, under the record's
        // name with another ending.
        DialogDriver driver(QStringLiteral("calCertificateDialog"), saveAs(pdfPath));
        child<QPushButton>(dialog, "calSaveCertificate")->click();
        QCOMPARE(driver.runs, 1);
    }
    QFile pdf(pdfPath);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    // The signature and a minimum size show that a PDF was written; its text and layout are not
    // looked at.
    QVERIFY(pdf.read(5) == "%PDF-");
    QVERIFY(pdf.size() > 1000);
}

void TestCalibrationDialog::roundInputRefused_data()
{
    QTest::addColumn<QString>("points");
    QTest::addColumn<QString>("tolerance");
    QTest::addColumn<QString>("said"); // the message's start

    // Each row spoils one field and keeps the other valid, so the prefix of the message shows
    // which of the two was refused.
    QTest::newRow("a point above 100") << "0, 50, 120" << "0.25%" << "Pontos: ";
    QTest::newRow("a point below 0") << "-10, 50" << "0.25%" << "Pontos: ";
    QTest::newRow("points that are no numbers") << "zero, 50" << "0.25%" << "Pontos: ";
    QTest::newRow("no points") << "" << "0.25%" << "Pontos: ";
    QTest::newRow("tolerance of zero") << "0, 50, 100" << "0%" << "Tolerância: ";
    QTest::newRow("tolerance below zero") << "0, 50, 100" << "-0.5 C" << "Tolerância: ";
    QTest::newRow("tolerance without unit") << "0, 50, 100" << "0.5" << "Tolerância: ";
}

// Refused before anything goes to the transmitter, and said in the dialog.
void TestCalibrationDialog::roundInputRefused()
{
    QFETCH(QString, points);
    QFETCH(QString, tolerance);
    QFETCH(QString, said);

    CalibrationDialog *dialog = openDialog();
    QVERIFY(dialog);
    fillRound(dialog, points);
    // Replaces the valid tolerance that fillRound() has just put in.
    child<QLineEdit>(dialog, "calTolerance")->setText(tolerance);
    child<QPushButton>(dialog, "calStart")->click();
    auto *message = child<QLabel>(dialog, "calMessage");
    // Compared without a wait: the refusal has to come within the click on calStart.
    QVERIFY2(message->text().startsWith(said), qPrintable(message->text()));
    QVERIFY(message->text().size() > said.size()); // says why
    QCOMPARE(dialog->stage(), CalibrationDialog::Stage::Idle);
    QVERIFY(child<QPushButton>(dialog, "calStart")->isEnabled());
    QVERIFY(rig->idle());
    // No request may have gone out, not even one to read the configuration.
    QVERIFY(rig->sim().received().isEmpty());
    QVERIFY(rig->boxes().isEmpty());
}

// A sensor reading 2 °C and 0.2 % high: the as-found fails, the suggested pair goes out through
// the window's offset write with its usual confirmation, and the as-left run passes.
void TestCalibrationDialog::suggestedOffsetsThenAsLeft()
{
    // Set before the round starts. The reading is then off by about 2.0 °C at the low end and 3.2
    // °C at 600 °C, both above the 1.5 °C that 0.25 % of the span allows.
    rig->device().setSensorError(2.0, 1.002);
    CalibrationDialog *dialog = openDialog();
    QVERIFY(dialog);
    fillRound(dialog, QStringLiteral("0, 50, 100"));
    auto *message = child<QLabel>(dialog, "calMessage");
    auto *applyOffsets = child<QPushButton>(dialog, "calApplyOffsets");
    QVERIFY(!applyOffsets->isEnabled());

    // Runs one whole round with true references. No row is awaited here: the next pointAsked()
    // waits for each point to finish, and the wait for the stage covers the last one.
    const auto round = [&](bool asLeft) {
        child<QRadioButton>(dialog, asLeft ? "calAsLeft" : "calAsFound")->setChecked(true);
        child<QPushButton>(dialog, "calStart")->click();
        for (int i = 0; i < roundPoints.size(); ++i) {
            QVERIFY(pointAsked(dialog, i));
            typeReference(dialog, QString::number(600.0 * roundPoints.at(i) / 100.0));
        }
        QTRY_COMPARE_WITH_TIMEOUT(dialog->stage(), CalibrationDialog::Stage::Idle, 20000);
    };
    round(false);
    // A failed check inside the lambda returns from the lambda only, so the test has to stop here
    // by itself.
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(message->text(), QStringLiteral("Pontos fora da tolerância: veja a tabela."));
    const Record found = dialog->record();
    QVERIFY(found.asFound && !found.asFound->passed());
    QVERIFY(found.suggestion);
    // The pair undoes a reading of 1.002 t + 2: solved for t, the gain is 1 / 1.002 = 0.9980 and
    // the zero -2 / 1.002 = -1.996, shown as -2.0.
    QVERIFY(qAbs(found.suggestion->zero - (-2.0 / 1.002)) < 0.1);
    QVERIFY(qAbs(found.suggestion->gain - 1.0 / 1.002) < 0.0005);
    QVERIFY(child<QLabel>(dialog, "calSuggestion")->text().startsWith(
        QStringLiteral("Offset de PV sugerido: zero -2.0 °C, ganho 0.9980")));
    // Nothing written until asked.
    QVERIFY(!rig->sim().handled().contains(6));

    // Between the runs the window is the technician's: a read of its own goes through.
    rig->click("pushButton_PvRead");
    // The zero read back is still 0.0, so the suggestion has not reached the transmitter by
    // itself.
    QTRY_COMPARE_WITH_TIMEOUT(rig->text("lineEdit_PvZero"), QStringLiteral("0.0"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(rig->idle(), 5000);

    QVERIFY(applyOffsets->isEnabled());
    applyOffsets->click();
    // The box comes only after the exchange with the transmitter, so it is waited for and not
    // expected within the click.
    QTRY_COMPARE_WITH_TIMEOUT(rig->boxes().size(), 1, 10000);
    QCOMPARE(rig->boxes().first().text, texts::offsetWritten);
    // The window's own fields must show the pair, rounded to one decimal for the zero and four for
    // the gain.
    QCOMPARE(rig->text("lineEdit_PvZero"), QStringLiteral("-2.0"));
    QCOMPARE(rig->text("lineEdit_PvGain"), QStringLiteral("0.9980"));
    QTRY_VERIFY_WITH_TIMEOUT(rig->idle(), 5000);
    // Waited for, as the entry in the record need not be there at the moment the box appears.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->record().adjustments.size(), 1, 5000);
    QCOMPARE(dialog->record().adjustments.first().what, QStringLiteral("pv offset"));
    QCOMPARE(dialog->record().adjustments.first().outcome, QStringLiteral("confirmed"));

    // The first round had chosen as-found, so the dialog must have moved the choice itself. This
    // has to be checked before round(true), which sets the button anyway.
    QVERIFY(child<QRadioButton>(dialog, "calAsLeft")->isChecked());
    round(true);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(message->text(), QStringLiteral("Todos os pontos dentro da tolerância."));
    const Record left = dialog->record();
    // The second run is kept beside the first and does not replace it.
    QVERIFY(left.asFound && left.asLeft);
    QVERIFY(left.asLeft->passed());
    QVERIFY(left.complete());
    // Both runs stay in the table: two times three points, six rows.
    QCOMPARE(child<QTableWidget>(dialog, "calTable")->rowCount(), 2 * roundPoints.size());

    const QString recordPath = files.filePath(QStringLiteral("round-as-left.json"));
    DialogDriver driver(QStringLiteral("calRecordDialog"), saveAs(recordPath));
    child<QPushButton>(dialog, "calSaveRecord")->click();
    QCOMPARE(driver.runs, 1);
    const QJsonObject json = readJson(recordPath);
    QCOMPARE(json.value("complete").toBool(), true);
    QCOMPARE(json.value("as_left").toObject().value("passed").toBool(), true);
    QCOMPARE(json.value("adjustments").toArray().size(), 1);
}

void TestCalibrationDialog::endedEarly_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");

    // Closing the dialog during a run counts as a stop by the technician, so the first two rows
    // expect the same reason.
    QTest::newRow("Parar") << "stop" << "parada pelo técnico";
    QTest::newRow("dialog closed") << "close" << "parada pelo técnico";
    QTest::newRow("window's monitoring asked while settling")
        << "monitor" << "outra operação da janela encerrou as leituras";
}

// However a run ends early, the points taken stay, marked incomplete, and the transmitter is
// the window's again.
void TestCalibrationDialog::endedEarly()
{
    QFETCH(QString, how);
    QFETCH(QString, reason);

    CalibrationDialog *dialog = openDialog();
    QVERIFY(dialog);
    fillRound(dialog, QStringLiteral("0, 50, 100"));
    child<QPushButton>(dialog, "calStart")->click();
    QVERIFY(pointAsked(dialog, 0));
    typeReference(dialog, QStringLiteral("0"));
    // Point 1 being asked shows that point 0 is finished, so exactly one point has been taken when
    // the run is ended.
    QVERIFY(pointAsked(dialog, 1));
    if (how == QLatin1String("stop")) {
        child<QPushButton>(dialog, "calStop")->click();
    } else if (how == QLatin1String("close")) {
        // Closing may only hide the dialog: the same pointer is read below and the same object is
        // shown again at the end.
        dialog->close();
        QVERIFY(!dialog->isVisible());
    } else {
        // The reference starts the settling of point 1 and the click on monitoring interrupts it,
        // so this point must not be counted as taken.
        typeReference(dialog, QStringLiteral("300"));
        rig->click("pushButton_MonitoringStart");
    }
    QTRY_COMPARE_WITH_TIMEOUT(dialog->stage(), CalibrationDialog::Stage::Idle, 10000);
    const Record r = dialog->record();
    QVERIFY(r.asFound);
    QCOMPARE(r.asFound->points.size(), 1);
    QVERIFY(!r.asFound->complete);
    QCOMPARE(r.asFound->stopped, reason);
    // The record as a whole is incomplete as well as the run in it.
    QVERIFY(!r.complete());

    if (how == QLatin1String("monitor")) {
        // The window's monitoring goes on as asked.
        QTRY_COMPARE_WITH_TIMEOUT(rig->status(), texts::monitoring, 5000);
        // Monitoring goes on until it is stopped, and without this click the wait for an idle
        // window below would run out.
        rig->click("pushButton_MonitoringStop");
    }
    QTRY_VERIFY_WITH_TIMEOUT(rig->idle(), 5000);
    QVERIFY(rig->boxes().isEmpty());

    // Open again, the dialog shows what was taken and says why the run ended.
    auto *group = rig->widget(QStringLiteral("groupBox_CurrentSetp"));
    // Triggered directly, because openDialog() would look the dialog up anew, while here the
    // existing one has to come back with its data.
    group->actions().constFirst()->trigger();
    QVERIFY(dialog->isVisible());
    QCOMPARE(child<QTableWidget>(dialog, "calTable")->rowCount(), 1);
    QCOMPARE(child<QLabel>(dialog, "calMessage")->text(),
             QStringLiteral("A ronda terminou antes: %1\nOs pontos registados ficam; o registo "
                            "está incompleto.").arg(reason));
    QVERIFY(child<QPushButton>(dialog, "calStart")->isEnabled());
}

void TestCalibrationDialog::notStarted_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("said");

    QTest::newRow("output held in calibration mode")
        << "calibration mode"
        << "A saída está fixa no modo de calibração: saia dele na janela primeiro.";
    QTest::newRow("transmitter silent at the start")
        << "silent"
        << "Não foi possível ler a configuração ou os offsets do transmissor: nada foi iniciado.";
}

// What the round starts from cannot be had: said in the dialog, no run, the window as it was.
void TestCalibrationDialog::notStarted()
{
    QFETCH(QString, window);
    QFETCH(QString, said);

    if (window == QLatin1String("calibration mode")) {
        rig->click("pushButton_Current_In");
        // The button's text changes only once the mode is on, so the round is not started before
        // that.
        QTRY_COMPARE_WITH_TIMEOUT(rig->text("pushButton_Current_In"), texts::calibrationOn, 5000);
    } else {
        QVERIFY(rig->sim().setFault(QStringLiteral("silent")));
    }
    // The window must be idle before the log is cleared; otherwise a late request from switching
    // the mode could be counted against the round.
    QTRY_VERIFY_WITH_TIMEOUT(rig->idle(), 5000);
    rig->sim().clearRequests();

    CalibrationDialog *dialog = openDialog();
    QVERIFY(dialog);
    fillRound(dialog, QStringLiteral("0, 50, 100"));
    child<QPushButton>(dialog, "calStart")->click();
    // The silent row needs the long wait, as the window's own reads have to give up first.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->stage(), CalibrationDialog::Stage::Idle, 15000);
    QCOMPARE(child<QLabel>(dialog, "calMessage")->text(), said);
    // Neither a run object nor an as-found entry may be left behind, or the record would show a
    // round that never began.
    QVERIFY(!dialog->findChild<CalibrationRun *>());
    QVERIFY(!dialog->record().asFound);
    QTRY_VERIFY_WITH_TIMEOUT(rig->idle(), 5000);
    if (window == QLatin1String("calibration mode")) {
        // Held output is refused from what the window already knows, so nothing is sent and no box
        // opens.
        QVERIFY(rig->sim().received().isEmpty());
        QVERIFY(rig->boxes().isEmpty());
        rig->click("pushButton_Current_In"); // leave it, as the message asks
        QTRY_COMPARE_WITH_TIMEOUT(rig->text("pushButton_Current_In"), texts::calibrationOff, 5000);
    } else {
        QVERIFY(!rig->sim().received().contains(1)); // no point was taken
        QVERIFY(!rig->boxes().isEmpty());            // the window said why its reads failed
        QVERIFY(rig->sim().setFault(QStringLiteral("none")));
    }
    QVERIFY(child<QPushButton>(dialog, "calStart")->isEnabled());
}

// Every text exists in each language and carries the same placeholders, so no argument is
// lost or shown as "%2" in one of them.
void TestCalibrationDialog::textsInFourLanguages()
{
    // A percent sign followed by one digit. The plain sign in a text such as "% da faixa" has a
    // space after it and is not taken for a placeholder.
    const QRegularExpression marker(QStringLiteral("%\\d"));
    const auto markers = [&](const QString &text) {
        QStringList found;
        for (auto it = marker.globalMatch(text); it.hasNext();)
            found << it.next().captured();
        // Word order differs between languages, so the placeholders may come in another order.
        // Repeated ones stay in the list, so their number has to agree too.
        found.sort();
        return found;
    };
    // Walks the keys by number, so they have to run from 0 without gaps, and OffsetsAsked has to
    // stay the last one; a key placed after it would not be checked.
    for (int key = 0; key <= int(CalText::OffsetsAsked); ++key) {
        // Language 0 is the measure the other three are compared with.
        const QString english = calText(CalText(key), 0);
        QVERIFY2(!english.isEmpty(), qPrintable(QString::number(key)));
        for (int language = 1; language <= 3; ++language) {
            const QString text = calText(CalText(key), language);
            QVERIFY2(!text.isEmpty(), qPrintable(QStringLiteral("%1 in %2").arg(key).arg(language)));
            QCOMPARE(markers(text), markers(english));
        }
    }
    // This is the very text openDialog() looks for in the group's menu; changing it in one place
    // only would leave the dialog unreachable for the tests.
    QCOMPARE(calText(CalText::MenuEntry, 3), QStringLiteral("Calibração com registo…"));
}

// The include below is needed because the class with Q_OBJECT is defined in a .cpp file, so its
// generated code has to be compiled here.
QTEST_MAIN(TestCalibrationDialog)
#include "tst_calibrationdialog.moc"

// Configuration files and the change history through the real window: its context menu items,
// the file dialog answered as a user would, and the transmitter model behind the line.
#include "changelog.h"
#include "configfile.h"
#include "devicemodel.h"
#include "dialogdriver.h"
#include "mainwindow.h"
#include "operations.h"
#include "windowrig.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QtTest>

using namespace transmitter;

namespace {

// Answers the window's file dialog with `path`.
DialogDriver *answerFileDialog(const QString &path, QObject *parent)
{
    // The path is captured by value because the lambda runs later, when the dialog opens and this
    // function has returned. Callers also hold the driver in a QScopedPointer, which may delete it
    // before the parent does; QObject removes itself from its parent then, so it is not deleted
    // twice.
    return new DialogDriver(QStringLiteral("configFileDialog"), [path](QDialog *dialog) {
        // A failed QVERIFY here returns from the lambda, not from the test. The test goes on with
        // the failure recorded and the dialog not accepted.
        QVERIFY(qobject_cast<QFileDialog *>(dialog));
        // Typed as a user would: selectFile() leaves the name field alone once it has the focus.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(path);
        dialog->accept(); // QFileDialog::accept(), as the Open or Save button
    }, parent);
}

// One string per column, so positions stay fixed: a cell without an item becomes an empty string
// instead of shifting the cells after it. The tests rely on that when they pick columns by index.
QStringList tableRow(QTableWidget *table, int row)
{
    QStringList cells;
    for (int column = 0; column < table->columnCount(); ++column)
        cells << (table->item(row, column) ? table->item(row, column)->text() : QString());
    return cells;
}

} // namespace

// Drives the window's actions while a simulated transmitter answers behind the scripted line. The
// tests compare three places that must agree: the form, the file on disk and the model's stored
// state. The temporary directory is shared by all tests of the run, so each test uses a file name
// of its own.
class TestConfigFilesWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { rig.cleanup(); }
    void cleanupTestCase() { rig.release(); }

    void menuItems();
    void saveThenOpenAndWrite();
    void compare_data();
    void compare();
    void badFileChangesNothing();
    void changeHistory();

private:
    // Clicks a button and waits until the exchange it started is over; false means it did not
    // settle within 12 seconds.
    bool run(const QString &button);
    void trigger(const char *action);
    QString file(const QString &name) const { return files.filePath(name); }

    TestEnvironment environment;
    RigSeat rig{WindowRig::Line::Scripted, WindowRig::Input::Calls};
    // Replaced in init(), so a configuration written by one test is not there for the next.
    sim::DeviceModel model;
    // While true, the script gives no answer to a request, as if the transmitter were
    // disconnected.
    bool silent = false;
    QTemporaryDir files;
};

void TestConfigFilesWindow::initTestCase()
{
    QVERIFY(files.isValid() && environment.isValid());
}

void TestConfigFilesWindow::init()
{
    rig.init(false);
    model = sim::DeviceModel();
    silent = false;
    // The lambda holds `this` and looks at the model and the silent flag on each request. A test
    // can therefore swap the model or silence the line midway without installing the script again.
    rig->script = [this](int command, const QByteArray &request) -> std::optional<QByteArray> {
        if (silent)
            return std::nullopt;
        const std::optional<sim::DeviceModel::Reply> reply = model.handle(command, request);
        if (!reply)
            return std::nullopt;
        return reply->data;
    };
}

bool TestConfigFilesWindow::run(const QString &button)
{
    rig->click(button);
    // Both conditions must hold at the same moment: the status line is back at its resting text
    // and the rig has nothing under way.
    return QTest::qWaitFor([this] { return rig->status() == texts::wait && rig->idle(); }, 12000);
}

void TestConfigFilesWindow::trigger(const char *action)
{
    QAction *a = rig->window().findChild<QAction *>(QLatin1String(action));
    // The action's name doubles as the failure message. On failure this returns before the null
    // pointer is used, but the calling test continues and then fails at its own check of how often
    // the dialog ran.
    QVERIFY2(a, action);
    a->trigger();
}

void TestConfigFilesWindow::menuItems()
{
    // The configuration group's menu and the port list's, in the window's language.
    QStringList group;
    // The comparison is by position, so the menu's order and its length are fixed here, not just
    // the presence of the three texts.
    for (QAction *a : rig->widget("groupBox_ParameterSetp")->actions())
        group << a->text();
    QCOMPARE(group, (QStringList{QStringLiteral("Guardar configuração…"), QStringLiteral("Abrir configuração…"),
                                 QStringLiteral("Comparar com o transmissor…")}));
    // With this policy Qt builds the context menu from the widget's actions. Under the default
    // policy the actions would still be attached, but a right click would not list them.
    QCOMPARE(rig->widget("groupBox_ParameterSetp")->contextMenuPolicy(), Qt::ActionsContextMenu);
    // The history entry has to come last; what stands before it in the port list's menu is left
    // open.
    QCOMPARE(rig->widget("comboBox_SerialPort")->actions().last()->text(),
             QStringLiteral("Histórico de alterações…"));
}

void TestConfigFilesWindow::saveThenOpenAndWrite()
{
    WindowRig &b = *rig;
    // A configuration whose °F text does not convert back to what is stored, and offsets.
    b.select("comboBox_SensorType", 6); // N
    b.select("comboBox_TempUnit", 2);   // F
    b.setText("lineEdit_Lsp", "100.07");
    b.setText("lineEdit_Usp", "2012");
    QVERIFY(run("pushButton_WriteConfigure"));
    b.setText("lineEdit_PvZero", "-1.5");
    b.setText("lineEdit_PvGain", "1.0123");
    QVERIFY(run("pushButton_PvWrite"));
    // The three reads put the transmitter's own values into the form before it is saved, so the
    // file can be compared with the model's state. The cold junction offsets were not typed here
    // and come from the last read alone.
    QVERIFY(run("pushButton_ReadConfigure"));
    QVERIFY(run("pushButton_PvRead"));
    QVERIFY(run("pushButton_TmpRead"));
    QCOMPARE(b.text("lineEdit_Lsp"), QStringLiteral("100.0"));
    // Baseline for the number of requests sent. Saving and opening a file must both leave it
    // unchanged.
    const int requests = b.frames().size();

    const QString path = file(QStringLiteral("loop.json"));
    // The driver has to exist before the action is triggered: the dialog is opened and answered
    // inside trigger(), which is why the run count can be checked on the next line.
    QScopedPointer<DialogDriver> dialog(answerFileDialog(path, this));
    trigger("saveConfigurationFile");
    QCOMPARE(dialog->runs, 1);
    QCOMPARE(b.frames().size(), requests); // the form is saved, nothing is sent
    const configfile::Loaded saved = configfile::load(path);
    QVERIFY2(saved.ok, qPrintable(saved.error));
    // Encoded bytes are compared, since a text with one decimal could hide a difference in the
    // stored value. The hex form makes a mismatch readable in the test output.
    QCOMPARE(saved.contents.configuration.encode().toHex(), model.state().config.encode().toHex());
    // Checked before the next line dereferences it: a file may come without offsets.
    QVERIFY(saved.contents.offsets);
    QCOMPARE(saved.contents.offsets->pv.encode().toHex(), model.state().pvOffset.encode().toHex());
    QCOMPARE(saved.contents.port, b.text("comboBox_SerialPort"));

    // Another transmitter, as it comes: the file fills the form, Editar writes the very values.
    model = sim::DeviceModel();
    // Sensor and zero are set to something other than the file's content. Otherwise the checks
    // below would pass even if opening the file filled nothing.
    b.select("comboBox_SensorType", 2);
    b.setText("lineEdit_PvZero", QString());
    // A new driver for the second dialog, with its own count, so one run is expected again.
    dialog.reset(answerFileDialog(path, this));
    trigger("openConfigurationFile");
    QCOMPARE(dialog->runs, 1);
    QCOMPARE(b.frames().size(), requests);
    QCOMPARE(b.text("comboBox_SensorType"), QStringLiteral("N"));
    QCOMPARE(b.text("comboBox_TempUnit"), QStringLiteral("F"));
    QCOMPARE(b.text("lineEdit_Lsp"), QStringLiteral("100.0"));
    QCOMPARE(b.text("lineEdit_Usp"), QStringLiteral("2012.0"));
    QCOMPARE(b.text("lineEdit_PvZero"), QStringLiteral("-1.5"));
    QCOMPARE(b.text("lineEdit_PvGain"), QStringLiteral("1.0123"));
    QVERIFY(run("pushButton_WriteConfigure"));
    QCOMPARE(b.events.last(), informationBox(texts::configWritten));
    // The new model has seen nothing but this write. Equal bytes therefore show that the values
    // went from file to form to transmitter without loss, although the form shows the lower limit
    // only as 100.0.
    QCOMPARE(model.state().config.encode().toHex(), saved.contents.configuration.encode().toHex());
}

void TestConfigFilesWindow::compare_data()
{
    QTest::addColumn<int>("damping");   // the file's; the transmitter has 1
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QStringList>("rows"); // empty: the same

    QTest::newRow("same") << 1 << false << QStringList();
    // The expected row reads field name, the file's value, the transmitter's value: the file says
    // 3 and the transmitter 1.
    QTest::newRow("one field differs") << 3 << false
                                       << QStringList{QStringLiteral("Amortecimento | 3 | 1")};
    // The row list stays empty because compare() returns before it looks at the rows when the line
    // is silent.
    QTest::newRow("transmitter silent") << 3 << true << QStringList();
}

void TestConfigFilesWindow::compare()
{
    QFETCH(int, damping);
    QFETCH(bool, silent);
    QFETCH(QStringList, rows);

    // Starting from the factory record and changing damping alone keeps the expected table to one
    // row at most.
    ConfigRecord record = sim::NvState::factory().config;
    record.damping = quint8(damping);
    const QString path = file(QStringLiteral("compare.json"));
    QString error;
    QVERIFY2(configfile::save(path, configfile::make(QStringLiteral("COM1"), record), &error), qPrintable(error));
    // The fetched local hides the member of the same name, so the member that the script reads
    // needs `this->`.
    this->silent = silent;

    QString summary;
    QStringList shown;
    // Installed before the action is triggered, because the comparison opens by itself once the
    // read that follows the file dialog has ended. It is declared after the strings it refers to,
    // so it is destroyed before them.
    DialogDriver comparison(QStringLiteral("configComparisonDialog"), [&](QDialog *dialog) {
        summary = dialog->findChild<QLabel *>(QStringLiteral("comparisonSummary"))->text();
        // The table may be missing when there is nothing to list; the shown rows then stay empty,
        // which is what the "same" case expects.
        if (auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("comparisonTable")))
            for (int row = 0; row < table->rowCount(); ++row)
                shown << tableRow(table, row).join(QStringLiteral(" | "));
        dialog->reject();
    });
    QScopedPointer<DialogDriver> fileDialog(answerFileDialog(path, this));
    trigger("compareWithTransmitter");
    QCOMPARE(fileDialog->runs, 1);
    // The file dialog is closed when trigger() returns, but the read it started is still running
    // on the line.
    QTRY_VERIFY_WITH_TIMEOUT(rig->idle() && rig->status() == texts::wait, 12000);
    if (silent) {
        QCOMPARE(comparison.runs, 0);
        QCOMPARE(rig->events.last(), warningBox(texts::readingError));
        // A read after the one given up is a read, not a comparison.
        this->silent = false;
        // The comparison that was given up must be forgotten. The file still differs in damping,
        // so a leftover comparison would open its dialog after this successful read and raise the
        // count.
        QVERIFY(run("pushButton_ReadConfigure"));
        QCOMPARE(comparison.runs, 0);
        return;
    }
    // Waits separately, as the dialog need not be up at the moment the line goes idle. On failure
    // the message lists the recorded events.
    QTRY_VERIFY2(comparison.runs == 1, qPrintable(rig->events.join(QLatin1Char('\n'))));
    QCOMPARE(shown, rows);
    QVERIFY2(summary.startsWith(rows.isEmpty() ? QStringLiteral("O transmissor tem a configuração de compare.json")
                                               : QStringLiteral("O transmissor difere de compare.json")),
             qPrintable(summary));
    QCOMPARE(rig->text("comboBox_Damp"), QStringLiteral("1")); // the read fills the form, as Ler does
}

void TestConfigFilesWindow::badFileChangesNothing()
{
    const QString path = file(QStringLiteral("newer.json"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Well-formed JSON with the right format name, so it is the version that gets the file
    // refused, not a parse error.
    f.write(R"({"format": "termiva-configuration", "version": 2})");
    f.close();
    const QString lower = rig->text("lineEdit_Lsp");

    // Both actions must refuse the file with the same warning. Each pass gets its own driver, gone
    // at the end of the loop body before the next one is made.
    for (const char *action : {"openConfigurationFile", "compareWithTransmitter"}) {
        QScopedPointer<DialogDriver> dialog(answerFileDialog(path, this));
        trigger(action);
        QCOMPARE(dialog->runs, 1);
        QVERIFY2(rig->events.last().startsWith(warningBox(QStringLiteral("O arquivo não pode ser usado; "
                                                                         "nada foi alterado:\n")
                                                          + path + QStringLiteral(": version: 2 is not"))),
                 qPrintable(rig->events.last()));
    }
    QCOMPARE(rig->text("lineEdit_Lsp"), lower);
    // For the comparison this matters most: the file is checked before the read starts, so a
    // refused file causes no traffic.
    QVERIFY(rig->frames().isEmpty());
}

void TestConfigFilesWindow::changeHistory()
{
    const QString log = changelog::currentPath();
    // Must stay ahead of the removal below. It makes sure that the history lies in the test's own
    // configuration directory; without it the test could delete the user's real history.
    QVERIFY(log.startsWith(environment.configDir()));
    QFile::remove(log);

    QStringList note;
    QList<QStringList> rows;
    DialogDriver viewer(QStringLiteral("changeLogDialog"), [&](QDialog *dialog) {
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("changeLogNote"));
        // Visibility is asked relative to the dialog, so the answer does not depend on whether the
        // dialog itself is on screen yet. A hidden note is recorded as an empty string.
        note << (label->isVisibleTo(dialog) ? label->text() : QString());
        auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("changeLogTable"));
        // Rows hold the latest opening only, while the notes pile up, one for each opening.
        rows.clear();
        for (int row = 0; row < table->rowCount(); ++row)
            rows << tableRow(table, row);
        dialog->reject();
    });
    trigger("changeHistory");
    QCOMPARE(viewer.runs, 1);
    QVERIFY2(note.last().startsWith(QStringLiteral("Nenhuma alteração registada ainda")), qPrintable(note.last()));
    QVERIFY(rows.isEmpty());

    changelog::Entry first = changelog::entry(QStringLiteral("COM1"), QStringLiteral("config write"));
    // Fixed times replace the ones from entry(), so that the table's text can be compared exactly.
    first.time = QStringLiteral("2026-03-01T10:00:00+01:00");
    first.sent = configfile::configurationJson(sim::NvState::factory().config);
    first.outcome = changelog::Outcome::Confirmed;
    changelog::Entry second = changelog::entry(QStringLiteral("COM1"), QStringLiteral("offset write pv"));
    second.time = QStringLiteral("2026-03-02T10:00:00+01:00");
    second.outcome = changelog::Outcome::Refused;
    // The code shows up in the outcome column, as "recusado (código 32)".
    second.code = 32;
    QString error;
    QVERIFY2(changelog::append(first, &error), qPrintable(error));
    QVERIFY2(changelog::append(second, &error), qPrintable(error));

    trigger("changeHistory");
    QCOMPARE(viewer.runs, 2);
    // With entries to show, the note is hidden, and the viewer above stores that as an empty
    // string.
    QCOMPARE(note.last(), QString());
    QCOMPARE(rows.size(), 2);
    // Newest first.
    QCOMPARE(rows[0].mid(0, 4), (QStringList{"2026-03-02T10:00:00+01:00", "COM1", "offset write pv",
                                             QStringLiteral("recusado (código 32)")}));
    QCOMPARE(rows[1].at(3), QStringLiteral("confirmado"));
    // Column 6 carries the values sent. The text comes from the factory configuration put into the
    // first entry, whose sensor is K.
    QVERIFY2(rows[1].at(6).contains(QStringLiteral("sensor=K")), qPrintable(rows[1].at(6)));
    QVERIFY(rig->frames().isEmpty());
}

QTEST_MAIN(TestConfigFilesWindow)
#include "tst_configwindow.moc"

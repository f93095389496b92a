// What the window shows is the transmitter's truth: readings under the right name, the range in
// the unit shown, the output not left fixed without a word, no old reading passed off as new.
#include "devicestatus.h"
#include "mainwindow.h"
#include "payloads.h"
#include "windowrig.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QtTest>

using namespace transmitter;

namespace {

const QString monitoringStopped = QStringLiteral("Monitoramento parado.");
const QString leaveFailed = QStringLiteral(
    "Não foi possível sair do modo de calibração: a corrente do loop continua fixa.");
const QStringList readings = {"lineEdit_DisPv", "lineEdit_DisOut", "lineEdit_DisPer",
                              "lineEdit_Dis_Temp"};

float stored(quint16 raw)
{
    return decodeTemperature(highByte(raw), lowByte(raw));
}

} // namespace

class TestReadingTruth : public QObject
{
    Q_OBJECT

private slots:
    void init() { rig.init(false); } // each row its own transmitter
    void cleanup() { rig.cleanup(); }
    void cleanupTestCase() { rig.release(); }

    void otherTargetEndsMonitoring();
    void unitChangeKeepsRange_data();
    void unitChangeKeepsRange();
    void heldOutputAsked_data();
    void heldOutputAsked();
    void leaveThatFailsKeepsWindow();
    void questionLooksRight();
    void calibrationClearsOldCurrent();
    void sensorBreakMarksPercent();
    void readingsAfterGiveUpShownOld();

private:
    bool settle(int boxes = 0);
    bool monitorOnce();
    bool enterCalibration();
    QLineEdit *field(const QString &name) { return qobject_cast<QLineEdit *>(rig->widget(name)); }

    TestEnvironment environment;
    RigSeat rig{WindowRig::Line::Simulator, WindowRig::Input::Calls};
};

bool TestReadingTruth::settle(int boxes)
{
    return QTest::qWaitFor(
        [&] { return rig->idle() && rig->boxes().size() >= boxes; }, 15000);
}

// The fields are emptied first, so a filled one is the new answer's.
bool TestReadingTruth::monitorOnce()
{
    for (const QString &name : readings)
        field(name)->clear();
    rig->click(QStringLiteral("pushButton_MonitoringStart"));
    const bool answered = QTest::qWaitFor(
        [this] {
            return !rig->text(QStringLiteral("lineEdit_DisPv")).isEmpty()
                   && !rig->text(QStringLiteral("lineEdit_DisOut")).isEmpty();
        },
        5000);
    rig->click(QStringLiteral("pushButton_MonitoringStop"));
    return answered && settle();
}

bool TestReadingTruth::enterCalibration()
{
    rig->click(QStringLiteral("pushButton_Current_In"));
    return QTest::qWaitFor([this] { return rig->device().inCalibration(); }, 5000) && settle();
}

// A second target picked while the first is monitored: monitoring ends, the first one's readings
// go, and nothing is sent to the second.
void TestReadingTruth::otherTargetEndsMonitoring()
{
    const QString nowhere = QStringLiteral("hart-ip://127.0.0.1:1");
    WindowRig b(QStringLiteral("hart-ip"), QString(), {nowhere});
    QVERIFY(b.isValid());
    b.sim().hold(300.0f);
    b.click(QStringLiteral("pushButton_MonitoringStart"));
    QTRY_COMPARE_WITH_TIMEOUT(b.text(QStringLiteral("lineEdit_DisPv")), QStringLiteral("300.0"),
                              10000);
    auto *ports = qobject_cast<QComboBox *>(b.widget(QStringLiteral("comboBox_SerialPort")));
    b.select(QStringLiteral("comboBox_SerialPort"), ports->findText(nowhere));

    QCOMPARE(b.status(), monitoringStopped);
    for (const QString &name : readings)
        QVERIFY2(b.text(name).isEmpty(), qPrintable(name));
    QTRY_VERIFY_WITH_TIMEOUT(b.idle(), 5000);
    QVERIFY(b.boxLog().isEmpty()); // the unreachable target was never asked
    QCOMPARE(b.text(QStringLiteral("lineEdit_DisPv")), QString());
}

void TestReadingTruth::unitChangeKeepsRange_data()
{
    QTest::addColumn<int>("unitEntry");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::newRow("F") << 2 << 32.0 << 1112.0;
    QTest::newRow("K") << 4 << 273.15 << 873.15;
}

// K, C, 0.0 / 600.0 read; another unit shows the same temperatures, and writing them back keeps
// them within a step of the field.
void TestReadingTruth::unitChangeKeepsRange()
{
    QFETCH(int, unitEntry);
    QFETCH(double, lower);
    QFETCH(double, upper);
    WindowRig &b = *rig;
    b.click(QStringLiteral("pushButton_ReadConfigure"));
    QVERIFY(settle());
    QCOMPARE(b.text(QStringLiteral("lineEdit_Usp")), QStringLiteral("600.0"));

    b.select(QStringLiteral("comboBox_TempUnit"), unitEntry);
    // One decimal, as read.
    QVERIFY2(qAbs(b.text(QStringLiteral("lineEdit_Lsp")).toDouble() - lower) <= 0.051,
             qPrintable(b.text(QStringLiteral("lineEdit_Lsp"))));
    QVERIFY2(qAbs(b.text(QStringLiteral("lineEdit_Usp")).toDouble() - upper) <= 0.051,
             qPrintable(b.text(QStringLiteral("lineEdit_Usp"))));
    QCOMPARE(b.text(QStringLiteral("lineEdit_Usp")).section('.', 1).size(), 1);

    b.click(QStringLiteral("pushButton_WriteConfigure"));
    QVERIFY(settle(1));
    QCOMPARE(b.boxLog(), QStringList{informationBox(texts::configWritten)});
    QVERIFY2(qAbs(stored(b.device().state().config.lower) - 0.0f) <= 0.1f,
             qPrintable(QString::number(stored(b.device().state().config.lower))));
    QVERIFY2(qAbs(stored(b.device().state().config.upper) - 600.0f) <= 0.1f,
             qPrintable(QString::number(stored(b.device().state().config.upper))));

    // A field without a number stays as it is.
    b.setText(QStringLiteral("lineEdit_Lsp"), QStringLiteral("x"));
    b.select(QStringLiteral("comboBox_TempUnit"), 1);
    QCOMPARE(b.text(QStringLiteral("lineEdit_Lsp")), QStringLiteral("x"));
}

void TestReadingTruth::heldOutputAsked_data()
{
    QTest::addColumn<bool>("byPort"); // another port picked instead of closing
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("held");   // the output is still fixed afterwards
    QTest::addColumn<bool>("stayed"); // the window open, on the same port
    QTest::newRow("close, leave") << false << int(QMessageBox::Yes) << false << false;
    QTest::newRow("close, keep fixed") << false << int(QMessageBox::No) << true << false;
    QTest::newRow("close, stay") << false << int(QMessageBox::Cancel) << true << true;
    QTest::newRow("port, leave") << true << int(QMessageBox::Yes) << false << false;
    QTest::newRow("port, keep fixed") << true << int(QMessageBox::No) << true << false;
    QTest::newRow("port, stay") << true << int(QMessageBox::Cancel) << true << true;
}

// Closing, or picking another port, in calibration mode asks what becomes of the fixed output.
void TestReadingTruth::heldOutputAsked()
{
    QFETCH(bool, byPort);
    QFETCH(int, button);
    QFETCH(bool, held);
    QFETCH(bool, stayed);
    WindowRig &b = *rig;
    auto *ports = qobject_cast<QComboBox *>(b.widget(QStringLiteral("comboBox_SerialPort")));
    const QString port = ports->currentText();
    if (byPort && ports->findText(QStringLiteral("hart-ip://127.0.0.1:1")) < 0)
        ports->addItem(QStringLiteral("hart-ip://127.0.0.1:1"));
    b.window().show();
    QVERIFY(enterCalibration());
    b.startOver();
    b.catcher().choose = [button](QMessageBox *) { return QMessageBox::StandardButton(button); };

    if (byPort)
        ports->setCurrentIndex(ports->findText(QStringLiteral("hart-ip://127.0.0.1:1")));
    else
        b.window().close();
    QVERIFY(settle(1));
    QTRY_COMPARE_WITH_TIMEOUT(b.device().inCalibration(), held, 5000);
    QVERIFY(settle());
    QCOMPARE(b.boxes().size(), 1);
    QCOMPARE(b.boxes().first().icon, QMessageBox::Question);
    if (byPort)
        QCOMPARE(ports->currentText() == port, stayed);
    else
        QTRY_COMPARE_WITH_TIMEOUT(b.window().isVisible(), stayed, 5000);
    // Another port starts out of calibration mode; a window closed with the output fixed says so.
    QCOMPARE(b.text(QStringLiteral("pushButton_Current_In")),
             held && (stayed || !byPort) ? texts::calibrationOn : texts::calibrationOff);
    b.catcher().choose = nullptr;
    if (byPort)
        ports->setCurrentIndex(ports->findText(port));
}

// A leave that is not answered says so, and the window stays open.
void TestReadingTruth::leaveThatFailsKeepsWindow()
{
    WindowRig &b = *rig;
    b.window().show();
    QVERIFY(enterCalibration());
    b.startOver();
    QVERIFY(b.sim().setFault("silent"));
    b.catcher().choose = [](QMessageBox *) { return QMessageBox::Yes; };
    b.window().close();
    QVERIFY(settle(2));
    QVERIFY(b.window().isVisible());
    QVERIFY(b.device().inCalibration());
    QCOMPARE(b.boxes().size(), 2);
    QVERIFY2(b.boxes().last().text.endsWith(leaveFailed), qPrintable(b.boxes().last().text));
    b.catcher().choose = nullptr;
    QVERIFY(b.sim().setFault("none"));
}

// The question in the window's form: its title, three buttons, leaving the default. A picture
// of it is kept for a look.
void TestReadingTruth::questionLooksRight()
{
    WindowRig &b = *rig;
    QVERIFY(enterCalibration());
    b.startOver();
    QStringList buttons;
    const QString shot = QDir::temp().filePath(QStringLiteral("termiva-held-output.png"));
    b.catcher().choose = [&](QMessageBox *box) {
        for (QAbstractButton *button : box->buttons())
            buttons << button->text();
        box->grab().save(shot);
        return QMessageBox::Cancel;
    };
    b.window().close();
    QVERIFY(settle(1));
    QCOMPARE(b.boxes().first().title, texts::title);
    QCOMPARE(b.boxes().first().defaultButton, QMessageBox::Yes);
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"Deixar a saída fixa", "Ficar", "Sair do modo de calibração"}));
    QVERIFY(QFile::exists(shot));
    b.catcher().choose = nullptr;
}

// The current read before the output was fixed is not shown under the fixed-current mark.
void TestReadingTruth::calibrationClearsOldCurrent()
{
    WindowRig &b = *rig;
    b.sim().hold(400.0f);
    QVERIFY(monitorOnce());
    QVERIFY(!b.text(QStringLiteral("lineEdit_DisOut")).isEmpty());
    QVERIFY(enterCalibration());
    QCOMPARE(b.text(QStringLiteral("lineEdit_DisOut")), QString());
    // Monitoring in calibration mode shows the output held.
    QVERIFY(monitorOnce());
    QCOMPARE(b.text(QStringLiteral("lineEdit_DisOut")).left(4), QStringLiteral("4.00"));
    b.click(QStringLiteral("pushButton_Current_In"));
    QTRY_VERIFY_WITH_TIMEOUT(!b.device().inCalibration(), 5000);
    QVERIFY(settle());
}

// A broken sensor: the percent carries the current's mark.
void TestReadingTruth::sensorBreakMarksPercent()
{
    WindowRig &b = *rig;
    QVERIFY(b.sim().setFault(QStringLiteral("sensor-break=3.6")));
    QVERIFY(monitorOnce());
    QVERIFY(!field(QStringLiteral("lineEdit_DisOut"))->styleSheet().isEmpty());
    QCOMPARE(field(QStringLiteral("lineEdit_DisPer"))->styleSheet(),
             field(QStringLiteral("lineEdit_DisOut"))->styleSheet());
    QCOMPARE(field(QStringLiteral("lineEdit_DisPer"))->toolTip(),
             field(QStringLiteral("lineEdit_DisOut"))->toolTip());
    QVERIFY(b.sim().setFault(QStringLiteral("none")));
    QVERIFY(monitorOnce());
    QCOMPARE(field(QStringLiteral("lineEdit_DisPer"))->styleSheet(), QString());
}

// Monitoring gives up: the readings stay, greyed, with the time of their answer, until a new
// answer comes.
void TestReadingTruth::readingsAfterGiveUpShownOld()
{
    WindowRig &b = *rig;
    b.sim().hold(250.0f);
    b.click(QStringLiteral("pushButton_MonitoringStart"));
    QTRY_COMPARE_WITH_TIMEOUT(b.text(QStringLiteral("lineEdit_DisPv")), QStringLiteral("250.0"),
                              5000);
    QVERIFY(b.sim().setFault("silent"));
    QVERIFY(settle(1));
    QCOMPARE(b.boxLog(), QStringList{warningBox(texts::monitoringTimeout)});
    for (const QString &name : readings) {
        QVERIFY2(!b.text(name).isEmpty(), qPrintable(name));
        QVERIFY2(field(name)->styleSheet().contains(QStringLiteral("#9a9a9a")), qPrintable(name));
        QVERIFY2(field(name)->toolTip().contains(QStringLiteral("Leitura antiga")),
                 qPrintable(name));
    }
    QVERIFY(b.sim().setFault("none"));
    QVERIFY(monitorOnce());
    for (const QString &name : readings) {
        QVERIFY2(!field(name)->styleSheet().contains(QStringLiteral("#9a9a9a")), qPrintable(name));
        QVERIFY2(!field(name)->toolTip().contains(QStringLiteral("Leitura antiga")),
                 qPrintable(name));
    }
}

QTEST_MAIN(TestReadingTruth)
#include "tst_readingtruth.moc"

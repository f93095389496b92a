// The one path from the operations to the link: stop, open, busy text, send.
#include "mainwindow.h"

#include "boxcatcher.h"
#include "hart_frame.h"
#include "hart_serial.h"
#include "ptypeer.h"
#include "testenvironment.h"

#include <QtTest>
#include <QtWidgets>

namespace {
const char kTitle[] = "Termiva v 3.7";
}

// Each test builds a whole MainWindow, presses its buttons by object name and reads what arrives
// at the pseudo-terminal peers, so the path from click to wire is covered without calling it
// directly.
class tst_SendCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(env.isValid()); }
    void init() { QVERIFY(env.freshPorts()); }
    void requestReachesSelectedPort_data();
    void requestReachesSelectedPort();
    void runningTransactionStoppedFirst();
    void openFailure_data();
    void openFailure();
    void savedPortIsSelectionNotPortInUse();

private:
    TestEnvironment env;
};

void tst_SendCommand::requestReachesSelectedPort_data()
{
    QTest::addColumn<QString>("port");
    QTest::newRow("COM3, plain name") << "COM3";
    QTest::newRow("COM12, device-namespace name") << "COM12";
}

void tst_SendCommand::requestReachesSelectedPort()
{
    QFETCH(QString, port);

    // Both peers must exist before the window is built, since the port list is filled at start-up.
    // Selecting a name that is not listed would leave the combo as it was, which the comparison
    // after setCurrentText catches.
    PtyPeer com3(env.portDir(), 3);
    PtyPeer com12(env.portDir(), 12);
    BoxCatcher catcher;
    MainWindow window;
    auto *combo = window.findChild<QComboBox *>("comboBox_SerialPort");
    combo->setCurrentText(port);
    QCOMPARE(combo->currentText(), port);
    auto *status = window.findChild<QLabel *>("label_Status");

    window.findChild<QPushButton *>("pushButton_PvRead")->click();
    // click() returns without running the event loop, so the label is read before an answer or a
    // timeout could replace the text.
    QCOMPARE(status->text(), QStringLiteral("System busy...")); // English in this edition too
    QVERIFY(catcher.boxes.isEmpty());

    PtyPeer &used = port == QLatin1String("COM3") ? com3 : com12;
    PtyPeer &other = port == QLatin1String("COM3") ? com12 : com3;
    // The bytes go out only once events are processed, hence the retry. Waiting for this frame
    // first is what gives the check for silence on the other port its meaning.
    QTRY_COMPARE(used.frames().size(), 1);
    QCOMPARE(hart::parseRequest(used.frames().at(0)).command, 5);
    QVERIFY(other.received().isEmpty());
}

void tst_SendCommand::runningTransactionStoppedFirst()
{
    PtyPeer com3(env.portDir(), 3);
    BoxCatcher catcher;
    MainWindow window;
    auto *status = window.findChild<QLabel *>("label_Status");
    auto *engine = window.findChild<Hart_serial *>();
    QVERIFY(engine);

    // monitoring with a silent transmitter: the request is out, the transaction runs
    window.findChild<QPushButton *>("pushButton_MonitoringStart")->click();
    QTRY_COMPARE(com3.frames().size(), 1);
    QCOMPARE(hart::parseRequest(com3.frames().at(0)).command, 1);
    QVERIFY(engine->isAwaitingAnswer());

    QStringList shownOnStatus;
    // Slots run in the order they were connected, so this one reads the label after those the
    // window connected earlier. It keeps the code and the text together, as they stood when the
    // signal came.
    connect(engine, &Hart_serial::SendStatus, this,
            [&](int code) { shownOnStatus << QString::number(code) + ':' + status->text(); });

    window.findChild<QPushButton *>("pushButton_PvRead")->click();
    // Exactly one status during the click: the stop is reported first, and the busy text then
    // replaces it.
    QCOMPARE(shownOnStatus, QStringList{QString::fromUtf8("2:Espere a operação")});
    QCOMPARE(status->text(), QStringLiteral("System busy..."));
    QTRY_COMPARE(com3.frames().size(), 2);
    QCOMPARE(hart::parseRequest(com3.frames().at(1)).command, 5);
    QVERIFY(catcher.boxes.isEmpty());
}

void tst_SendCommand::openFailure_data()
{
    QTest::addColumn<bool>("anyPort");
    QTest::newRow("selected port gone") << true;
    QTest::newRow("empty port list") << false;
}

void tst_SendCommand::openFailure()
{
    QFETCH(bool, anyPort);

    // Null in the "empty port list" row; the later steps on com3 are skipped then.
    QScopedPointer<PtyPeer> com3(anyPort ? new PtyPeer(env.portDir(), 3) : nullptr);
    BoxCatcher catcher;
    MainWindow window;
    // With no port listed the window already shows a box at start-up. Dropping it leaves only the
    // box raised by the click to be counted.
    catcher.clear();
    if (com3)
        QVERIFY(QFile::remove(com3->linkPath()));
    auto *status = window.findChild<QLabel *>("label_Status");
    const QString before = status->text();

    window.findChild<QPushButton *>("pushButton_PvRead")->click();
    QCOMPARE(catcher.boxes.size(), 1);
    // a port that went away is named absent; with nothing listed there is no port to name
    const QString absent = QString::fromUtf8(
        "\nAusente: verifique se o modem está ligado e que nome COM tem o seu dispositivo.");
    QCOMPARE(catcher.boxes[0].text,
             QString::fromUtf8("A porta serial não está aberta.") + (anyPort ? absent : QString()));
    QCOMPARE(catcher.boxes[0].title, QString::fromUtf8(kTitle));
    QCOMPARE(catcher.boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(catcher.boxes[0].buttonCount, 1);
    QVERIFY(catcher.boxes[0].okIsDefault);
    // The busy text is set only after a successful open, so a failed one leaves the label alone.
    QCOMPARE(status->text(), before);
    QVERIFY(!window.findChild<Hart_serial *>()->isOpen()); // no tick can send anything
    if (com3)
        QVERIFY(com3->received().isEmpty());
}

void tst_SendCommand::savedPortIsSelectionNotPortInUse()
{
    PtyPeer com3(env.portDir(), 3);
    PtyPeer com12(env.portDir(), 12);
    {
        BoxCatcher catcher;
        MainWindow window;
        window.findChild<QPushButton *>("pushButton_PvRead")->click();
        QTRY_COMPARE(com3.frames().size(), 1);
        // Only the selection changes here: COM3, the first entry, has carried the request and
        // nothing is sent on COM12. The setting is written when the window is destroyed, so it is
        // read after the block.
        window.findChild<QComboBox *>("comboBox_SerialPort")->setCurrentText("COM12");
    }
    QCOMPARE(QSettings("Tarvik Inc.", "HART").value("SerialPort").toString(),
             QStringLiteral("COM12"));
}

QTEST_MAIN(tst_SendCommand)
#include "tst_sendcommand.moc"

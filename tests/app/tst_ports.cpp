// The port list at start-up and the remembered port, against pseudo-terminals named as COM ports.
#include "mainwindow.h"

#include "boxcatcher.h"
#include "hart_serial.h"
#include "port_name.h"
#include "ptypeer.h"
#include "storedsettings.h"
#include "testenvironment.h"

#include <QSerialPort>
#include <QtTest>
#include <QtWidgets>

class tst_Ports : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(env.isValid()); }
    void init() { QVERIFY(env.freshPorts()); }
    void listsExactlyThePortsThatOpen();
    void remembersSelection_data();
    void remembersSelection();
    void closingStoresSelection();
    void startWithoutPortsKeepsRememberedPort();
    void lineSettingMenu();
    void refreshKeepsSelection_data();
    void refreshKeepsSelection();
    void openingEmptyListProbes();
    void offsetZeroSaysCelsius();
    void lineSettingPerPort();
    void portFailureSaysWhy_data();
    void portFailureSaysWhy();

private:
    QStringList portItems(MainWindow &window);

    TestEnvironment env;
};

QStringList tst_Ports::portItems(MainWindow &window)
{
    auto *combo = window.findChild<QComboBox *>("comboBox_SerialPort");
    QStringList items;
    for (int i = 0; combo && i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

void tst_Ports::listsExactlyThePortsThatOpen()
{
    PtyPeer com12(env.portDir(), 12);
    PtyPeer com3(env.portDir(), 3);
    QVERIFY(com3.isValid() && com12.isValid());
    // a link to nowhere is not a port
    QVERIFY(QFile::link(env.portDir() + "/nothing-here", env.portDir() + "/com5"));

    BoxCatcher catcher;
    MainWindow window;
    QCOMPARE(portItems(window), QStringList({"COM3", "COM12"}));
    QCOMPARE(window.findChild<QComboBox *>("comboBox_SerialPort")->currentIndex(), 0);
    QVERIFY(catcher.boxes.isEmpty());

    // probing leaves every port closed and sends nothing
    auto *engine = window.findChild<Hart_serial *>();
    QVERIFY(engine);
    QVERIFY(!engine->isOpen());
    QVERIFY(com3.received().isEmpty());
    QVERIFY(com12.received().isEmpty());
}

void tst_Ports::remembersSelection_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("selected");
    QTest::newRow("first start") << false << QString() << "COM3";
    QTest::newRow("empty value") << true << QString() << "COM3";
    QTest::newRow("second item") << true << "COM12" << "COM12";
    QTest::newRow("first item") << true << "COM3" << "COM3";
    QTest::newRow("other case") << true << "com12" << "COM3";
    QTest::newRow("trailing blank") << true << "COM12 " << "COM3";
    QTest::newRow("prefixed form") << true << "\\\\.\\COM12" << "COM3";
    QTest::newRow("port gone") << true << "COM7" << "COM3";
}

void tst_Ports::remembersSelection()
{
    QFETCH(bool, stored);
    QFETCH(QString, saved);
    QFETCH(QString, selected);

    PtyPeer com3(env.portDir(), 3);
    PtyPeer com12(env.portDir(), 12);
    if (stored)
        QSettings("Tarvik Inc.", "HART").setValue("SerialPort", saved);

    BoxCatcher catcher;
    MainWindow window;
    QCOMPARE(window.findChild<QComboBox *>("comboBox_SerialPort")->currentText(), selected);
    QVERIFY(catcher.boxes.isEmpty());
}

void tst_Ports::closingStoresSelection()
{
    PtyPeer com3(env.portDir(), 3);
    PtyPeer com12(env.portDir(), 12);
    QSettings("Tarvik Inc.", "HART").setValue("SerialPort", "COM3");
    {
        BoxCatcher catcher;
        MainWindow window;
        window.show();
        window.findChild<QComboBox *>("comboBox_SerialPort")->setCurrentIndex(1);
        window.close();
        // only the destructor writes the setting
        QCOMPARE(QSettings("Tarvik Inc.", "HART").value("SerialPort").toString(),
                 QStringLiteral("COM3"));
    }
    QCOMPARE(QSettings("Tarvik Inc.", "HART").value("SerialPort").toString(),
             QStringLiteral("COM12"));
}

// One start with the modem unplugged, then the next with it back: the port used before is
// selected again, not the first one listed.
void tst_Ports::startWithoutPortsKeepsRememberedPort()
{
    QSettings("Tarvik Inc.", "HART").setValue("SerialPort", "COM12");
    {
        BoxCatcher catcher;
        MainWindow window;
        QCOMPARE(window.findChild<QComboBox *>("comboBox_SerialPort")->count(), 0);
        QCOMPARE(catcher.boxes.size(), 1); // no port available
    }
    QCOMPARE(QSettings("Tarvik Inc.", "HART").value("SerialPort").toString(),
             QStringLiteral("COM12"));

    PtyPeer com3(env.portDir(), 3);
    PtyPeer com12(env.portDir(), 12);
    BoxCatcher catcher;
    MainWindow window;
    QCOMPARE(window.findChild<QComboBox *>("comboBox_SerialPort")->currentText(),
             QStringLiteral("COM12"));
    QVERIFY(catcher.boxes.isEmpty());
}

// The port list's context menu offers the line settings, the one in use checked; the choice is
// remembered next to the port and taken up at the next start. The form is untouched.
void tst_Ports::lineSettingMenu()
{
    PtyPeer com3(env.portDir(), 3);
    const auto menu = [](MainWindow &window, QStringList *checked) {
        auto *combo = window.findChild<QComboBox *>("comboBox_SerialPort");
        QStringList names;
        checked->clear();
        for (QAction *a : combo->actions()) {
            if (!a->objectName().startsWith(QLatin1String("lineSetting_")))
                continue; // the HART-IP items after them: tst_hartiptargets
            names << a->text();
            if (a->isChecked())
                *checked << a->text();
        }
        return names;
    };
    QStringList checked;
    {
        BoxCatcher catcher;
        MainWindow window;
        auto *combo = window.findChild<QComboBox *>("comboBox_SerialPort");
        auto *engine = window.findChild<Hart_serial *>();
        QCOMPARE(combo->contextMenuPolicy(), Qt::ActionsContextMenu);
        QCOMPARE(menu(window, &checked), QStringList({"9600-8N1", "1200-8O1", "1200-8O1-rts"}));
        QCOMPARE(checked, QStringList({"9600-8N1"}));
        QCOMPARE(QLatin1String(engine->lineSetting().name), QLatin1String("9600-8N1"));

        combo->actions().at(1)->trigger();
        menu(window, &checked);
        QCOMPARE(checked, QStringList({"1200-8O1"}));
        QCOMPARE(QLatin1String(engine->lineSetting().name), QLatin1String("1200-8O1"));
        QCOMPARE(combo->currentText(), QStringLiteral("COM3"));
        QVERIFY(catcher.boxes.isEmpty());
        QVERIFY(!QSettings("Tarvik Inc.", "HART").contains("LineSettings/COM3")); // written at the end
    }
    QCOMPARE(QSettings("Tarvik Inc.", "HART").value("LineSettings/COM3").toString(), QStringLiteral("1200-8O1"));
    QCOMPARE(QSettings("Tarvik Inc.", "HART").value("SerialPort").toString(), QStringLiteral("COM3"));
    {
        BoxCatcher catcher;
        MainWindow window;
        auto *engine = window.findChild<Hart_serial *>();
        menu(window, &checked);
        QCOMPARE(checked, QStringList({"1200-8O1"}));
        QCOMPARE(QLatin1String(engine->lineSetting().name), QLatin1String("1200-8O1"));
        // termiva --line NAME
        QVERIFY(window.useLineSetting(QStringLiteral("1200-8O1-rts")));
        QVERIFY(!window.useLineSetting(QStringLiteral("bogus")));
        menu(window, &checked);
        QCOMPARE(checked, QStringList({"1200-8O1-rts"}));
        QCOMPARE(QLatin1String(engine->lineSetting().name), QLatin1String("1200-8O1-rts"));
    }
    // A stored name the table does not know: the default.
    QSettings("Tarvik Inc.", "HART").setValue("LineSetting", "4800-8N1");
    QSettings("Tarvik Inc.", "HART").setValue("LineSettings/COM3", "4800-8N1");
    BoxCatcher catcher;
    MainWindow window;
    menu(window, &checked);
    QCOMPARE(checked, QStringList({"9600-8N1"}));
}

// "Atualizar portas" in the context menu: a modem plugged in (or pulled out) after start-up.
void tst_Ports::refreshKeepsSelection_data()
{
    QTest::addColumn<QString>("saved");   // remembered at start-up
    QTest::addColumn<int>("picked");      // entry the user picks before the refresh, -1 none
    QTest::addColumn<QString>("selected"); // after the refresh
    QTest::addColumn<QString>("stored");  // at the end
    // COM3 is there at start-up, COM12 is plugged in after it, COM5 is pulled out
    QTest::newRow("nothing remembered") << QString() << -1 << "COM3" << "COM3";
    QTest::newRow("remembered port plugged in") << "COM12" << -1 << "COM12" << "COM12";
    QTest::newRow("user's pick kept") << "COM12" << 0 << "COM3" << "COM3";
    QTest::newRow("selection pulled out") << "COM5" << -1 << "COM3" << "COM5";
}

void tst_Ports::refreshKeepsSelection()
{
    QFETCH(QString, saved);
    QFETCH(int, picked);
    QFETCH(QString, selected);
    QFETCH(QString, stored);

    PtyPeer com3(env.portDir(), 3);
    QScopedPointer<PtyPeer> com5(new PtyPeer(env.portDir(), 5));
    QScopedPointer<PtyPeer> com12;
    if (!saved.isEmpty())
        QSettings("Tarvik Inc.", "HART").setValue("SerialPort", saved);
    {
        BoxCatcher catcher;
        MainWindow window;
        auto *combo = window.findChild<QComboBox *>("comboBox_SerialPort");
        QCOMPARE(portItems(window), QStringList({"COM3", "COM5"}));
        if (picked >= 0) {
            combo->setCurrentIndex(picked);
            emit combo->activated(picked);
        }
        com12.reset(new PtyPeer(env.portDir(), 12));
        com5.reset();
        QAction *refresh = window.findChild<QAction *>("refreshPorts");
        QVERIFY(refresh && combo->actions().contains(refresh));
        QCOMPARE(refresh->text(), QStringLiteral("Atualizar portas"));
        refresh->trigger();
        QCOMPARE(portItems(window), QStringList({"COM3", "COM12"}));
        QCOMPARE(combo->currentText(), selected);
        QVERIFY(catcher.boxes.isEmpty());
    }
    QCOMPARE(QSettings("Tarvik Inc.", "HART").value("SerialPort").toString(), stored);
}

// An empty list is probed again when it is opened: no menu needed for the first modem.
void tst_Ports::openingEmptyListProbes()
{
    QSettings("Tarvik Inc.", "HART").setValue("SerialPort", "COM12");
    BoxCatcher catcher;
    MainWindow window;
    auto *combo = window.findChild<QComboBox *>("comboBox_SerialPort");
    QCOMPARE(combo->count(), 0);
    QCOMPARE(catcher.boxes.size(), 1); // no port available

    PtyPeer com3(env.portDir(), 3);
    PtyPeer com12(env.portDir(), 12);
    QTest::mouseClick(combo, Qt::LeftButton);
    QCOMPARE(portItems(window), QStringList({"COM3", "COM12"}));
    QCOMPARE(combo->currentText(), QStringLiteral("COM12"));
    // a list with a selection is left alone when opened
    PtyPeer com7(env.portDir(), 7);
    QTest::mouseClick(combo, Qt::LeftButton);
    QCOMPARE(portItems(window), QStringList({"COM3", "COM12"}));
    QCOMPARE(catcher.boxes.size(), 1);
}

// The PV offset zero is stored in °C whatever unit PV is shown in; the form itself is unchanged.
void tst_Ports::offsetZeroSaysCelsius()
{
    BoxCatcher catcher;
    MainWindow window;
    for (const char *name : {"lineEdit_PvZero", "lineEdit_TmpZero"}) {
        auto *field = window.findChild<QLineEdit *>(name);
        QVERIFY(field);
        QCOMPARE(field->toolTip(),
                 QStringLiteral("O zero está em °C, qualquer que seja a unidade das leituras."));
    }
    for (const char *name : {"lineEdit_PvGain", "lineEdit_TmpGain"})
        QVERIFY(window.findChild<QLineEdit *>(name)->toolTip().isEmpty());
}

// Two modems, two line settings: each port keeps its own. A settings file from before, with one
// line setting for all, gives it to every port.
void tst_Ports::lineSettingPerPort()
{
    PtyPeer com3(env.portDir(), 3);
    PtyPeer com12(env.portDir(), 12);
    QSettings("Tarvik Inc.", "HART").setValue("LineSetting", "1200-8O1");
    const auto checkedSetting = [](MainWindow &window) {
        for (QAction *a : window.findChild<QComboBox *>("comboBox_SerialPort")->actions())
            if (a->objectName().startsWith(QLatin1String("lineSetting_")) && a->isChecked())
                return a->text();
        return QString();
    };
    {
        BoxCatcher catcher;
        MainWindow window;
        auto *combo = window.findChild<QComboBox *>("comboBox_SerialPort");
        auto *engine = window.findChild<Hart_serial *>();
        QCOMPARE(checkedSetting(window), QStringLiteral("1200-8O1"));
        combo->setCurrentIndex(1);
        QCOMPARE(checkedSetting(window), QStringLiteral("1200-8O1"));
        window.findChild<QAction *>("lineSetting_9600-8N1")->trigger();
        combo->setCurrentIndex(0);
        QCOMPARE(checkedSetting(window), QStringLiteral("1200-8O1"));
        QCOMPARE(QLatin1String(engine->lineSetting().name), QLatin1String("1200-8O1"));
        combo->setCurrentIndex(1);
        QCOMPARE(checkedSetting(window), QStringLiteral("9600-8N1"));
        QCOMPARE(QLatin1String(engine->lineSetting().name), QLatin1String("9600-8N1"));
        QVERIFY(catcher.boxes.isEmpty());
    }
    QSettings settings("Tarvik Inc.", "HART");
    QCOMPARE(settings.value("LineSettings/COM12").toString(), QStringLiteral("9600-8N1"));
    QVERIFY(!settings.contains("LineSettings/COM3")); // never chosen: still the common one
    QCOMPARE(settings.value("LineSetting").toString(), QStringLiteral("1200-8O1")); // left as it was
    using transmitter::storedsettings::rememberedLineSetting;
    QCOMPARE(rememberedLineSetting(QStringLiteral("COM12")), QStringLiteral("9600-8N1"));
    QCOMPARE(rememberedLineSetting(QStringLiteral("COM3")), QStringLiteral("1200-8O1"));
}

// A port that does not open is named with the reason, as termiva-cli's port list gives it.
void tst_Ports::portFailureSaysWhy_data()
{
    QTest::addColumn<bool>("unplugged"); // else another program holds it open
    QTest::addColumn<QString>("why");
    QTest::newRow("busy") << false
                          << "Ocupada: retida por outro programa. Feche o programa que usa a porta.";
    QTest::newRow("absent")
        << true << "Ausente: verifique se o modem está ligado e que nome COM tem o seu dispositivo.";
}

void tst_Ports::portFailureSaysWhy()
{
    QFETCH(bool, unplugged);
    QFETCH(QString, why);

    QScopedPointer<PtyPeer> com3(new PtyPeer(env.portDir(), 3));
    QVERIFY(com3->isValid());
    BoxCatcher catcher;
    MainWindow window;
    QCOMPARE(portItems(window), QStringList({"COM3"}));
    QSerialPort holder;
    if (unplugged) {
        com3.reset();
    } else {
        holder.setPortName(com3->linkPath()); // the name the window opens, lock file and all
        QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
    }
    window.findChild<QPushButton *>("pushButton_ReadConfigure")->click();
    QTRY_COMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes.first().text,
             QStringLiteral("A porta serial não está aberta.") + QLatin1Char('\n') + why);
}

QTEST_MAIN(tst_Ports)
#include "tst_ports.moc"

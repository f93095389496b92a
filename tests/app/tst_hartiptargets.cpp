// HART-IP targets in the port list: listed after the COM ports, added and removed from the
// list's context menu through the target dialog, stored apart from the remembered port.
#include "hartiptargets.h"
#include "mainwindow.h"

#include "boxcatcher.h"
#include "dialogdriver.h"
#include "expected_captions.h"
#include "hart_serial.h"
#include "ptypeer.h"
#include "testenvironment.h"

#include <QtTest>
#include <QtWidgets>

#include <memory>
#include <vector>

namespace {

// The expected texts in this file are Portuguese, language index 3, because that is what a window
// started in this test environment shows. The menu captions in lineSettingsForComPortsOnly()
// depend on the same thing.
const QString kNoPort = QStringLiteral("Nenhuma porta serial disponível.");
const QString kHostEmpty = QString::fromUtf8(expected::kHostEmpty[3]);
const QString kHostInvalid = QString::fromUtf8(expected::kHostInvalid[3]);

// Opens the settings anew on each call, so a test sees what the window has stored so far. A
// missing key comes back as an empty string, which is how the tables write "nothing stored".
QString setting(const char *key)
{
    return QSettings("Tarvik Inc.", "HART").value(QLatin1String(key)).toString();
}

// Must run before the MainWindow is made when a test wants the value to count at start-up.
void store(const char *key, const QVariant &value)
{
    QSettings("Tarvik Inc.", "HART").setValue(QLatin1String(key), value);
}

// toStringList() turns a plain string into a list of one, so a single target reads the same
// whether it was stored as a list or as a bare value.
QStringList storedTargets()
{
    return QSettings("Tarvik Inc.", "HART").value("HartIpTargets").toStringList();
}

QComboBox *portList(MainWindow &window)
{
    return window.findChild<QComboBox *>("comboBox_SerialPort");
}

// Reads the list in display order, so comparing the result checks the order of ports and targets
// as well as their presence.
QStringList portItems(MainWindow &window)
{
    QStringList items;
    for (int i = 0; i < portList(window)->count(); ++i)
        items << portList(window)->itemText(i);
    return items;
}

// The context menu is made of the actions attached to the combo box, so the items are looked up
// there by object name. An unknown name gives a null pointer, which the callers use unchecked.
QAction *menuItem(MainWindow &window, const char *name)
{
    for (QAction *action : portList(window)->actions()) {
        if (action->objectName() == QLatin1String(name))
            return action;
    }
    return nullptr;
}

// Picks the items by the prefix of their object name and keeps the menu order;
// lineSettingsForComPortsOnly() takes the one at position 1.
QList<QAction *> lineSettingItems(MainWindow &window)
{
    QList<QAction *> items;
    for (QAction *action : portList(window)->actions()) {
        if (action->objectName().startsWith(QLatin1String("lineSetting_")))
            items << action;
    }
    return items;
}

// What a user types and picks in the target dialog.
struct Fields
{
    QString host;
    // The tests fill this struct by position, so the order of the members matters: {host, 5094,
    // true, true, 2, 7} means UDP, routed, card 2, channel 7. With these defaults {host} alone is
    // a plain TCP target on port 5094.
    int port = 5094;
    bool udp = false;
    bool routed = false;
    int card = 0;
    int channel = 0;
};

void fill(QDialog *dialog, const Fields &f)
{
    auto *host = dialog->findChild<QLineEdit *>("hartIpHost");
    host->clear();
    // Typed key by key into a cleared field, so the dialog gets the same edit signals as from a
    // user, and the function can be called twice on one dialog.
    QTest::keyClicks(host, f.host);
    dialog->findChild<QSpinBox *>("hartIpPort")->setValue(f.port);
    dialog->findChild<QRadioButton *>(f.udp ? "hartIpUdp" : "hartIpTcp")->click();
    auto *routed = dialog->findChild<QCheckBox *>("hartIpRouted");
    // A click toggles the box, so it is made only when the state differs from the wanted one.
    if (routed->isChecked() != f.routed)
        routed->click();
    // Card and channel are disabled while the routed box is off, so a user could not set them; the
    // values in the struct are then ignored.
    if (f.routed) {
        dialog->findChild<QSpinBox *>("hartIpCard")->setValue(f.card);
        dialog->findChild<QSpinBox *>("hartIpChannel")->setValue(f.channel);
    }
}

QPushButton *button(QDialog *dialog, const char *name)
{
    return dialog->findChild<QPushButton *>(name);
}

// Adds a target from the menu as a user does; false when the dialog never opened.
bool addTarget(MainWindow &window, const Fields &f)
{
    // The driver has to exist before the menu item is triggered, as its callback fills in and
    // closes the dialog that the trigger opens. Its run count is read as soon as trigger()
    // returns.
    DialogDriver driver(QStringLiteral("hartIpTargetDialog"), [&f](QDialog *dialog) {
        fill(dialog, f);
        button(dialog, "hartIpAdd")->click();
    });
    menuItem(window, "addHartIpTarget")->trigger();
    return driver.runs == 1;
}

} // namespace

// Follows a target through its whole life: the name made from the dialog fields, the entry in the
// port list, the stored list, and the remembered selection. The tests that touch stored values
// write them first, then build a MainWindow, act on it through its menu and keys, and compare list
// and settings. Where the remembered entry matters, the window sits in its own block, because that
// entry is written when the window goes away.
class tst_HartIpTargets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(env.isValid()); }
    // Runs before each test and each data row. noPortWarningWithTargets() never calls plug() and
    // depends on this to start without the ports of the test before it.
    void init() { QVERIFY(env.freshPorts()); }
    void listedAfterComPorts_data();
    void listedAfterComPorts();
    void targetName_data();
    void targetName();
    void dialogFields();
    void addThroughDialog_data();
    void addThroughDialog();
    void refusedHostKeepsDialogOpen_data();
    void refusedHostKeepsDialogOpen();
    void longTargetRoom_data();
    void longTargetRoom();
    void duplicateIsSelected();
    void cancelAddsNothing();
    void remove_data();
    void remove();
    void rememberedTargetSelectedAtStart_data();
    void rememberedTargetSelectedAtStart();
    void rememberedEntryAtExit_data();
    void rememberedEntryAtExit();
    void lineSettingsForComPortsOnly();
    void noPortWarningWithTargets();
    void dialogCaptionsFit_data();
    void dialogCaptionsFit();

private:
    void plug(const QList<int> &numbers);

    TestEnvironment env;
    // Owns the peers: a port stays plugged until the next plug() or the end of the test object.
    // Declared after env, so the peers are destroyed before the environment whose directory they
    // were given.
    std::vector<std::unique_ptr<PtyPeer>> plugged;
};

// Replaces the plugged ports instead of adding to them. An empty list unplugs everything, which
// the rows without a COM port use.
void tst_HartIpTargets::plug(const QList<int> &numbers)
{
    plugged.clear();
    for (int n : numbers) {
        plugged.emplace_back(new PtyPeer(env.portDir(), n));
        QVERIFY(plugged.back()->isValid());
    }
}

void tst_HartIpTargets::listedAfterComPorts_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QStringList>("targets");
    QTest::newRow("none") << QVariant() << QStringList();
    QTest::newRow("stored order")
        << QVariant(QStringList{"hart-ip://plant-gw", "hart-ip+udp://10.0.0.5:5094/2:7",
                                "hart-ip://[::1]:6000", "hart-ip://10.0.0.4"})
        << QStringList{"hart-ip://plant-gw", "hart-ip+udp://10.0.0.5/2:7", "hart-ip://[::1]:6000",
                       "hart-ip://10.0.0.4"};
    // Settings may hold a single target as a string and not as a list; it must still be listed.
    QTest::newRow("one, as a plain value")
        << QVariant(QStringLiteral("hart-ip://10.0.0.5")) << QStringList{"hart-ip://10.0.0.5"};
    // Each entry but the last breaks one rule: no scheme or a foreign one, an empty host, a blank
    // in the host, port 0 or 65536, card 256, a card without a channel, a user part or a query.
    // The last one shows that bad entries do not stop the reading.
    QTest::newRow("bad entries skipped")
        << QVariant(QStringList{"COM5", "", "hart-ip://", "hart-ip://plant gw", "hart-ip://gw:0",
                                "hart-ip://gw:65536", "hart-ip://gw/256:1", "hart-ip://gw/1",
                                "http://gw", "hart-ip://user@gw", "hart-ip://gw?x", "gw",
                                "hart-ip+udp://gw/3:4"})
        << QStringList{"hart-ip+udp://gw/3:4"};
    // The first two entries become the same name once the case is lowered and the default port
    // dropped, so they are listed once. UDP to the same host is a target of its own.
    QTest::newRow("normalised, listed once")
        << QVariant(QStringList{"HART-IP://Plant-GW:5094", "hart-ip://plant-gw",
                                "hart-ip+udp://plant-gw"})
        << QStringList{"hart-ip://plant-gw", "hart-ip+udp://plant-gw"};
}

void tst_HartIpTargets::listedAfterComPorts()
{
    QFETCH(QVariant, stored);
    QFETCH(QStringList, targets);

    // Plugged in the order 12, 3 but expected as COM3, COM12: the list sorts by number. Sorted as
    // text, COM12 would come first.
    plug({12, 3});
    // An invalid variant stands for a key that was never written, which is not the same as storing
    // an empty list.
    if (stored.isValid())
        store("HartIpTargets", stored);

    BoxCatcher catcher;
    MainWindow window;
    QCOMPARE(portItems(window), QStringList({"COM3", "COM12"}) + targets);
    QCOMPARE(portList(window)->currentText(), QStringLiteral("COM3"));
    QVERIFY(catcher.boxes.isEmpty());
    // Listing targets and selecting a port at start-up must not open anything.
    QVERIFY(!window.findChild<Hart_serial *>()->isOpen());
}

// The dialog's fields to a target name, and the hosts refused.
void tst_HartIpTargets::targetName_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("udp");
    QTest::addColumn<int>("card"); // -1: not through a multiplexer
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("name"); // empty: refused
    QTest::addColumn<int>("problem");
    // The problem column counts only in rows with an empty name. Accepted rows carry 0 there,
    // which targetName() does not look at.
    const int empty = int(Message::TargetHostEmpty);
    const int invalid = int(Message::TargetHostInvalid);

    QTest::newRow("address") << "10.0.0.5" << 5094 << false << -1 << 0 << "hart-ip://10.0.0.5" << 0;
    QTest::newRow("name, udp, routed")
        << "plant-gw" << 5094 << true << 2 << 7 << "hart-ip+udp://plant-gw/2:7" << 0;
    QTest::newRow("other port") << "gw" << 6000 << false << -1 << 0 << "hart-ip://gw:6000" << 0;
    QTest::newRow("port 1") << "gw" << 1 << false << -1 << 0 << "hart-ip://gw:1" << 0;
    QTest::newRow("port 65535")
        << "gw" << 65535 << true << -1 << 0 << "hart-ip+udp://gw:65535" << 0;
    // Card 0 and channel 0 are real addresses, so the name must end in /0:0. Here -1, and not 0,
    // marks a target that is not routed.
    QTest::newRow("card 0 channel 0") << "gw" << 5094 << false << 0 << 0 << "hart-ip://gw/0:0" << 0;
    QTest::newRow("card 255 channel 255")
        << "gw" << 5094 << false << 255 << 255 << "hart-ip://gw/255:255" << 0;
    // Blanks around the host are cut and capitals lowered before the name is built, so the same
    // host typed in two ways gives one name.
    QTest::newRow("blanks around, capitals")
        << "  Plant-GW.Example  " << 5094 << false << -1 << 0 << "hart-ip://plant-gw.example" << 0;
    // An IPv6 address contains colons itself, so the name puts it in brackets to keep the port
    // apart. The next row shows that an address typed with brackets does not get a second pair.
    QTest::newRow("IPv6")
        << "fe80::1" << 5095 << false << -1 << 0 << "hart-ip://[fe80::1]:5095" << 0;
    QTest::newRow("IPv6 bracketed")
        << "[::1]" << 5094 << true << -1 << 0 << "hart-ip+udp://[::1]" << 0;

    QTest::newRow("empty") << "" << 5094 << false << -1 << 0 << QString() << empty;
    QTest::newRow("blanks") << " \t " << 5094 << false << -1 << 0 << QString() << empty;
    // Three labels of 63, one of 61 and three dots make 253 characters, the longest host name
    // accepted. The row after next adds one character to the last label: it grows to 62, still a
    // legal label, so the total of 254 alone causes the refusal.
    const QString longest = QString(63, QLatin1Char('a')) + QLatin1Char('.')
                          + QString(63, QLatin1Char('b')) + QLatin1Char('.')
                          + QString(63, QLatin1Char('c')) + QLatin1Char('.')
                          + QString(61, QLatin1Char('d'));
    QTest::newRow("253 characters")
        << longest << 5094 << false << -1 << 0 << "hart-ip://" + longest << 0;
    QTest::newRow("254 characters")
        << longest + "d" << 5094 << false << -1 << 0 << QString() << invalid;
    // Tests the other limit by itself: 64 characters are far below 253 in total but one too many
    // for a single label.
    QTest::newRow("label of 64") << QString(64, QLatin1Char('a')) << 5094 << false << -1 << 0
                                 << QString() << invalid;
    // Port, route, user and scheme have no place in the host field, because the dialog has fields
    // of its own for port, route and protocol. The rest are unbalanced or empty brackets, empty
    // labels, a leading hyphen, foreign characters and a scoped IPv6 address.
    const char *const refused[] = {
        "plant gw", "gw/1:2", "gw/", "gw?x", "gw#x", "user@gw", "10.0.0.5:5094", "[::1",
        "::1]", "[]", "hart-ip://gw", "a..b", "-gw", "gw\\x", "a,b", "fe80::1%eth0",
        "010.0.0.5", // the resolver reads it as 8.0.0.5
        "10.1",      // and this as 10.0.0.1
    };
    for (const char *host : refused)
        QTest::newRow(host) << host << 5094 << false << -1 << 0 << QString() << invalid;
}

void tst_HartIpTargets::targetName()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, udp);
    QFETCH(int, card);
    QFETCH(int, channel);
    QFETCH(QString, name);
    QFETCH(int, problem);

    hart::ip::Target fields;
    fields.host = host;
    fields.port = quint16(port);
    fields.udp = udp;
    fields.routed = card >= 0;
    // For a target that is not routed, card is -1, which would wrap to 255 as a quint8; it is
    // raised to 0 first, and routed has already been set from the sign.
    fields.card = quint8(qMax(card, 0));
    fields.channel = quint8(channel);
    Message said = Message::WriteRefused; // anything else
    QCOMPARE(hartIpTargetName(fields, &said), name);
    // A refused host gives an empty name and sets the reason. An accepted name has to come back
    // unchanged from parseTarget() and targetName(), which proves that it is already in its normal
    // form.
    if (name.isEmpty())
        QCOMPARE(int(said), problem);
    else // a name the rest of the program opens as this very target
        QCOMPARE(hart::ip::targetName(hart::ip::parseTarget(name)), name);
}

void tst_HartIpTargets::dialogFields()
{
    HartIpTargetDialog dialog(3);
    auto *port = dialog.findChild<QSpinBox *>("hartIpPort");
    auto *card = dialog.findChild<QSpinBox *>("hartIpCard");
    auto *channel = dialog.findChild<QSpinBox *>("hartIpChannel");
    auto *routed = dialog.findChild<QCheckBox *>("hartIpRouted");
    // Checked before use, so a renamed field fails this test with a message and not with a crash.
    QVERIFY(port && card && channel && routed);
    QCOMPARE(port->value(), 5094);
    QCOMPARE(port->minimum(), 1);
    QCOMPARE(port->maximum(), 65535);
    // Card and channel are one byte each in the target, so the boxes must not offer more than 0 to
    // 255.
    for (QSpinBox *box : {card, channel}) {
        QCOMPARE(box->minimum(), 0);
        QCOMPARE(box->maximum(), 255);
    }
    QVERIFY(dialog.findChild<QRadioButton *>("hartIpTcp")->isChecked());
    QVERIFY(!dialog.findChild<QRadioButton *>("hartIpUdp")->isChecked());
    QVERIFY(!routed->isChecked());
    // Both boxes stay disabled until the target is marked as routed; the click below must free
    // them together.
    QVERIFY(!card->isEnabled() && !channel->isEnabled());
    routed->click();
    QVERIFY(card->isEnabled() && channel->isEnabled());
    // The dialog is never shown in this test, so isVisible() would be false for any child.
    // isVisibleTo() tells whether the label would appear if the dialog did.
    QVERIFY(!dialog.findChild<QLabel *>("hartIpProblem")->isVisibleTo(&dialog));
}

void tst_HartIpTargets::addThroughDialog_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("udp");
    QTest::addColumn<int>("card"); // -1: not through a multiplexer
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("name");
    QTest::newRow("TCP, default port")
        << "10.0.0.5" << 5094 << false << -1 << 0 << "hart-ip://10.0.0.5";
    QTest::newRow("UDP through a multiplexer")
        << "plant-gw" << 5094 << true << 2 << 7 << "hart-ip+udp://plant-gw/2:7";
    QTest::newRow("TCP, other port, routed")
        << " Plant-GW " << 20004 << false << 0 << 255 << "hart-ip://plant-gw:20004/0:255";
    QTest::newRow("IPv6, UDP") << "::1" << 5094 << true << -1 << 0 << "hart-ip+udp://[::1]";
}

// The new target goes after the COM ports and the targets there are, is selected, stored at
// once, and remembered as the selection at the end: the next start selects it.
void tst_HartIpTargets::addThroughDialog()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, udp);
    QFETCH(int, card);
    QFETCH(int, channel);
    QFETCH(QString, name);

    plug({3});
    // COM3 is remembered first, so the test can tell the moment when the new target replaces it:
    // not when it is added, but when the window is destroyed.
    store("SerialPort", "COM3");
    store("HartIpTargets", QStringList{"hart-ip://first"});
    {
        BoxCatcher catcher;
        MainWindow window;
        QCOMPARE(portList(window)->currentText(), QStringLiteral("COM3"));
        // Turns the table's -1 for "not routed" into the two separate fields, with card raised to
        // 0 as in targetName().
        QVERIFY(addTarget(window, {host, port, udp, card >= 0, qMax(card, 0), channel}));
        QCOMPARE(portItems(window), QStringList({"COM3", "hart-ip://first", name}));
        QCOMPARE(portList(window)->currentText(), name);
        QCOMPARE(storedTargets(), QStringList({"hart-ip://first", name}));
        QCOMPARE(setting("SerialPort"), QStringLiteral("COM3")); // at the end
        QVERIFY(catcher.boxes.isEmpty());
        QVERIFY(plugged[0]->received().isEmpty()); // adding sends nothing
    }
    // The block above has ended, so the window's destructor has run and the remembered entry must
    // now be the new target.
    QCOMPARE(setting("SerialPort"), name);

    // A second start with the same settings has to bring back both the list and the selection.
    BoxCatcher catcher;
    MainWindow window;
    QCOMPARE(portItems(window), QStringList({"COM3", "hart-ip://first", name}));
    QCOMPARE(portList(window)->currentText(), name);
}

void tst_HartIpTargets::refusedHostKeepsDialogOpen_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("said");
    QTest::newRow("empty") << QString() << kHostEmpty;
    QTest::newRow("blanks") << "   " << kHostEmpty;
    QTest::newRow("blank inside") << "plant gw" << kHostInvalid;
    QTest::newRow("port in the host") << "10.0.0.5:5094" << kHostInvalid;
    // The host field takes a host and nothing else, so even a well-formed target name is refused
    // there.
    QTest::newRow("a whole name") << "hart-ip://gw" << kHostInvalid;
}

// The dialog says why and stays open; nothing is listed or stored until a good host is typed.
void tst_HartIpTargets::refusedHostKeepsDialogOpen()
{
    QFETCH(QString, host);
    QFETCH(QString, said);

    plug({3});
    BoxCatcher catcher;
    MainWindow window;
    // The callback stores what it sees and the checks wait until the menu call has returned. A
    // failing QCOMPARE inside the lambda would leave the lambda alone, with the dialog still open.
    bool stayedOpen = false;
    QString shown;
    QStringList listedMeanwhile;
    bool hiddenOnEdit = false;
    DialogDriver driver(QStringLiteral("hartIpTargetDialog"), [&](QDialog *dialog) {
        fill(dialog, {host});
        button(dialog, "hartIpAdd")->click();
        auto *problem = dialog->findChild<QLabel *>("hartIpProblem");
        // The result stays 0 until a dialog is accepted, so together with the visibility this
        // shows that the Add button did not close it.
        stayedOpen = dialog->isVisible() && dialog->result() == 0;
        shown = problem->isVisible() ? problem->text() : QString();
        listedMeanwhile = portItems(window);
        // Editing the host has to take the old complaint away, otherwise it would stand beside a
        // text it no longer describes.
        QTest::keyClicks(dialog->findChild<QLineEdit *>("hartIpHost"), "x");
        hiddenOnEdit = !problem->isVisible();
        // fill() clears the field first, so the "x" typed above does not end up in the accepted
        // host.
        fill(dialog, {QStringLiteral("10.0.0.5")});
        button(dialog, "hartIpAdd")->click();
    });
    menuItem(window, "addHartIpTarget")->trigger();
    QCOMPARE(driver.runs, 1);
    QVERIFY(stayedOpen);
    QCOMPARE(shown, said);
    QCOMPARE(listedMeanwhile, QStringList({"COM3"}));
    QVERIFY(hiddenOnEdit);
    QCOMPARE(portItems(window), QStringList({"COM3", "hart-ip://10.0.0.5"}));
    QVERIFY(catcher.boxes.isEmpty());
}

void tst_HartIpTargets::longTargetRoom_data()
{
    QTest::addColumn<bool>("added"); // during the run, else listed at start-up
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("whole"); // shown whole in the closed list
    // With scheme, port and route this 38-character host gives a name of 65 characters, which fits
    // the room the list may take. The host below has 199 characters and gives 226, far beyond it.
    const QString gateway = QStringLiteral("gateway-of-the-north-plant.example.com");
    const QString huge = QString(63, QLatin1Char('a')) + QLatin1Char('.')
                       + QString(63, QLatin1Char('b')) + QLatin1Char('.')
                       + QString(63, QLatin1Char('c')) + QStringLiteral(".example");
    QTest::newRow("listed at start-up") << false << gateway << true;
    QTest::newRow("added") << true << gateway << true;
    QTest::newRow("listed at start-up, longer than the room") << false << huge << false;
    QTest::newRow("added, longer than the room") << true << huge << false;
}

// The list keeps the room of a long target's name and the window grows to hold it, within
// reason: a name longer than that is shown whole in the tooltip.
void tst_HartIpTargets::longTargetRoom()
{
    QFETCH(bool, added);
    QFETCH(QString, host);
    QFETCH(bool, whole);

    plug({3});
    const QString name = QStringLiteral("hart-ip+udp://%1:20004/12:255").arg(host);
    if (!added)
        store("HartIpTargets", QStringList{name});
    BoxCatcher catcher;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QComboBox *ports = portList(window);
    // An added target is selected by the adding itself. One that was listed at start-up stands
    // below COM3, so one step down reaches it.
    if (added)
        QVERIFY(addTarget(window, {host, 20004, true, true, 12, 255}));
    else
        QTest::keyClick(ports, Qt::Key_Down);
    QCOMPARE(ports->currentText(), name);
    QCOMPARE(ports->toolTip(), name);
    const int text = ports->fontMetrics().horizontalAdvance(name);
    // The widest the list asks for is 72 times the width of an "x" in its own font. The check uses
    // the font's metrics, so it holds for whatever font the test machine has.
    const int room = ports->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 72;
    if (whole) {
        // Retried, because the layout and the window take their new size only once their events
        // are processed.
        QTRY_VERIFY(ports->width() >= ports->sizeHint().width());
        QVERIFY(ports->width() > text);
    } else {
        QCOMPARE(ports->minimumWidth(), room);
        QTRY_VERIFY(ports->width() >= room);
        QVERIFY(window.minimumWidth() < text); // no window as wide as the name
    }
    // The list must end inside the window: a minimum width that the window did not follow would
    // push it past the right edge.
    QVERIFY(ports->geometry().right() < window.centralWidget()->width());
    // The window grew just as far as its new minimum and no further.
    QCOMPARE(window.minimumWidth(), window.width());
}

void tst_HartIpTargets::duplicateIsSelected()
{
    plug({3});
    const QStringList targets{"hart-ip://10.0.0.5", "hart-ip+udp://plant-gw/2:7"};
    store("HartIpTargets", targets);
    BoxCatcher catcher;
    MainWindow window;
    QCOMPARE(portList(window)->currentText(), QStringLiteral("COM3"));
    // typed as the user may: capitals, the default port written out
    QVERIFY(addTarget(window, {QStringLiteral("Plant-GW"), 5094, true, true, 2, 7}));
    QCOMPARE(portItems(window), QStringList({"COM3"}) + targets);
    QCOMPARE(portList(window)->currentText(), targets[1]);
    QCOMPARE(storedTargets(), targets);
    // the same host as TCP is another target
    QVERIFY(addTarget(window, {QStringLiteral("plant-gw"), 5094, false, true, 2, 7}));
    // Protocol is part of a target's identity, so the same host, card and channel over TCP make a
    // new entry at the end.
    QCOMPARE(portItems(window), QStringList({"COM3"}) + targets
                                    + QStringList{"hart-ip://plant-gw/2:7"});
}

void tst_HartIpTargets::cancelAddsNothing()
{
    plug({3});
    BoxCatcher catcher;
    MainWindow window;
    DialogDriver driver(QStringLiteral("hartIpTargetDialog"), [](QDialog *dialog) {
        fill(dialog, {QStringLiteral("10.0.0.5")});
        button(dialog, "hartIpCancel")->click();
    });
    menuItem(window, "addHartIpTarget")->trigger();
    QCOMPARE(driver.runs, 1);
    QCOMPARE(portItems(window), QStringList({"COM3"}));
    // Cancelling must not even write an empty list, so the test asks for the key and not for its
    // value.
    QVERIFY(!QSettings("Tarvik Inc.", "HART").contains("HartIpTargets"));
}

void tst_HartIpTargets::remove_data()
{
    QTest::addColumn<QList<int>>("com");
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("selectedAfter");
    const QStringList three{"hart-ip://a", "hart-ip://b", "hart-ip+udp://c/1:2"};
    // After a removal the entry that moves into the freed place is selected: taking "b" out of a,
    // b, c selects c. At the end of the list there is none, so the rows below expect the entry
    // before it, a COM port if need be, or nothing.
    QTest::newRow("middle") << QList<int>{3} << three << "hart-ip://b"
                            << QStringList{"COM3", "hart-ip://a", "hart-ip+udp://c/1:2"}
                            << "hart-ip+udp://c/1:2";
    QTest::newRow("last") << QList<int>{3} << three << "hart-ip+udp://c/1:2"
                          << QStringList{"COM3", "hart-ip://a", "hart-ip://b"} << "hart-ip://b";
    QTest::newRow("the only one") << QList<int>{3, 4} << QStringList{"hart-ip://a"}
                                  << "hart-ip://a" << QStringList{"COM3", "COM4"} << "COM4";
    QTest::newRow("no COM port, the only one")
        << QList<int>{} << QStringList{"hart-ip://a"} << "hart-ip://a" << QStringList{} << "";
    QTest::newRow("a COM port selected: nothing")
        << QList<int>{3, 4} << QStringList{"hart-ip://a"} << "COM4"
        << QStringList{"COM3", "COM4", "hart-ip://a"} << "COM4";
}

void tst_HartIpTargets::remove()
{
    QFETCH(QList<int>, com);
    QFETCH(QStringList, targets);
    QFETCH(QString, selected);
    QFETCH(QStringList, left);
    QFETCH(QString, selectedAfter);

    plug(com);
    store("HartIpTargets", targets);
    BoxCatcher catcher;
    MainWindow window;
    catcher.clear(); // the no-port warning of a start without COM ports
    portList(window)->setCurrentText(selected);
    // setCurrentText() leaves the selection alone if no entry matches, so this makes sure that the
    // row really starts from the entry it names.
    QCOMPARE(portList(window)->currentText(), selected);
    QAction *remove = menuItem(window, "removeHartIpTarget");
    QCOMPARE(remove->isEnabled(), selected.startsWith(QLatin1String("hart-ip")));
    remove->trigger(); // as the menu would not, when disabled
    QCOMPARE(portItems(window), left);
    QCOMPARE(portList(window)->currentText(), selectedAfter);
    // The expected targets are taken from the expected list itself, as COM names do not contain
    // "hart-ip".
    QStringList targetsLeft = left.filter(QStringLiteral("hart-ip"));
    QCOMPARE(storedTargets(), targetsLeft);
    // When the last target goes, its key goes too; an empty list is not left behind in the
    // settings.
    QCOMPARE(QSettings("Tarvik Inc.", "HART").contains("HartIpTargets"), !targetsLeft.isEmpty());
    QVERIFY(catcher.boxes.isEmpty());
}

void tst_HartIpTargets::rememberedTargetSelectedAtStart_data()
{
    QTest::addColumn<QList<int>>("com");
    // One box without a COM port: the warning comes although a target is selected and could be
    // used.
    QTest::addColumn<int>("boxes");
    QTest::newRow("after COM ports") << QList<int>{3, 12} << 0;
    QTest::newRow("no COM port") << QList<int>{} << 1;
}

void tst_HartIpTargets::rememberedTargetSelectedAtStart()
{
    QFETCH(QList<int>, com);
    QFETCH(int, boxes);

    plug(com);
    store("HartIpTargets", QStringList{"hart-ip://a", "hart-ip+udp://b:6000/1:2"});
    store("SerialPort", "hart-ip+udp://b:6000/1:2");
    {
        BoxCatcher catcher;
        MainWindow window;
        QCOMPARE(portList(window)->currentText(), QStringLiteral("hart-ip+udp://b:6000/1:2"));
        QCOMPARE(catcher.boxes.size(), boxes);
        // The remembered entry is a target, so the menu must be in its target state right from the
        // start and not only after the first change of selection.
        QVERIFY(!lineSettingItems(window).first()->isEnabled());
        QVERIFY(menuItem(window, "removeHartIpTarget")->isEnabled());
        portList(window)->setCurrentIndex(portList(window)->count() - 2);
    }
    QCOMPARE(setting("SerialPort"), QStringLiteral("hart-ip://a"));
}

void tst_HartIpTargets::rememberedEntryAtExit_data()
{
    QTest::addColumn<QList<int>>("com");
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("action"); // none, down (key in the list), add, remove
    QTest::addColumn<QString>("selected"); // at start-up
    QTest::addColumn<QString>("stored");   // at the end
    const QStringList ab{"hart-ip://a", "hart-ip://b"};

    QTest::newRow("listed, kept")
        << QList<int>{3, 12} << ab << "COM12" << "none" << "COM12" << "COM12";
    QTest::newRow("listed, another picked")
        << QList<int>{3, 12} << ab << "COM12" << "down" << "COM12" << "hart-ip://a";
    // COM12 is remembered but absent, so COM3 is selected in its place. That was not the user's
    // choice, and COM12 must still be remembered at the end.
    QTest::newRow("COM port unplugged")
        << QList<int>{3} << ab << "COM12" << "none" << "COM3" << "COM12";
    QTest::newRow("target gone") << QList<int>{3} << ab << "hart-ip://gone" << "none" << "COM3"
                                 << "hart-ip://gone";
    QTest::newRow("unplugged, targets only")
        << QList<int>{} << ab << "COM12" << "none" << "hart-ip://a" << "COM12";
    // Removing "a" moves the selection to "b", but the user did not pick "b", so the unplugged
    // COM12 stays remembered.
    QTest::newRow("unplugged, a target removed")
        << QList<int>{} << ab << "COM12" << "remove" << "hart-ip://a" << "COM12";
    QTest::newRow("unplugged, another picked")
        << QList<int>{3} << ab << "COM12" << "down" << "COM3" << "hart-ip://a";
    // Adding a target counts as picking it, so it replaces the unplugged port.
    QTest::newRow("unplugged, a target added")
        << QList<int>{3} << ab << "COM12" << "add" << "COM3" << "hart-ip://c";
    // "b" was listed and selected, so the remembered entry follows the selection: with "b" gone,
    // the entry before it, "a", is stored.
    QTest::newRow("the remembered target removed")
        << QList<int>{3} << ab << "hart-ip://b" << "remove" << "hart-ip://b" << "hart-ip://a";
    // With the last entry removed there is no selection, and the remembered name has to be
    // emptied. Keeping it would point to a target that the user has deleted.
    QTest::newRow("the remembered target removed, nothing left")
        << QList<int>{} << QStringList{"hart-ip://b"} << "hart-ip://b" << "remove"
        << "hart-ip://b" << "";
    QTest::newRow("nothing listed") << QList<int>{} << QStringList{} << "COM12" << "none" << ""
                                    << "COM12";
    // With no earlier entry to protect, the first target, selected by the start itself, is stored.
    QTest::newRow("nothing remembered")
        << QList<int>{} << ab << "" << "none" << "hart-ip://a" << "hart-ip://a";
}

// A remembered entry this start does not list (the modem unplugged, a target no longer there)
// is kept unless the user picks an entry; one that is listed follows the selection.
void tst_HartIpTargets::rememberedEntryAtExit()
{
    QFETCH(QList<int>, com);
    QFETCH(QStringList, targets);
    QFETCH(QString, saved);
    QFETCH(QString, action);
    QFETCH(QString, selected);
    QFETCH(QString, stored);

    plug(com);
    store("HartIpTargets", targets);
    // An empty value in the table means that the key is not written at all, as on a first start.
    if (!saved.isEmpty())
        store("SerialPort", saved);
    {
        BoxCatcher catcher;
        MainWindow window;
        QCOMPARE(portList(window)->currentText(), selected);
        // Start-up without a COM port shows one warning, whether or not there are targets.
        QCOMPARE(catcher.boxes.size(), com.isEmpty() ? 1 : 0);
        if (action == QLatin1String("down"))
            QTest::keyClick(portList(window), Qt::Key_Down);
        else if (action == QLatin1String("add"))
            QVERIFY(addTarget(window, {QStringLiteral("c")}));
        else if (action == QLatin1String("remove"))
            menuItem(window, "removeHartIpTarget")->trigger();
        QCOMPARE(setting("SerialPort"), saved); // only the end writes it
    }
    QCOMPARE(setting("SerialPort"), stored);
}

// The menu: line settings, a separator, adding and removing targets, a separator and the change
// history. The line settings are the modem's and stay out of reach while a target is selected;
// removing is for targets only.
void tst_HartIpTargets::lineSettingsForComPortsOnly()
{
    plug({3});
    store("HartIpTargets", QStringList{"hart-ip://a"});
    BoxCatcher catcher;
    MainWindow window;
    QComboBox *ports = portList(window);
    QCOMPARE(ports->contextMenuPolicy(), Qt::ActionsContextMenu);
    QStringList menu;
    // Separators become "--", so one comparison checks both the order of the items and their
    // grouping.
    for (QAction *action : ports->actions())
        menu << (action->isSeparator() ? QStringLiteral("--") : action->text());
    QCOMPARE(menu, QStringList({"9600-8N1", "1200-8O1", "1200-8O1-rts", "--",
                                "Adicionar destino HART-IP…", "Remover destino HART-IP", "Atualizar portas", "--",
                                "Histórico de alterações…"}));

    // Packs the menu state into five characters: an L for each enabled line setting, A for adding,
    // R for removing, and a dash for each that is disabled. "LLLA-" is a COM port, "---AR" a
    // target.
    const auto state = [&] {
        QString s;
        for (QAction *action : lineSettingItems(window))
            s += action->isEnabled() ? QLatin1Char('L') : QLatin1Char('-');
        s += menuItem(window, "addHartIpTarget")->isEnabled() ? QLatin1Char('A') : QLatin1Char('-');
        s += menuItem(window, "removeHartIpTarget")->isEnabled() ? QLatin1Char('R')
                                                                  : QLatin1Char('-');
        return s;
    };
    QCOMPARE(state(), QStringLiteral("LLLA-"));
    QCOMPARE(ports->toolTip(), QString());
    QTest::keyClick(ports, Qt::Key_Down);
    QCOMPARE(ports->currentText(), QStringLiteral("hart-ip://a"));
    QCOMPARE(state(), QStringLiteral("---AR"));
    QCOMPARE(ports->toolTip(), QStringLiteral("hart-ip://a"));
    QTest::keyClick(ports, Qt::Key_Up);
    QCOMPARE(state(), QStringLiteral("LLLA-"));
    // The tooltip carries the name of a target, so it has to be emptied again when the selection
    // goes back to a COM port.
    QCOMPARE(ports->toolTip(), QString());

    // the setting in use stays checked and in use for the COM ports
    lineSettingItems(window).at(1)->trigger();
    QTest::keyClick(ports, Qt::Key_Down);
    // Position 1 in the menu is "1200-8O1". It was chosen while COM3 was selected and must outlast
    // the move to a target, although its menu item is then disabled.
    QCOMPARE(QLatin1String(window.findChild<Hart_serial *>()->lineSetting().name),
             QLatin1String("1200-8O1"));
    QVERIFY(lineSettingItems(window).at(1)->isChecked());
    QVERIFY(catcher.boxes.isEmpty());
}

// Targets are no serial ports: without a COM port the start says so, and the targets are there
// to pick after the warning.
void tst_HartIpTargets::noPortWarningWithTargets()
{
    // No port is plugged here, so the targets are all that the list can show.
    store("HartIpTargets", QStringList{"hart-ip://a", "hart-ip+udp://b"});
    BoxCatcher catcher;
    MainWindow window;
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].text, kNoPort);
    QCOMPARE(catcher.boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(portItems(window), QStringList({"hart-ip://a", "hart-ip+udp://b"}));
    QCOMPARE(portList(window)->currentText(), QStringLiteral("hart-ip://a"));
    QVERIFY(portList(window)->isEnabled());
    QTest::keyClick(portList(window), Qt::Key_Down);
    QCOMPARE(portList(window)->currentText(), QStringLiteral("hart-ip+udp://b"));
    QVERIFY(menuItem(window, "addHartIpTarget")->isEnabled());
    // Still the one box from the start: moving between targets must not repeat the warning.
    QCOMPARE(catcher.boxes.size(), 1);
}

void tst_HartIpTargets::dialogCaptionsFit_data()
{
    QTest::addColumn<int>("language");
    const char *const names[4] = {"English", "Simplified", "Traditional", "Portuguese"};
    for (int language = 0; language < 4; ++language)
        QTest::newRow(names[language]) << language;
}

// Every caption of the dialog in each language, as the users read it, fits where it stands; so
// does what it says of a refused host.
void tst_HartIpTargets::dialogCaptionsFit()
{
    QFETCH(int, language);
    // Without a Chinese font the test goes on and only warns, since the widths measured are then
    // those of placeholder boxes. English and Portuguese do not need such a font.
    if (language != 0 && language != 3
        && QFontDatabase().families(QFontDatabase::SimplifiedChinese).isEmpty())
        qWarning("no CJK font installed: the Chinese captions are measured as empty boxes");

    HartIpTargetDialog dialog(language);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    int captioned = 0;
    for (const expected::Row &row : expected::kTargetCaptions) {
        const QString text = QString::fromUtf8(row.text[language]);
        const QString object = QLatin1String(row.object);
        // The expected table also holds the dialog's own title, stored under the dialog's object
        // name, and findChild() would not find the dialog among its own children.
        if (object == dialog.objectName()) {
            QCOMPARE(dialog.windowTitle(), text);
            continue;
        }
        auto *w = dialog.findChild<QWidget *>(object);
        if (!w)
            continue; // a menu item of the window
        // Counts the captions really checked. The table also has entries for the window's menu,
        // which are skipped above, so a caption skipped because its widget was renamed would go
        // unnoticed without the total checked after the loop.
        ++captioned;
        auto *label = qobject_cast<QLabel *>(w);
        auto *button = qobject_cast<QAbstractButton *>(w);
        QVERIFY2(label || button, qPrintable(object));
        QCOMPARE(label ? label->text() : button->text(), text);
        // The first check compares with the width the widget asks for, which includes its frame or
        // its box and spacing; the second compares with the bare text, so a failure tells which of
        // the two is short.
        QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(object + ": " + text));
        QVERIFY2(w->fontMetrics().horizontalAdvance(text) <= w->width(), qPrintable(object));
    }
    QCOMPARE(captioned, 8);

    auto *host = dialog.findChild<QLineEdit *>("hartIpHost");
    auto *problem = dialog.findChild<QLabel *>("hartIpProblem");
    // The empty string must bring the text for an empty host, and "plant gw", with a blank inside,
    // the one for an invalid host. Both are tried on the same open dialog, so the second message
    // has to replace the first.
    for (const char *typed : {"", "plant gw"}) {
        host->setText(QLatin1String(typed));
        dialog.findChild<QPushButton *>("hartIpAdd")->click();
        QVERIFY(dialog.isVisible());
        QTRY_VERIFY(problem->isVisible());
        const QString text = QString::fromUtf8(*typed ? expected::kHostInvalid[language]
                                                      : expected::kHostEmpty[language]);
        QCOMPARE(problem->text(), text);
        // wrapped, but never cut: every line fits its width, the lines its height
        QTRY_VERIFY2(problem->height() >= problem->heightForWidth(problem->width()),
                     qPrintable(text));
        // The bottom and right edges are compared with the dialog itself, because a label can have
        // its full height and still reach beyond the window.
        QVERIFY(problem->geometry().right() <= dialog.rect().right());
        QVERIFY(problem->geometry().bottom() <= dialog.rect().bottom());
    }
}

QTEST_MAIN(tst_HartIpTargets)
#include "tst_hartiptargets.moc"

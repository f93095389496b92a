// The window as built: the Portuguese edition, its widget tree, the no-port start, the status line.
#include "mainwindow.h"
#include "captions.h"

#include "boxcatcher.h"
#include "testenvironment.h"
#include "expected_captions.h"

#include <QtTest>
#include <QtWidgets>

namespace {

// Plain UTF-8 bytes; each use goes through QString::fromUtf8. The window title and the title of a
// message box are both held against this one constant.
const char kTitle[] = "Termiva v 3.7";

// Gives the visible text of a widget by trying the captioned base classes in turn, so push and
// radio buttons both end up in the QAbstractButton branch. Any other widget yields a marker text,
// which makes a caption comparison fail with a readable value instead of an empty string.
QString captionOf(QWidget *w)
{
    if (auto *box = qobject_cast<QGroupBox *>(w))
        return box->title();
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return button->text();
    if (auto *label = qobject_cast<QLabel *>(w))
        return label->text();
    return QStringLiteral("<no caption>");
}

// Named widgets below `root`, depth first in creation order, as "name:Class".
void collectWidgets(QObject *root, QStringList &out)
{
    // children() also holds layouts and other plain QObjects; the cast below turns those into null
    // and they are skipped.
    for (QObject *child : root->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        // Skipping a widget skips its whole subtree, since the recursion further down is not
        // reached. Qt names many of its own helper widgets with a "qt_" prefix, so the insides of
        // composite widgets stay out of the list.
        if (!w || w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // className() reports the class from the meta-object, so replacing a widget by a Q_OBJECT
        // subclass changes its entry even when the object name stays the same.
        out << w->objectName() + QLatin1Char(':') + QLatin1String(w->metaObject()->className());
        collectWidgets(w, out);
    }
}

QString policyName(QSizePolicy::Policy p)
{
    // valueToKey() gives a null pointer for a value that is not in the enum, which becomes an
    // empty name here.
    return QLatin1String(QMetaEnum::fromType<QSizePolicy::Policy>().valueToKey(p));
}

// Items of a layout in order: widget or layout names, grid cells as name@row,col, spacers
// with size hint and policies. Records stretch, span and alignment only when not the default.
QStringList describe(QLayout *layout)
{
    QStringList out;
    // At most one of these two casts succeeds. The null one switches its block off below:
    // positions exist only for grids, stretch by index only for boxes.
    auto *grid = qobject_cast<QGridLayout *>(layout);
    auto *box = qobject_cast<QBoxLayout *>(layout);
    // itemAt() follows insertion order, not position. That is why the expected gridLayout list has
    // lineEdit_Usp@2,1 ahead of lineEdit_Lsp@1,1.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        QString s;
        if (QWidget *w = item->widget())
            s = w->objectName();
        else if (QLayout *l = item->layout())
            s = l->objectName();
        else if (QSpacerItem *sp = item->spacerItem())
            s = QStringLiteral("spacer %1x%2 %3/%4")
                    .arg(sp->sizeHint().width())
                    .arg(sp->sizeHint().height())
                    .arg(policyName(sp->sizePolicy().horizontalPolicy()))
                    .arg(policyName(sp->sizePolicy().verticalPolicy()));
        // An item in row 1, column 0 that covers one cell becomes "label_9@1,0". A span is added
        // if either direction covers more than one cell, so an unexpected span shows up as a
        // differing string.
        if (grid) {
            int row, column, rowSpan, columnSpan;
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
            s += QStringLiteral("@%1,%2").arg(row).arg(column);
            if (rowSpan != 1 || columnSpan != 1)
                s += QStringLiteral(" span %1x%2").arg(rowSpan).arg(columnSpan);
        }
        if (box && box->stretch(i) != 0)
            s += QStringLiteral(" stretch %1").arg(box->stretch(i));
        // Alignment is written as the integer value of its flags. The expected lists contain no
        // such suffix, so setting an alignment on an item makes the comparison fail.
        if (item->alignment() != Qt::Alignment())
            s += QStringLiteral(" aligned %1").arg(int(item->alignment()));
        out << s;
    }
    return out;
}

QStringList comboItems(QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

} // namespace

// Qt Test runs the private slots in the order declared, calling init() before each test function
// and again before each data row. A slot with the suffix _data supplies the rows for the slot it
// is named after.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    // A failure here makes Qt Test skip all the test functions.
    void initTestCase() { QVERIFY(env.isValid()); }
    // Runs for each row of statusDisplay too, although those rows share one window.
    void init() { QVERIFY(env.freshPorts()); }
    void portugueseEdition();
    void formStructure();
    void noWidgetSqueezed();
    void everyCaptionFits();
    void noPortAvailable();
    void statusDisplay_data();
    void statusDisplay();
    // Runs after the last test function. Resetting is harmless when statusDisplay never ran,
    // because the pointer is then still null.
    void cleanupTestCase() { statusWindow.reset(); }

private:
    TestEnvironment env;
    // Created by the first statusDisplay row and kept for the later ones. Declared after env, so
    // it would also be destroyed before env if cleanup had not already emptied it.
    QScopedPointer<MainWindow> statusWindow;
};

// Compares the title, banner and captions of a freshly built window with the Portuguese texts,
// then checks the box that came up during the start.
void tst_MainWindow::portugueseEdition()
{
    // Has to exist before the window: the no-port box appears inside the MainWindow constructor,
    // and the count at the end expects it in this catcher.
    BoxCatcher catcher;
    MainWindow window;

    QCOMPARE(window.windowTitle(), QString::fromUtf8(kTitle));
    auto *banner = window.findChild<QLabel *>("label_12");
    QVERIFY(banner);
    // The banner is compared by its pixels, so this holds whatever name or path the window loaded
    // it from.
    const QImage shown = banner->pixmap(Qt::ReturnByValue).toImage();
    const QImage portuguese(QStringLiteral(":/new/images/images/Protuguese1.jpg"));
    // Two null images compare equal, so without this check a missing resource and an empty banner
    // would pass together.
    QVERIFY(!portuguese.isNull());
    QCOMPARE(shown, portuguese);
    QVERIFY(shown != QImage(QStringLiteral(":/new/images/images/logoE.jpg")));

    // Only index 3 of each row is read here, the Portuguese text. The object name doubles as the
    // failure message, so a missing widget is named in the output.
    for (const expected::Row &row : expected::kCaptions) {
        auto *w = window.findChild<QWidget *>(row.object);
        QVERIFY2(w, row.object);
        QCOMPARE(captionOf(w), QString::fromUtf8(row.text[3]));
    }
    // These rows carry a single text instead of one per language.
    for (const expected::Fixed &fixed : expected::kFixedCaptions) {
        auto *w = window.findChild<QWidget *>(fixed.object);
        QVERIFY2(w, fixed.object);
        QCOMPARE(captionOf(w), QString::fromUtf8(fixed.text));
    }
    QCOMPARE(window.findChild<QLabel *>("label_Status")->text(),
             QString::fromUtf8("Espere a operação"));

    // the form's placeholder never survives construction
    for (QWidget *w : window.findChildren<QWidget *>())
        QVERIFY2(!captionOf(w).contains(QLatin1String("xxxxxxxx")), qPrintable(w->objectName()));

    // the no-port box of this start carries the Portuguese title as well
    QCOMPARE(catcher.boxes.size(), 1);
    // QCOMPARE returns from the function on failure, so the size check before this guarantees that
    // index 0 exists.
    QCOMPARE(catcher.boxes[0].title, QString::fromUtf8(kTitle));
}

// Checks the form from the outside in: window limits, widget tree, layouts, then the properties of
// labels, fields, combo boxes and radio buttons. The names and order in the tables below must be
// kept in step with the form.
void tst_MainWindow::formStructure()
{
    BoxCatcher catcher;
    MainWindow window;

    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(QString::fromLatin1(window.metaObject()->className()), QStringLiteral("MainWindow"));
    // 621 x 416 at least; more where this platform's fonts need it (see noWidgetSqueezed)
    QVERIFY(window.minimumSize().width() >= 621 && window.minimumSize().height() >= 416);
    // The window opens at its smallest permitted size, whatever that is on this platform.
    QCOMPARE(window.size(), window.minimumSize());
    QCOMPARE(window.maximumSize(), QSize(6210, 4160));
    // Asking for 100 x 100 must leave the size at the minimum, which shows that the limit is
    // enforced and not merely stored.
    window.resize(100, 100);
    QCOMPARE(window.size(), window.minimumSize());
    QVERIFY(!window.windowIcon().isNull());
    // findChild() is used because QMainWindow::menuBar() and statusBar() create the bar when there
    // is none, which would defeat the check.
    QVERIFY(!window.findChild<QMenuBar *>());
    QVERIFY(!window.findChild<QToolBar *>());
    QVERIFY(!window.findChild<QStatusBar *>());
    QVERIFY(!window.findChild<QDockWidget *>());
    QVERIFY(window.centralWidget());
    QCOMPARE(window.centralWidget()->objectName(), QStringLiteral("centralWidget"));

    // The root itself is not listed, so centralWidget is checked by name above and the list starts
    // with its first child.
    QStringList widgets;
    collectWidgets(window.centralWidget(), widgets);
    // Depth first means that a group box is followed by all its named children before the next
    // group box begins. Moving a widget to another parent or creating it earlier changes this list
    // even if the window looks the same.
    const QStringList expectedWidgets = {
        "label_12:QLabel",
        "groupBox_Monitor:QGroupBox",
        "label_8:QLabel", "lineEdit_DisPv:QLineEdit", "label_21:QLabel",
        "label_9:QLabel", "lineEdit_DisOut:QLineEdit", "label_13:QLabel",
        "label_10:QLabel", "lineEdit_DisPer:QLineEdit", "label_17:QLabel",
        "label_22:QLabel", "lineEdit_Dis_Temp:QLineEdit", "label_23:QLabel",
        "pushButton_MonitoringStart:QPushButton", "pushButton_MonitoringStop:QPushButton",
        "groupBox_ParameterSetp:QGroupBox",
        "label:QLabel", "comboBox_SensorType:QComboBox", "label_2:QLabel",
        "comboBox_TempUnit:QComboBox", "label_3:QLabel", "lineEdit_Usp:QLineEdit",
        "lineEdit_Lsp:QLineEdit", "label_4:QLabel", "label_6:QLabel", "comboBox_Damp:QComboBox",
        "pushButton_ReadConfigure:QPushButton", "pushButton_WriteConfigure:QPushButton",
        "groupBox_PvOffset:QGroupBox",
        "label_5:QLabel", "lineEdit_PvZero:QLineEdit", "label_7:QLabel", "lineEdit_PvGain:QLineEdit",
        "pushButton_PvRead:QPushButton", "pushButton_PvWrite:QPushButton",
        "groupBox_CjcOffset:QGroupBox",
        "label_11:QLabel", "lineEdit_TmpZero:QLineEdit", "label_15:QLabel",
        "lineEdit_TmpGain:QLineEdit", "pushButton_TmpRead:QPushButton",
        "pushButton_TmpWrite:QPushButton",
        "groupBox_CurrentSetp:QGroupBox",
        "label_14:QLabel", "radioButton_4mA:QRadioButton", "radioButton_20mA:QRadioButton",
        "pushButton_Current_In:QPushButton", "pushButton_Current_Add:QPushButton",
        "pushButton_Current_Sub:QPushButton",
        "label_18:QLabel", "label_Status:QLabel", "label_19:QLabel",
        "comboBox_SerialPort:QComboBox",
    };
    // On a mismatch QCOMPARE on string lists reports the first differing index, which points at
    // the moved or missing widget.
    QCOMPARE(widgets, expectedWidgets);

    const QString h40 = QStringLiteral("spacer 40x20 Expanding/Minimum");
    // Maps a layout's object name to the strings describe() must return for it. Nested layouts
    // appear in their parent's list by name and have an entry of their own.
    const QMap<QString, QStringList> layouts = {
        {"verticalLayout_6",
         {"label_12", "horizontalLayout_6", "horizontalLayout_8", "horizontalLayout_10"}},
        {"horizontalLayout_6", {"groupBox_Monitor", "groupBox_ParameterSetp"}},
        {"horizontalLayout_8", {"groupBox_PvOffset", "groupBox_CjcOffset", "groupBox_CurrentSetp"}},
        {"horizontalLayout_10", {"label_18", "label_Status", h40, "label_19", "comboBox_SerialPort"}},
        {"verticalLayout_2", {"gridLayout_2", "horizontalLayout_2"}},
        {"gridLayout_2",
         {"label_8@0,0", "lineEdit_DisPv@0,1", "label_21@0,2", "label_9@1,0", "lineEdit_DisOut@1,1",
          "label_13@1,2", "label_10@2,0", "lineEdit_DisPer@2,1", "label_17@2,2", "label_22@3,0",
          "lineEdit_Dis_Temp@3,1", "label_23@3,2"}},
        {"horizontalLayout_2", {h40, "pushButton_MonitoringStart", "pushButton_MonitoringStop", h40}},
        {"verticalLayout", {"gridLayout", "horizontalLayout"}},
        {"gridLayout",
         {"label@0,0", "comboBox_SensorType@0,1", "label_2@0,2", "comboBox_TempUnit@0,3",
          "label_3@2,0", "lineEdit_Usp@2,1", "lineEdit_Lsp@1,1", "label_4@1,0", "label_6@1,2",
          "comboBox_Damp@1,3"}},
        {"horizontalLayout", {h40, "pushButton_ReadConfigure", "pushButton_WriteConfigure", h40}},
        {"verticalLayout_4", {"gridLayout_3", "horizontalLayout_3"}},
        {"gridLayout_3", {"label_5@0,0", "lineEdit_PvZero@0,1", "label_7@1,0", "lineEdit_PvGain@1,1"}},
        {"horizontalLayout_3",
         {"spacer 28x20 Expanding/Minimum", "pushButton_PvRead", "pushButton_PvWrite"}},
        {"verticalLayout_5", {"gridLayout_4", "horizontalLayout_7"}},
        {"gridLayout_4",
         {"label_11@0,0", "lineEdit_TmpZero@0,1", "label_15@1,0", "lineEdit_TmpGain@1,1"}},
        {"horizontalLayout_7",
         {"spacer 13x20 Expanding/Minimum", "pushButton_TmpRead", "pushButton_TmpWrite"}},
        {"verticalLayout_3",
         {"horizontalLayout_4", "horizontalLayout_5", "spacer 20x10 Minimum/Expanding"}},
        {"horizontalLayout_4", {"label_14", "radioButton_4mA", "radioButton_20mA", h40}},
        {"horizontalLayout_5",
         {"pushButton_Current_In", "pushButton_Current_Add", "pushButton_Current_Sub"}},
    };
    // The layouts set directly on a widget, which carry the outer margin. The remaining ones are
    // nested in another layout and have none.
    const QStringList installed = {"verticalLayout_6", "verticalLayout_2", "verticalLayout",
                                   "verticalLayout_4", "verticalLayout_5", "verticalLayout_3"};
    for (auto it = layouts.cbegin(); it != layouts.cend(); ++it) {
        auto *layout = window.findChild<QLayout *>(it.key());
        QVERIFY2(layout, qPrintable(it.key()));
        QCOMPARE(describe(layout), it.value());
        // A grid keeps separate horizontal and vertical spacings, and its spacing() gives -1 when
        // they differ, so both are checked one by one.
        if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
            QCOMPARE(grid->horizontalSpacing(), 6);
            QCOMPARE(grid->verticalSpacing(), 6);
        } else {
            QCOMPARE(layout->spacing(), 6);
        }
        // For example verticalLayout_6 must have 11 on all four sides, while horizontalLayout_6
        // inside it must have 0.
        const int margin = installed.contains(it.key()) ? 11 : 0;
        QCOMPARE(layout->contentsMargins(), QMargins(margin, margin, margin, margin));
    }
    // each installed layout sits on its own widget
    QCOMPARE(window.centralWidget()->layout()->objectName(), QStringLiteral("verticalLayout_6"));
    // findChild() above searches the whole window and would accept a layout in the wrong group
    // box; these pairs tie each one to its owner.
    const QList<QPair<const char *, const char *>> boxLayouts = {
        {"groupBox_Monitor", "verticalLayout_2"},   {"groupBox_ParameterSetp", "verticalLayout"},
        {"groupBox_PvOffset", "verticalLayout_4"},  {"groupBox_CjcOffset", "verticalLayout_5"},
        {"groupBox_CurrentSetp", "verticalLayout_3"},
    };
    for (const auto &pair : boxLayouts)
        QCOMPARE(window.findChild<QGroupBox *>(pair.first)->layout()->objectName(),
                 QString::fromLatin1(pair.second));

    auto *banner = window.findChild<QLabel *>("label_12");
    // Equal minimum and maximum heights fix the banner at 80 pixels, while its width is free to
    // follow the window.
    QCOMPARE(banner->minimumSize(), QSize(0, 80));
    QCOMPARE(banner->maximumSize(), QSize(16777215, 80));
    QCOMPARE(banner->alignment(), Qt::AlignCenter);
    // Labels named here are right-aligned; the others, such as label_18 and label_Status, must be
    // left-aligned. The banner is centred and therefore left out of the loop.
    const QStringList rightAligned = {"label_8", "label_9", "label_10", "label_22", "label",
                                      "label_2", "label_3", "label_4", "label_6", "label_5",
                                      "label_7", "label_11", "label_15"};
    for (QLabel *label : window.findChildren<QLabel *>()) {
        if (label == banner)
            continue;
        const Qt::Alignment expected = rightAligned.contains(label->objectName())
            ? (Qt::AlignRight | Qt::AlignVCenter)
            : (Qt::AlignLeft | Qt::AlignVCenter);
        QVERIFY2(label->alignment() == expected, qPrintable(label->objectName()));
    }

    for (QLineEdit *edit : window.findChildren<QLineEdit *>()) {
        // The line edit inside an editable combo box belongs to the combo, not to the form.
        if (edit->parent() && qobject_cast<QComboBox *>(edit->parent()))
            continue;
        // The four fields of the monitoring box only display values; every other line edit must
        // accept input.
        const bool readOnly = edit->objectName() == QLatin1String("lineEdit_DisPv")
            || edit->objectName() == QLatin1String("lineEdit_DisOut")
            || edit->objectName() == QLatin1String("lineEdit_DisPer")
            || edit->objectName() == QLatin1String("lineEdit_Dis_Temp");
        QVERIFY2(edit->isReadOnly() == readOnly, qPrintable(edit->objectName()));
        QCOMPARE(edit->text(), QString());
        // 32767 is QLineEdit's default maximum, so no shorter input limit is in force.
        QCOMPARE(edit->maxLength(), 32767);
        QVERIFY(!edit->validator());
    }
    // isEnabled() is also false when an ancestor is disabled, so this covers the group boxes as
    // well as their contents.
    for (QWidget *w : window.centralWidget()->findChildren<QWidget *>())
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));

    auto *sensor = window.findChild<QComboBox *>("comboBox_SensorType");
    auto *unit = window.findChild<QComboBox *>("comboBox_TempUnit");
    auto *damp = window.findChild<QComboBox *>("comboBox_Damp");
    QCOMPARE(comboItems(sensor),
             QStringList({"", "Cu50", "Pt100", "E", "J", "K", "N", "T", "B", "R", "S", "W325",
                          "W526", "OHM"}));
    QCOMPARE(sensor->currentIndex(), 0);
    QCOMPARE(comboItems(unit), QStringList({"", "C", "F", "R", "K"}));
    // Index 1 is "C", so a unit is already chosen at the start, whereas the sensor type stands on
    // its empty first entry.
    QCOMPARE(unit->currentIndex(), 1);
    QCOMPARE(comboItems(damp), QStringList({"0", "1", "2", "3", "4"}));
    QCOMPARE(damp->currentIndex(), 0);
    for (QComboBox *combo : window.findChildren<QComboBox *>())
        QVERIFY2(!combo->isEditable(), qPrintable(combo->objectName()));

    // the sensor-type handler did not run while the items went in: the range fields are empty
    QCOMPARE(window.findChild<QLineEdit *>("lineEdit_Lsp")->text(), QString());
    QCOMPARE(window.findChild<QLineEdit *>("lineEdit_Usp")->text(), QString());

    auto *r4 = window.findChild<QRadioButton *>("radioButton_4mA");
    auto *r20 = window.findChild<QRadioButton *>("radioButton_20mA");
    QVERIFY(r4->isChecked());
    QVERIFY(!r20->isChecked());
    // Auto-exclusive buttons exclude each other only among siblings of the same parent. Moving one
    // of them to another container would allow both to be checked.
    QCOMPARE(r4->parent(), r20->parent());
    QVERIFY(r4->autoExclusive() && r20->autoExclusive());
}

// Whatever the platform's fonts, the window opens large enough for every field and caption.
void tst_MainWindow::noWidgetSqueezed()
{
    BoxCatcher catcher;
    MainWindow window;
    // Layouts give the widgets their final geometry when the window is shown; before that, sizes
    // read from them mean little.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto *banner = window.findChild<QLabel *>("label_12");
    for (QWidget *w : window.centralWidget()->findChildren<QWidget *>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // The need is capped by the widget's maximum size, so the banner is never asked to exceed
        // its fixed 80 pixels. A widget without a minimum hint reports -1 x -1 and passes.
        const QSize need = w->minimumSizeHint().boundedTo(w->maximumSize());
        QVERIFY2(w->height() >= need.height(), qPrintable(w->objectName()));
        if (w != banner) // a 600 px image in the 599 px the form leaves may lose a pixel column
            QVERIFY2(w->width() >= need.width(), qPrintable(w->objectName()));
    }
    QVERIFY(banner->width() >= 599);
}

// Every text a captioned widget can show, in every interface language, fits the widget as the
// window opens: the calibration button in calibration mode, the status line, the unit signs.
void tst_MainWindow::everyCaptionFits()
{
    // Only a warning, so the captions in the other languages are still checked on such a machine.
    if (QFontDatabase().families(QFontDatabase::SimplifiedChinese).isEmpty())
        qWarning("no CJK font installed: the Chinese captions are measured as empty boxes");
    BoxCatcher catcher;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QHash<QString, QStringList> shown = everyCaption();
    // value() returns an empty list for an unknown key, so this fails if the button or its
    // calibration-mode text is absent from the table. Otherwise the loop could pass without ever
    // measuring that text.
    QVERIFY(shown.value("pushButton_Current_In").contains(QString::fromUtf8("Seleção de saída")));
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        QWidget *w = window.centralWidget()->findChild<QWidget *>(it.key());
        QVERIFY2(w, qPrintable(it.key()));
        auto *box = qobject_cast<QGroupBox *>(w);
        auto *button = qobject_cast<QAbstractButton *>(w);
        auto *label = qobject_cast<QLabel *>(w);
        QVERIFY2(box || button || label, qPrintable(it.key()));
        // Kept so that the caption can be put back after the texts have been tried.
        const QString before = box ? box->title() : button ? button->text() : label->text();
        for (const QString &text : it.value()) {
            const QString what = it.key() + QLatin1String(": ") + text;
            // Measures the bare text first; the check after setting it adds the room the widget
            // needs around the text.
            QVERIFY2(w->fontMetrics().horizontalAdvance(text) <= w->width(), qPrintable(what));
            // Setting a text only posts a layout request, and no events are processed in this
            // loop. The width therefore remains the one the window opened with, and a widget
            // cannot pass by growing.
            if (box)
                box->setTitle(text);
            else if (button)
                button->setText(text);
            else
                label->setText(text);
            // A group box counts its title in minimumSizeHint(), while its sizeHint() comes from
            // the layout inside. Labels and buttons count their text in sizeHint().
            const QSize need = box ? box->minimumSizeHint() : w->sizeHint();
            QVERIFY2(need.width() <= w->width(), qPrintable(what));
        }
        // A long text left in a label or button would raise the minimum size of the group box
        // around it. Since QHash has no fixed order, later results would then depend on which
        // widget came first.
        if (box)
            box->setTitle(before);
        else if (button)
            button->setText(before);
        else
            label->setText(before);
    }
}

void tst_MainWindow::noPortAvailable()
{
    // The temporary object is destroyed at the end of this statement, so the value is stored
    // before the window is built and can read it.
    QSettings("Tarvik Inc.", "HART").setValue("SerialPort", "COM3");
    {
        // The inner scope ends the window's life before the settings are read back, so a change
        // made by its constructor or its destructor would show in the final check.
        BoxCatcher catcher;
        MainWindow window;
        QCOMPARE(catcher.boxes.size(), 1);
        const BoxCatcher::Box box = catcher.boxes.at(0);
        QCOMPARE(box.title, QString::fromUtf8(kTitle));
        QCOMPARE(box.text, QString::fromUtf8("Nenhuma porta serial disponível."));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.buttonCount, 1);
        QVERIFY(box.okIsDefault);
        // The remembered COM3 must not be offered as a choice just because it is stored.
        QCOMPARE(window.findChild<QComboBox *>("comboBox_SerialPort")->count(), 0);
        QVERIFY(window.isHidden()); // the box came during construction
    }
    // With nothing to choose from, the port remembered from before is kept for the next start.
    QSettings settings("Tarvik Inc.", "HART");
    // Fails if the empty port list led to the stored name being cleared or replaced.
    QCOMPARE(settings.value("SerialPort").toString(), QStringLiteral("COM3"));
}

void tst_MainWindow::statusDisplay_data()
{
    // Column names and types must match the QFETCH calls in statusDisplay. A row gives the status
    // sent, the status line expected afterwards and the text of an expected box.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");     // status line afterwards
    QTest::addColumn<QString>("boxText");  // empty: no box
    const QString waiting = QString::fromUtf8("Espere a operação");
    QTest::newRow("2 transaction ended") << 2 << waiting << QString();
    QTest::newRow("3 monitoring answer")
        << 3 << QString::fromUtf8("Monitoramento de dados em andamento") << QString();
    // A give-up's box comes with the result of the operation that gave up, not from the bare
    // status: an engine status outside any operation shows nothing.
    QTest::newRow("1 monitoring given up") << 1 << QStringLiteral("System busy...") << QString();
    // "System busy..." is the text statusDisplay puts in the label beforehand, so expecting it
    // means that the status must leave the line untouched.
    QTest::newRow("10 request given up") << 10 << QStringLiteral("System busy...") << QString();
    // 0 and 4 lie just outside the range 1 to 3, and -1 covers a negative status.
    QTest::newRow("0 unknown") << 0 << QStringLiteral("System busy...") << QString();
    QTest::newRow("4 unknown") << 4 << QStringLiteral("System busy...") << QString();
    QTest::newRow("-1 unknown") << -1 << QStringLiteral("System busy...") << QString();
}

void tst_MainWindow::statusDisplay()
{
    QFETCH(int, status);
    QFETCH(QString, line);
    QFETCH(QString, boxText);

    // one window for all rows: each start probes 256 port names
    if (!statusWindow) {
        // Lives only inside this block, so the box from the start is caught here and not counted
        // by the catcher of the first row.
        BoxCatcher startCatcher; // the no-port box of this start
        statusWindow.reset(new MainWindow);
    }
    // New for each row, so its list of boxes starts empty and holds only what this status brings
    // up.
    BoxCatcher catcher;
    auto *label = statusWindow->findChild<QLabel *>("label_Status");
    // Replaces whatever the previous row left in the shared window, so a row cannot pass on an
    // earlier row's text.
    label->setText(QStringLiteral("System busy..."));

    // Calls the slot by name through the meta-object, so it need not be public. The direct
    // connection runs it before the call returns, which lets the label be read at once. If no slot
    // matches the name and the int argument, invokeMethod() returns false and the test fails.
    QVERIFY(QMetaObject::invokeMethod(statusWindow.data(), "StatusDisplay", Qt::DirectConnection,
                                      Q_ARG(int, status)));
    QCOMPARE(label->text(), line);
    if (boxText.isEmpty()) {
        QVERIFY(catcher.boxes.isEmpty());
    } else {
        QCOMPARE(catcher.boxes.size(), 1);
        QCOMPARE(catcher.boxes[0].text, boxText);
        QCOMPARE(catcher.boxes[0].title, QString::fromUtf8(kTitle));
        QCOMPARE(catcher.boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(catcher.boxes[0].buttonCount, 1);
        QVERIFY(catcher.boxes[0].okIsDefault);
    }
}

// Provides main() with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"

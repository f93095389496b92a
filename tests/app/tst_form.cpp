// The form on its own: what setupUi leaves before any language is applied.
#include "ui_mainwindow.h"

#include <QtTest>

// The images are compiled into termiva_app; a form user outside MainWindow registers them itself.
static void registerImages()
{
    // The macro declares an external function, so it has to be expanded in a function at global
    // scope. Moved into a namespace, it would refer to a symbol that does not exist and the link
    // would fail.
    Q_INIT_RESOURCE(termiva);
}

// Stands in for MainWindow: counts the sensor-type slot that setupUi connects by name.
class FormProbe : public QMainWindow
{
    Q_OBJECT

public:
    // Holds the index of each slot call in order. Empty means that the slot has not run since the
    // probe was made.
    QList<int> sensorIndexes;

private slots:
    // setupUi() finds this slot by its name: on_, the object name, then the signal name with a
    // matching int argument. Renaming either the combo box or the slot drops the connection, and
    // the last test then finds an empty list.
    void on_comboBox_SensorType_currentIndexChanged(int index) { sensorIndexes.append(index); }
};

// Each test builds a fresh probe and runs setupUi() on it, so what it sees is the form's own state
// with no caption set applied over it. The images are registered once, before the first form loads
// its pixmaps.
class tst_Form : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerImages(); }
    void stateAfterSetupUi();
    void formCaptions();
    void slotsConnectedOnlyAfterItemsAreIn();
};

void tst_Form::stateAfterSetupUi()
{
    FormProbe window;
    Ui::MainWindow ui;
    ui.setupUi(&window);

    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window.size(), QSize(621, 416));
    QCOMPARE(window.minimumSize(), QSize(621, 416));
    // Ten times the minimum size in both directions: 621 to 6210 and 416 to 4160.
    QCOMPARE(window.maximumSize(), QSize(6210, 4160));
    QCOMPARE(window.windowTitle(), QString());
    QCOMPARE(ui.label_Status->text(), QStringLiteral("xxxxxxxxxxxxxxxxxxxxxxxx"));
    QCOMPARE(ui.label_12->text(), QString());
    const QImage banner = ui.label_12->pixmap(Qt::ReturnByValue).toImage();
    // Has to precede the comparison: if the resource were not registered, both images would be
    // null and would compare equal.
    QVERIFY(!banner.isNull());
    QCOMPARE(banner, QImage(QStringLiteral(":/new/images/images/logoE.jpg")));
    QVERIFY(!window.windowIcon().isNull()); // compared premultiplied, as pixmaps hold it
    QCOMPARE(window.windowIcon().pixmap(128, 128).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
             QImage(QStringLiteral(":/new/images/images/shouhuiicon_07.png"))
                 .convertToFormat(QImage::Format_ARGB32_Premultiplied));
    QCOMPARE(ui.comboBox_SensorType->currentIndex(), 0);
    // The unit list is the one combo box here that does not start at its first entry; the text
    // check below shows that entry 1 is "C".
    QCOMPARE(ui.comboBox_TempUnit->currentIndex(), 1);
    QCOMPARE(ui.comboBox_TempUnit->currentText(), QStringLiteral("C"));
    QCOMPARE(ui.comboBox_Damp->currentIndex(), 0);
    QCOMPARE(ui.comboBox_SerialPort->count(), 0);
    QVERIFY(ui.radioButton_4mA->isChecked());
    QVERIFY(!ui.radioButton_20mA->isChecked());
}

void tst_Form::formCaptions()
{
    FormProbe window;
    Ui::MainWindow ui;
    ui.setupUi(&window);

    // These are the texts drawn into the form itself. A widget added to this list must be a group
    // box, a button or a label, because the loop below treats whatever is not one of the first two
    // as a label and uses the cast result unchecked.
    const QList<QPair<QWidget *, const char *>> captions = {
        {ui.groupBox_Monitor, "过程监控"},
        {ui.label_8, "测量值:"},
        {ui.label_21, "℃"},
        {ui.label_9, "电流值:"},
        {ui.label_13, "mA"},
        {ui.label_10, "百分比:"},
        {ui.label_17, "%"},
        {ui.label_22, "冷端温度:"},
        {ui.label_23, "℃"},
        {ui.pushButton_MonitoringStart, "启动"},
        {ui.pushButton_MonitoringStop, "停止"},
        {ui.groupBox_ParameterSetp, "设定组态"},
        {ui.label, "传感器类型:"},
        {ui.label_2, "温度单位"},
        {ui.label_3, "量程上限:"},
        {ui.label_4, "量程下限:"},
        {ui.label_6, "阻尼:"},
        {ui.pushButton_ReadConfigure, "读取"},
        {ui.pushButton_WriteConfigure, "修改"},
        {ui.groupBox_PvOffset, "主变量迁移"},
        {ui.label_5, "零点:"},
        {ui.label_7, "增溢:"},
        {ui.pushButton_PvRead, "读取"},
        {ui.pushButton_PvWrite, "修改"},
        {ui.groupBox_CjcOffset, "冷端迁移"},
        {ui.label_11, "零点:"},
        {ui.label_15, "增溢:"},
        {ui.pushButton_TmpRead, "读取"},
        {ui.pushButton_TmpWrite, "修改"},
        {ui.groupBox_CurrentSetp, "4~20mA输出微调"},
        {ui.label_14, "调整点:"},
        {ui.radioButton_4mA, "4mA"},
        {ui.radioButton_20mA, "20mA"},
        {ui.pushButton_Current_In, "进入校准"},
        {ui.pushButton_Current_Add, "微调+"},
        {ui.pushButton_Current_Sub, "微调-"},
        {ui.label_18, "状态:"},
        {ui.label_19, "串行口:"},
    };
    for (const auto &c : captions) {
        QString text;
        if (auto *box = qobject_cast<QGroupBox *>(c.first))
            text = box->title();
        else if (auto *button = qobject_cast<QAbstractButton *>(c.first))
            text = button->text();
        else
            text = qobject_cast<QLabel *>(c.first)->text();
        QCOMPARE(text, QString::fromUtf8(c.second));
    }
}

void tst_Form::slotsConnectedOnlyAfterItemsAreIn()
{
    FormProbe window;
    Ui::MainWindow ui;
    ui.setupUi(&window);
    // Filling an empty combo box moves its index from -1 to 0 and emits the signal. The list is
    // still empty because setupUi() connects slots by name as its last step, after the items are
    // in.
    QVERIFY(window.sensorIndexes.isEmpty());

    // The index has to differ from the current 0, as setting the same index again emits nothing.
    // Going from 0 to 2 gives exactly one call.
    ui.comboBox_SensorType->setCurrentIndex(2);
    QCOMPARE(window.sensorIndexes, QList<int>{2});
}

// Widgets and pixmaps need a QApplication, which this main creates.
QTEST_MAIN(tst_Form)
#include "tst_form.moc"

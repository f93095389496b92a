// A technician's session against the simulator's transmitter model, in process: every group
// of the window working on one device that remembers what it was told.
#include "windowrig.h"
#include "devicemodel.h"

#include <QtTest>

class TestWithSimulator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { rig.cleanup(); }
    void cleanupTestCase() { rig.release(); }

    void session();

private:
    // Starts monitoring, waits for one answer, stops.
    bool monitorOnce();
    // Clicks a button and waits until its transaction (and any box) is over.
    bool run(const QString &button);

    TestEnvironment environment;
    RigSeat rig{WindowRig::Line::Scripted, WindowRig::Input::Calls};
    sim::DeviceModel model;
};

void TestWithSimulator::init()
{
    rig.init();
    rig->script = [this](int command, const QByteArray &data) -> std::optional<QByteArray> {
        const std::optional<sim::DeviceModel::Reply> reply = model.handle(command, data);
        if (!reply)
            return std::nullopt;
        return reply->data;
    };
}

bool TestWithSimulator::run(const QString &button)
{
    rig->click(button);
    return QTest::qWaitFor([this] { return rig->status() == texts::wait; }, 12000);
}

bool TestWithSimulator::monitorOnce()
{
    rig->click("pushButton_MonitoringStart");
    const bool answered =
        QTest::qWaitFor([this] { return rig->status() == texts::monitoring; }, 5000);
    rig->click("pushButton_MonitoringStop");
    return answered;
}

void TestWithSimulator::session()
{
    WindowRig &b = *rig;
    model.holdProcess(250.0f, 25.0f);

    // What the transmitter came with.
    QVERIFY(run("pushButton_ReadConfigure"));
    QCOMPARE(b.text("comboBox_SensorType"), QStringLiteral("K"));
    QCOMPARE(b.text("comboBox_TempUnit"), QStringLiteral("C"));
    QCOMPARE(b.text("comboBox_Damp"), QStringLiteral("1"));
    QCOMPARE(b.text("lineEdit_Lsp"), QStringLiteral("0.0"));
    QCOMPARE(b.text("lineEdit_Usp"), QStringLiteral("600.0"));

    // A Pt100 over 0 ... 500 °C.
    b.select("comboBox_SensorType", 2);
    b.select("comboBox_Damp", 2);
    b.setText("lineEdit_Lsp", "0");
    b.setText("lineEdit_Usp", "500");
    QVERIFY(run("pushButton_WriteConfigure"));
    QCOMPARE(b.events.last(), informationBox(texts::configWritten));
    QCOMPARE(model.state().config.sensorType, quint8(1));
    QCOMPARE(b.text("lineEdit_Usp"), QStringLiteral("500.0"));

    QVERIFY(monitorOnce());
    QCOMPARE(b.text("lineEdit_DisPv"), QStringLiteral("250.0"));
    QCOMPARE(b.text("lineEdit_DisOut"), QStringLiteral("12.00"));
    QCOMPARE(b.text("lineEdit_DisPer"), QStringLiteral("50.00"));
    QCOMPARE(b.text("lineEdit_Dis_Temp"), QStringLiteral("25.0"));

    // A PV zero of 1.5 °C moves the reading by as much.
    b.setText("lineEdit_PvZero", "1.5");
    b.setText("lineEdit_PvGain", "1");
    QVERIFY(run("pushButton_PvWrite"));
    QCOMPARE(b.events.last(), informationBox(texts::offsetWritten));
    QVERIFY(monitorOnce());
    QCOMPARE(b.text("lineEdit_DisPv"), QStringLiteral("251.5"));
    QVERIFY(run("pushButton_TmpRead"));
    QCOMPARE(b.text("lineEdit_TmpZero"), QStringLiteral("0.0"));
    QCOMPARE(b.text("lineEdit_TmpGain"), QStringLiteral("1.0000"));

    // Trim: one step up at 4 mA, one down at 20 mA, the output held at the point meanwhile.
    QVERIFY(run("pushButton_Current_In"));
    QVERIFY(model.inCalibration());
    QVERIFY(run("pushButton_Current_Add"));
    QVERIFY(run("radioButton_20mA"));
    QVERIFY(run("pushButton_Current_Sub"));
    QCOMPARE(model.state().trim4mA, qint16(10));
    QCOMPARE(model.state().trim20mA, qint16(-10));
    QVERIFY(monitorOnce());
    QCOMPARE(b.text("lineEdit_DisOut"), QStringLiteral("19.99"));
    QVERIFY(run("pushButton_Current_In"));
    QVERIFY(!model.inCalibration());
    QCOMPARE(b.text("pushButton_Current_In"), texts::calibrationOff);

    const int boxes = b.boxes().size();
    QCOMPARE(boxes, 2); // the two confirmations, nothing else
}

QTEST_MAIN(TestWithSimulator)
#include "tst_withsimulator.moc"

// The device model on its own: answers, stored writes, calibration, the process, memory.
#include "devicemodel.h"
#include "devicestatus.h"
#include "encodings.h"
#include "statefile.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace transmitter;
using sim::DeviceModel;
using sim::NvState;

namespace {

// Drives a simulated transmitter through raw command bytes and checks its answers, stored state,
// loop current and status bits. Most tests build a DeviceModel from an NvState, pin the process
// with holdProcess or move it with setClock, send requests through handle and decode the reply.
// Commands 3, 4, 5 and 11 can change the stored state; command 1 shows what that state does to the
// readings. The tests of JSON and of the state file check that the same state survives outside the
// model.
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

QByteArray answer(DeviceModel &m, int command, const QByteArray &data = {})
{
    const auto r = m.handle(command, data);
    return r ? r->data : QByteArray("<none>");
}

// The raw value counts tenths of a degree from -200 °C: 3000 is 100 °C and 2250 is 25 °C.
float temperatureOf(quint16 raw) { return decodeTemperature(highByte(raw), lowByte(raw)); }

// Factory state with only the configuration replaced, so offsets and trims stay neutral. The last
// four bytes are the range: 05dc = 1500 is -50 °C and 2904 = 10500 is 850 °C. The loop current
// expected in many tests rests on this span of 900 °C.
NvState pt100State()
{
    NvState s = NvState::factory();
    s.config = ConfigRecord::decode(hex("00010000000205dc2904")); // Pt100, C, 2, -50 ... 850
    return s;
}

} // namespace

// No slot leaves anything behind for another: each makes its own models or states, so the order of
// the slots does not matter. A slot ending in _data supplies the rows of the slot it is named
// after.
class TestDeviceModel : public QObject
{
    Q_OBJECT

private slots:
    void answersOfAHeldProcess_data();
    void answersOfAHeldProcess();
    void requestsOutsideTheSetAreNotAnswered_data();
    void requestsOutsideTheSetAreNotAnswered();
    void configurationWriteReadsBack();
    void offsetWritesReadBackAndReadsChangeNothing();
    void offsetsCorrectTheReadings();
    void sensorErrorComesBeforeTheOffset_data();
    void sensorErrorComesBeforeTheOffset();
    void calibrationHoldsThePointPlusItsTrim();
    void trimsMoveTheNormalOutput();
    void trimsStopAtTheirLimit();
    void refusalsApplyNothing();
    void unknownTrimCodesAreRefused();
    void processStaysPlausible();
    void currentIsLimited();
    void stateJsonRoundTrip();
    void stateFileSurvivesAndRejectsJunk();
    void statusTellsStartAndChanges();
    void statusFollowsTheProcessAndOutput_data();
    void statusFollowsTheProcessAndOutput();
    void sensorBreakDrivesTheFailureLevel_data();
    void sensorBreakDrivesTheFailureLevel();
};

// Process pinned at 100 °C / 25 °C over the Pt100 range -50 ... 850: every answer is exact.
void TestDeviceModel::answersOfAHeldProcess_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");

    // 100 °C -> 3000 (0BB8); 25 °C -> 2250 (08CA); 4 + 16 * 150 / 900 = 6.667 mA -> 6667 (1A0B)
    QTest::newRow("1 monitoring") << 1 << QByteArray() << hex("000bb81a0b08ca");
    QTest::newRow("2 configuration") << 2 << QByteArray() << hex("00010000000205dc2904");
    QTest::newRow("10 write counter") << 10 << QByteArray() << hex("0000");
    QTest::newRow("3 write") << 3 << hex("00010000000205dc2904") << hex("01");
    // 07d0 2710 (2000 and 10000) is the neutral pair, zero 0 and gain 1: with it the monitoring
    // row above reports 100 °C as exactly 100 °C.
    QTest::newRow("5 read") << 5 << hex("0000000000") << hex("07d02710");
    QTest::newRow("11 read") << 11 << hex("0000000000") << hex("07d02710");
    // The first byte, 01, asks for a write. The answer holds the stored pair without that byte, in
    // the same form as a read.
    QTest::newRow("5 write") << 5 << hex("0107992710") << hex("07992710");
    // The answer is an accepted flag, the current in µA and the trim: 01, 0fa0 = 4000, 0000.
    QTest::newRow("4 enter at 4 mA") << 4 << hex("55000000000000") << hex("010fa00000");
    QTest::newRow("4 enter at 20 mA") << 4 << hex("aa000000000000") << hex("014e200000");
    // One step is 10 µA: 0faa = 4010 and a trim of 000a = 10. The model is fresh for this row, so
    // a step needs no selection of the point before it.
    QTest::newRow("4 step up at 4 mA") << 4 << hex("55010000000000") << hex("010faa000a");
    // A step down gives 4e16 = 19990 and the signed trim fff6 = -10.
    QTest::newRow("4 step down at 20 mA") << 4 << hex("aa010300000000") << hex("014e16fff6");
    // After leaving, the current is that of the process again, 1a0b = 6667.
    QTest::newRow("4 leave") << 4 << hex("00000000000000") << hex("011a0b0000");
}

void TestDeviceModel::answersOfAHeldProcess()
{
    QFETCH(int, command);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);
    // A new model for each row keeps one row's writes and trim steps out of the next.
    DeviceModel m(pt100State());
    m.holdProcess(100.0f, 25.0f);
    QCOMPARE(answer(m, command, request).toHex(), expected.toHex());
}

void TestDeviceModel::requestsOutsideTheSetAreNotAnswered_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("command 0") << 0 << QByteArray();
    QTest::newRow("command 6") << 6 << QByteArray();
    QTest::newRow("command 12") << 12 << QByteArray();
    // The length must match exactly: none for command 1, ten bytes for 3, seven for 4 and five for
    // 5. The rows here miss it by one byte, on either side.
    QTest::newRow("1 with data") << 1 << hex("00");
    QTest::newRow("3 short") << 3 << hex("00010000000205dc29");
    QTest::newRow("3 long") << 3 << hex("00010000000205dc290400");
    QTest::newRow("5 short") << 5 << hex("00000000");
    QTest::newRow("4 long") << 4 << hex("5500000000000000");
}

void TestDeviceModel::requestsOutsideTheSetAreNotAnswered()
{
    QFETCH(int, command);
    QFETCH(QByteArray, request);
    DeviceModel m;
    const NvState before = m.state();
    // No answer at all is something other than a refusal, which is a reply whose first byte is 0.
    QVERIFY(!m.handle(command, request));
    QCOMPARE(m.state(), before);
}

void TestDeviceModel::configurationWriteReadsBack()
{
    DeviceModel m;
    // Byte 1 is the sensor, byte 3 the unit, byte 5 the damping; then come the lower and upper
    // range values as 16-bit numbers, here 0000 and ffff.
    const QByteArray record = hex("000c000300040000ffff"); // OHM, K, damping 4, full field
    const auto r = m.handle(3, record);
    QVERIFY(r);
    QVERIFY(r->stateChanged);
    QCOMPARE(answer(m, 2), record);
    // Every accepted write counts; command 10 answers the count.
    m.handle(3, record);
    // The second write carried the same bytes and still counts, hence 2 and not 1.
    QCOMPARE(answer(m, 10), hex("0002"));
    // Monitoring follows the written unit.
    QCOMPARE(int(quint8(answer(m, 1).at(0))), 3);
    // Bytes 0, 2 and 4 mean nothing to the device and read back as 0.
    m.handle(3, hex("ff01ff00ff0205dc2904"));
    QCOMPARE(answer(m, 2), hex("00010000000205dc2904"));
}

void TestDeviceModel::offsetWritesReadBackAndReadsChangeNothing()
{
    DeviceModel m;
    // Values far from neutral are kept as sent: 84d0 = 34000 is neither limited nor rejected.
    QVERIFY(m.handle(5, hex("0184d04e20"))->stateChanged);
    QVERIFY(m.handle(11, hex("0100004e20"))->stateChanged);
    const auto read = m.handle(5, hex("0000000000"));
    QVERIFY(!read->stateChanged);
    QCOMPARE(read->data, hex("84d04e20"));
    // Commands 5 and 11 keep separate pairs. Both were written before either is read, so a shared
    // store would show here.
    QCOMPARE(answer(m, 11, hex("0000000000")), hex("00004e20"));
    // A read's other bytes are ignored: only byte 0 = 1 writes.
    QCOMPARE(answer(m, 5, hex("0012341234")), hex("84d04e20"));
    QCOMPARE(answer(m, 5, hex("0212341234")), hex("84d04e20"));
}

void TestDeviceModel::offsetsCorrectTheReadings()
{
    DeviceModel m(pt100State());
    m.holdProcess(100.0f, 25.0f);
    // PV: 100 * 1.5 - 5.5 = 144.5; CJC: 25 * 0.5 + 10 = 22.5
    m.handle(5, OffsetRequest{true, encodeOffsetZero(-5.5f), encodeOffsetGain(1.5f)}.encode());
    m.handle(11, OffsetRequest{true, encodeOffsetZero(10.0f), encodeOffsetGain(0.5f)}.encode());
    const MonitorReading r = MonitorReading::decode(answer(m, 1));
    QCOMPARE(formatFixed(temperatureOf(r.pv), 1), QStringLiteral("144.5"));
    QCOMPARE(formatFixed(temperatureOf(r.cjc), 1), QStringLiteral("22.5"));
    // The loop current follows the corrected PV: 4 + 16 * 194.5 / 900 = 7.458 mA.
    QCOMPARE(int(r.current), 7458);
}

void TestDeviceModel::sensorErrorComesBeforeTheOffset_data()
{
    QTest::addColumn<double>("errorZero");
    QTest::addColumn<double>("errorGain");
    QTest::addColumn<float>("offsetZero");
    QTest::addColumn<float>("offsetGain");
    QTest::addColumn<QString>("pv"); // reported, for a true 100 °C

    QTest::newRow("none") << 0.0 << 1.0 << 0.0f << 1.0f << "100.0";
    QTest::newRow("zero error") << 1.5 << 1.0 << 0.0f << 1.0f << "101.5";
    // 1.5 + 1.01 * 100 = 102.5
    QTest::newRow("zero and gain error") << 1.5 << 1.01 << 0.0f << 1.0f << "102.5";
    // The offset applies to what the sensor reads: 102.5 * 0.9901 - 1.5 = 99.985..., cut to 99.9.
    QTest::newRow("undone by the offset") << 1.5 << 1.01 << -1.5f << 0.9901f << "99.9";
}

void TestDeviceModel::sensorErrorComesBeforeTheOffset()
{
    QFETCH(double, errorZero);
    QFETCH(double, errorGain);
    QFETCH(float, offsetZero);
    QFETCH(float, offsetGain);
    QFETCH(QString, pv);

    DeviceModel m(pt100State());
    m.holdProcess(100.0f, 25.0f);
    // The error belongs to the simulated sensor, while command 5 below writes the device's own
    // correction. The reported PV has passed through both.
    m.setSensorError(errorZero, errorGain);
    m.handle(5, OffsetRequest{true, encodeOffsetZero(offsetZero), encodeOffsetGain(offsetGain)}.encode());
    const MonitorReading r = MonitorReading::decode(answer(m, 1));
    QCOMPARE(formatFixed(temperatureOf(r.pv), 1), pv);
    // The terminals' sensor has no such error.
    QCOMPARE(formatFixed(temperatureOf(r.cjc), 1), QStringLiteral("25.0"));
}

void TestDeviceModel::calibrationHoldsThePointPlusItsTrim()
{
    DeviceModel m(pt100State());
    m.holdProcess(100.0f, 25.0f);
    m.handle(4, TrimRequest{Point20mA, SelectPoint, 0}.encode());
    QVERIFY(m.inCalibration());
    // Three steps of -10 µA take 20000 to 19970. The process at 100 °C would give 6667, so the
    // reading also shows that calibration overrides the process.
    for (int i = 0; i < 3; ++i)
        m.handle(4, TrimRequest{Point20mA, Step, Down20mA}.encode());
    QCOMPARE(int(MonitorReading::decode(answer(m, 1)).current), 19970);
    m.handle(4, TrimRequest{Point4mA, SelectPoint, 0}.encode());
    // Changing the point shows that point's own trim, still 0. The -30 of the other point is kept,
    // and it outlasts leaving calibration, as the last check shows.
    QCOMPARE(int(MonitorReading::decode(answer(m, 1)).current), 4000);
    m.handle(4, TrimRequest{LeaveCalibration, SelectPoint, 0}.encode());
    QVERIFY(!m.inCalibration());
    QCOMPARE(m.state().trim20mA, qint16(-30));
}

void TestDeviceModel::trimsMoveTheNormalOutput()
{
    NvState s = pt100State();
    s.trim4mA = 100;  // +0.1 mA at 4 mA
    s.trim20mA = -200; // -0.2 mA at 20 mA
    DeviceModel m(s);
    m.holdProcess(-50.0f, 25.0f); // at the lower range value only the 4 mA trim counts
    QCOMPARE(int(MonitorReading::decode(answer(m, 1)).current), 4100);
    m.holdProcess(850.0f, 25.0f);
    QCOMPARE(int(MonitorReading::decode(answer(m, 1)).current), 19800);
    // The trims are blended along the span: 400 °C is the middle, nominally 12000 µA, and +50 -
    // 100 makes 11950.
    m.holdProcess(400.0f, 25.0f); // half way: half of each
    QCOMPARE(int(MonitorReading::decode(answer(m, 1)).current), 11950);
}

void TestDeviceModel::trimsStopAtTheirLimit()
{
    DeviceModel m;
    bool lastChanged = true;
    // 150 steps of 10 µA ask for 1500. The last step must find the trim already at the limit, so
    // this count has to grow if kTrimLimit is ever raised to 1500 or more. A step at the limit is
    // still answered, only with stateChanged false.
    for (int i = 0; i < 150; ++i)
        lastChanged = m.handle(4, TrimRequest{Point4mA, Step, Up4mA}.encode())->stateChanged;
    QCOMPARE(m.state().trim4mA, DeviceModel::kTrimLimit);
    QVERIFY(!lastChanged);
}

void TestDeviceModel::refusalsApplyNothing()
{
    DeviceModel m;
    QCOMPARE(m.refusal(3), hex("00"));
    // A refused trim keeps the full size of a TrimAnswer, so the receiver can decode it like any
    // other and look at the first byte. Command 3 needs just one byte: 00 against the 01 of an
    // accepted write.
    QCOMPARE(m.refusal(4).size(), TrimAnswer::kSize);
    QCOMPARE(int(quint8(m.refusal(4).at(0))), 0);
}

void TestDeviceModel::unknownTrimCodesAreRefused()
{
    DeviceModel m;
    const NvState before = m.state();
    QCOMPARE(int(quint8(answer(m, 4, hex("12000000000000")).at(0))), 0);
    QCOMPARE(int(quint8(answer(m, 4, hex("55020000000000")).at(0))), 0);
    QCOMPARE(int(quint8(answer(m, 4, hex("55010400000000")).at(0))), 0);
    // Two of the requests named the valid point 55, yet a refused request must not enter
    // calibration.
    QVERIFY(!m.inCalibration());
    QCOMPARE(m.state(), before);
}

// Ten minutes of readings every half second: inside the range, moving, but never jumping.
void TestDeviceModel::processStaysPlausible()
{
    DeviceModel m(pt100State());
    // The extremes start far outside any reading, so the first reading replaces both.
    float lowest = 1e9f, highest = -1e9f, previous = 0.0f;
    for (int i = 0; i <= 1200; ++i) {
        // Time comes only from this call, so ten simulated minutes need no waiting and do not
        // depend on the machine's speed.
        m.setClock(i * 0.5);
        const MonitorReading r = MonitorReading::decode(answer(m, 1));
        const float pv = temperatureOf(r.pv);
        const float cjc = temperatureOf(r.cjc);
        QVERIFY2(pv > -50.0f && pv < 850.0f, qPrintable(QString::number(pv)));
        QVERIFY2(cjc > 15.0f && cjc < 30.0f, qPrintable(QString::number(cjc)));
        // The first reading has no predecessor; comparing it with the initial 0 would mean
        // nothing.
        if (i > 0)
            QVERIFY2(std::fabs(pv - previous) < 20.0f, qPrintable(QString::number(pv - previous)));
        const float expected = 4.0f + 16.0f * (pv + 50.0f) / 900.0f;
        // The tolerance covers rounding: the PV is reported in steps of 0.1 °C, worth about 0.002
        // mA on this span, and the current in steps of 0.001 mA.
        QVERIFY(std::fabs(r.current / 1000.0f - expected) < 0.01f);
        lowest = qMin(lowest, pv);
        highest = qMax(highest, pv);
        previous = pv;
    }
    // A process standing still would pass every check in the loop; this one demands real movement.
    QVERIFY(highest - lowest > 300.0f);
}

void TestDeviceModel::currentIsLimited()
{
    DeviceModel m(pt100State());
    // Unlimited, -200 °C would give 4 + 16 * -150 / 900 = 1.333 mA, and 2000 °C below about 40.4
    // mA. The output stops at 3.8 and 20.5 mA.
    m.holdProcess(-200.0f, 25.0f);
    QCOMPARE(int(MonitorReading::decode(answer(m, 1)).current), 3800);
    m.holdProcess(2000.0f, 25.0f);
    QCOMPARE(int(MonitorReading::decode(answer(m, 1)).current), 20500);
    // An empty range gives no division by zero: the output sits at 4 mA.
    NvState flat = NvState::factory();
    flat.config.upper = flat.config.lower;
    DeviceModel f(flat);
    QCOMPARE(int(MonitorReading::decode(answer(f, 1)).current), 4000);
}

void TestDeviceModel::stateJsonRoundTrip()
{
    NvState s = pt100State();
    s.pvOffset = OffsetAnswer{1945, 12345};
    s.cjcOffset = OffsetAnswer{2010, 9000};
    s.trim4mA = -120;
    s.trim20mA = 70;
    // The highest 16-bit count, together with a negative trim, shows that neither loses its value
    // or sign in JSON.
    s.configChanges = 65535;
    const auto back = NvState::fromJson(s.toJson());
    QVERIFY(back);
    QCOMPARE(*back, s);

    QJsonObject bad = s.toJson();
    // 70000 does not fit in 16 bits. It must be rejected, since cutting it down would give 4464, a
    // plausible but wrong range value.
    bad.insert(QStringLiteral("lower"), 70000);
    QVERIFY(!NvState::fromJson(bad));
    bad = s.toJson();
    // A missing key makes the whole state invalid; it is not filled in with a default.
    bad.remove(QStringLiteral("trim4mA"));
    QVERIFY(!NvState::fromJson(bad));
}

void TestDeviceModel::stateFileSurvivesAndRejectsJunk()
{
    QTemporaryDir dir;
    // Neither of the two folders exists yet, so save has to create them.
    const QString path = dir.filePath(QStringLiteral("deep/er/state.json"));
    sim::StateFile file(path);
    const auto fresh = file.load();
    // A missing file is a normal first start: factory state without a warning. An unreadable one,
    // tested below, gives the same state but must warn.
    QVERIFY(fresh.warning.isEmpty());
    QCOMPARE(fresh.state, NvState::factory());

    DeviceModel m(fresh.state);
    m.handle(3, hex("000c000300040000ffff"));
    m.handle(11, hex("0100004e20"));
    QVERIFY(file.save(m.state()));
    // A second model built from the file plays the restarted device; only what was saved can reach
    // it.
    DeviceModel restarted(file.load().state);
    QCOMPARE(answer(restarted, 2), hex("000c000300040000ffff"));
    QCOMPARE(answer(restarted, 11, hex("0000000000")), hex("00004e20"));

    // An object cut off in the middle, valid JSON that is no object, and an empty file.
    for (const QByteArray &junk : {QByteArray("{\"sensorType\": 1"), QByteArray("[]"), QByteArray()}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(junk);
        // Closing writes out the buffered bytes before load opens the same path.
        f.close();
        const auto loaded = file.load();
        QVERIFY(!loaded.warning.isEmpty());
        QCOMPARE(loaded.state, NvState::factory());
    }
}


// Cold start until told once; configuration changed after a write that changed something,
// until cleared; a write of what is already there changes nothing.
void TestDeviceModel::statusTellsStartAndChanges()
{
    using namespace devicestatus;
    DeviceModel m(pt100State());
    m.holdProcess(100.0f, 25.0f);
    QCOMPARE(int(m.deviceStatus()), int(ColdStart));
    // The cold start bit stays until the status is reported as sent; reading it with deviceStatus
    // does not clear it.
    m.statusSent();
    QCOMPARE(int(m.deviceStatus()), 0);

    // Command 10 counts such a write, but the status bit compares contents, so it stays clear.
    m.handle(3, pt100State().config.encode()); // the same again
    QCOMPARE(int(m.deviceStatus()), 0);
    m.handle(3, hex("00010000000305dc2904")); // damping 3
    QCOMPARE(int(m.deviceStatus()), int(ConfigurationChanged));
    m.clearChanged();
    QCOMPARE(int(m.deviceStatus()), 0);

    m.handle(5, hex("0000000000")); // a read
    // 07d0 2710 is the factory pair, so this real write leaves the memory as it was.
    m.handle(5, hex("0107d02710")); // writes what is stored
    QCOMPARE(int(m.deviceStatus()), 0);
    m.handle(11, hex("0107992710"));
    QCOMPARE(int(m.deviceStatus()), int(ConfigurationChanged));
    m.clearChanged();

    m.handle(4, TrimRequest{Point4mA, SelectPoint, 0}.encode());
    QCOMPARE(int(m.deviceStatus()), int(CurrentFixed)); // entering changes no memory
    m.handle(4, TrimRequest{Point4mA, Step, Up4mA}.encode());
    QCOMPARE(int(m.deviceStatus()), int(CurrentFixed | ConfigurationChanged));
    // Leaving clears the fixed current bit only. The trim step changed the memory, and that stays
    // flagged until clearChanged.
    m.handle(4, TrimRequest{LeaveCalibration, SelectPoint, 0}.encode());
    QCOMPARE(int(m.deviceStatus()), int(ConfigurationChanged));

    // A restart adds the cold start bit without dropping a change not yet cleared.
    m.powerUp();
    QCOMPARE(int(m.deviceStatus()), int(ConfigurationChanged | ColdStart));
}

void TestDeviceModel::statusFollowsTheProcessAndOutput_data()
{
    QTest::addColumn<float>("pv");
    QTest::addColumn<float>("cjc");
    QTest::addColumn<int>("status");

    // Pt100 over -50 ... 850 °C; the sensor measures -200 ... 850 °C.
    QTest::newRow("inside everything") << 100.0f << 25.0f << 0x00;
    // The rows show the bits: 0x04 for an output at its limit, 0x01 for a PV outside the sensor,
    // 0x02 for the cold junction. Here 4 + 16 * -50 / 900 = 3.1 mA lies below 3.8, while the
    // sensor can still measure -100 °C.
    QTest::newRow("below the span, inside the sensor") << -100.0f << 25.0f << 0x04;
    QTest::newRow("at the upper range value") << 850.0f << 25.0f << 0x00;
    // 900 °C would need 20.9 mA, above the 20.5 limit, and is beyond the sensor too: 0x04 and 0x01
    // together.
    QTest::newRow("beyond the sensor") << 900.0f << 25.0f << 0x05;
    QTest::newRow("below the sensor") << -210.0f << 25.0f << 0x05;
    QTest::newRow("cold junction too cold") << 100.0f << -45.0f << 0x02;
    QTest::newRow("cold junction too hot") << 100.0f << 90.0f << 0x02;
    QTest::newRow("both") << 900.0f << 90.0f << 0x07;
}

void TestDeviceModel::statusFollowsTheProcessAndOutput()
{
    QFETCH(float, pv);
    QFETCH(float, cjc);
    QFETCH(int, status);
    DeviceModel m(pt100State());
    // Takes the cold start bit away first, so the rows list only what the process causes.
    m.statusSent();
    m.holdProcess(pv, cjc);
    // A held process is judged at once, without a reading in between.
    QCOMPARE(int(m.deviceStatus()), status);

    // A moving process is judged by its last reading: none before the first.
    DeviceModel moving(pt100State());
    moving.statusSent();
    QCOMPARE(int(moving.deviceStatus()), 0);
    moving.setClock(10.0);
    answer(moving, 1);
    QCOMPARE(int(moving.deviceStatus()), 0);
}

void TestDeviceModel::sensorBreakDrivesTheFailureLevel_data()
{
    QTest::addColumn<float>("level");
    QTest::addColumn<int>("current");
    // Both levels lie outside the normal limits of 3.8 and 20.5 mA, so a receiver can tell a
    // broken sensor from an extreme temperature.
    QTest::newRow("downscale 3.6 mA") << 3.6f << 3600;
    QTest::newRow("upscale 21.0 mA") << 21.0f << 21000;
}

void TestDeviceModel::sensorBreakDrivesTheFailureLevel()
{
    QFETCH(float, level);
    QFETCH(int, current);
    using namespace devicestatus;
    DeviceModel m(pt100State());
    m.statusSent();
    m.holdProcess(100.0f, 25.0f);
    // The break overrides the held 100 °C without erasing it: after mendSensor below, the same
    // process is back without another holdProcess.
    m.breakSensor(level);
    QVERIFY(m.sensorBroken());
    const MonitorReading r = MonitorReading::decode(answer(m, 1));
    QCOMPARE(int(r.current), current); // beyond the 3.8 ... 20.5 mA the output may take otherwise
    // A broken sensor reports the top of the temperature field, not the last good value.
    QCOMPARE(temperatureOf(r.pv), kFieldMaxCelsius);
    QCOMPARE(int(m.deviceStatus()), int(Malfunction | PrimaryOutOfLimits));

    // Calibration mode holds the output where the technician put it.
    m.handle(4, TrimRequest{Point4mA, SelectPoint, 0}.encode());
    // Calibration outranks the failure level, yet the status keeps reporting the break beside the
    // fixed current.
    QCOMPARE(int(MonitorReading::decode(answer(m, 1)).current), 4000);
    QCOMPARE(int(m.deviceStatus()), int(Malfunction | PrimaryOutOfLimits | CurrentFixed));
    m.handle(4, TrimRequest{LeaveCalibration, SelectPoint, 0}.encode());

    m.mendSensor();
    QCOMPARE(int(MonitorReading::decode(answer(m, 1)).current), 6667); // 4 + 16 * 150 / 900
    QCOMPARE(int(m.deviceStatus()), 0);
}

QTEST_APPLESS_MAIN(TestDeviceModel)
#include "tst_devicemodel.moc"

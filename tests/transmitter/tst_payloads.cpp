// Payload layouts: exact bytes each way and round trips.
#include "payloads.h"

#include <QtTest>

using namespace transmitter;

namespace {
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }
} // namespace

// Each layout is compared with literal bytes and not just encoded and decoded again, since a
// mistake made the same way in both directions would survive a round trip.
class TestPayloads : public QObject
{
    Q_OBJECT

private slots:
    void monitorReading();
    void configRecord();
    void configRecordIgnoresUninterpretedBytes();
    void acknowledgements();
    void prepareWrite();
    void trimRequests_data();
    void trimRequests();
    void trimAnswerCarriesSignedTrim();
    void offsetRequests_data();
    void offsetRequests();
    void offsetAnswer();
    void shortInputReadsZeros();
};

// One byte for the unit, then three 16-bit values, high byte first: 01, 07d0 = 2000, 0fa0 = 4000,
// 08cd = 2253.
void TestPayloads::monitorReading()
{
    MonitorReading r;
    r.unit = Fahrenheit;
    r.pv = 2000;
    r.current = 4000;
    r.cjc = 2253;
    QCOMPARE(r.encode(), hex("0107d00fa008cd"));
    const MonitorReading back = MonitorReading::decode(hex("0107d00fa008cd"));
    QCOMPARE(int(back.unit), 1);
    QCOMPARE(int(back.pv), 2000);
    QCOMPARE(int(back.current), 4000);
    QCOMPARE(int(back.cjc), 2253);
}

// Sensor type, unit and damping sit in the second, fourth and sixth byte, each behind a byte that
// is written as zero. The two limits follow as 16-bit values, which makes ten bytes.
void TestPayloads::configRecord()
{
    ConfigRecord r;
    r.sensorType = 1;
    r.unit = Celsius;
    r.damping = 2;
    r.lower = 0x05DC;
    r.upper = 0x2904;
    QCOMPARE(r.encode(), hex("00010000000205dc2904"));
    const ConfigRecord back = ConfigRecord::decode(r.encode());
    QCOMPARE(int(back.sensorType), 1);
    QCOMPARE(int(back.unit), 0);
    QCOMPARE(int(back.damping), 2);
    QCOMPARE(int(back.lower), 0x05DC);
    QCOMPARE(int(back.upper), 0x2904);
}

// The ff bytes in front of sensor type, unit and damping must not leak into the decoded values,
// and encoding the record again puts zeros in their place.
void TestPayloads::configRecordIgnoresUninterpretedBytes()
{
    const ConfigRecord r = ConfigRecord::decode(hex("ff0cff03ff04ffff0000"));
    QCOMPARE(int(r.sensorType), 12);
    QCOMPARE(int(r.unit), 3);
    QCOMPARE(int(r.damping), 4);
    QCOMPARE(int(r.lower), 0xFFFF);
    QCOMPARE(int(r.upper), 0);
    // A write never carries them.
    QCOMPARE(r.encode(), hex("000c00030004ffff0000"));
}

// A default answer acknowledges with 1, and a decoded 0 must stay 0, since the operator treats
// that as a refusal. The trim answer has more fields after the acknowledgement, so just its first
// byte is compared.
void TestPayloads::acknowledgements()
{
    QCOMPARE(ConfigWriteAnswer().encode(), hex("01"));
    QCOMPARE(int(ConfigWriteAnswer::decode(hex("00")).ack), 0);
    QCOMPARE(TrimAnswer().encode().left(1), hex("01"));
}

void TestPayloads::prepareWrite()
{
    PrepareWriteAnswer a;
    a.bytes[0] = 0x12;
    a.bytes[1] = 0x34;
    QCOMPARE(a.encode(), hex("1234"));
    const PrepareWriteAnswer back = PrepareWriteAnswer::decode(hex("abcd"));
    QCOMPARE(int(back.bytes[0]), 0xAB);
    QCOMPARE(int(back.bytes[1]), 0xCD);
}

// Seven bytes: point, action, step and four zeros. The values are cast to int to fit the columns.
void TestPayloads::trimRequests_data()
{
    QTest::addColumn<int>("point");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("step");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("enter / pick 4 mA") << int(Point4mA) << int(SelectPoint) << 0 << hex("55000000000000");
    QTest::newRow("enter / pick 20 mA") << int(Point20mA) << int(SelectPoint) << 0 << hex("aa000000000000");
    QTest::newRow("leave") << int(LeaveCalibration) << int(SelectPoint) << 0 << hex("00000000000000");
    // Up4mA is encoded as 0, the same as the unused step byte of a selection. The action byte, 01
    // against 00, is what tells the two requests apart.
    QTest::newRow("4 mA up") << int(Point4mA) << int(Step) << int(Up4mA) << hex("55010000000000");
    QTest::newRow("4 mA down") << int(Point4mA) << int(Step) << int(Down4mA) << hex("55010100000000");
    QTest::newRow("20 mA up") << int(Point20mA) << int(Step) << int(Up20mA) << hex("aa010200000000");
    QTest::newRow("20 mA down") << int(Point20mA) << int(Step) << int(Down20mA) << hex("aa010300000000");
}

void TestPayloads::trimRequests()
{
    QFETCH(int, point);
    QFETCH(int, action);
    QFETCH(int, step);
    QFETCH(QByteArray, bytes);
    TrimRequest r;
    r.point = quint8(point);
    r.action = quint8(action);
    r.step = quint8(step);
    QCOMPARE(r.encode(), bytes);
    const TrimRequest back = TrimRequest::decode(bytes);
    QCOMPARE(int(back.point), point);
    QCOMPARE(int(back.action), action);
    QCOMPARE(int(back.step), step);
}

// The trim is a signed 16-bit value in two's complement: -25 is 65536 - 25 = 65511, or ffe7. Read
// as unsigned it would come back as 65511.
void TestPayloads::trimAnswerCarriesSignedTrim()
{
    TrimAnswer a;
    a.current = 4000;
    a.trim = -25;
    QCOMPARE(a.encode(), hex("010fa0ffe7"));
    const TrimAnswer back = TrimAnswer::decode(a.encode());
    QCOMPARE(int(back.ack), 1);
    QCOMPARE(int(back.current), 4000);
    QCOMPARE(int(back.trim), -25);
}

// Five bytes: the write flag, then zero and gain, high byte first. A read has the same length with
// zeros in place of the values.
void TestPayloads::offsetRequests_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("zero");
    QTest::addColumn<int>("gain");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("read") << false << 0 << 0 << hex("0000000000");
    QTest::newRow("write -5.5 / 1") << true << 0x0799 << 10000 << hex("0107992710");
    // 34000 is above 32767, so the zero must be handled as unsigned; a signed 16-bit field would
    // turn it negative.
    QTest::newRow("write limits") << true << 34000 << 20000 << hex("0184d04e20");
}

void TestPayloads::offsetRequests()
{
    QFETCH(bool, write);
    QFETCH(int, zero);
    QFETCH(int, gain);
    QFETCH(QByteArray, bytes);
    OffsetRequest r;
    r.write = write;
    r.zero = quint16(zero);
    r.gain = quint16(gain);
    QCOMPARE(r.encode(), bytes);
    const OffsetRequest back = OffsetRequest::decode(bytes);
    QCOMPARE(back.write, write);
    QCOMPARE(int(back.zero), zero);
    QCOMPARE(int(back.gain), gain);
}

// The answer has no flag or acknowledgement, just zero and gain in four bytes. All bits set must
// decode to 65535 and not to -1.
void TestPayloads::offsetAnswer()
{
    OffsetAnswer a;
    a.zero = 2000;
    a.gain = 10000;
    QCOMPARE(a.encode(), hex("07d02710"));
    const OffsetAnswer back = OffsetAnswer::decode(hex("ffffffff"));
    QCOMPARE(int(back.zero), 0xFFFF);
    QCOMPARE(int(back.gain), 0xFFFF);
}

// Missing bytes count as zero and nothing is read past the end: two bytes still give sensor type
// 12, with the upper limit 0. An empty offset request therefore decodes as a read, not as a write.
void TestPayloads::shortInputReadsZeros()
{
    const ConfigRecord r = ConfigRecord::decode(hex("000c"));
    QCOMPARE(int(r.sensorType), 12);
    QCOMPARE(int(r.upper), 0);
    QCOMPARE(int(OffsetRequest::decode(QByteArray()).write), 0);
}

// The tests call plain encode and decode functions, so no application object or event loop is
// created.
QTEST_APPLESS_MAIN(TestPayloads)
#include "tst_payloads.moc"

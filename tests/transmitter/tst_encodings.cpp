// Units, scaled integers, write-side limits and number text.
#include "encodings.h"
#include "sensors.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace transmitter;

class TestEncodings : public QObject
{
    Q_OBJECT

private slots:
    void temperatureShown_data();
    void temperatureShown();
    void encodeTemperature_data();
    void encodeTemperature();
    void currentAndPercent_data();
    void currentAndPercent();
    void gainShown_data();
    void gainShown();
    void rangeValue_data();
    void rangeValue();
    void offsetZero_data();
    void offsetZero();
    void offsetGain_data();
    void offsetGain();
    void parseNumber_data();
    void parseNumber();
    void parseInteger_data();
    void parseInteger();
    void fixedPointHasNoExponent();
    void sensorList();
    void sensorDefaultsShown_data();
    void sensorDefaultsShown();
};

void TestEncodings::temperatureShown_data()
{
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("shown");

    QTest::newRow("field bottom") << 0 << 0 << "-200.0";
    QTest::newRow("0 C") << 2000 << 0 << "0.0";
    QTest::newRow("field top") << 0xFFFF << 0 << "6353.5";
    QTest::newRow("0 C in F") << 2000 << 1 << "32.0";
    QTest::newRow("0 C in R") << 2000 << 2 << "491.7";
    QTest::newRow("0 C in K: float 273.15 lies below") << 2000 << 3 << "273.1";
    QTest::newRow("unknown unit stays C") << 2000 << 7 << "0.0";
    QTest::newRow("25.3 C") << 2253 << 0 << "25.3";
    QTest::newRow("25.3 C in F") << 2253 << 1 << "77.5";
    QTest::newRow("-0.1 C") << 1999 << 0 << "-0.1";
    QTest::newRow("-50 C in F") << 1500 << 1 << "-58.0";
    QTest::newRow("850 C in F") << 10500 << 1 << "1562.0";
}

void TestEncodings::temperatureShown()
{
    QFETCH(int, raw);
    QFETCH(int, unit);
    QFETCH(QString, shown);
    const float c = decodeTemperature(highByte(quint16(raw)), lowByte(quint16(raw)));
    QCOMPARE(formatFixed(celsiusToUnit(quint8(unit), c), 1), shown);
}

void TestEncodings::encodeTemperature_data()
{
    QTest::addColumn<float>("celsius");
    QTest::addColumn<int>("raw");

    QTest::newRow("-200") << -200.0f << 0;
    QTest::newRow("0") << 0.0f << 2000;
    QTest::newRow("25.37 truncates") << 25.37f << 2253;
    QTest::newRow("-0.05 truncates toward the lower tenth") << -0.05f << 1999;
    QTest::newRow("6353.5") << 6353.5f << 65535;
    QTest::newRow("below the field saturates") << -300.0f << 0;
    QTest::newRow("above the field saturates") << 7000.0f << 65535;
    QTest::newRow("nan") << std::numeric_limits<float>::quiet_NaN() << 0;
}

void TestEncodings::encodeTemperature()
{
    QFETCH(float, celsius);
    QFETCH(int, raw);
    QCOMPARE(int(transmitter::encodeTemperature(celsius)), raw);
}

void TestEncodings::currentAndPercent_data()
{
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("percent");

    QTest::newRow("4.005") << 4005 << "4.01" << "0.03";
    QTest::newRow("12.345") << 12345 << "12.35" << "52.16";
    QTest::newRow("12") << 12000 << "12.00" << "50.00";
    QTest::newRow("below 4") << 3500 << "3.50" << "0.00";
    QTest::newRow("above 20") << 20800 << "20.80" << "100.00";
    QTest::newRow("4") << 4000 << "4.00" << "0.00";
    QTest::newRow("20") << 20000 << "20.00" << "100.00";
    QTest::newRow("19.999 not rounded first") << 19999 << "20.00" << "99.99";
}

void TestEncodings::currentAndPercent()
{
    QFETCH(int, raw);
    QFETCH(QString, current);
    QFETCH(QString, percent);
    const float i = decodeCurrent(highByte(quint16(raw)), lowByte(quint16(raw)));
    QCOMPARE(formatFixed(i, 2), current);
    QCOMPARE(formatFixed(percentOfRange(i), 2), percent);
}

void TestEncodings::gainShown_data()
{
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("shown");
    QTest::newRow("1") << 10000 << "1.0000";
    QTest::newRow("top") << 0xFFFF << "6.5535";
    QTest::newRow("0") << 0 << "0.0000";
    QTest::newRow("0.5554") << 5554 << "0.5554";
}

void TestEncodings::gainShown()
{
    QFETCH(int, raw);
    QFETCH(QString, shown);
    QCOMPARE(formatFixed(decodeGain(highByte(quint16(raw)), lowByte(quint16(raw))), 4), shown);
    QCOMPARE(int(encodeGain(decodeGain(highByte(quint16(raw)), lowByte(quint16(raw))))), raw);
}

// Typed text in a unit, through the parser, to the raw range value written.
void TestEncodings::rangeValue_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("raw");

    QTest::newRow("C -50") << 0 << "-50" << 0x05DC;
    QTest::newRow("C 850") << 0 << "850" << 0x2904;
    QTest::newRow("C 25.37 truncates") << 0 << "25.37" << 2253;
    QTest::newRow("F 100") << 1 << "100" << 2377;
    QTest::newRow("F 212") << 1 << "212" << 3000;
    QTest::newRow("F 32") << 1 << "32" << 2000;
    QTest::newRow("C blanks only") << 0 << "   " << 2000;
    QTest::newRow("C letters") << 0 << "abc" << 2000;
    QTest::newRow("C nan reads 0") << 0 << "nan" << 2000;
    QTest::newRow("C comma is not a decimal point") << 0 << "1,5" << 2000;

    // The typed limits reach past the 16-bit field: the nearest value it holds is written.
    QTest::newRow("C 9999.9") << 0 << "9999.9" << 65535;
    QTest::newRow("C 6353.5") << 0 << "6353.5" << 65535;
    QTest::newRow("C 6400") << 0 << "6400" << 65535;
    QTest::newRow("C -1999.9") << 0 << "-1999.9" << 0;
    QTest::newRow("C -250") << 0 << "-250" << 0;
    QTest::newRow("C -200") << 0 << "-200" << 0;
    QTest::newRow("C inf") << 0 << "inf" << 65535;
    QTest::newRow("C -inf") << 0 << "-inf" << 0;
    QTest::newRow("C 1e40") << 0 << "1e40" << 65535;
    QTest::newRow("C -1e40") << 0 << "-1e40" << 0;
    QTest::newRow("K 9999.9") << 3 << "9999.9" << 65535;
    QTest::newRow("K -1999.9") << 3 << "-1999.9" << 0;
    QTest::newRow("K 0") << 3 << "0" << 0;
    QTest::newRow("K 1e40") << 3 << "1e40" << 65535;
    QTest::newRow("F -1999.9") << 1 << "-1999.9" << 0;
    QTest::newRow("R -1999.9") << 2 << "-1999.9" << 0;
    // In F and R the typed limit stays inside the field: the typed clamp alone decides.
    QTest::newRow("F 9999.9 is 5537.7 C") << 1 << "9999.9" << 57377;
    QTest::newRow("F 20000 clamps to 9999.9 F") << 1 << "20000" << 57377;
    QTest::newRow("R 9999.9 is 5282.3 C") << 2 << "9999.9" << 54823;
    QTest::newRow("R inf") << 2 << "inf" << 54823;
}

void TestEncodings::rangeValue()
{
    QFETCH(int, unit);
    QFETCH(QString, typed);
    QFETCH(int, raw);
    QCOMPARE(int(encodeRangeValue(quint8(unit), transmitter::parseNumber(typed))), raw);
}

void TestEncodings::offsetZero_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("raw");
    QTest::newRow("0") << "0" << 2000;
    QTest::newRow("12.3") << "12.3" << 2123;
    QTest::newRow("-0.1") << "-0.1" << 1999;
    QTest::newRow("-0.05 truncates biased") << "-0.05" << 1999;
    QTest::newRow("0.09") << "0.09" << 2000;
    QTest::newRow("-5.5") << "-5.5" << 0x0799;
    QTest::newRow("-250 limits") << "-250" << 0;
    QTest::newRow("3300 limits") << "3300" << 34000;
    QTest::newRow("3200") << "3200" << 34000;
    QTest::newRow("letters") << "abc" << 2000;
    QTest::newRow("blanks") << "   " << 2000;
    QTest::newRow("nan") << "nan" << 2000;
    QTest::newRow("inf") << "inf" << 34000;
    QTest::newRow("-inf") << "-inf" << 0;
    QTest::newRow("1e40") << "1e40" << 34000;
}

void TestEncodings::offsetZero()
{
    QFETCH(QString, typed);
    QFETCH(int, raw);
    QCOMPARE(int(encodeOffsetZero(transmitter::parseNumber(typed))), raw);
}

void TestEncodings::offsetGain_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("raw");
    QTest::newRow("1") << "1" << 10000;
    QTest::newRow("1.2345") << "1.2345" << 12345;
    QTest::newRow("0.5555 truncates") << "0.5555" << 5554;
    QTest::newRow("2.5 limits") << "2.5" << 20000;
    QTest::newRow("-1 limits") << "-1" << 0;
    QTest::newRow("letters") << "xyz" << 0;
    QTest::newRow("nan") << "nan" << 0;
    QTest::newRow("inf") << "inf" << 20000;
    QTest::newRow("-inf") << "-inf" << 0;
}

void TestEncodings::offsetGain()
{
    QFETCH(QString, typed);
    QFETCH(int, raw);
    QCOMPARE(int(encodeOffsetGain(transmitter::parseNumber(typed))), raw);
}

void TestEncodings::parseNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("value");
    const float inf = std::numeric_limits<float>::infinity();

    QTest::newRow("plain") << "25.37" << 25.37f;
    QTest::newRow("blanks around") << " \t-2.25 \n" << -2.25f;
    QTest::newRow("leading plus") << "+3" << 3.0f;
    QTest::newRow("no leading digit") << ".5" << 0.5f;
    QTest::newRow("exponent") << "1.5e2" << 150.0f;
    QTest::newRow("empty") << "" << 0.0f;
    QTest::newRow("blanks only") << "   " << 0.0f;
    QTest::newRow("letters") << "abc" << 0.0f;
    QTest::newRow("trailing letters") << "1.5abc" << 0.0f;
    QTest::newRow("comma") << "1,5" << 0.0f;
    QTest::newRow("blank inside") << "1 000" << 0.0f;
    QTest::newRow("hex") << "0x10" << 0.0f;
    QTest::newRow("nan") << "nan" << 0.0f;
    QTest::newRow("NaN") << "NaN" << 0.0f;
    QTest::newRow("inf") << "inf" << inf;
    QTest::newRow("-inf") << "-inf" << -inf;
    QTest::newRow("1e40 overflows float") << "1e40" << inf;
    QTest::newRow("-1e40") << "-1e40" << -inf;
    QTest::newRow("1e-50 underflows") << "1e-50" << 0.0f;
}

void TestEncodings::parseNumber()
{
    QFETCH(QString, text);
    QFETCH(float, value);
    const float v = transmitter::parseNumber(text);
    QVERIFY(!std::isnan(v));
    QCOMPARE(v, value);
}

void TestEncodings::parseInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("2") << "2" << 2;
    QTest::newRow("blanks") << " 3 " << 3;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("fraction") << "2.5" << 0;
    QTest::newRow("letters") << "x" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("leading zero is not octal") << "010" << 10;
}

void TestEncodings::parseInteger()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(transmitter::parseInteger(text), value);
}

void TestEncodings::fixedPointHasNoExponent()
{
    QCOMPARE(formatFixed(1.0e7f, 1), QStringLiteral("10000000.0"));
    QCOMPARE(formatFixed(-5.5f, 1), QStringLiteral("-5.5"));
    QCOMPARE(formatFixed(0.00004f, 4), QStringLiteral("0.0000"));
}

void TestEncodings::sensorList()
{
    const QStringList entries = sensorEntries();
    QCOMPARE(entries.size(), kSensorTypeCount + 1);
    QVERIFY(entries.first().isEmpty());
    QCOMPARE(entries.at(2), QStringLiteral("Pt100"));
    QCOMPARE(entries.last(), QStringLiteral("OHM"));
    QCOMPARE(sensorName(10), QStringLiteral("W325"));
    QVERIFY(sensorName(13).isEmpty());
    QVERIFY(!rangeDefaults(-1));
    QVERIFY(!rangeDefaults(kSensorTypeCount));
}

void TestEncodings::sensorDefaultsShown_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<int>("damping");
    QTest::newRow("Cu50") << 0 << 0 << "-50.00" << "150.00" << 0;
    QTest::newRow("K") << 4 << 0 << "-180.00" << "1372.00" << 0;
    QTest::newRow("W325") << 10 << 0 << "0.00" << "2315.00" << 4;
    QTest::newRow("W526") << 11 << 0 << "0.00" << "2310.00" << 0;
    QTest::newRow("Pt100 in F") << 1 << 1 << "-328.00" << "1562.00" << 0;
    QTest::newRow("OHM") << 12 << 0 << "0.00" << "4500.00" << 0;
    QTest::newRow("B in K") << 7 << 3 << "273.15" << "2093.15" << 0;
}

void TestEncodings::sensorDefaultsShown()
{
    QFETCH(int, code);
    QFETCH(int, unit);
    QFETCH(QString, lower);
    QFETCH(QString, upper);
    QFETCH(int, damping);
    QCOMPARE(defaultDamping(code), damping);
    const auto range = rangeDefaults(code);
    QVERIFY(range);
    QCOMPARE(formatFixed(celsiusToUnit(quint8(unit), range->lower), 2), lower);
    QCOMPARE(formatFixed(celsiusToUnit(quint8(unit), range->upper), 2), upper);
}

QTEST_APPLESS_MAIN(TestEncodings)
#include "tst_encodings.moc"

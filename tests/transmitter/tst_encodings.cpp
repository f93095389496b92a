// Units, scaled integers, write-side limits and number text.
#include "encodings.h"
#include "operations.h"
#include "sensors.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace transmitter;

// Tests the number path in both directions: raw 16-bit fields to shown text, and typed text
// through the parser to the raw value written. Table tests pin the edges (limits, truncation,
// overflow), and the exhaustive loops then prove that no raw value changes when its own text is
// stored again.
class TestEncodings : public QObject
{
    Q_OBJECT

private slots:
    void temperatureShown_data();
    void temperatureShown();
    // This slot, parseNumber and parseInteger have the names of functions under test. Inside the
    // class the bare name finds the slot, so calls to those functions must be written with
    // transmitter:: in front.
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
    void everyFourDecimalGainStoredAsTyped();
    void everyTenthStoredAsTyped();
    void readThenWriteRoundTrip_data();
    void readThenWriteRoundTrip();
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

    // The raw field counts tenths of a degree above -200.0 C: raw 0 is -200.0, raw 2000 is 0.0,
    // and 0xFFFF is 6553.5 - 200 = 6353.5.
    QTest::newRow("field bottom") << 0 << 0 << "-200.0";
    QTest::newRow("0 C") << 2000 << 0 << "0.0";
    QTest::newRow("field top") << 0xFFFF << 0 << "6353.5";
    QTest::newRow("0 C in F") << 2000 << 1 << "32.0";
    QTest::newRow("0 C in R") << 2000 << 2 << "491.7";
    // The nearest float to 273.15 is about 273.149994, so rounding to one decimal gives 273.1 and
    // not 273.2.
    QTest::newRow("0 C in K: float 273.15 lies below") << 2000 << 3 << "273.1";
    QTest::newRow("unknown unit stays C") << 2000 << 7 << "0.0";
    QTest::newRow("25.3 C") << 2253 << 0 << "25.3";
    // 25.3 * 1.8 + 32 = 77.54, shown as 77.5.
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
    // The raw value is split into two bytes, high byte first, because the decoder takes them as
    // separate arguments.
    const float c = decodeTemperature(highByte(quint16(raw)), lowByte(quint16(raw)));
    QCOMPARE(formatFixed(celsiusToUnit(quint8(unit), c), 1), shown);
}

void TestEncodings::encodeTemperature_data()
{
    QTest::addColumn<float>("celsius");
    QTest::addColumn<int>("raw");

    QTest::newRow("-200") << -200.0f << 0;
    QTest::newRow("0") << 0.0f << 2000;
    // (25.37 + 200) * 10 = 2253.7, and the fraction is cut off, not rounded: 2253.
    QTest::newRow("25.37 truncates") << 25.37f << 2253;
    // The 200 degree offset counts before the cut: -0.05 becomes 1999.5 and then 1999, which is
    // -0.1 C. Cutting the bare value toward zero would have given 0.0 C.
    QTest::newRow("-0.05 truncates toward the lower tenth") << -0.05f << 1999;
    // As a float, -199.8 is about -199.800003, which lands at 1.99997 tenths above the bottom. A
    // plain cut would store 1, so the encoder has to absorb the float error while still truncating
    // real extra digits.
    QTest::newRow("-199.8 stays -199.8") << -199.8f << 2;
    QTest::newRow("0.3 stays 0.3") << 0.3f << 2003;
    QTest::newRow("6353.5") << 6353.5f << 65535;
    QTest::newRow("below the field saturates") << -300.0f << 0;
    QTest::newRow("above the field saturates") << 7000.0f << 65535;
    // Converting NaN to an integer is undefined in C++, so the encoder needs a fixed result for
    // it, and that is 0.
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

    // Raw counts thousandths, and percent is the share of the span from 4 to 20: 0.005 / 16 * 100
    // = 0.03125, shown as 0.03.
    QTest::newRow("4.005") << 4005 << "4.01" << "0.03";
    QTest::newRow("12.345") << 12345 << "12.35" << "52.16";
    QTest::newRow("12") << 12000 << "12.00" << "50.00";
    // 3.5 would be -3.125 percent. The percentage is held at 0, while the current itself is still
    // shown as measured.
    QTest::newRow("below 4") << 3500 << "3.50" << "0.00";
    QTest::newRow("above 20") << 20800 << "20.80" << "100.00";
    QTest::newRow("4") << 4000 << "4.00" << "0.00";
    QTest::newRow("20") << 20000 << "20.00" << "100.00";
    // 15.999 / 16 * 100 = 99.99375. Taking the percentage from the rounded 20.00 would give
    // 100.00, so it must come from the unrounded current.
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
    // encodeGain takes the whole 16-bit field, up to 6.5535 for 0xFFFF. encodeOffsetGain, tested
    // further down, stops at 2.0000.
    QCOMPARE(int(encodeGain(decodeGain(highByte(quint16(raw)), lowByte(quint16(raw))))), raw);
}

// Typed text in a unit, through the parser, to the raw range value written.
void TestEncodings::rangeValue_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("raw");

    // (-50 + 200) * 10 = 1500 = 0x05DC, and for 850 it is 10500 = 0x2904.
    QTest::newRow("C -50") << 0 << "-50" << 0x05DC;
    QTest::newRow("C 850") << 0 << "850" << 0x2904;
    QTest::newRow("C 25.37 truncates") << 0 << "25.37" << 2253;
    // (100 - 32) / 1.8 = 37.777 C, which is 2377.77 in raw tenths and is cut to 2377.
    QTest::newRow("F 100") << 1 << "100" << 2377;
    QTest::newRow("F 212") << 1 << "212" << 3000;
    QTest::newRow("F 32") << 1 << "32" << 2000;
    // As many digits as the 0.1 °C step: stored as typed, whatever float makes of them.
    QTest::newRow("C -199.8 stays -199.8") << 0 << "-199.8" << 2;
    // The float lies slightly below 273.15, so a plain cut after the conversion could slip to
    // 1999; the text has to come out as exactly 0.0 C.
    QTest::newRow("K 273.15 is 0.0 C") << 3 << "273.15" << 2000;
    QTest::newRow("K 273.25 is 0.1 C") << 3 << "273.25" << 2001;

    // The typed limits reach past the 16-bit field: the nearest value it holds is written.
    QTest::newRow("C 9999.9") << 0 << "9999.9" << 65535;
    // 6353.5 is the highest temperature the field holds; 6400 in the next row would need 66000 and
    // is held at 65535.
    QTest::newRow("C 6353.5") << 0 << "6353.5" << 65535;
    QTest::newRow("C 6400") << 0 << "6400" << 65535;
    QTest::newRow("C -1999.9") << 0 << "-1999.9" << 0;
    QTest::newRow("C -250") << 0 << "-250" << 0;
    QTest::newRow("C -200") << 0 << "-200" << 0;
    // 1e39 is beyond the largest float, about 3.4e38, so the parser hands over infinity and the
    // encoder has to clamp that too.
    QTest::newRow("C 1e39") << 0 << "1e39" << 65535;
    QTest::newRow("C -1e39") << 0 << "-1e39" << 0;
    QTest::newRow("C 1e40") << 0 << "1e40" << 65535;
    QTest::newRow("C -1e40") << 0 << "-1e40" << 0;
    QTest::newRow("K 9999.9") << 3 << "9999.9" << 65535;
    QTest::newRow("K -1999.9") << 3 << "-1999.9" << 0;
    // 0 K is -273.15 C, below the -200.0 C at the bottom of the field, so the lowest raw value is
    // written.
    QTest::newRow("K 0") << 3 << "0" << 0;
    QTest::newRow("K 1e40") << 3 << "1e40" << 65535;
    QTest::newRow("F -1999.9") << 1 << "-1999.9" << 0;
    QTest::newRow("R -1999.9") << 2 << "-1999.9" << 0;
    // In F and R the typed limit stays inside the field: the typed clamp alone decides.
    QTest::newRow("F 9999.9 is 5537.7 C") << 1 << "9999.9" << 57377;
    // 20000 F is first cut to 9999.9 F: 9967.9 / 1.8 = 5537.72 C, which gives raw 57377. Without
    // that first limit the value would reach 65535.
    QTest::newRow("F 20000 clamps to 9999.9 F") << 1 << "20000" << 57377;
    // 9999.9 / 1.8 - 273.15 = 5282.35 C, which gives 54823.5 and is cut to 54823.
    QTest::newRow("R 9999.9 is 5282.3 C") << 2 << "9999.9" << 54823;
    QTest::newRow("R 1e40") << 2 << "1e40" << 54823;
}

void TestEncodings::rangeValue()
{
    QFETCH(int, unit);
    QFETCH(QString, typed);
    QFETCH(int, raw);
    const std::optional<float> value = transmitter::parseNumber(typed);
    // QVERIFY leaves the slot when it fails, so the optional is never dereferenced while empty.
    QVERIFY(value);
    QCOMPARE(int(encodeRangeValue(quint8(unit), *value)), raw);
}

void TestEncodings::offsetZero_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("raw");
    // Zero offsets use the same scale as temperatures, tenths above -200.0, but end at 3200.0 (raw
    // 34000) instead of at the top of the 16-bit field.
    QTest::newRow("0") << "0" << 2000;
    QTest::newRow("12.3") << "12.3" << 2123;
    QTest::newRow("-0.1") << "-0.1" << 1999;
    QTest::newRow("-0.05 truncates biased") << "-0.05" << 1999;
    QTest::newRow("0.09") << "0.09" << 2000;
    // 0x0799 is 1945, which is (-5.5 + 200) * 10.
    QTest::newRow("-5.5") << "-5.5" << 0x0799;
    QTest::newRow("-250 limits") << "-250" << 0;
    QTest::newRow("3300 limits") << "3300" << 34000;
    QTest::newRow("3200") << "3200" << 34000;
    QTest::newRow("-199.8 stays -199.8") << "-199.8" << 2;
    QTest::newRow("-0.3 stays -0.3") << "-0.3" << 1997;
    // The last step below the upper limit, to show that the limit does not swallow its neighbour.
    QTest::newRow("3199.9") << "3199.9" << 33999;
    QTest::newRow("-1e40") << "-1e40" << 0;
    QTest::newRow("1e40") << "1e40" << 34000;
}

void TestEncodings::offsetZero()
{
    QFETCH(QString, typed);
    QFETCH(int, raw);
    const std::optional<float> value = transmitter::parseNumber(typed);
    QVERIFY(value);
    QCOMPARE(int(encodeOffsetZero(*value)), raw);
}

void TestEncodings::offsetGain_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("raw");
    QTest::newRow("1") << "1" << 10000;
    QTest::newRow("1.2345") << "1.2345" << 12345;
    // 0.5555 as a float is about 0.55549997, so multiplying by 10000 and cutting would store 5554.
    // Four typed decimals must survive, while the fifth in 0.55559 is dropped.
    QTest::newRow("0.5555 stays 0.5555") << "0.5555" << 5555;
    QTest::newRow("1.0004 stays 1.0004") << "1.0004" << 10004;
    QTest::newRow("0.55559 truncates") << "0.55559" << 5555;
    // 2.5 would be raw 25000; the offset gain is held at 20000, which is 2.0000.
    QTest::newRow("2.5 limits") << "2.5" << 20000;
    QTest::newRow("-1 limits") << "-1" << 0;
    QTest::newRow("1e40") << "1e40" << 20000;
    QTest::newRow("-1e40") << "-1e40" << 0;
}

void TestEncodings::offsetGain()
{
    QFETCH(QString, typed);
    QFETCH(int, raw);
    const std::optional<float> value = transmitter::parseNumber(typed);
    QVERIFY(value);
    QCOMPARE(int(encodeOffsetGain(*value)), raw);
}

// Every gain of 0.0000 ... 2.0000 typed with its four decimals is stored as typed.
void TestEncodings::everyFourDecimalGainStoredAsTyped()
{
    for (int raw = 0; raw <= int(kGainRawMax); ++raw) {
        const QString typed = QString::number(raw / 10000.0, 'f', 4);
        const std::optional<float> value = transmitter::parseNumber(typed);
        QVERIFY(value);
        // Fails with the typed text, so the one bad value out of some twenty thousand can be
        // identified.
        if (int(encodeOffsetGain(*value)) != raw)
            QFAIL(qPrintable(typed));
    }
}

// Every zero of -200.0 ... 3200.0 °C typed with its one decimal is stored as typed, and every
// range value shown in °C writes back as the raw value it was read from.
void TestEncodings::everyTenthStoredAsTyped()
{
    // The counter is an int on purpose: a 16-bit one would wrap from 0xFFFF to 0 and the loop
    // would never end.
    for (int raw = 0; raw <= 0xFFFF; ++raw) {
        const QString shown = formatFixed(decodeTemperature(highByte(quint16(raw)),
                                                            lowByte(quint16(raw))), 1);
        const std::optional<float> value = transmitter::parseNumber(shown);
        QVERIFY(value);
        if (int(encodeRangeValue(Celsius, *value)) != raw)
            QFAIL(qPrintable(QStringLiteral("range %1").arg(shown)));
        // Raw values above kZeroRawMax are skipped here because encodeOffsetZero limits them, so
        // they could not come back unchanged.
        if (raw <= int(kZeroRawMax) && int(encodeOffsetZero(*value)) != raw)
            QFAIL(qPrintable(QStringLiteral("zero %1").arg(shown)));
    }
}

void TestEncodings::readThenWriteRoundTrip_data()
{
    QTest::addColumn<int>("unit");
    for (int unit = Celsius; unit <= Kelvin; ++unit)
        QTest::newRow(qPrintable(unitName(unit))) << unit;
}

// Every raw range value read and shown in a unit, written back with its text untouched, is the
// raw value read; typed anew in the same unit it is cut down as any typed value.
void TestEncodings::readThenWriteRoundTrip()
{
    QFETCH(int, unit);
    for (int raw = 0; raw <= 0xFFFF; ++raw) {
        ConfigRecord read;
        read.unit = quint8(unit);
        read.lower = quint16(raw);
        const QString shown = configText(read).lower;
        const std::optional<float> value = transmitter::parseNumber(shown);
        QVERIFY(value);
        // Keeps the unit, the text and the raw value as they were read; rangeValueToWrite compares
        // the field's present unit and text with it.
        const ShownValue was{unit, shown, quint16(raw)};
        // The original raw value must win over the text, because the text can lose precision. Raw
        // 2000 shown in kelvin with one decimal is 273.1, which parsed again means -0.05 C and
        // would be written as 1999.
        if (int(rangeValueToWrite(quint8(unit), shown, *value, was)) != raw)
            QFAIL(qPrintable(shown));
        const quint16 typed = encodeRangeValue(quint8(unit), *value);
        // Only Celsius has text steps that match the raw tenths one to one, so only there must
        // retyping give back the same raw value.
        if (unit == Celsius && int(typed) != raw)
            QFAIL(qPrintable(QStringLiteral("typed %1").arg(shown)));
        // Another unit chosen since: the text is taken in it.
        const quint8 other = quint8((unit + 1) % 4);
        // The modulo makes Kelvin (3) wrap to Celsius (0). With the unit changed, the remembered
        // raw value must be ignored even though the text is the same.
        if (rangeValueToWrite(other, shown, *value, was) != encodeRangeValue(other, *value))
            QFAIL(qPrintable(QStringLiteral("unit changed %1").arg(shown)));
    }
}

void TestEncodings::parseNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("number");
    QTest::addColumn<float>("value");
    const float inf = std::numeric_limits<float>::infinity();

    QTest::newRow("plain") << "25.37" << true << 25.37f;
    QTest::newRow("blanks around") << " \t-2.25 \n" << true << -2.25f;
    QTest::newRow("leading plus") << "+3" << true << 3.0f;
    QTest::newRow("no leading digit") << ".5" << true << 0.5f;
    QTest::newRow("no digit after the point") << "5." << true << 5.0f;
    QTest::newRow("exponent") << "1.5e2" << true << 150.0f;
    // Too large is still a number: the result is infinity, which the encoders turn into their
    // limit. An overflow in the conversion must not be mistaken for unreadable text.
    QTest::newRow("1e40 overflows float") << "1e40" << true << inf;
    QTest::newRow("-1e40") << "-1e40" << true << -inf;
    QTest::newRow("beyond double") << "1e400" << true << inf;
    // 1e-50 is below the smallest float, about 1.4e-45, and becomes zero without being refused.
    QTest::newRow("1e-50 underflows") << "1e-50" << true << 0.0f;
    // No number: refused.
    QTest::newRow("empty") << "" << false << 0.0f;
    QTest::newRow("blanks only") << "   " << false << 0.0f;
    QTest::newRow("letters") << "abc" << false << 0.0f;
    QTest::newRow("trailing letters") << "1.5abc" << false << 0.0f;
    // The comma is accepted neither as a decimal mark nor as a group separator, so 1,5 cannot be
    // misread as 15.
    QTest::newRow("comma") << "1,5" << false << 0.0f;
    QTest::newRow("group separator") << "1,000.5" << false << 0.0f;
    QTest::newRow("blank inside") << "1 000" << false << 0.0f;
    QTest::newRow("two numbers") << "1.5 2" << false << 0.0f;
    QTest::newRow("two points") << "1.2.3" << false << 0.0f;
    QTest::newRow("hex") << "0x10" << false << 0.0f;
    QTest::newRow("point alone") << "." << false << 0.0f;
    QTest::newRow("sign alone") << "-" << false << 0.0f;
    QTest::newRow("exponent alone") << "e5" << false << 0.0f;
    // The words nan and inf are refused, so infinity can come only from digits that overflow, and
    // NaN cannot enter through typed text.
    QTest::newRow("nan") << "nan" << false << 0.0f;
    QTest::newRow("NaN") << "NaN" << false << 0.0f;
    QTest::newRow("inf") << "inf" << false << 0.0f;
    QTest::newRow("-inf") << "-inf" << false << 0.0f;
    QTest::newRow("infinity") << "Infinity" << false << 0.0f;
}

void TestEncodings::parseNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, number);
    QFETCH(float, value);
    const std::optional<float> v = transmitter::parseNumber(text);
    QCOMPARE(v.has_value(), number);
    // Refused rows carry 0.0 only to fill the column; there is no value to compare.
    if (number)
        QCOMPARE(*v, value);
}

void TestEncodings::parseInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("2") << "2" << 2;
    QTest::newRow("blanks") << " 3 " << 3;
    QTest::newRow("negative") << "-1" << -1;
    // Text that is not a whole number gives 0, so a caller cannot tell it from a typed 0.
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
    // Large values must keep plain digits; a general number format would switch to 1e+07.
    QCOMPARE(formatFixed(1.0e7f, 1), QStringLiteral("10000000.0"));
    QCOMPARE(formatFixed(-5.5f, 1), QStringLiteral("-5.5"));
    QCOMPARE(formatFixed(0.00004f, 4), QStringLiteral("0.0000"));
}

void TestEncodings::sensorList()
{
    const QStringList entries = sensorEntries();
    // Entry 0 is blank, so a sensor with code n stands at index n + 1: Pt100 has code 1 and is
    // found at index 2.
    QCOMPARE(entries.size(), kSensorTypeCount + 1);
    QVERIFY(entries.first().isEmpty());
    QCOMPARE(entries.at(2), QStringLiteral("Pt100"));
    QCOMPARE(entries.last(), QStringLiteral("OHM"));
    QCOMPARE(sensorName(10), QStringLiteral("W325"));
    QVERIFY(sensorName(13).isEmpty());
    // Codes run from 0 to kSensorTypeCount - 1; one step outside at either end gives an empty
    // optional.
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
    // Of the sensors listed here, W325 alone starts with a damping other than 0.
    QTest::newRow("W325") << 10 << 0 << "0.00" << "2315.00" << 4;
    QTest::newRow("W526") << 11 << 0 << "0.00" << "2310.00" << 0;
    // The defaults are kept in Celsius and converted for display: -200 * 1.8 + 32 = -328 and 850 *
    // 1.8 + 32 = 1562.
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

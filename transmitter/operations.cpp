/*
 * Turns names, typed values and raw answer fields into one another: unit and sensor names into
 * codes, typed range values into encoded ones, and answers into fixed-decimal texts. The functions
 * share no changeable state. Raw temperatures decode to °C, so a shown text goes through decoding,
 * celsiusToUnit and then rounding. That rounding cannot be undone from the text, which is why
 * rangeValueToWrite can hand back the raw value a read brought.
 */
#include "operations.h"

#include "sensors.h"

namespace transmitter {

namespace {

// Indexed by unit code, so the order must stay that of codes 0 to 3.
const char *const kUnitNames[] = {"C", "F", "R", "K"};
constexpr int kMaxDampingEntry = 4;

float celsius(quint16 raw) { return decodeTemperature(highByte(raw), lowByte(raw)); }

} // namespace

QString unitName(int code)
{
    return code >= Celsius && code <= Kelvin ? QString::fromLatin1(kUnitNames[code]) : QString();
}

int unitCode(const QString &name)
{
    for (int code = Celsius; code <= Kelvin; ++code)
        if (name.compare(QLatin1String(kUnitNames[code]), Qt::CaseInsensitive) == 0)
            return code;
    return -1;
}

int sensorCode(const QString &name)
{
    // The test for an empty name keeps it at -1 even if sensorName gives an empty text for some
    // code.
    for (int code = 0; code < kSensorTypeCount && !name.isEmpty(); ++code)
        if (name.compare(sensorName(code), Qt::CaseInsensitive) == 0)
            return code;
    return -1;
}

ConfigRecord configWriteRecord(quint8 sensorType, quint8 unit, quint8 damping, float lower,
                               float upper)
{
    ConfigRecord record;
    record.sensorType = sensorType;
    record.unit = unit;
    record.damping = damping;
    record.lower = encodeRangeValue(unit, lower);
    record.upper = encodeRangeValue(unit, upper);
    return record;
}

quint16 rangeValueToWrite(quint8 unit, const QString &text, float typed, const ShownValue &shown)
{
    // Both must match, since the same text in another unit is another temperature. The default
    // unit -1 equals no quint8, so without a read the typed number is encoded.
    if (shown.unit == int(unit) && text == shown.text)
        return shown.raw;
    return encodeRangeValue(unit, typed);
}

ReadingText readingText(const MonitorReading &reading)
{
    ReadingText text;
    text.unit = reading.unit;
    // Percent is taken from this value, not from its two-decimal text, so it does not add that
    // rounding; 12 mA gives 50.00.
    const float current = decodeCurrent(highByte(reading.current), lowByte(reading.current));
    text.pv = formatFixed(celsiusToUnit(reading.unit, celsius(reading.pv)), 1);
    text.current = formatFixed(current, 2);
    text.percent = formatFixed(percentOfRange(current), 2);
    text.cjc = formatFixed(celsiusToUnit(reading.unit, celsius(reading.cjc)), 1);
    return text;
}

QString unitSign(quint8 code)
{
    switch (code) {
    case Fahrenheit:
        return QStringLiteral("\u2109");
    case Rankine:
        return QStringLiteral("\u00B0R");
    case Kelvin:
        return QStringLiteral("K");
    default:
        return QStringLiteral("\u2103");
    }
}

ConfigText configText(const ConfigRecord &record)
{
    ConfigText text;
    text.sensorEntry = record.sensorType < kSensorTypeCount ? record.sensorType + 1 : 0;
    // An unknown code empties the list entry but the limits are still shown, in °C, so shownUnit
    // must be set along with it.
    if (record.unit > Kelvin) {
        text.unitEntry = 0;
        text.shownUnit = Celsius;
    } else {
        text.unitEntry = record.unit + 1;
        text.shownUnit = record.unit;
    }
    text.dampingEntry = qMin(int(record.damping), kMaxDampingEntry);
    text.lower = formatFixed(celsiusToUnit(text.shownUnit, celsius(record.lower)), 1);
    text.upper = formatFixed(celsiusToUnit(text.shownUnit, celsius(record.upper)), 1);
    return text;
}

OffsetText offsetText(const OffsetAnswer &answer)
{
    return {formatFixed(celsius(answer.zero), 1),
            formatFixed(decodeGain(highByte(answer.gain), lowByte(answer.gain)), 4)};
}

TrimRequest trimSelect(bool at4mA)
{
    TrimRequest request;
    request.point = at4mA ? Point4mA : Point20mA;
    request.action = SelectPoint;
    request.step = Up4mA; // 0: no step
    return request;
}

TrimRequest trimStep(bool at4mA, bool up)
{
    TrimRequest request;
    request.point = at4mA ? Point4mA : Point20mA;
    request.action = Step;
    if (at4mA)
        request.step = up ? Up4mA : Down4mA;
    else
        request.step = up ? Up20mA : Down20mA;
    return request;
}

TrimRequest trimLeave()
{
    return TrimRequest(); // point 0, action 0, step 0
}

} // namespace transmitter

#include "encodings.h"

#include <cmath>

namespace transmitter {

namespace {

constexpr double kFahrenheitFactor = 1.8;
constexpr double kKelvinOffset = 273.15;

// Truncates toward zero into 0 ... max; NaN counts as 0. Converting an out-of-range float to an
// integer is undefined, so this is the only way a scaled value becomes raw.
quint16 truncateInto(float v, quint16 max)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= float(max))
        return max;
    return quint16(v);
}

} // namespace

float celsiusToUnit(quint8 unit, float celsius)
{
    const double c = celsius;
    switch (unit) {
    case Fahrenheit:
        return float(c * kFahrenheitFactor + 32.0);
    case Rankine:
        return float((c + kKelvinOffset) * kFahrenheitFactor);
    case Kelvin:
        return float(c + kKelvinOffset);
    default:
        return celsius;
    }
}

float unitToCelsius(quint8 unit, float value)
{
    const double x = value;
    switch (unit) {
    case Fahrenheit:
        return float((x - 32.0) / kFahrenheitFactor);
    case Rankine:
        return float(x / kFahrenheitFactor - kKelvinOffset);
    case Kelvin:
        return float(x - kKelvinOffset);
    default:
        return value;
    }
}

float decodeTemperature(quint8 high, quint8 low)
{
    return float(word(high, low) / 10.0 - 200.0);
}

quint16 encodeTemperature(float celsius)
{
    const float v = float(double(celsius) * 10.0 + 2000.0);
    return truncateInto(v, 0xFFFF);
}

float decodeCurrent(quint8 high, quint8 low)
{
    return float(word(high, low) / 1000.0);
}

float percentOfRange(float milliamps)
{
    const double d = double(milliamps) - 4.0;
    if (d < 0.0)
        return 0.0f;
    if (d > 16.0)
        return 100.0f;
    return float(d * 0.0625 * 100.0);
}

float decodeGain(quint8 high, quint8 low)
{
    return float(word(high, low) / 10000.0);
}

quint16 encodeGain(float gain)
{
    const float w = float(double(gain) * 10000.0);
    return truncateInto(w, 0xFFFF);
}

quint16 encodeRangeValue(quint8 unit, float typed)
{
    float c = unitToCelsius(unit, typed);
    const float minC = unitToCelsius(unit, kRangeTypedMin);
    const float maxC = unitToCelsius(unit, kRangeTypedMax);
    if (c < minC)
        c = minC;
    else if (c > maxC)
        c = maxC;
    // The typed limits reach beyond the field: keep to what it can hold instead of wrapping.
    if (!(c >= kFieldMinCelsius))
        c = kFieldMinCelsius;
    else if (c > kFieldMaxCelsius)
        c = kFieldMaxCelsius;
    return encodeTemperature(c);
}

quint16 encodeOffsetZero(float zero)
{
    const float v = float(double(zero) * 10.0 + 2000.0);
    return truncateInto(v, kZeroRawMax);
}

quint16 encodeOffsetGain(float gain)
{
    const float w = float(double(gain) * 10000.0);
    return truncateInto(w, kGainRawMax);
}

QString formatFixed(float value, int decimals)
{
    return QString::number(double(value), 'f', decimals);
}

float parseNumber(const QString &text)
{
    bool ok = false;
    const float v = text.toFloat(&ok); // C locale, surrounding blanks ignored
    if (std::isnan(v))
        return 0.0f;
    // Overflow comes back as infinity with ok cleared: still a number, just a huge one.
    if (!ok && !std::isinf(v))
        return 0.0f;
    return v;
}

int parseInteger(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

} // namespace transmitter

#include "encodings.h"

#include <QRegularExpression>

#include <QByteArray>

#include <charconv>
#include <cmath>

namespace transmitter {

namespace {

constexpr double kFahrenheitFactor = 1.8;
constexpr double kKelvinOffset = 273.15;

// Left below a whole step by binary arithmetic alone: the step itself. Double errors on these
// magnitudes stay under 1e-10; a digit the user typed beyond the resolution lies farther off.
constexpr double kRepresentationError = 1e-7;

// Truncates toward zero into 0 ... max; NaN counts as 0. The cut drops digits beyond a step,
// never the error of binary fractions (1.0004 is 10003.9999... in float). Converting an
// out-of-range value to an integer is undefined, so this is the only way a scaled value
// becomes raw.
quint16 truncateInto(double v, quint16 max)
{
    if (!(v > 0.0))
        return 0;
    if (v >= double(max))
        return max;
    const double whole = std::ceil(v);
    if (whole - v < kRepresentationError)
        return quint16(whole);
    return quint16(v);
}

// The decimal a single-precision value stands for: the shortest digits that read back as it.
// A typed 199.8 becomes 199.8 again, not 199.800003.
double decimalOf(float value)
{
    if (!std::isfinite(value))
        return double(value);
    char digits[32];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
    if (r.ec != std::errc())
        return double(value);
    bool ok = false;
    const double d = QByteArray(digits, int(r.ptr - digits)).toDouble(&ok); // C locale
    return ok ? d : double(value);
}

double toCelsius(quint8 unit, double x)
{
    switch (unit) {
    case Fahrenheit:
        return (x - 32.0) / kFahrenheitFactor;
    case Rankine:
        return x / kFahrenheitFactor - kKelvinOffset;
    case Kelvin:
        return x - kKelvinOffset;
    default:
        return x;
    }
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
    return truncateInto(decimalOf(celsius) * 10.0 + 2000.0, 0xFFFF);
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
    return truncateInto(decimalOf(gain) * 10000.0, 0xFFFF);
}

// Converted from the typed decimal in double: a single-precision °C in between would bring
// back the representation error (273.15 K would land just below 0 °C).
quint16 encodeRangeValue(quint8 unit, float typed)
{
    double c = toCelsius(unit, decimalOf(typed));
    const double minC = toCelsius(unit, decimalOf(kRangeTypedMin));
    const double maxC = toCelsius(unit, decimalOf(kRangeTypedMax));
    if (c < minC)
        c = minC;
    else if (c > maxC)
        c = maxC;
    // The typed limits reach beyond the field: keep to what it can hold instead of wrapping.
    if (!(c >= double(kFieldMinCelsius)))
        c = kFieldMinCelsius;
    else if (c > double(kFieldMaxCelsius))
        c = kFieldMaxCelsius;
    return truncateInto(c * 10.0 + 2000.0, 0xFFFF);
}

quint16 encodeOffsetZero(float zero)
{
    return truncateInto(decimalOf(zero) * 10.0 + 2000.0, kZeroRawMax);
}

quint16 encodeOffsetGain(float gain)
{
    return truncateInto(decimalOf(gain) * 10000.0, kGainRawMax);
}

QString formatFixed(float value, int decimals)
{
    return QString::number(double(value), 'f', decimals);
}

std::optional<float> parseNumber(const QString &text)
{
    // Digits, one optional point, an optional sign and exponent: nothing else passes for a
    // number (no comma, no "nan", no "inf", no hex, no group separators).
    static const QRegularExpression shape(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    const QString number = text.trimmed();
    if (!shape.match(number).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = number.toDouble(&ok); // C locale
    if (std::isnan(v))
        return std::nullopt;
    // Too large even for double comes back as infinity with ok cleared: still a number, and
    // so is what overflows single precision; the callers' limits catch both.
    if (!ok && !std::isinf(v))
        return std::nullopt;
    return float(v);
}

int parseInteger(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

} // namespace transmitter

#pragma once

// Units, the 16-bit scaled integers the transmitter speaks, and the text forms of numbers.
// Values are single precision; each step's result is rounded to float, the arithmetic inside
// a step is done in double. Nothing here keeps state.

#include <QString>
#include <QtGlobal>

#include <optional>

namespace transmitter {

// Temperature unit codes as they travel on the wire; the unit combo's entry is code + 1.
enum Unit : quint8 {
    Celsius = 0,
    Fahrenheit = 1,
    Rankine = 2,
    Kelvin = 3,
};

// Any code other than 1, 2 and 3 leaves the value in °C.
float celsiusToUnit(quint8 unit, float celsius);
float unitToCelsius(quint8 unit, float value);

// Temperature: raw / 10 - 200 °C, 0.1 °C steps, -200.0 ... 6353.5 °C.
float decodeTemperature(quint8 high, quint8 low);
// c * 10 + 2000, truncated toward zero. Callers limit c first; a value that still falls outside
// the field saturates at 0 or 65535 rather than wrapping.
//
// Every encoder here takes its float as the decimal it was read from (the shortest digits that
// give that float) and cuts only digits beyond the field's step: 1.0004 is 10004, -199.8 °C is
// 2, 273.15 K is 2000. More digits are cut toward zero: 25.37 °C is 2253.
quint16 encodeTemperature(float celsius);

// Loop current: raw / 1000 mA.
float decodeCurrent(quint8 high, quint8 low);
// 4 ... 20 mA onto 0 ... 100 %, limited at both ends.
float percentOfRange(float milliamps);

// Gain factor: raw / 10000.
float decodeGain(quint8 high, quint8 low);
// g * 10000, truncated toward zero; saturates like encodeTemperature.
quint16 encodeGain(float gain);

inline quint8 highByte(quint16 raw) { return quint8(raw >> 8); }
inline quint8 lowByte(quint16 raw) { return quint8(raw & 0xFF); }
inline quint16 word(quint8 high, quint8 low) { return quint16(high << 8 | low); }

// --- write-side rules ---

// The limits of the range fields as typed, in the chosen unit.
constexpr float kRangeTypedMin = -1999.9f;
constexpr float kRangeTypedMax = 9999.9f;
// What the 16-bit temperature field can hold.
constexpr float kFieldMinCelsius = -200.0f;
constexpr float kFieldMaxCelsius = 6353.5f;

// A range value typed in `unit`: to °C, clamped to the typed limits converted to °C, then to
// what the field holds (the nearest value it can carry, never a wrapped one), then encoded.
quint16 encodeRangeValue(quint8 unit, float typed);

constexpr quint16 kZeroRawMax = 34000;  // 3200.0 °C
constexpr quint16 kGainRawMax = 20000;  // 2.0000
// Offset zero in °C: z * 10 + 2000, limited to 0 ... 34000, truncated.
quint16 encodeOffsetZero(float zero);
// Offset gain: g * 10000, limited to 0 ... 20000, truncated.
quint16 encodeOffsetGain(float gain);

// --- text ---

// Fixed point, C locale, `decimals` places, rounded to them.
QString formatFixed(float value, int decimals);

// A typed number: the whole text, blanks around it aside, a finite decimal in the C locale (a
// point as decimal separator, optional sign and exponent). Anything else (a decimal comma,
// letters, a second number, "nan", "inf", blanks only) is no number. A number too large for
// single precision reads as infinity (the callers' limits catch it).
std::optional<float> parseNumber(const QString &text);
// Empty, or blanks only: a field left empty.
inline bool isBlank(const QString &text) { return text.trimmed().isEmpty(); }

// Base-10 integer, blanks around it ignored; anything else reads as 0.
int parseInteger(const QString &text);

} // namespace transmitter

#pragma once

// The sensor types the transmitter knows. A sensor type code is the sensor combo's entry - 1;
// entry 0 of the combo is empty and has no code.

#include <QStringList>

#include <optional>

namespace transmitter {

constexpr int kSensorTypeCount = 13; // codes 0 ... 12

// "Cu50", "Pt100", ..., "OHM"; empty for a code outside the list.
QString sensorName(int code);

// The combo's entries: an empty one, then every sensor name in code order.
QStringList sensorEntries();

struct Range
{
    float lower = 0.0f; // °C
    float upper = 0.0f; // °C
};

// The range a sensor type measures by default, in °C; nothing for a code outside the list.
std::optional<Range> rangeDefaults(int code);

// The damping code chosen with a sensor type: 4 for W325, whose response is slow, else 0.
int defaultDamping(int code);

} // namespace transmitter

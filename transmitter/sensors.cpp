#include "sensors.h"

namespace transmitter {

namespace {

struct SensorType
{
    const char *name;
    Range range;
};

constexpr SensorType kSensors[kSensorTypeCount] = {
    {"Cu50", {-50.0f, 150.0f}},
    {"Pt100", {-200.0f, 850.0f}},
    {"E", {-100.0f, 1000.0f}},
    {"J", {-100.0f, 1200.0f}},
    {"K", {-180.0f, 1372.0f}},
    {"N", {-180.0f, 1300.0f}},
    {"T", {-200.0f, 400.0f}},
    {"B", {0.0f, 1820.0f}},
    {"R", {-50.0f, 1760.0f}},
    {"S", {-50.0f, 1760.0f}},
    {"W325", {0.0f, 2315.0f}},
    {"W526", {0.0f, 2310.0f}},
    {"OHM", {0.0f, 4500.0f}},
};

bool known(int code) { return code >= 0 && code < kSensorTypeCount; }

} // namespace

QString sensorName(int code)
{
    return known(code) ? QString::fromLatin1(kSensors[code].name) : QString();
}

QStringList sensorEntries()
{
    QStringList entries{QString()};
    for (const SensorType &s : kSensors)
        entries << QString::fromLatin1(s.name);
    return entries;
}

std::optional<Range> rangeDefaults(int code)
{
    if (!known(code))
        return std::nullopt;
    return kSensors[code].range;
}

int defaultDamping(int code)
{
    constexpr int kW325 = 10;
    return code == kW325 ? 4 : 0;
}

} // namespace transmitter

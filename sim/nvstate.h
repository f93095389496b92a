#pragma once

// What the transmitter keeps across power cycles.

#include "payloads.h"

#include <QJsonObject>

#include <optional>

namespace sim {

struct NvState
{
    transmitter::ConfigRecord config;
    transmitter::OffsetAnswer pvOffset;
    transmitter::OffsetAnswer cjcOffset;
    qint16 trim4mA = 0;  // output trim at each point, 0.001 mA steps
    qint16 trim20mA = 0;
    quint16 configChanges = 0; // accepted configuration writes; what command 10 answers

    // K thermocouple, °C, damping 1, 0 ... 600 °C, no offsets, no trims.
    static NvState factory();

    QJsonObject toJson() const;
    // Nothing when a field is missing or out of its type's range.
    static std::optional<NvState> fromJson(const QJsonObject &json);

    bool operator==(const NvState &o) const;
    bool operator!=(const NvState &o) const { return !(*this == o); }
};

} // namespace sim

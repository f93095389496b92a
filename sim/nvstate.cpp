/*
 * Supplies the transmitter's stored settings, converts them to and from JSON, and compares them.
 * toJson and fromJson share their key names, so a key changed in one must change in the other.
 * Reading is all or nothing: one bad field rejects the whole object.
 */
#include "nvstate.h"

#include "encodings.h"

namespace sim {

using namespace transmitter;

NvState NvState::factory()
{
    NvState s;
    s.config.sensorType = 4; // K
    s.config.unit = Celsius;
    s.config.damping = 1;
    s.config.lower = encodeTemperature(0.0f);
    s.config.upper = encodeTemperature(600.0f);
    // Offsets are kept in encoded form, so neutral values go through the encoders too: zero 0.0
    // and gain 1.0.
    s.pvOffset.zero = s.cjcOffset.zero = encodeTemperature(0.0f);
    s.pvOffset.gain = s.cjcOffset.gain = encodeGain(1.0f);
    return s;
}

namespace {

// Reads an integer field that must fit [lo, hi].
bool readInt(const QJsonObject &o, const char *key, int lo, int hi, int &out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // A missing key and a number written as a string both fail here.
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // The range test comes first because converting a double that does not fit an int is
    // undefined. The last test refuses fractions: 4.5 becomes 4, which differs.
    if (d < lo || d > hi || d != double(int(d)))
        return false;
    out = int(d);
    return true;
}

QJsonObject offsetJson(const OffsetAnswer &o)
{
    return {{"zero", o.zero}, {"gain", o.gain}};
}

bool readOffset(const QJsonObject &o, const char *key, OffsetAnswer &out)
{
    // A missing key yields an empty object, whose fields then fail in readInt. `out` is written
    // only once both numbers are good.
    const QJsonObject j = o.value(QLatin1String(key)).toObject();
    int zero = 0, gain = 0;
    if (!readInt(j, "zero", 0, 0xFFFF, zero) || !readInt(j, "gain", 0, 0xFFFF, gain))
        return false;
    out.zero = quint16(zero);
    out.gain = quint16(gain);
    return true;
}

} // namespace

QJsonObject NvState::toJson() const
{
    return {
        {"sensorType", config.sensorType},
        {"unit", config.unit},
        {"damping", config.damping},
        {"lower", config.lower},
        {"upper", config.upper},
        {"pvOffset", offsetJson(pvOffset)},
        {"cjcOffset", offsetJson(cjcOffset)},
        {"trim4mA", trim4mA},
        {"trim20mA", trim20mA},
        {"configChanges", configChanges},
    };
}

std::optional<NvState> NvState::fromJson(const QJsonObject &json)
{
    NvState s;
    int sensor = 0, unit = 0, damping = 0, lower = 0, upper = 0, t4 = 0, t20 = 0, changes = 0;
    // The bounds match each field's type, so the narrowing casts below lose nothing.
    const bool ok = readInt(json, "sensorType", 0, 0xFF, sensor)
        && readInt(json, "unit", 0, 0xFF, unit)
        && readInt(json, "damping", 0, 0xFF, damping)
        && readInt(json, "lower", 0, 0xFFFF, lower)
        && readInt(json, "upper", 0, 0xFFFF, upper)
        && readOffset(json, "pvOffset", s.pvOffset)
        && readOffset(json, "cjcOffset", s.cjcOffset)
        && readInt(json, "trim4mA", -32768, 32767, t4)
        && readInt(json, "trim20mA", -32768, 32767, t20)
        && readInt(json, "configChanges", 0, 0xFFFF, changes);
    if (!ok)
        return std::nullopt;
    s.config.sensorType = quint8(sensor);
    s.config.unit = quint8(unit);
    s.config.damping = quint8(damping);
    s.config.lower = quint16(lower);
    s.config.upper = quint16(upper);
    s.trim4mA = qint16(t4);
    s.trim20mA = qint16(t20);
    s.configChanges = quint16(changes);
    return s;
}

bool NvState::operator==(const NvState &o) const
{
    // The records are compared by their encoded bytes, so a difference that encode() does not
    // carry does not count.
    return config.encode() == o.config.encode() && pvOffset.encode() == o.pvOffset.encode()
        && cjcOffset.encode() == o.cjcOffset.encode() && trim4mA == o.trim4mA
        && trim20mA == o.trim20mA && configChanges == o.configChanges;
}

} // namespace sim

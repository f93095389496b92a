/*
 * Answers a transmitter's commands from stored configuration and a simulated temperature. handle()
 * checks the request's length, reads or changes the non-volatile state in `nv`, and returns answer
 * data with a flag telling the caller to persist. Readings are computed on demand: a pinned or
 * sine-driven true temperature goes through sensor error, gain and zero to a loop current.
 * Monitoring and accepted trim requests leave their readings in lastPv and lastCjc, which
 * deviceStatus() judges, so ask for the status after handling the request it belongs to. Noise
 * comes from one shared generator, so unpinned readings depend on the order of calls.
 */
#include "devicemodel.h"

#include "devicestatus.h"
#include "encodings.h"
#include "sensors.h"

#include <cmath>

namespace sim {

using namespace transmitter;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kAmbient = 23.0f; // °C around the terminals

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A temperature in °C as the 16-bit field carries it.
quint16 temperatureRaw(float celsius)
{
    // Clamped first, so a value beyond the field, such as that of a wildly wrong sensor gain, ends
    // at the field's limit.
    return encodeTemperature(clampf(celsius, kFieldMinCelsius, kFieldMaxCelsius));
}

} // namespace

DeviceModel::DeviceModel(const NvState &state, quint32 seed) : nv(state), rng(seed) {}

// A known command with the wrong length is turned down like an unknown one. A command added here
// needs a case in handle() too, or it ends in the empty result there.
bool DeviceModel::accepts(int command, int dataLength)
{
    switch (command) {
    case command::Monitoring:
    case command::ReadConfiguration:
    case command::PrepareWrite:
        return dataLength == 0;
    case command::WriteConfiguration:
        return dataLength == ConfigRecord::kSize;
    case command::CurrentTrim:
        return dataLength == TrimRequest::kSize;
    case command::PvOffset:
    case command::CjcOffset:
        return dataLength == OffsetRequest::kSize;
    default:
        return false;
    }
}

std::optional<DeviceModel::Reply> DeviceModel::handle(int cmd, const QByteArray &data)
{
    // Must come first: the decoders below get `data` with no other length check in this function.
    if (!accepts(cmd, data.size()))
        return std::nullopt;
    switch (cmd) {
    case command::Monitoring:
        return Reply{monitorAnswer(), false};
    case command::ReadConfiguration:
        return Reply{nv.config.encode(), false};
    case command::PrepareWrite: {
        PrepareWriteAnswer a;
        a.bytes[0] = highByte(nv.configChanges);
        a.bytes[1] = lowByte(nv.configChanges);
        return Reply{a.encode(), false};
    }
    case command::WriteConfiguration: {
        const ConfigRecord written = ConfigRecord::decode(data);
        // Compared as encoded bytes, so only a difference that reaches the stored record sets the
        // flag.
        if (written.encode() != nv.config.encode())
            configChanged = true;
        nv.config = written;
        // Counts identical rewrites too, which is why this reply asks to be persisted even when
        // the record is the same.
        ++nv.configChanges;
        return Reply{ConfigWriteAnswer().encode(), true};
    }
    case command::CurrentTrim:
        return trim(TrimRequest::decode(data));
    case command::PvOffset:
    case command::CjcOffset: {
        // A reference into `nv`: the write below lands in the stored offset, and the answer then
        // shows the values after it. A plain read skips the write and returns what is stored.
        OffsetAnswer &stored = cmd == command::PvOffset ? nv.pvOffset : nv.cjcOffset;
        const OffsetRequest r = OffsetRequest::decode(data);
        if (r.write) {
            if (stored.zero != r.zero || stored.gain != r.gain)
                configChanged = true;
            stored.zero = r.zero;
            stored.gain = r.gain;
        }
        return Reply{stored.encode(), r.write};
    }
    }
    return std::nullopt;
}

// Const, so a refusal leaves state and calibration mode alone. Commands other than
// WriteConfiguration get the trim layout.
QByteArray DeviceModel::refusal(int cmd) const
{
    if (cmd == command::WriteConfiguration) {
        ConfigWriteAnswer a;
        a.ack = 0;
        return a.encode();
    }
    TrimAnswer a;
    a.ack = 0;
    return a.encode();
}

// Selecting or leaving a point changes only the volatile mode, so those replies never ask for
// persisting. A step does, and only when the trim really moved.
std::optional<DeviceModel::Reply> DeviceModel::trim(const TrimRequest &r)
{
    const bool knownPoint = r.point == Point4mA || r.point == Point20mA;
    if (r.action == SelectPoint) {
        if (r.point == LeaveCalibration) {
            calibration = false;
            return Reply{trimAnswer(LeaveCalibration), false};
        }
        if (!knownPoint)
            return Reply{refusal(command::CurrentTrim), false};
        calibration = true;
        point = r.point;
        return Reply{trimAnswer(point), false};
    }
    if (r.action != Step || r.step > Down20mA || !knownPoint)
        return Reply{refusal(command::CurrentTrim), false};

    // A step holds the output at the point it names, entering calibration mode if need be.
    calibration = true;
    point = r.point;
    // The step code, not the point, selects which trim moves and in which direction.
    const bool at4 = r.step == Up4mA || r.step == Down4mA;
    const bool up = r.step == Up4mA || r.step == Up20mA;
    qint16 &t = at4 ? nv.trim4mA : nv.trim20mA;
    // Worked out in int, then cut to the limit: up from 990 gives 1000 and counts as a change; up
    // again gives 1010, cut back to 1000, so nothing is flagged or persisted.
    const int next = qBound(-int(kTrimLimit), t + (up ? kTrimStep : -kTrimStep), int(kTrimLimit));
    const bool changed = next != t;
    t = qint16(next);
    if (changed)
        configChanged = true;
    return Reply{trimAnswer(at4 ? Point4mA : Point20mA), changed};
}

// Call it after mode, point and trim are updated, since it measures the output as it is now: a
// trim of 10 at the 4 mA point gives 4.01 mA, sent as 4010. An address that is neither point
// reports trim 0.
QByteArray DeviceModel::trimAnswer(quint8 addressed)
{
    TrimAnswer a;
    a.current = quint16(std::lround(outputCurrent() * 1000.0f));
    a.trim = addressed == Point4mA ? nv.trim4mA : addressed == Point20mA ? nv.trim20mA : 0;
    return a.encode();
}

QByteArray DeviceModel::monitorAnswer()
{
    MonitorReading r;
    r.unit = nv.config.unit;
    // One sample of each serves the report, the current and the later status; calling pv() again
    // would draw new noise and let them disagree.
    const float pvNow = pv();
    const float cjcNow = cjc();
    noteReadings(pvNow, cjcNow);
    // An open sensor reads far beyond any range: the top of the field.
    r.pv = temperatureRaw(broken ? kFieldMaxCelsius : pvNow);
    r.current = quint16(std::lround(currentNow(pvNow) * 1000.0f));
    r.cjc = temperatureRaw(cjcNow);
    return r.encode();
}

// These are true temperatures: the PV still passes through sensor error and offset, the CJC
// through its offset.
void DeviceModel::holdProcess(float pvCelsius, float cjcCelsius)
{
    held = true;
    heldPv = pvCelsius;
    heldCjc = cjcCelsius;
}

double DeviceModel::noise(double sigma)
{
    // Built anew on each call because sigma varies with the caller; only `rng` carries state
    // between calls.
    std::normal_distribution<double> n(0.0, sigma);
    return n(rng);
}

float DeviceModel::truePv()
{
    if (held)
        return heldPv;
    const float lower = decodeTemperature(highByte(nv.config.lower), lowByte(nv.config.lower));
    const float upper = decodeTemperature(highByte(nv.config.upper), lowByte(nv.config.upper));
    // A slow swing with a slower ripple, inside 17 ... 83 % of the range.
    const double p = 0.5 + 0.25 * std::sin(kTwoPi * clock / 300.0)
        + 0.08 * std::sin(kTwoPi * clock / 47.0 + 1.3);
    const double span = double(upper) - double(lower);
    // Noise grows with the span and shrinks with damping: a span of 100 °C gives 0.07 °C at
    // damping 0 and 0.035 °C at damping 1. fabs keeps sigma positive for a reversed range.
    const double sigma = (0.05 + 0.0002 * std::fabs(span)) / (1.0 + nv.config.damping);
    return float(lower + p * span + noise(sigma));
}

float DeviceModel::trueCjc()
{
    if (held)
        return heldCjc;
    return float(kAmbient + 1.5 * std::sin(kTwoPi * clock / 900.0) + noise(0.03));
}

// Sensor error first, then stored gain, then stored zero. With a sensor gain of 1.02 and zero of
// 1, a true 100 °C is sensed as 103; a stored gain of 1 and zero of -3 bring it back to 100.
float DeviceModel::pv()
{
    const OffsetAnswer &o = nv.pvOffset;
    return float(double(sensed(truePv())) * decodeGain(highByte(o.gain), lowByte(o.gain))
                 + decodeTemperature(highByte(o.zero), lowByte(o.zero)));
}

// The sensor error is left out here; it belongs to the PV alone.
float DeviceModel::cjc()
{
    const OffsetAnswer &o = nv.cjcOffset;
    return float(double(trueCjc()) * decodeGain(highByte(o.gain), lowByte(o.gain))
                 + decodeTemperature(highByte(o.zero), lowByte(o.zero)));
}

// Left unclamped so that deviceStatus() can see saturation. The trims blend linearly along the
// range: for 0 to 200 °C and a PV of 50, f is 0.25 and the current 8 mA; trims of +100 and -100
// add 75 - 25 = 50 thousandths, making 8.05 mA.
double DeviceModel::rawCurrentFor(float pvCelsius) const
{
    const float lower = decodeTemperature(highByte(nv.config.lower), lowByte(nv.config.lower));
    const float upper = decodeTemperature(highByte(nv.config.upper), lowByte(nv.config.upper));
    const double span = double(upper) - double(lower);
    // An empty range would divide by zero; it reads as the bottom of the range instead.
    const double f = span == 0.0 ? 0.0 : (double(pvCelsius) - lower) / span;
    return 4.0 + 16.0 * f + (nv.trim4mA * (1.0 - f) + nv.trim20mA * f) / 1000.0;
}

float DeviceModel::currentFor(float pvCelsius) const
{
    return clampf(float(rawCurrentFor(pvCelsius)), kCurrentMin, kCurrentMax);
}

float DeviceModel::outputCurrent()
{
    const float pvNow = pv();
    // No CJC is sampled here, so the last one is kept, or ambient before any measurement, which
    // lies within the CJC limits.
    noteReadings(pvNow, measured ? lastCjc : kAmbient);
    return currentNow(pvNow);
}

void DeviceModel::noteReadings(float pvNow, float cjcNow)
{
    measured = true;
    lastPv = pvNow;
    lastCjc = cjcNow;
}

void DeviceModel::breakSensor(float failureMa)
{
    broken = true;
    failureCurrent = failureMa;
}

// Reading the status clears nothing: statusSent() and clearChanged() drop the cold start and
// changed flags.
quint8 DeviceModel::deviceStatus()
{
    using namespace devicestatus;
    quint8 status = 0;
    if (coldStart)
        status |= ColdStart;
    if (configChanged)
        status |= ConfigurationChanged;
    if (broken)
        status |= Malfunction | PrimaryOutOfLimits;
    if (calibration)
        status |= CurrentFixed;

    // A pinned process needs no reading to be known; a moving one is judged by the last.
    const bool known = held || measured;
    // Calling pv() here is harmless to the noise sequence, because a pinned process draws none.
    const float pvNow = held ? pv() : lastPv;
    const float cjcNow = held ? cjc() : lastCjc;
    if (known && !broken) {
        // A sensor type without default limits skips this check.
        const auto range = rangeDefaults(nv.config.sensorType);
        if (range && (pvNow < range->lower || pvNow > range->upper))
            status |= PrimaryOutOfLimits;
        if (!calibration) {
            // Uses the unclamped current: on a 0 to 100 °C range a PV of 110 gives 21.6 mA before
            // trim, which counts as saturated. Exactly reaching a limit counts too.
            const double i = rawCurrentFor(pvNow);
            if (i <= kCurrentMin || i >= kCurrentMax)
                status |= CurrentSaturated;
        }
    }
    if (known && (cjcNow < kCjcMin || cjcNow > kCjcMax))
        status |= NonPrimaryOutOfLimits;
    return status;
}

float DeviceModel::currentNow(float pvNow) const
{
    // Calibration wins over a broken sensor: the output stays at the selected point plus its trim.
    if (calibration) {
        const bool at4 = point == Point4mA;
        const double i = (at4 ? 4.0 : 20.0) + (at4 ? nv.trim4mA : nv.trim20mA) / 1000.0;
        return clampf(float(i), kCurrentMin, kCurrentMax);
    }
    if (broken)
        return failureCurrent;
    return currentFor(pvNow);
}

} // namespace sim

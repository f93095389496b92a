#pragma once

// The transmitter itself: its command set, its memory and a process to measure.
// No I/O and no clock of its own: the caller says what time it is.

#include "nvstate.h"

#include <QByteArray>

#include <optional>
#include <random>

namespace sim {

class DeviceModel
{
public:
    static constexpr qint16 kTrimStep = 10;     // 0.01 mA per click
    static constexpr qint16 kTrimLimit = 1000;  // +-1 mA
    static constexpr float kCurrentMin = 3.8f;  // mA
    static constexpr float kCurrentMax = 20.5f; // mA
    static constexpr float kCjcMin = -40.0f;    // °C the terminals' sensor is good for
    static constexpr float kCjcMax = 85.0f;

    explicit DeviceModel(const NvState &state = NvState::factory(), quint32 seed = 1);

    // Whether a request of `command` with `dataLength` data bytes belongs to the command set.
    static bool accepts(int command, int dataLength);

    struct Reply
    {
        QByteArray data;          // answer data, status bytes excluded
        bool stateChanged = false; // non-volatile memory changed: persist it
    };
    // Carries out a request; nothing for a request outside the command set.
    std::optional<Reply> handle(int command, const QByteArray &data);
    // The answer data of a refused write (commands 3 and 4); nothing is applied.
    QByteArray refusal(int command) const;

    // Seconds since power-up; the process moves with it.
    void setClock(double seconds) { clock = seconds; }

    // Pins the process at true values in °C (no drift, no noise) until released.
    void holdProcess(float pvCelsius, float cjcCelsius);
    void releaseProcess() { held = false; }
    // A sensor that reads `zero` + `gain` x the true temperature (°C), before the PV offset
    // is applied: a known error for a calibration round to find.
    void setSensorError(double zero, double gain)
    {
        errorZero = zero;
        errorGain = gain;
    }
    double sensorErrorZero() const { return errorZero; }
    double sensorErrorGain() const { return errorGain; }

    const NvState &state() const { return nv; }
    bool inCalibration() const { return calibration; }
    quint8 calibrationPoint() const { return point; }

    // The readings as the next command 1 would report them: PV and CJC in °C after zero and
    // gain, the loop current in mA.
    float pv();
    float cjc();
    float outputCurrent();

    // Field device status as the next answer carries it, from the last readings taken.
    quint8 deviceStatus();
    // An answer carrying the status went out: the cold start has been told.
    void statusSent() { coldStart = false; }
    // Power comes back (the line is plugged in again).
    void powerUp() { coldStart = true; }
    void clearChanged() { configChanged = false; }
    // An open sensor drives the output to `failureMa` until mended.
    void breakSensor(float failureMa);
    void mendSensor() { broken = false; }
    bool sensorBroken() const { return broken; }

private:
    QByteArray monitorAnswer();
    QByteArray trimAnswer(quint8 addressed);
    std::optional<Reply> trim(const transmitter::TrimRequest &r);
    float truePv();
    float sensed(float celsius) const { return float(double(celsius) * errorGain + errorZero); }
    float trueCjc();
    float currentFor(float pvCelsius) const;
    float currentNow(float pvNow) const;
    double rawCurrentFor(float pvCelsius) const;
    void noteReadings(float pvNow, float cjcNow);
    double noise(double sigma);

    NvState nv;
    bool calibration = false;
    quint8 point = transmitter::Point4mA;
    double clock = 0.0;
    bool held = false;
    float heldPv = 0.0f;
    float heldCjc = 0.0f;
    double errorZero = 0.0;
    double errorGain = 1.0;
    std::mt19937 rng;
    bool coldStart = true;
    bool configChanged = false;
    bool broken = false;
    float failureCurrent = 21.0f;
    bool measured = false; // readings below are from the last command 1 or 4
    float lastPv = 0.0f;
    float lastCjc = 0.0f;
};

} // namespace sim

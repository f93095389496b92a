#pragma once

// The transmitter on the line: requests in, answer bytes out, with the chosen fault applied.
// Still no I/O: the caller writes the emissions and keeps the state file.

#include "devicemodel.h"
#include "faults.h"

namespace sim {

class VirtualTransmitter
{
public:
    explicit VirtualTransmitter(const NvState &state = NvState::factory(), quint32 seed = 1)
        : device(state, seed)
    {
    }

    struct Outcome
    {
        QList<Emission> emissions; // empty: no answer
        bool handled = false;      // carried out or refused (not ignored, not lost)
        bool hangUp = false;       // the line must go dead now
        bool stateChanged = false; // persist device().state()
        quint8 deviceStatus = 0;   // the status byte the answer carries
    };
    // A whole request frame for our address arrived.
    Outcome request(int command, const QByteArray &data);

    // The field device status the next answer will carry.
    quint8 deviceStatus();

    DeviceModel &model() { return device; }
    FaultInjector &faults() { return injector; }
    const FaultInjector &faults() const { return injector; }

private:
    // The sensor-break fault is the sensor's state, not the line's.
    void followFault();

    DeviceModel device;
    FaultInjector injector;
};

} // namespace sim

/*
 * Takes one request through the fault injector and the device and returns what should go out,
 * without sending it. request() aligns the sensor with the fault, asks the injector for the
 * request's fate, and only then lets the device act, so a lost one never reaches device.handle().
 */
#include "virtualtransmitter.h"

namespace sim {

void VirtualTransmitter::followFault()
{
    const Fault f = injector.fault();
    // The fault's value counts tenths: 235 becomes 23.5.
    if (f.kind == FaultKind::SensorBreak)
        device.breakSensor(float(f.value) / 10.0f);
    else
        device.mendSensor();
}

quint8 VirtualTransmitter::deviceStatus()
{
    followFault();
    return device.deviceStatus();
}

VirtualTransmitter::Outcome VirtualTransmitter::request(int command, const QByteArray &data)
{
    Outcome out;
    if (!DeviceModel::accepts(command, data.size()))
        return out;
    followFault();
    switch (injector.fate(command)) {
    case FaultInjector::Fate::Lose:
        return out;
    case FaultInjector::Fate::HangUp:
        out.hangUp = true;
        return out;
    case FaultInjector::Fate::Refuse:
        out.handled = true;
        // The status is read before statusSent() is called, so the answer carries it as it stood.
        out.deviceStatus = device.deviceStatus();
        device.statusSent();
        out.emissions = injector.shape(command, device.refusal(command), out.deviceStatus);
        return out;
    case FaultInjector::Fate::Answer:
        break;
    }
    const auto reply = device.handle(command, data);
    if (!reply)
        return out;
    out.handled = true;
    out.stateChanged = reply->stateChanged;
    out.deviceStatus = device.deviceStatus();
    device.statusSent();
    out.emissions = injector.shape(command, reply->data, out.deviceStatus);
    return out;
}

} // namespace sim

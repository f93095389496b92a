#include "virtualtransmitter.h"

namespace sim {

VirtualTransmitter::Outcome VirtualTransmitter::request(int command, const QByteArray &data)
{
    Outcome out;
    if (!DeviceModel::accepts(command, data.size()))
        return out;
    switch (injector.fate(command)) {
    case FaultInjector::Fate::Lose:
        return out;
    case FaultInjector::Fate::HangUp:
        out.hangUp = true;
        return out;
    case FaultInjector::Fate::Refuse:
        out.emissions = injector.shape(command, device.refusal(command));
        return out;
    case FaultInjector::Fate::Answer:
        break;
    }
    const auto reply = device.handle(command, data);
    if (!reply)
        return out;
    out.stateChanged = reply->stateChanged;
    out.emissions = injector.shape(command, reply->data);
    return out;
}

} // namespace sim

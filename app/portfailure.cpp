// Why a COM port does not open, for the window's warning.
#include "messages.h"

#include "port_name.h"
#include "portcheck.h"
#include "target_name.h"

// An empty result means there is no reason to add, either because the name is no COM port or
// because the port opens by now.
QString portFailureReason(const QString &portName, int language)
{
    if (portName.isEmpty() || hart::lineKindOf(portName) == hart::LineKind::HartIp)
        return QString();
    // The name is resolved first, because checkDevice needs an actual device; an unresolved name
    // already counts as absent.
    const QString device = hart::resolvePortName(hart::portOpenName(portName));
    if (device.isEmpty())
        return messageText(Message::PortAbsent, language);
    const hart::DeviceStatus status = hart::checkDevice(device);
    switch (status.state) {
    case hart::DeviceState::Opens:
        return QString(); // it opens again now: nothing to add
    case hart::DeviceState::Absent:
        return messageText(Message::PortAbsent, language);
    case hart::DeviceState::Denied:
        // The text with a placeholder is used only when there is a group name to fill it.
        return status.group.isEmpty() ? messageText(Message::PortDeniedNoGroup, language)
                                      : messageText(Message::PortDenied, language).arg(status.group);
    case hart::DeviceState::Busy:
        return messageText(Message::PortBusy, language);
    case hart::DeviceState::Fails:
        break;
    }
    // Reached through the break of Fails; the detail from the check fills the placeholder.
    return messageText(Message::PortFails, language).arg(status.detail);
}

#pragma once

#include <QString>

namespace hart {

// Turns a COM port name ("COM3" or "\\.\COM12") into what the serial port opens.
// Returns an empty string for a name that must never open.
QString resolvePortName(const QString &name);

} // namespace hart

#pragma once

#include <QString>

namespace hart {

// Serial ports are offered as COM1 ... COM256.
constexpr int kPortCount = 256;

// "COM" and the port number: the name the port list shows and the setting stores.
QString portDisplayName(int number);

// The number of a COM name as the program writes it (upper-case "COM", 1 ... 256, no sign, no
// leading zero); 0 for any other name.
int portNumber(const QString &displayName);

// The name a port is probed and opened under: names longer than four characters (COM10 and up)
// take the device-namespace prefix "\\.\"; HART-IP target names are opened as they stand.
QString portOpenName(const QString &displayName);

// Turns a COM port name ("COM3" or "\\.\COM12") into what the serial port opens.
// Returns an empty string for a name that must never open.
QString resolvePortName(const QString &name);

} // namespace hart

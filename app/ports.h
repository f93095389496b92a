#pragma once

#include <QString>

// Serial ports are offered as COM1 ... COM256.
constexpr int kPortCount = 256;

// "COM" and the port number: the name the port list shows and the setting stores.
QString portDisplayName(int number);

// The name a port is probed and opened under: names longer than four characters (COM10 and up)
// take the device-namespace prefix "\\.\".
QString portOpenName(const QString &displayName);

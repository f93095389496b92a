#pragma once

#include <QString>
#include <QStringList>

// The COM names every program of the family offers, and the one port the user's settings keep.

// Serial ports are offered as COM1 ... COM256.
constexpr int kPortCount = 256;

// "COM" and the port number: the name the port list shows and the setting stores.
QString portDisplayName(int number);

// The name a port is probed and opened under: names longer than four characters (COM10 and up)
// take the device-namespace prefix "\\.\"; HART-IP target names are opened as they stand.
QString portOpenName(const QString &displayName);

// The port stored under "SerialPort" for organisation "Tarvik Inc.", application "HART"
// (empty when none is stored), and storing it.
QString rememberedPort();
void rememberPort(const QString &displayName);

// The line setting stored for COM port `displayName` under "LineSettings/COMn", else the one
// under "LineSetting" (all an older settings file has); empty when none is stored. Stored for
// the port given, else under "LineSetting". A name the table does not know counts as none.
QString rememberedLineSetting(const QString &displayName = QString());
void rememberLineSetting(const QString &name, const QString &displayName = QString());

// The HART-IP targets the window lists after the COM ports, stored under "HartIpTargets" apart
// from the remembered port, in the order they were added. Read back in targetName form; stored
// entries that are not targets are skipped, and a target stored twice is listed once. An empty
// list removes the key.
QStringList rememberedTargets();
void rememberTargets(const QStringList &names);

#pragma once

// What the user's settings keep between runs, shared by the window and termiva-cli: the port,
// the line setting of each port, and the HART-IP targets. Stored for organisation
// "Tarvik Inc.", application "HART".

#include <QString>
#include <QStringList>

namespace transmitter::storedsettings {

// The port stored under "SerialPort" (empty when none is stored), and storing it.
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

} // namespace transmitter::storedsettings

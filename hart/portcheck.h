#pragma once

// What stands behind each COM name on this machine, and why a port does not open: the CLI's
// port list and failures, and the window's warning.

#include <QString>
#include <QVector>

#include <functional>

namespace hart {

enum class DeviceState { Opens, Absent, Denied, Busy, Fails };

struct DeviceStatus
{
    DeviceState state = DeviceState::Absent;
    QString group;  // Denied: the group to join, when joining it gives access
    QString detail; // a few words: the link target that is missing, the system's error text
};

// Checks one device path. The real check opens the device; tests put another in its place
// (root opens anything, so a denial cannot be shown for real).
using DeviceCheck = std::function<DeviceStatus(const QString &path)>;
DeviceStatus checkDevice(const QString &path);

struct PortEntry
{
    QString name;   // COMn
    QString device; // what COMn opens
    DeviceStatus status;
};

// Whether joining the device's group gives access: the group may read and write it, and it is
// not root's group.
bool groupMayUse(unsigned mode, unsigned gid);

// Every COM name the resolver maps on this machine, in order.
QVector<PortEntry> listPorts(const DeviceCheck &check = checkDevice);

// "opens", "absent", "denied", "busy", "fails".
QString stateWord(DeviceState state);
// One line for a person: the state and what to do about it.
QString advice(const DeviceStatus &status);

} // namespace hart

/*
 * Finds out what each COM name leads to and turns the finding into words for the user. listPorts
 * resolves every number to a device path and hands it to the check. The default check goes from
 * cheap to thorough: stat, a bare open, then a QSerialPort open, stopping at the first failure.
 * The state, group and detail it fills in are what advice builds its sentence from.
 */
#include "portcheck.h"

#include "port_name.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hart {

namespace {

QString groupName(gid_t gid)
{
    // getgrgid may reuse its buffer on the next call, so the name is copied at once. A group
    // without an entry shows as its number.
    const group *g = ::getgrgid(gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString::number(gid);
}

} // namespace

bool groupMayUse(unsigned mode, unsigned gid)
{
    // Both bits are needed: mode 0660 with group 20 passes, 0620 does not, since the group cannot
    // read.
    return gid != 0 && (mode & S_IRGRP) && (mode & S_IWGRP);
}

DeviceStatus checkDevice(const QString &path)
{
    DeviceStatus status;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        // Saved first, because the QFileInfo calls below may overwrite errno.
        const int error = errno;
        const QFileInfo info(path);
        if (error == EACCES) {
            status.state = DeviceState::Denied;
            status.detail = QStringLiteral("a folder on the way cannot be searched");
            return status;
        }
        status.state = DeviceState::Absent;
        // stat follows links, so a dangling link ends up here as well; the detail then names its
        // missing target.
        if (info.isSymLink())
            status.detail = QStringLiteral("link to %1, which is not there").arg(info.symLinkTarget());
        return status;
    }

    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the device from
    // becoming the process's controlling terminal.
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        switch (error) {
        case EACCES:
        case EPERM:
            status.state = DeviceState::Denied;
            // Either group or detail is set, not both: advice picks its wording by whether group
            // is empty.
            if (groupMayUse(st.st_mode, st.st_gid))
                status.group = groupName(st.st_gid);
            else
                status.detail = QStringLiteral("no group you could join may use it: ask the administrator");
            break;
        case EBUSY:
            status.state = DeviceState::Busy;
            status.detail = QStringLiteral("held exclusively by another program");
            break;
        case ENOENT:
        // The node exists, as stat succeeded, but no driver or hardware answers for it.
        case ENXIO:
        case ENODEV:
            status.state = DeviceState::Absent;
            status.detail = QStringLiteral("no device behind the name");
            break;
        default:
            status.state = DeviceState::Fails;
            status.detail = QString::fromLocal8Bit(std::strerror(error));
            break;
        }
        return status;
    }
    ::close(fd);

    // The device itself opens; now as the window opens it, lock file and line settings included.
    QSerialPort port;
    port.setPortName(path);
    if (port.open(QIODevice::ReadWrite)) {
        port.close();
        status.state = DeviceState::Opens;
        return status;
    }
    // The bare open has just passed, so file permissions are not the likely cause: this is taken
    // as QSerialPort failing to get its lock.
    if (port.error() == QSerialPort::PermissionError) {
        status.state = DeviceState::Busy;
        status.detail = QStringLiteral("locked by another program");
    } else {
        status.state = DeviceState::Fails;
        status.detail = port.errorString();
    }
    return status;
}

QVector<PortEntry> listPorts(const DeviceCheck &check)
{
    QVector<PortEntry> entries;
    for (int number = 1; number <= hart::kPortCount; ++number) {
        const QString name = hart::portDisplayName(number);
        const QString device = hart::resolvePortName(hart::portOpenName(name));
        // Numbers the resolver maps to nothing are left out, so the list can be shorter than
        // kPortCount.
        if (device.isEmpty())
            continue;
        entries.append({name, device, check(device)});
    }
    return entries;
}

QString stateWord(DeviceState state)
{
    switch (state) {
    case DeviceState::Opens:
        return QStringLiteral("opens");
    case DeviceState::Absent:
        return QStringLiteral("absent");
    case DeviceState::Denied:
        return QStringLiteral("denied");
    case DeviceState::Busy:
        return QStringLiteral("busy");
    case DeviceState::Fails:
        break;
    }
    return QStringLiteral("fails");
}

QString advice(const DeviceStatus &status)
{
    // Carries its own leading blank and brackets, so an empty detail leaves no gap in the
    // sentence.
    const QString detail = status.detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(status.detail);
    switch (status.state) {
    case DeviceState::Opens:
        return QStringLiteral("opens");
    case DeviceState::Absent:
        return QStringLiteral("absent%1: check that the modem is plugged in and which COM name its device has").arg(detail);
    case DeviceState::Denied:
        if (status.group.isEmpty())
            return QStringLiteral("permission denied%1").arg(detail);
        // One arg() call fills both places marked %1 with the group.
        return QStringLiteral("permission denied: the device belongs to group %1; add your user to it "
                              "(sudo adduser \"$USER\" %1) and log in again")
            .arg(status.group);
    case DeviceState::Busy:
        return QStringLiteral("busy%1: close the program that uses the port").arg(detail);
    case DeviceState::Fails:
        break;
    }
    return QStringLiteral("does not open as a serial port%1").arg(detail);
}

} // namespace hart

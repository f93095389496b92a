/*
 * Points settings and port lookup at temporary folders through environment variables;
 * useOwnSettings() must succeed before freshPorts(), whose clear() would otherwise empty the
 * user's own store.
 */
#include "windowenv.h"

#include <QFile>
#include <QSettings>

bool WindowEnv::useOwnSettings()
{
    if (!config.isValid())
        return false;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(config.path())); // the change log too
    return true;
}

bool WindowEnv::freshPorts()
{
    ports.reset(new QTemporaryDir);
    if (!ports->isValid())
        return false;
    qputenv("TERMIVA_PORT_DIR", QFile::encodeName(ports->path()));
    QSettings("Tarvik Inc.", "HART").clear();
    return true;
}

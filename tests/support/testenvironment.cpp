#include "testenvironment.h"

#include <QFile>
#include <QSettings>

namespace {

// Settings and the change log share the folder: a suite that looks for either finds it there.
const char *const kSettingsVariables[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME"};
const char kPortVariable[] = "TERMIVA_PORT_DIR";

} // namespace

TestEnvironment::TestEnvironment()
{
    for (const char *name : kSettingsVariables)
        qputenv(name, QFile::encodeName(config.path()));
    // Qt wants the runtime folder private to its owner.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ExeOwner);
}

bool TestEnvironment::isValid() const
{
    return config.isValid() && runtime.isValid();
}

bool TestEnvironment::freshPorts()
{
    ports.reset(new QTemporaryDir);
    if (!ports->isValid())
        return false;
    qputenv(kPortVariable, QFile::encodeName(ports->path()));
    QSettings("Tarvik Inc.", "HART").clear();
    return true;
}

void TestEnvironment::isolate(QProcessEnvironment &env, const QString &configDir,
                              const QString &portDir)
{
    for (const char *name : kSettingsVariables)
        env.insert(QString::fromLatin1(name), configDir);
    env.insert(QString::fromLatin1(kPortVariable), portDir);
}

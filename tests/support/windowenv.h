#pragma once

#include <QScopedPointer>
#include <QString>
#include <QTemporaryDir>

// Surroundings for a suite that builds MainWindow: a settings store of its own and, for each
// test, an empty port folder (TERMIVA_PORT_DIR) and no remembered port.
class WindowEnv
{
public:
    // From initTestCase: before the first QSettings fixes where settings live.
    bool useOwnSettings();
    // From init: a new, empty port folder and an empty settings store.
    bool freshPorts();
    QString portDir() const { return ports ? ports->path() : QString(); }

private:
    QTemporaryDir config;
    QScopedPointer<QTemporaryDir> ports;
};

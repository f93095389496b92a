#pragma once

// The one way a suite keeps what it runs apart from the user's own surroundings: settings and
// the change log in a folder of its own, a private runtime folder, and COM ports looked up in a
// folder the suite fills. For this process (the window, the engine) and for a program the suite
// starts (termiva-cli, termiva-sim).

#include <QProcessEnvironment>
#include <QScopedPointer>
#include <QString>
#include <QTemporaryDir>

class TestEnvironment
{
public:
    // Takes effect at once: create it before the first QSettings fixes where settings live (a
    // member of the test object, or from initTestCase).
    TestEnvironment();
    // Every folder was made; check it from initTestCase.
    bool isValid() const;

    // From init, for suites that plug ports in: a new, empty port folder and an empty settings
    // store, so no test finds what the one before it left.
    bool freshPorts();
    QString portDir() const { return ports ? ports->path() : QString(); }
    QString configDir() const { return config.path(); }

    // A program's environment kept apart the same way: its settings and change log under
    // `configDir`, its COM ports under `portDir`.
    static void isolate(QProcessEnvironment &env, const QString &configDir, const QString &portDir);

private:
    QTemporaryDir config;
    QTemporaryDir runtime;
    QScopedPointer<QTemporaryDir> ports;
};

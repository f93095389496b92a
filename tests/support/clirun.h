#pragma once

// termiva-cli as a process, kept apart from the user's settings: the suites that run it share
// this one way of starting it and reading what it said.

#include <QProcess>
#include <QString>
#include <QStringList>

struct CliResult
{
    int exitCode = -1; // -1: did not start, crashed or did not end in time
    QString out;
    QString err;
};

// The termiva-cli this build made.
QString cliExecutable();
// Sets up `p` to run termiva-cli with `args`, its settings and change log under `configDir`, its COM ports
// under `portDir`; TERMIVA_TRACE taken out.
void prepareCli(QProcess &p, const QStringList &args, const QString &configDir,
                const QString &portDir);
// Runs it to the end (at most `timeoutMs`, killed after), the event loop running meanwhile so a
// simulator's log is read as it comes.
CliResult runCli(const QStringList &args, const QString &configDir, const QString &portDir,
                 int timeoutMs = 30000);

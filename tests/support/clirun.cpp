/*
 * Runs the command line program as a child process in an isolated environment and collects its
 * exit code and its output as UTF-8 text.
 */
#include "clirun.h"

#include "testenvironment.h"

#include <QProcessEnvironment>
#include <QtTest>

QString cliExecutable()
{
    return QStringLiteral(TERMIVA_CLI_EXECUTABLE);
}

void prepareCli(QProcess &p, const QStringList &args, const QString &configDir,
                const QString &portDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    TestEnvironment::isolate(env, configDir, portDir);
    // A trace setting inherited from the calling shell would otherwise reach the child.
    env.remove(QStringLiteral("TERMIVA_TRACE"));
    p.setProcessEnvironment(env);
    p.setProgram(cliExecutable());
    p.setArguments(args);
}

CliResult runCli(const QStringList &args, const QString &configDir, const QString &portDir,
                 int timeoutMs)
{
    QProcess p;
    prepareCli(p, args, configDir, portDir);
    p.start();
    CliResult r;
    if (!p.waitForStarted(5000))
        return r;
    // Waiting with qWaitFor keeps this process's events running. On timeout the child is killed
    // and reaped, and the result keeps its defaults.
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // After a crash exitCode() is not valid, so -1 stands in.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

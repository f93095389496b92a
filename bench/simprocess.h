#pragma once

// termiva-sim in a process of its own, so its CPU time and wakeups are not counted as ours.

#include "probes.h"

#include <QProcess>
#include <QString>

class SimProcess
{
public:
    SimProcess(const QString &program, const QString &linkPath);
    ~SimProcess();

    // Starts the simulator with a fault mode ("none", "late=250") and a modem ("none",
    // "paced,line=1200-8O1") and waits until its line is linked; stops one already running
    // first. False with `error` on failure.
    bool start(const QString &fault, QString *error, const QString &modem = QStringLiteral("none"));
    void stop();

private:
    QString program;
    QString linkPath;
    QProcess process;
    Nap nap;
};

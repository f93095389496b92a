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
    // first. With `hartIp` it serves HART-IP too, on a free loopback port. False with `error`
    // on failure.
    bool start(const QString &fault, QString *error, const QString &modem = QStringLiteral("none"),
               bool hartIp = false);
    void stop();
    // The TCP target it printed (hart-ip://127.0.0.1:PORT), empty without HART-IP.
    QString hartIpTarget() const { return target; }

private:
    bool waitForLine(); // until a whole line is printed (a few seconds at most)

    QString program;
    QString linkPath;
    QProcess process;
    QString target;
    Nap nap;
};

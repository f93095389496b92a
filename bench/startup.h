#pragma once

// Start-up and memory of the window against a bare QMainWindow. Each start is a fresh child
// process of this program (`--child window|bare`): in one process the second window would find
// fonts, style and plug-ins already loaded, and RSS only grows.

#include <QString>

// In the child: builds and shows the window, prints "startup <ms> <rss KiB>" once it has painted,
// then, for `idleSeconds` > 0, sits idle and prints "idle <wakeups/s> <cpu %>". Returns the exit code.
int runStartupChild(const QString &kind, int idleSeconds);

struct StartupFigures
{
    double processMs = 0; // exec of the child until its window has painted (median)
    double windowMs = 0;  // window constructor until painted, inside the child (median)
    double rssMiB = 0;    // VmRSS once painted (median)
    int runs = 0;
};

struct IdleFigures
{
    double wakeupsPerSecond = -1;
    double cpuPercent = -1;
};

// Starts `runs` children of each kind, in turns; false with `error` if one fails.
bool measureStartups(const QString &program, int runs, StartupFigures *window,
                     StartupFigures *bare, QString *error);
// One child of `kind` sitting idle for `seconds` once shown.
bool measureIdleChild(const QString &program, const QString &kind, int seconds, IdleFigures *out,
                      QString *error);

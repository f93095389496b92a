#pragma once

// What every benchmark that builds the real window needs around it.

#include <QTemporaryDir>
#include <QtGlobal>

// Headless unless QT_QPA_PLATFORM says otherwise; settings and runtime files in throw-away
// folders, so the user's remembered port is left alone. Construct before QApplication; child
// processes inherit the variables.
class ScratchEnvironment
{
public:
    ScratchEnvironment();

private:
    QTemporaryDir config;
    QTemporaryDir runtime;
};

// The offscreen platform warns about propagateSizeHints for every window it shows: drop just that.
void silenceOffscreenNotes();

// VmRSS and VmHWM of this process, in KiB (0 if unknown).
qint64 residentKiB();
qint64 peakResidentKiB();

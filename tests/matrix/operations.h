#pragma once

// The window's operations as the matrix drives them. Each runs twice per cell with different
// values: round A with the fault on, round B after the fault has cleared, so that B can only
// pass if B itself reached the transmitter.

#include "nvstate.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

class WindowRig;

enum class Operation {
    Monitoring,
    ConfigRead,
    ConfigWrite, // command 10, command 3, the engine's command 2
    PvRead,
    PvWrite,
    CjcRead,
    CjcWrite,
    CurrentTrim, // A: enter calibration mode at 4 mA; B: one step up there
};
Q_DECLARE_METATYPE(Operation)

enum class Round { A, B };

// The commands one successful run sends, in order.
QList<int> commandChain(Operation op);
bool isWrite(Operation op);

// Puts the transmitter's memory and the form where the round needs them.
void arrange(WindowRig &rig, Operation op, Round round);
// The user's click(s).
void launch(WindowRig &rig, Operation op, Round round);
// The box a successful run ends with, as WindowRig::boxLog() lists it; empty for none.
QString confirmation(Operation op);
// Whether the window shows what a successful run of the round brings. `why` says what differs.
bool showsResult(WindowRig &rig, Operation op, Round round, QString *why);
// The texts of the fields the operation can change; a failed run must leave them as they were.
QStringList visibleFields(WindowRig &rig, Operation op);

// What the transmitter's memory must be after the round was carried out; `before` as it was.
sim::NvState memoryAfter(Operation op, Round round, const sim::NvState &before);
// Calibration mode as the transmitter must be after the round was carried out.
bool calibrationAfter(Operation op, Round round, bool before);

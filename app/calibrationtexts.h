#pragma once

#include <QString>

// The calibration dialog's texts.
enum class CalText {
    MenuEntry,        // the 4-20 mA group's context menu
    WindowTitle,
    Tag,
    Technician,
    Instrument,       // the reference instrument
    Points,           // percent of the range
    Tolerance,
    AsFound,
    AsLeft,
    Start,
    Stop,
    Apply,            // %1 temperature with its unit sign, %2 percent of the range
    Waiting,          // before a run
    Reference,        // the reference field's caption
    Take,
    Settling,         // %1 PV with unit sign, %2 mA
    ColumnRun,
    ColumnPercent,
    ColumnNominal,
    ColumnReference,
    ColumnPv,
    ColumnCurrent,
    ColumnPvError,
    ColumnPvErrorPercent,
    ColumnCurrentError,
    ColumnCurrentErrorPercent,
    ColumnVerdict,
    Pass,
    Fail,
    Unsettled,        // a point taken when the time limit passed
    Suggestion,       // %1 zero (°C), %2 gain, %3 residual with unit sign
    NoSuggestion,     // %1 why
    ApplyOffsets,
    SaveRecord,
    SaveCertificate,
    Close,
    RecordFiles,      // file dialog filter
    PdfFiles,
    ReadingTransmitter, // the configuration and offsets are read before the first point
    ReferenceNotNumber, // %1 as typed
    PointsWrong,        // %1 why
    ToleranceWrong,     // %1 why
    TransmitterBusy,
    OutputHeld,         // the window holds the output in calibration mode
    NoSpan,             // the range read has equal ends
    NoAnswer,           // the configuration or offsets could not be read
    RunPassed,
    RunFailed,
    RunStopped,         // %1 why; what was taken is kept
    StoppedByUser,
    EndedByOther,       // the window's own operation ended the round's monitoring
    Saved,              // %1 file
    SavedIncomplete,    // %1 file
    CannotWrite,        // %1 file, %2 why
    NothingToSave,
    OffsetsAsked,       // the suggested pair went to the window's offset write
};

// The text in interface language `language` (1, 2, 3; anything else is English), passed through
// the translation function with context "CalibrationDialog".
QString calText(CalText text, int language);

#pragma once

#include <QString>

// The trend window's texts.
enum class TrendText {
    MenuEntry,     // the Monitor group's context menu
    WindowTitle,
    Pause,
    Follow,
    Span,          // "Shown:"
    SinceStart,
    ExportCsv,
    ExportPng,
    CsvFiles,      // file dialog filter
    PngFiles,
    CannotWrite,   // %1 file, %2 why
    Time,          // x axis title; %1 the date of the first reading shown
    Pv,            // %1 the unit sign
    Current,
    Flags,         // the device status band
    Gap,           // answers lost
    NoAnswer,      // why a gap: monitoring gave up
    NoReadings,    // before the first reading
};

// The text in interface language `language` (1, 2, 3; anything else is English), passed through
// the translation function with context "TrendWindow".
QString trendText(TrendText text, int language);

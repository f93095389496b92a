#pragma once

// Monitoring readings as CSV rows: the command line's --csv and the trend's export write the same
// columns, so a file from either reads the same way.

#include "payloads.h"

#include <QDateTime>
#include <QString>

namespace transmitter {

// "time,pv,cjc,unit,current_mA,percent,device_status,device_flags", no line end.
QString readingCsvHeader();
// One reading at `time` (written with its offset from UTC, milliseconds), no line end.
QString readingCsvRow(const QDateTime &time, const MonitorReading &reading, quint8 deviceStatus);
// A stretch without readings: the time, empty values, and "gap: <reason>" as the flags column
// (quoted: a reason may hold commas).
QString gapCsvRow(const QDateTime &time, const QString &reason);
// ISO 8601 with milliseconds and the offset from UTC, as the rows write it.
QString isoTime(const QDateTime &time);
// The unit name a reading is shown in: an unknown code shows °C.
QString readingUnitName(quint8 code);

} // namespace transmitter

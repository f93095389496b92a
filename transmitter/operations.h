#pragma once

// What the window and the command line both make of the command set: the records a write sends,
// the texts an answer shows, the names of sensors and units. Kept here so the two cannot drift.

#include "payloads.h"

#include <QString>

namespace transmitter {

// "C", "F", "R", "K" for codes 0 ... 3 (the unit list's entries 1 ... 4); empty for any other.
QString unitName(int code);
// The code of a unit name, letter case ignored; -1 for anything else.
int unitCode(const QString &name);
// The code of a sensor name of the sensor list, letter case ignored; -1 for anything else.
int sensorCode(const QString &name);

// Command 3 request: the range values as typed in `unit`, limited and encoded as encodeRangeValue
// says.
ConfigRecord configWriteRecord(quint8 sensorType, quint8 unit, quint8 damping, float lower,
                               float upper);

// A range value as a read showed it. In °F, °R and K the one-decimal text of a value read does
// not convert back to the 0.1 °C it came from; so while the text and unit are still the ones
// shown, the raw value read is what is written.
struct ShownValue
{
    int unit = -1; // unit code it was shown in; -1: nothing read
    QString text;
    quint16 raw = 0;
};
quint16 rangeValueToWrite(quint8 unit, const QString &text, float typed, const ShownValue &shown);

// A command 1 answer as the monitoring fields show it.
struct ReadingText
{
    quint8 unit = Celsius; // as received; PV and CJC are in °C for a code above 3
    QString pv;            // 1 decimal
    QString current;       // mA, 2 decimals
    QString percent;       // of 4 ... 20 mA, 2 decimals
    QString cjc;           // 1 decimal
};
ReadingText readingText(const MonitorReading &reading);
// The unit sign shown beside a temperature of that unit code: ℃ ℉ °R K; ℃ for any other code
// (the value stays in °C then).
QString unitSign(quint8 code);

// A command 2 answer as the configuration group shows it.
struct ConfigText
{
    int sensorEntry = 0;     // sensor list entry: code + 1, 0 (empty) for an unknown code
    int unitEntry = 0;       // unit list entry: code + 1, 0 (empty) for an unknown code
    quint8 shownUnit = Celsius; // the unit lower and upper are shown in
    int dampingEntry = 0;    // 0 ... 4, larger codes show as 4
    QString lower;           // 1 decimal
    QString upper;           // 1 decimal
};
ConfigText configText(const ConfigRecord &record);

// A command 5 or 11 answer as the offset groups show it.
struct OffsetText
{
    QString zero; // °C, 1 decimal
    QString gain; // 4 decimals
};
OffsetText offsetText(const OffsetAnswer &answer);

// Command 4 requests.
TrimRequest trimSelect(bool at4mA); // enter calibration mode at the point, or pick it
TrimRequest trimStep(bool at4mA, bool up);
TrimRequest trimLeave();

} // namespace transmitter

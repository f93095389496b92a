#pragma once

// The readings monitoring brought, kept for a trend: bounded (the oldest go first), with the
// stretches where answers were lost, and reduced to one column per pixel for drawing.

#include "payloads.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace transmitter {

struct TrendEntry
{
    qint64 ms = 0; // milliseconds since the epoch
    MonitorReading reading;
    quint8 deviceStatus = 0;
    qint16 gap = -1; // -1: a reading; else the reason's index in TrendHistory::reasons()

    bool isGap() const { return gap >= 0; }
};

// What falls into one column of a drawing: the extremes keep every spike visible.
struct TrendColumn
{
    int readings = 0;       // 0: nothing here (the values are meaningless)
    float pvMin = 0, pvMax = 0, pvFirst = 0, pvLast = 0;       // in the unit asked for
    float currentMin = 0, currentMax = 0, currentFirst = 0, currentLast = 0; // mA
    quint8 deviceStatus = 0; // every flag set in a reading here
    quint8 lastStatus = 0;   // the flags of the last reading here: they hold until the next
    bool gap = false;        // answers were lost here
    bool broken = false;     // no line from the column before: a gap or a pause in monitoring
};

class TrendHistory
{
public:
    // 26 h at one reading a second: a day and a shift's overlap.
    static constexpr int kDefaultCapacity = 26 * 3600;
    // Readings further apart than this were not one monitoring run: no line joins them.
    static constexpr qint64 kJoinMs = 5000;

    explicit TrendHistory(int capacity = kDefaultCapacity);

    void addReading(qint64 ms, const MonitorReading &reading, quint8 deviceStatus);
    void addGap(qint64 ms, const QString &reason);
    void clear();

    int capacity() const { return cap; }
    int size() const { return count; }
    bool isEmpty() const { return count == 0; }
    const TrendEntry &at(int i) const { return ring[(head + i) % cap]; } // 0: the oldest
    const TrendEntry &last() const { return at(count - 1); }
    QString reason(const TrendEntry &entry) const;
    // Bytes held (the ring as it has grown, and the reasons).
    qint64 memoryBytes() const;

    // The first entry at or after `ms` (size() when none).
    int lowerBound(qint64 ms) const;
    // The unit code of the newest reading (°C when there is none).
    quint8 latestUnit() const;

    // `columns` equal stretches of [from, to); PV converted to `unit`.
    QVector<TrendColumn> reduce(qint64 from, qint64 to, int columns, quint8 unit) const;

private:
    void push(const TrendEntry &entry);

    int cap;
    QVector<TrendEntry> ring; // grows up to `cap`, then wraps
    int head = 0;
    int count = 0;
    // The few distinct reasons, each kept once; gaps refer to them by index.
    QStringList reasons;
};

} // namespace transmitter

#include "trendhistory.h"

#include "encodings.h"

#include <algorithm>

namespace transmitter {

namespace {

constexpr int kMaxReasons = 256; // beyond that, gaps share a general reason

float celsius(quint16 raw) { return decodeTemperature(highByte(raw), lowByte(raw)); }

} // namespace

TrendHistory::TrendHistory(int capacity) : cap(std::max(capacity, 1)) {}

void TrendHistory::push(const TrendEntry &entry)
{
    // Time only goes forward here: a clock set back must not unsort the ring.
    TrendEntry e = entry;
    if (count > 0 && e.ms < last().ms)
        e.ms = last().ms;
    if (ring.size() < cap) {
        // Grown by hand: appending alone would double past the bound.
        if (ring.size() == ring.capacity())
            ring.reserve(std::min(cap, std::max(1024, int(ring.size()) * 2)));
        ring.append(e);
        ++count;
        return;
    }
    ring[(head + count) % cap] = e;
    if (count < cap)
        ++count;
    else
        head = (head + 1) % cap;
}

void TrendHistory::addReading(qint64 ms, const MonitorReading &reading, quint8 deviceStatus)
{
    TrendEntry e;
    e.ms = ms;
    e.reading = reading;
    e.deviceStatus = deviceStatus;
    push(e);
}

void TrendHistory::addGap(qint64 ms, const QString &reason)
{
    int index = reasons.indexOf(reason);
    if (index < 0) {
        if (reasons.size() >= kMaxReasons) {
            index = reasons.indexOf(QString());
            if (index < 0) {
                reasons.append(QString());
                index = reasons.size() - 1;
            }
        } else {
            reasons.append(reason);
            index = reasons.size() - 1;
        }
    }
    TrendEntry e;
    e.ms = ms;
    e.gap = qint16(index);
    push(e);
}

void TrendHistory::clear()
{
    ring.clear();
    head = 0;
    count = 0;
    reasons.clear();
}

QString TrendHistory::reason(const TrendEntry &entry) const
{
    return entry.isGap() && entry.gap < reasons.size() ? reasons.at(entry.gap) : QString();
}

qint64 TrendHistory::memoryBytes() const
{
    qint64 bytes = qint64(ring.capacity()) * qint64(sizeof(TrendEntry));
    for (const QString &r : reasons)
        bytes += qint64(r.capacity()) * 2 + qint64(sizeof(QString));
    return bytes;
}

int TrendHistory::lowerBound(qint64 ms) const
{
    int lo = 0, hi = count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (at(mid).ms < ms)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

quint8 TrendHistory::latestUnit() const
{
    for (int i = count - 1; i >= 0; --i)
        if (!at(i).isGap())
            return at(i).reading.unit;
    return Celsius;
}

QVector<TrendColumn> TrendHistory::reduce(qint64 from, qint64 to, int columns, quint8 unit) const
{
    QVector<TrendColumn> out(std::max(columns, 0));
    if (columns <= 0 || to <= from)
        return out;
    // Gathered raw: both encodings and every unit conversion rise with the value, so the raw
    // extremes are the extremes, and each column converts four values instead of every reading.
    struct Raw
    {
        quint16 pvMin, pvMax, pvFirst, pvLast;
        quint16 currentMin, currentMax, currentFirst, currentLast;
    };
    QVector<Raw> raw(columns);
    const qint64 span = to - from;
    int previous = -1;        // column of the last entry placed
    qint64 previousMs = 0;
    bool previousGap = false;
    for (int i = lowerBound(from); i < count; ++i) {
        const TrendEntry &e = at(i);
        if (e.ms >= to)
            break;
        const int column = int((e.ms - from) * columns / span);
        TrendColumn &c = out[column];
        if (e.isGap()) {
            c.gap = true;
            previousGap = true;
            previous = column;
            previousMs = e.ms;
            continue;
        }
        Raw &r = raw[column];
        const quint16 pv = e.reading.pv;
        const quint16 current = e.reading.current;
        if (c.readings == 0) {
            // The line from the column before breaks across a gap or a pause of monitoring.
            const bool joined = previous >= 0 && !previousGap && e.ms - previousMs <= kJoinMs;
            c.broken = !joined;
            r = {pv, pv, pv, pv, current, current, current, current};
        } else {
            if (previousGap || e.ms - previousMs > kJoinMs)
                c.broken = true;
            r.pvMin = std::min(r.pvMin, pv);
            r.pvMax = std::max(r.pvMax, pv);
            r.currentMin = std::min(r.currentMin, current);
            r.currentMax = std::max(r.currentMax, current);
        }
        r.pvLast = pv;
        r.currentLast = current;
        ++c.readings;
        c.deviceStatus |= e.deviceStatus;
        c.lastStatus = e.deviceStatus;
        previous = column;
        previousMs = e.ms;
        previousGap = false;
    }
    // A code above 3 carries °C; the trend shows it in the unit asked for all the same.
    const auto temperature = [unit](quint16 v) { return celsiusToUnit(unit, celsius(v)); };
    const auto milliamps = [](quint16 v) { return decodeCurrent(highByte(v), lowByte(v)); };
    for (int i = 0; i < columns; ++i) {
        TrendColumn &c = out[i];
        if (c.readings == 0)
            continue;
        const Raw &r = raw[i];
        c.pvMin = temperature(r.pvMin);
        c.pvMax = temperature(r.pvMax);
        c.pvFirst = temperature(r.pvFirst);
        c.pvLast = temperature(r.pvLast);
        c.currentMin = milliamps(r.currentMin);
        c.currentMax = milliamps(r.currentMax);
        c.currentFirst = milliamps(r.currentFirst);
        c.currentLast = milliamps(r.currentLast);
    }
    return out;
}

} // namespace transmitter

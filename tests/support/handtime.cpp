/*
 * Holds one deadline at a time, fired by advance() alone; ticks do not move the clock.
 */
#include "handtime.h"

HandTime::HandTime(QObject *parent) : hart::EngineTime(parent) {}

void HandTime::startTicks(int periodMs)
{
    ticks = true;
    period = periodMs;
}

void HandTime::startDeadline(int ms)
{
    pending = true;
    due = clock + qMax(0, ms);
}

void HandTime::tick()
{
    emit ticked();
}

void HandTime::advance(qint64 ms)
{
    const qint64 target = clock + ms;
    while (pending && due <= target) {
        clock = qMax(clock, due);
        // Cleared before the signal so a slot can set it anew: a repeated 10 ms deadline fires
        // three times in advance(30).
        pending = false;
        emit deadlineReached();
    }
    clock = target;
}

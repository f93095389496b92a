/*
 * Keeps time with Qt: now() counts milliseconds from construction, while a repeating timer and a
 * single-shot one drive ticked() and deadlineReached(). Both timers need a running event loop in
 * their thread.
 */
#include "engine_time.h"

#include <QTimer>

namespace hart {

EngineTime::EngineTime(QObject *parent) : QObject(parent) {}

EngineTime::~EngineTime() = default;

TimerTime::TimerTime(QObject *parent) : EngineTime(parent)
{
    clock.start();
    tickTimer = new QTimer(this);
    tickTimer->setTimerType(Qt::PreciseTimer);
    connect(tickTimer, &QTimer::timeout, this, &EngineTime::ticked);
    deadlineTimer = new QTimer(this);
    deadlineTimer->setTimerType(Qt::PreciseTimer);
    deadlineTimer->setSingleShot(true);
    connect(deadlineTimer, &QTimer::timeout, this, &EngineTime::deadlineReached);
}

qint64 TimerTime::now() const
{
    return clock.elapsed();
}

void TimerTime::startTicks(int periodMs)
{
    tickTimer->start(periodMs);
}

void TimerTime::stopTicks()
{
    tickTimer->stop();
}

bool TimerTime::ticking() const
{
    return tickTimer->isActive();
}

void TimerTime::startDeadline(int ms)
{
    // A delay already past, such as -5, becomes 0 and fires once control returns to the event
    // loop; start() also restarts a pending deadline.
    deadlineTimer->start(qMax(0, ms));
}

void TimerTime::stopDeadline()
{
    deadlineTimer->stop();
}

bool TimerTime::deadlinePending() const
{
    return deadlineTimer->isActive();
}

} // namespace hart

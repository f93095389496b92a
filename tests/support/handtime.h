#pragma once

#include "engine_time.h"

// Time a test moves by hand: ticks come when the test calls tick(), and the clock stands still
// until advance() moves it, firing the deadline when it falls due.
class HandTime : public hart::EngineTime
{
    Q_OBJECT

public:
    explicit HandTime(QObject *parent = nullptr);

    qint64 now() const override { return clock; }
    void startTicks(int periodMs) override;
    void stopTicks() override { ticks = false; }
    bool ticking() const override { return ticks; }
    void startDeadline(int ms) override;
    void stopDeadline() override { pending = false; }
    bool deadlinePending() const override { return pending; }

    // One tick, as if the period had come round (whether or not ticks were started).
    void tick();
    // Moves the clock on by `ms`, firing the deadline at its time (again, if it is set anew).
    void advance(qint64 ms);
    int tickPeriod() const { return period; }
    qint64 deadline() const { return due; }

private:
    qint64 clock = 1000000; // far from zero: nothing may take zero for "never"
    bool ticks = false;
    int period = 0;
    bool pending = false;
    qint64 due = 0;
};

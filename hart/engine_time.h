#pragma once

#include <QElapsedTimer>
#include <QObject>

class QTimer;

namespace hart {

// What the link engine knows of time: a monotonic clock, a steady tick and one deadline at a
// time. The engine is given one; it never looks at the wall or starts timers of its own.
class EngineTime : public QObject
{
    Q_OBJECT

public:
    explicit EngineTime(QObject *parent = nullptr);
    ~EngineTime() override;

    // Milliseconds since some fixed point.
    virtual qint64 now() const = 0;
    virtual void startTicks(int periodMs) = 0;
    virtual void stopTicks() = 0;
    virtual bool ticking() const = 0;
    // Replaces a deadline still pending.
    virtual void startDeadline(int ms) = 0;
    virtual void stopDeadline() = 0;
    virtual bool deadlinePending() const = 0;

signals:
    void ticked();
    void deadlineReached();
};

// Qt timers. Precise ones: a coarse timer may fire 5 % late, and a read that slips past the next
// tick stretches a monitoring cycle by a whole tick. Nothing runs while nothing is to be timed.
class TimerTime : public EngineTime
{
    Q_OBJECT

public:
    explicit TimerTime(QObject *parent = nullptr);

    qint64 now() const override;
    void startTicks(int periodMs) override;
    void stopTicks() override;
    bool ticking() const override;
    void startDeadline(int ms) override;
    void stopDeadline() override;
    bool deadlinePending() const override;

private:
    QElapsedTimer clock;
    QTimer *tickTimer = nullptr;
    QTimer *deadlineTimer = nullptr;
};

} // namespace hart

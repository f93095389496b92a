#pragma once

// Waiting and counting for benchmarks that must not wake the process themselves.

#include <QObject>
#include <QPointer>

#include <vector>

class QEventLoop;
class QWidget;

// Sleeps in the event loop until wake() or the timeout: one timer, nothing polled. (QTest::qWait
// wakes every 10 ms and would count as the window's own cost.)
class Nap
{
public:
    // True when woken, false when the time ran out.
    bool sleep(int ms);
    void wake();

private:
    QEventLoop *loop = nullptr;
    bool woken = false;
};

// Context switches of all threads (each one a wakeup, voluntary or not), CPU time and the
// monotonic clock, taken together.
struct Usage
{
    qint64 switches = 0;
    qint64 cpuUs = 0;
    qint64 wallNs = 0;

    static Usage now();
};

// What a stretch between two Usage samples cost, per second of wall time.
struct Cost
{
    double wakeupsPerSecond = 0;
    double cpuPercent = 0; // of one core

    static Cost between(const Usage &from, const Usage &to);
};

// The middle value (mean of the middle two), 0 for none.
double median(std::vector<double> values);

// Closes every message box as soon as it shows, so no modal loop can hold a measurement up.
// Counts them: a box means a transaction gave up.
class BoxCloser : public QObject
{
    Q_OBJECT

public:
    explicit BoxCloser(QObject *parent = nullptr);
    int closed() const { return count; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int count = 0;
};

// Waits until `window` has painted for the first time (the backing store's whole first frame).
class FirstPaint : public QObject
{
    Q_OBJECT

public:
    explicit FirstPaint(QWidget *window);
    ~FirstPaint() override;
    // True once painted; false after `timeoutMs` without.
    bool wait(int timeoutMs);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> target;
    bool painted = false;
    Nap nap;
};

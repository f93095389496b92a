/*
 * Lets a benchmark wait in the event loop without polling and prices the stretch it waited: a
 * caller takes Usage::now() before and after a Nap and turns the pair into rates with
 * Cost::between(). The two event filters sit on the application object and so see the events of
 * its widgets. Both put off their reaction with a zero timer, so it runs after the event at hand
 * has been delivered.
 */
#include "probes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include <sys/resource.h>
#include <time.h>

bool Nap::sleep(int ms)
{
    QEventLoop l;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &l, &QEventLoop::quit);
    // Cleared on entry, so a wake() that came before sleep() is forgotten. Code that waits for a
    // condition must test it first and sleep only while it is unmet.
    woken = false;
    loop = &l;
    timer.start(ms);
    l.exec();
    loop = nullptr;
    return woken;
}

void Nap::wake()
{
    woken = true;
    if (loop)
        loop->quit();
}

Usage Usage::now()
{
    Usage u;
    struct rusage r = {};
    if (::getrusage(RUSAGE_SELF, &r) == 0) {
        u.switches = qint64(r.ru_nvcsw) + qint64(r.ru_nivcsw);
        u.cpuUs = (qint64(r.ru_utime.tv_sec) + qint64(r.ru_stime.tv_sec)) * 1000000
                  + qint64(r.ru_utime.tv_usec) + qint64(r.ru_stime.tv_usec);
    }
    struct timespec t = {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    u.wallNs = qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    return u;
}

Cost Cost::between(const Usage &from, const Usage &to)
{
    Cost c;
    const double seconds = double(to.wallNs - from.wallNs) / 1e9;
    if (seconds <= 0)
        return c;
    c.wakeupsPerSecond = double(to.switches - from.switches) / seconds;
    // 50,000 µs of CPU over 2 s of wall time is 0.05 / 2 * 100 = 2.5 %. Several busy threads can
    // push it past 100.
    c.cpuPercent = double(to.cpuUs - from.cpuUs) / 1e6 / seconds * 100.0;
    return c;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // For 4, 1, 3, 2 the sorted middle pair is 2 and 3, giving 2.5.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

BoxCloser::BoxCloser(QObject *parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

bool BoxCloser::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        if (auto *box = qobject_cast<QMessageBox *>(watched)) {
            ++count;
            // The box may be deleted before the timer fires; the guarded pointer is then null.
            QPointer<QMessageBox> guarded(box);
            // Not from inside its own show: the box's modal loop has yet to start.
            QTimer::singleShot(0, this, [guarded] {
                if (!guarded)
                    return;
                if (QAbstractButton *ok = guarded->button(QMessageBox::Ok))
                    ok->click();
                else
                    guarded->reject();
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

FirstPaint::FirstPaint(QWidget *window) : target(window)
{
    qApp->installEventFilter(this);
}

FirstPaint::~FirstPaint()
{
    qApp->removeEventFilter(this);
}

bool FirstPaint::wait(int timeoutMs)
{
    if (!painted)
        nap.sleep(timeoutMs);
    return painted;
}

bool FirstPaint::eventFilter(QObject *watched, QEvent *event)
{
    if (!painted && event->type() == QEvent::Paint && target) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // A child widget's paint counts too, since window() leads to its top level.
        if (widget && widget->window() == target) {
            painted = true;
            // Woken after the event that paints the whole first frame has been handled.
            QTimer::singleShot(0, this, [this] { nap.wake(); });
        }
    }
    return QObject::eventFilter(watched, event);
}

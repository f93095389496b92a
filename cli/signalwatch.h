#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT and SIGTERM as a Qt signal: the handler only writes a byte to a socket pair, the
// event loop does the rest.
class SignalWatch : public QObject
{
    Q_OBJECT

public:
    explicit SignalWatch(QObject *parent = nullptr);
    ~SignalWatch() override;

    bool caught() const { return got; }

signals:
    void interrupted();

private:
    void onReadable();

    QSocketNotifier *notifier = nullptr;
    bool got = false;
};

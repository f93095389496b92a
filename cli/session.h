#pragma once

// One transmitter on one port, through the operations the window runs: the CLI waits where the
// window waits for a click.

#include "hart_types.h"
#include "operation.h"

#include <QObject>
#include <QString>

#include <functional>

class Hart_serial;
class SignalWatch;

namespace op {
class Operator;
}

namespace cli {

class Session : public QObject
{
    Q_OBJECT

public:
    // `portName` as listed ("COM3", or a HART-IP target).
    Session(Hart_serial *engine, const QString &portName, SignalWatch *watch,
            QObject *parent = nullptr);

    // Runs `request` and waits for its result; a signal ends it as Interrupted.
    op::Result perform(const op::Request &request);

    // Monitoring: `onReading` for every accepted command 1 answer until `count` readings
    // (0: no end), a give-up, or a signal (then Stopped). Ends with the engine stopped.
    op::Result monitor(int count, const std::function<void(const HartValue &)> &onReading);

    // The operation layer itself, for a run that drives it step by step (calibrate); end() once
    // it is over.
    op::Operator *layer() const { return operations; }
    // The engine stopped, a frame handed to the port going out whole first.
    void end();

signals:
    // A write could not be recorded in the change log; it went on all the same.
    void logFailed(const QString &error);

private:
    op::Result wait(const op::Request &request,
                    const std::function<void(const HartValue &)> &onReading);

    Hart_serial *engine;
    SignalWatch *watch;
    op::Operator *operations;
};

} // namespace cli

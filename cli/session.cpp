#include "session.h"

#include "hart_serial.h"
#include "operator.h"
#include "signalwatch.h"

#include <QEventLoop>

namespace cli {

Session::Session(Hart_serial *engine, const QString &portName, SignalWatch *watch,
                 QObject *parent)
    : QObject(parent), engine(engine), watch(watch),
      operations(new op::Operator(engine, [portName] { return portName; }, this))
{
    connect(operations, &op::Operator::logFailed, this, &Session::logFailed);
}

op::Result Session::perform(const op::Request &request)
{
    return wait(request, nullptr);
}

op::Result Session::monitor(int count, const std::function<void(const HartValue &)> &onReading)
{
    int readings = 0;
    return wait(op::Request::monitor(), [&](const HartValue &value) {
        if (count > 0 && readings >= count)
            return; // one more may come before the stop below is carried out
        onReading(value);
        // Stopped once the engine's call is over: it is still handling this answer.
        if (count > 0 && ++readings == count)
            QMetaObject::invokeMethod(operations, &op::Operator::stop, Qt::QueuedConnection);
    });
}

op::Result Session::wait(const op::Request &request,
                         const std::function<void(const HartValue &)> &onReading)
{
    op::Result result;
    result.request = request;
    if (watch && watch->caught()) {
        result.outcome = op::Outcome::Interrupted;
        return result;
    }
    QEventLoop loop;
    bool finished = false;
    QList<QMetaObject::Connection> links;
    links << connect(operations, &op::Operator::finished, &loop, [&](const op::Result &r) {
        if (finished || r.outcome == op::Outcome::Dropped)
            return;
        finished = true;
        result = r;
        loop.quit();
    });
    if (onReading)
        links << connect(operations, &op::Operator::reading, &loop, onReading);
    if (watch)
        links << connect(watch, &SignalWatch::interrupted, &loop, [this] { operations->cancel(); });

    operations->ask(request);
    if (!finished)
        loop.exec();
    for (const QMetaObject::Connection &link : links)
        disconnect(link);
    end();
    return result;
}

void Session::end()
{
    if (engine->isOpen() || engine->isAwaitingAnswer()) {
        // A frame handed to the port goes out whole before the port closes: the transmitter
        // must never see half a request.
        engine->finishWriting(1000);
        engine->stop();
    }
}

} // namespace cli

#include "session.h"

#include "hart_serial.h"
#include "signalwatch.h"

#include <QEventLoop>
#include <QTimer>

namespace cli {

Session::Session(Hart_serial *engine, const QString &openName, SignalWatch *watch,
                 QObject *parent)
    : QObject(parent), engine(engine), openName(openName), watch(watch)
{
}

Outcome Session::transact(const HartCommand &request, int answerCommand, HartValue *answer)
{
    return run(request, answerCommand, [answer](const HartValue &value) {
        if (answer)
            *answer = value;
        return false;
    });
}

Outcome Session::monitor(int count, const std::function<void(const HartValue &)> &onReading)
{
    HartCommand request;
    request.command = 1;
    int readings = 0;
    return run(request, 1, [&](const HartValue &value) {
        onReading(value);
        return count <= 0 || ++readings < count;
    });
}

Outcome Session::run(const HartCommand &request, int answerCommand,
                     const std::function<bool(const HartValue &)> &onValue)
{
    givenUp = false;
    lastResponseCode = 0;
    if (watch && watch->caught())
        return Outcome::Interrupted;
    // The engine closes the port at the end of every transaction; each request opens it again,
    // as the window's operations do.
    if (!engine->isOpen() && !engine->openPort(openName))
        return Outcome::PortFailed;

    QEventLoop loop;
    Outcome outcome = Outcome::NoAnswer;
    bool finished = false;
    bool answered = false;
    const auto finish = [&](Outcome o) {
        if (finished)
            return;
        finished = true;
        outcome = o;
        loop.quit(); // the engine is stopped only after its emitting call is over
    };

    QList<QMetaObject::Connection> links;
    links << connect(engine, &Hart_serial::ValueUpdate, &loop, [&](const HartValue &value) {
        if (finished || value.command != answerCommand)
            return;
        if (value.responseCode != 0) {
            // Answered, but not carried out: the data bytes are not the reading asked for.
            lastResponseCode = value.responseCode;
            finish(Outcome::NoAnswer);
            return;
        }
        answered = true;
        if (!onValue(value))
            finish(Outcome::Answered);
    });
    links << connect(engine, &Hart_serial::SendStatus, &loop, [&](int status) {
        if (finished)
            return;
        if (status == 1 || status == 10) {
            givenUp = true;
            finish(Outcome::NoAnswer);
        } else if (status == 2) {
            // Comes before the value of an ending transaction, and alone after an answer
            // outside the command set: decide once the engine's call is over.
            QTimer::singleShot(0, &loop, [&] {
                finish(answered ? Outcome::Answered : Outcome::NoAnswer);
            });
        }
    });
    // A frame refused for its length or acknowledgement still carries the transmitter's word.
    links << connect(engine, &Hart_serial::BlockRead, &loop,
                     [&](const QByteArray &block, int, const hart::CheckResult &result) {
                         const int at = result.delimiterIndex + 8;
                         const bool wellFormed = result.finding == hart::Finding::Rejected
                             && (result.reason == hart::Reject::ByteCount
                                 || result.reason == hart::Reject::Acknowledgement);
                         if (wellFormed && at < block.size() && quint8(block.at(at - 1)) >= 2
                             && block.at(at) != 0)
                             lastResponseCode = quint8(block.at(at));
                     });
    if (watch)
        links << connect(watch, &SignalWatch::interrupted, &loop,
                         [&] { finish(Outcome::Interrupted); });

    engine->send(request);
    loop.exec();
    for (const QMetaObject::Connection &link : links)
        disconnect(link);
    if (engine->isOpen() || engine->isAwaitingAnswer())
        finishCleanly();
    return outcome;
}

void Session::finishCleanly()
{
    // A frame handed to the port goes out whole before the port closes: the transmitter must
    // never see half a request.
    engine->finishWriting(1000);
    engine->stop();
}

} // namespace cli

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
    end = Ending::GaveUp;
    rejectedCode = -1;
    unlistedCommand = -1;
    lineProblem.clear();
    if (watch && watch->caught())
        return Outcome::Interrupted;
    // The engine closes the port at the end of every transaction; each request opens it again,
    // as the window's operations do. A HART-IP target opens later and may still fail then.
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
        answered = true;
        lineProblem.clear(); // told of before an answer came: not why a later one does not
        if (!onValue(value))
            finish(Outcome::Answered);
    });
    links << connect(engine, &Hart_serial::SendStatus, &loop, [&](int status) {
        if (finished)
            return;
        if (status == 1 || status == 10 || status == Hart_serial::kStepGivenUp
            || status == Hart_serial::kReadBackGivenUp) {
            end = status == Hart_serial::kStepGivenUp      ? Ending::StepUnanswered
                  : status == Hart_serial::kReadBackGivenUp ? Ending::ReadBackLost
                                                            : Ending::GaveUp;
            finish(Outcome::NoAnswer);
        } else if (status == Hart_serial::kPortNotOpened) {
            finish(Outcome::PortFailed); // right after its status 2: before that one's decision
        } else if (status == 2) {
            // Comes before the value or the refusal of an ending transaction, and alone after
            // a request outside the command set: decide once the engine's call is over.
            QTimer::singleShot(0, &loop, [&] {
                if (finished)
                    return;
                if (!answered)
                    end = Ending::Ended;
                finish(answered ? Outcome::Answered : Outcome::NoAnswer);
            });
        }
    });
    links << connect(engine, &Hart_serial::Refused, &loop, [&](const HartValue &value) {
        if (finished)
            return;
        refused = value;
        finish(Outcome::Refused);
    });
    links << connect(engine, &Hart_serial::BlockRead, &loop,
                     [&](const QByteArray &, int, const hart::CheckResult &result) {
                         if (result.finding == hart::Finding::Refused)
                             rejectedCode = result.responseCode;
                         else if (result.finding == hart::Finding::Unlisted)
                             unlistedCommand = result.command;
                     });
    links << connect(engine, &Hart_serial::LineProblem, &loop,
                     [&](const QString &text) { lineProblem = text; });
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

#pragma once

// One transmitter on one port, one request at a time, through the window's engine: the CLI
// waits where the window waits for a click.

#include "hart_types.h"

#include <QObject>
#include <QString>

#include <functional>

class Hart_serial;
class SignalWatch;

namespace cli {

enum class Outcome {
    Answered,    // the answer expected was accepted
    NoAnswer,    // given up after the resend, or ended by an answer outside the command set
    PortFailed,  // the port would not open (a HART-IP target: then or on reopening)
    Interrupted, // SIGINT or SIGTERM
    Refused,     // the transmitter answered a write as not carried out: refusal()
};

// How the last NoAnswer came about.
enum class Ending {
    GaveUp,         // no accepted answer to the request or its resend
    StepUnanswered, // a step without an accepted answer; never resent
    ReadBackLost,   // command 3 acknowledged, its read-back given up
    Ended,          // status 2 alone: a request outside the command set
};

class Session : public QObject
{
    Q_OBJECT

public:
    // `openName` as the window opens it ("COM3", "\\.\COM12").
    Session(Hart_serial *engine, const QString &openName, SignalWatch *watch,
            QObject *parent = nullptr);

    // Sends `request` and waits for the accepted answer of command `answerCommand` (the request's
    // own, or 2 after a command 3: the engine reads the configuration back itself).
    Outcome transact(const HartCommand &request, int answerCommand, HartValue *answer);

    // Monitoring: `onReading` for every accepted command 1 answer until `count` readings
    // (0: no end), a give-up, or an interruption. Ends with the engine stopped.
    Outcome monitor(int count, const std::function<void(const HartValue &)> &onReading);

    Ending ending() const { return end; }
    // The last Refused answer: command and status bytes.
    const HartValue &refusal() const { return refused; }
    // The last answer rejected although well-formed: a response code other than 0 to a read
    // (`lastCode`), or a command outside the set (`lastUnlisted`); -1 when none this request.
    int lastCode() const { return rejectedCode; }
    int lastUnlisted() const { return unlistedCommand; }
    // What the line last said it dropped this request (a HART-IP error response), or empty.
    QString lastLineProblem() const { return lineProblem; }

private:
    Outcome run(const HartCommand &request, int answerCommand,
                const std::function<bool(const HartValue &)> &onValue);
    void finishCleanly();

    Hart_serial *engine;
    QString openName;
    SignalWatch *watch;
    Ending end = Ending::GaveUp;
    HartValue refused;
    int rejectedCode = -1;
    int unlistedCommand = -1;
    QString lineProblem;
};

} // namespace cli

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
    PortFailed,  // the port would not open
    Interrupted, // SIGINT or SIGTERM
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

    // Whether the last NoAnswer was a give-up (true) or an answer outside the command set.
    bool gaveUp() const { return givenUp; }
    // The last non-zero response code the transmitter answered with in the last transaction,
    // 0 if none: a NoAnswer with one was the transmitter's refusal, not silence.
    quint8 responseCode() const { return lastResponseCode; }

private:
    Outcome run(const HartCommand &request, int answerCommand,
                const std::function<bool(const HartValue &)> &onValue);
    void finishCleanly();

    Hart_serial *engine;
    QString openName;
    SignalWatch *watch;
    bool givenUp = false;
    quint8 lastResponseCode = 0;
};

} // namespace cli

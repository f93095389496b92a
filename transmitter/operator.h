#pragma once

// Runs the operations of one transmitter on one link engine, one at a time in the order they
// were asked, and judges each once. The window and termiva-cli both go through here; they only
// ask and show.
//
// Rules kept here and nowhere else:
// - an operation asked while another (not monitoring) runs, or while others wait, waits its
//   turn; monitoring yields at once to anything asked;
// - a configuration write is command 10, then (the form judged now) command 3, then the
//   engine's own read-back; without a damping it starts by reading the transmitter's;
// - a write counts only when answered with response code 0 and the transmitter reports holding
//   exactly what was sent;
// - a step is never resent; a step without an accepted answer drops the steps asked behind it;
// - a calibration mode change that fails drops everything asked behind it, judged by the mode
//   asked for; later asks are judged by the mode asked (calibrationAsked);
// - stop() ends monitoring and drops what was asked and not sent; what is on the line finishes.

#include "changelog.h"
#include "operation.h"

#include <QList>
#include <QObject>

#include <functional>

class Hart_serial;
namespace hart {
enum class Outcome;
}

namespace op {

// A change-log entry of this program for `port`, with the device behind a COM name.
transmitter::changelog::Entry logEntry(const QString &port, const QString &operation);

class Operator : public QObject
{
    Q_OBJECT

public:
    // `engine` is not owned. `portName` gives the port as listed ("COM3", or a HART-IP target),
    // opened when the engine's port is closed and named in the change log.
    Operator(Hart_serial *engine, std::function<QString()> portName, QObject *parent = nullptr);

    void ask(const Request &request);
    // Ends monitoring and drops every operation not yet sent; one on the line finishes.
    void stop();
    // Ends whatever runs (a frame handed to the port goes out whole first) and drops the rest.
    void cancel();

    bool busy() const { return running.has_value(); } // an operation is on the line
    bool monitoring() const { return running && running->request.kind == Kind::Monitor; }
    int waiting() const { return queue.size(); }
    bool calibrationMode() const { return calibrationAccepted; }
    bool calibrationAsked() const { return calibrationWanted; }
    // Forgets the mode (another transmitter, or a fresh one).
    void resetCalibration();

    // While held (a message is being read) nothing new goes out; release lets it go.
    void hold() { ++holds; }
    void release();

signals:
    // A request handed to the engine (chain steps included).
    void sending(const op::Request &request, int command);
    // A monitoring answer.
    void reading(const HartValue &value);
    // One per operation asked, when it has ended (also when dropped).
    void finished(const op::Result &result);
    // The transmitter took a calibration mode change.
    void calibrationChanged(bool inCalibration);
    // A write could not be recorded in the change log (why, and where); the write goes on.
    void logFailed(const QString &error);

private:
    // How the engine said the step on the line ended.
    enum class Ending { None, Answer, GaveUp, StepGaveUp, ReadBackLost, PortFailed, Refused };
    struct Running
    {
        Request request;
        Result result;
        int step = 0; // the command on the line
        Ending ending = Ending::None;
    };

    void dispatch();
    void postDispatch();
    void start(const Request &request);
    void sendStep(int command, const QByteArray &payload = QByteArray());
    void onValue(const HartValue &value);
    void onRefused(const HartValue &value);
    void onEnded(hart::Outcome outcome);
    int expectedAnswer() const;
    void judge();
    void advance(const HartValue &value);
    void finish(Outcome outcome);
    QList<Result> takeQueued(const std::function<bool(const Request &)> &which);
    void record(const Result &result); // in the change log, when a write went out
    void dropQueued(const std::function<bool(const Request &)> &which);

    Hart_serial *engine;
    std::function<QString()> portName;
    std::optional<Running> running;
    QList<Request> queue;
    int holds = 0;
    bool dispatchPosted = false;
    bool calibrationAccepted = false;
    bool calibrationWanted = false;
};

} // namespace op

Q_DECLARE_METATYPE(op::Result)

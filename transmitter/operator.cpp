/*
 * Runs one operation at a time on the engine and judges how it ended. A request asked for is
 * started or queued, and its commands go out step by step. The engine's value and refusal signals
 * are noted in `running`; when the engine says it ended, judge either lets advance go on with the
 * chain or calls finish, which clears `running`, logs writes and emits the result. Waiting
 * requests are taken up by a posted dispatch, not from inside finish. calibrationAccepted is the
 * mode the transmitter has answered for, calibrationWanted the one asked for, which may be ahead
 * of it.
 */
#include "operator.h"

#include "changelog.h"
#include "configfile.h"
#include "hart_serial.h"
#include "port_name.h"
#include "requests.h"
#include "target_name.h"

#include <algorithm>
#include <utility>

namespace op {

using namespace transmitter;

// The first failing check returns and leaves `record` as it was. A null `record` is allowed when
// just the verdict is wanted.
FormProblem checkConfigForm(const ConfigForm &form, ConfigRecord *record)
{
    if (form.sensorEntry <= 0)
        return FormProblem::SensorType;
    if (form.unitEntry <= 0)
        return FormProblem::TemperatureUnit;
    if (isBlank(form.lower))
        return FormProblem::LowerEmpty;
    if (isBlank(form.upper))
        return FormProblem::UpperEmpty;
    // Empty fields are told first, as they always were; then text that is no number.
    const std::optional<float> lower = parseNumber(form.lower);
    if (!lower)
        return FormProblem::LowerNotNumber;
    const std::optional<float> upper = parseNumber(form.upper);
    if (!upper)
        return FormProblem::UpperNotNumber;
    const quint8 unit = quint8(form.unitEntry - 1);
    ConfigRecord result = configWriteRecord(quint8(form.sensorEntry - 1), unit,
                                            quint8(form.damping.value_or(0)), *lower, *upper);
    // The typed numbers are encoded already; a bound whose text and unit are still as read gets
    // its raw value back here, so writing an untouched form does not shift it by the rounding of
    // its text.
    result.lower = rangeValueToWrite(unit, form.lower, *lower, form.shownLower);
    result.upper = rangeValueToWrite(unit, form.upper, *upper, form.shownUpper);
    // Equal bounds give the output no span; a lower above the upper is a reverse-acting one.
    if (result.lower == result.upper)
        return FormProblem::ZeroSpan;
    if (record)
        *record = result;
    return FormProblem::None;
}

// Names the operation by one command, not by what is on the line: a configuration write gives 10
// here even while command 2 or 3 is out. The current command is `step` in `running`.
int Request::command() const
{
    switch (kind) {
    case Kind::Monitor:
        return command::Monitoring;
    case Kind::ReadConfig:
        return command::ReadConfiguration;
    case Kind::WriteConfig:
        return command::PrepareWrite;
    case Kind::ReadOffset:
    case Kind::WriteOffset:
        return offsetCommand;
    default:
        return command::CurrentTrim;
    }
}

// Decides what record may put into the change log, so a new kind that changes the transmitter has
// to be added here.
bool Request::writes() const
{
    return kind == Kind::WriteConfig || kind == Kind::WriteOffset || kind == Kind::TrimEnter
           || kind == Kind::TrimPoint || kind == Kind::TrimStep || kind == Kind::TrimLeave;
}

Request Request::writeConfig(const ConfigForm &form)
{
    Request r;
    r.kind = Kind::WriteConfig;
    r.config = form;
    return r;
}

Request Request::readOffset(int command)
{
    Request r;
    r.kind = Kind::ReadOffset;
    r.offsetCommand = command;
    return r;
}

Request Request::writeOffset(int command, quint16 zero, quint16 gain)
{
    Request r;
    r.kind = Kind::WriteOffset;
    r.offsetCommand = command;
    r.offset.write = true;
    r.offset.zero = zero;
    r.offset.gain = gain;
    return r;
}

Request Request::trimEnter(bool at4mA)
{
    Request r;
    r.kind = Kind::TrimEnter;
    r.trim = trimSelect(at4mA);
    return r;
}

Request Request::trimPoint(bool at4mA)
{
    Request r;
    r.kind = Kind::TrimPoint;
    r.trim = trimSelect(at4mA);
    return r;
}

Request Request::trimStep(bool at4mA, bool up)
{
    Request r;
    r.kind = Kind::TrimStep;
    // Unqualified, the name would find this member function, which returns a Request and not a
    // TrimRequest.
    r.trim = transmitter::trimStep(at4mA, up);
    return r;
}

Request Request::trimLeave()
{
    Request r;
    r.kind = Kind::TrimLeave;
    r.trim = transmitter::trimLeave();
    return r;
}

// The device is resolved for a serial line; with an empty port or a HART-IP target it stays as
// changelog::entry left it.
transmitter::changelog::Entry logEntry(const QString &port, const QString &operation)
{
    changelog::Entry e = changelog::entry(port, operation);
    if (!port.isEmpty() && hart::lineKindOf(port) != hart::LineKind::HartIp)
        e.device = hart::resolvePortName(hart::portOpenName(port));
    return e;
}

Operator::Operator(Hart_serial *engine, std::function<QString()> portName, QObject *parent)
    : QObject(parent), engine(engine), portName(std::move(portName))
{
    qRegisterMetaType<op::Result>("op::Result");
    connect(engine, &Hart_serial::ValueUpdate, this, &Operator::onValue);
    connect(engine, &Hart_serial::Refused, this, &Operator::onRefused);
    connect(engine, &Hart_serial::Ended, this, &Operator::onEnded);
    // A code noted here survives later blocks with other findings, so a result given up can still
    // tell of it. sendStep clears both notes for the next step.
    connect(engine, &Hart_serial::BlockRead, this,
            [this](const QByteArray &, int, const hart::CheckResult &check) {
                if (!running)
                    return;
                if (check.finding == hart::Finding::Refused)
                    running->result.responseCode = check.responseCode;
                else if (check.finding == hart::Finding::Unlisted)
                    running->result.unlistedCommand = check.command;
            });
    connect(engine, &Hart_serial::LineProblem, this, [this](const QString &text) {
        if (running)
            running->result.lineProblem = text;
    });
}

// Starts at once when nothing or just monitoring is on the line. A request already waiting also
// sends the new one to the queue, although the line may be free until the posted dispatch runs;
// otherwise the later request would overtake the earlier.
void Operator::ask(const Request &request)
{
    // Later asks are judged by the mode asked for, not by the one the transmitter took yet.
    if (request.kind == Kind::TrimEnter)
        calibrationWanted = true;
    else if (request.kind == Kind::TrimLeave)
        calibrationWanted = false;
    // A request not yet on the line is never replaced: it waits its turn.
    if ((running && !monitoring()) || !queue.isEmpty() || holds > 0) {
        queue.append(request);
        return;
    }
    start(request);
}

void Operator::stop()
{
    dropQueued([](const Request &) { return true; });
    if (running && !monitoring())
        return; // on the line: it finishes and is told
    // Moved out before the engine is stopped: should the engine tell its ending from inside
    // stop(), onEnded finds nothing running and does not judge it. A handler of finished can also
    // ask again at once. cancel and start take the same order.
    std::optional<Running> stopped;
    stopped.swap(running);
    engine->stop();
    if (stopped) {
        stopped->result.outcome = Outcome::Stopped;
        emit finished(stopped->result);
    }
}

void Operator::cancel()
{
    dropQueued([](const Request &) { return true; });
    std::optional<Running> cancelled;
    cancelled.swap(running);
    // The transmitter must never see half a request.
    engine->finishWriting(1000);
    engine->stop();
    if (cancelled) {
        cancelled->result.outcome =
            cancelled->request.kind == Kind::Monitor ? Outcome::Stopped : Outcome::Interrupted;
        // This path does not go through finish, so the command is filled in here. record needs it:
        // a configuration write cancelled at command 10 is not logged, one cancelled at command 3
        // is logged as unanswered.
        cancelled->result.command = cancelled->step;
        record(cancelled->result);
        emit finished(cancelled->result);
    }
}

// Changes the two flags and nothing else: no command is sent and calibrationChanged is not
// emitted.
void Operator::resetCalibration()
{
    calibrationAccepted = false;
    calibrationWanted = false;
}

// Holds are counted, so the queue moves on when the last one is gone; a surplus release leaves the
// count at 0.
void Operator::release()
{
    if (holds > 0)
        --holds;
    if (holds == 0 && !queue.isEmpty())
        postDispatch();
}

// Posted and not called, so the next request starts from the event loop, after finish and the
// handlers of its signals have returned. The flag keeps a second call from posting another
// dispatch while one is pending.
void Operator::postDispatch()
{
    if (dispatchPosted)
        return;
    dispatchPosted = true;
    QMetaObject::invokeMethod(this, &Operator::dispatch, Qt::QueuedConnection);
}

void Operator::dispatch()
{
    dispatchPosted = false;
    // Checked again because a hold, a stop or a new request may have come between the posting and
    // this call.
    if (holds > 0 || queue.isEmpty() || (running && !monitoring()))
        return;
    start(queue.takeFirst());
}

void Operator::start(const Request &request)
{
    if (monitoring()) {
        // Monitoring yields at once to anything asked.
        std::optional<Running> yielded;
        yielded.swap(running);
        engine->stop();
        yielded->result.outcome = Outcome::Stopped;
        emit finished(yielded->result);
    } else if (engine->isAwaitingAnswer()) {
        // Done before `running` is set, so an ending told from inside the stop is not judged as
        // that of the new request.
        engine->stop();
    }
    running = Running{};
    running->request = request;
    running->result.request = request;

    switch (request.kind) {
    case Kind::Monitor:
    case Kind::ReadConfig:
        sendStep(request.command());
        break;
    case Kind::WriteConfig:
        // Without a damping asked for, the transmitter's own is kept: read it first.
        sendStep(request.config.damping ? command::PrepareWrite : command::ReadConfiguration);
        break;
    case Kind::ReadOffset:
        sendStep(request.offsetCommand, OffsetRequest().encode());
        break;
    case Kind::WriteOffset:
        sendStep(request.offsetCommand, request.offset.encode());
        break;
    // Takes the four trim kinds. A new kind without a case of its own would go out as command 4
    // too.
    default:
        sendStep(command::CurrentTrim, request.trim.encode());
        break;
    }
}

// Clears what belongs to a single step, so a result's code, unlisted command and line problem
// concern the last step tried. The answer, `sent` and `before` stay through the chain.
void Operator::sendStep(int command, const QByteArray &payload)
{
    running->step = command;
    running->ending = Ending::None;
    running->result.responseCode = -1;
    running->result.unlistedCommand = -1;
    running->result.lineProblem.clear();
    // The engine closes the port at the end of every transaction; each request opens it again.
    // A HART-IP target opens later and may still fail then (status 13).
    if (!engine->isOpen() && !engine->openPort(hart::portOpenName(portName()))) {
        // This clears `running`, so callers must not touch it once sendStep has returned.
        finish(Outcome::PortFailed);
        return;
    }
    emit sending(running->request, command);
    engine->send(makeRequest(command, payload));
}

int Operator::expectedAnswer() const
{
    // The engine follows an accepted command 3 with its own command 2: that answer ends it.
    return running->step == command::WriteConfiguration ? command::ReadConfiguration
                                                        : running->step;
}

// What an ending brought comes before it: kept here, judged when the engine says it ended.
void Operator::onValue(const HartValue &value)
{
    if (!running)
        return;
    // A reading goes out at once and `ending` stays None, so when the engine ends monitoring
    // without reporting a failure, judge tells it as Ended.
    if (running->request.kind == Kind::Monitor) {
        if (value.command == command::Monitoring) {
            running->result.answer = value;
            emit reading(value);
        }
        return;
    }
    // An answer to another command is passed over; `ending` is then still None and the operation
    // finishes as Ended.
    if (value.command != expectedAnswer())
        return;
    running->result.answer = value;
    running->result.lineProblem.clear(); // told of before the answer came: not why it failed
    running->ending = Ending::Answer;
}

// Not compared with expectedAnswer: during a command 3 step that gives 2, and a refusal carrying
// command 3 would be lost.
void Operator::onRefused(const HartValue &value)
{
    if (!running)
        return;
    running->result.answer = value;
    running->result.responseCode = value.responseCode;
    running->ending = Ending::Refused;
}

void Operator::onEnded(hart::Outcome outcome)
{
    if (!running)
        return;
    // The first four leave `ending` as onValue or onRefused set it, or at None; the failures
    // overwrite it.
    switch (outcome) {
    case hart::Outcome::Answered: // an answer to another step than ours ends it as Ended
    case hart::Outcome::Refused:
    case hart::Outcome::NotInSet:
    case hart::Outcome::Stopped:
        break;
    case hart::Outcome::NoAnswer:
        running->ending = Ending::GaveUp;
        break;
    case hart::Outcome::StepGaveUp:
        running->ending = Ending::StepGaveUp;
        break;
    case hart::Outcome::ReadBackLost:
        running->ending = Ending::ReadBackLost;
        break;
    case hart::Outcome::PortNotOpened:
        running->ending = Ending::PortFailed;
        break;
    }
    judge();
}

// Both advance and finish may clear `running`, so the cases return straight after calling them.
// What the result needs from the engine is stored before the switch.
void Operator::judge()
{
    running->result.heard = engine->lastHeard();
    const int step = running->step;
    switch (running->ending) {
    case Ending::Answer:
        advance(running->result.answer);
        return;
    case Ending::None:
        finish(Outcome::Ended);
        return;
    case Ending::GaveUp: {
        // A write given up may have been stored all the same; command 10 and reads change nothing.
        const bool writeStep = step == command::WriteConfiguration
                               || (running->request.kind == Kind::WriteOffset);
        // A configuration write lost at command 10 is thus NoAnswer, at command 3 WriteUnanswered.
        // A trim point or mode change given up is NoAnswer.
        finish(writeStep ? Outcome::WriteUnanswered : Outcome::NoAnswer);
        return;
    }
    case Ending::StepGaveUp:
        finish(Outcome::StepUnanswered);
        return;
    case Ending::ReadBackLost:
        finish(Outcome::ReadBackLost);
        return;
    case Ending::PortFailed:
        finish(Outcome::PortFailed);
        return;
    case Ending::Refused:
        finish(Outcome::Refused);
        return;
    }
}

// Takes the accepted answer to the current step. A configuration write sends 10, 3 when a damping
// was asked for and 2, 10, 3 when not; the other kinds have one step and finish here. `r` refers
// into `running`, which sendStep and finish may clear, so it must not be used after either.
void Operator::advance(const HartValue &value)
{
    Running &r = *running;
    switch (r.request.kind) {
    case Kind::WriteConfig:
        // This is the leading read. The read-back after command 3 also answers command 2, but
        // `step` is still 3 then.
        if (r.step == command::ReadConfiguration && !r.request.config.damping) {
            r.result.before = ConfigRecord::decode(value.data);
            r.request.config.damping = r.result.before->damping;
            // The result has its own copy of the request, so the damping read is filled in there
            // too; finished then shows the one used.
            r.result.request.config.damping = r.request.config.damping;
            sendStep(command::PrepareWrite);
            return;
        }
        if (r.step == command::PrepareWrite) {
            r.result.problem = checkConfigForm(r.request.config, &r.result.sent);
            if (r.result.problem != FormProblem::None) {
                // `step` is still command 10, which keeps a form that was not writable out of the
                // change log.
                finish(Outcome::Invalid);
                return;
            }
            sendStep(command::WriteConfiguration, r.result.sent.encode());
            return;
        }
        {
            // Bytes 0, 2 and 4 of the read-back are not interpreted.
            const ConfigRecord stored = ConfigRecord::decode(value.data);
            const ConfigRecord &sent = r.result.sent;
            const bool same = stored.sensorType == sent.sensorType && stored.unit == sent.unit
                              && stored.damping == sent.damping && stored.lower == sent.lower
                              && stored.upper == sent.upper;
            finish(same ? Outcome::Done : Outcome::NotStored);
        }
        return;
    case Kind::WriteOffset: {
        // The answer to the write carries zero and gain itself, so no read-back is sent. Raw
        // values are compared, free of decimal rounding.
        const OffsetAnswer stored = OffsetAnswer::decode(value.data);
        finish(stored.zero == r.request.offset.zero && stored.gain == r.request.offset.gain
                   ? Outcome::Done
                   : Outcome::NotStored);
        return;
    }
    case Kind::TrimEnter:
    case Kind::TrimLeave:
        // Set and told before finish, so a handler of finished already sees the new mode.
        calibrationAccepted = r.request.kind == Kind::TrimEnter;
        emit calibrationChanged(calibrationAccepted);
        finish(Outcome::Done);
        return;
    default:
        finish(Outcome::Done);
        return;
    }
}

// `running` is cleared before anything is emitted, so a handler that asks again does not find this
// operation still on the line.
void Operator::finish(Outcome outcome)
{
    Result result = running->result;
    result.outcome = outcome;
    result.command = running->step;
    const Request request = running->request;
    running.reset();

    QList<Result> dropped;
    if (request.changesMode() && outcome != Outcome::Done) {
        // The transmitter did not take the change: it stays in the mode it was in, and what
        // was asked behind the change, judged by the mode asked for, is dropped.
        calibrationWanted = calibrationAccepted;
        dropped = takeQueued([](const Request &) { return true; });
    } else if (outcome == Outcome::StepUnanswered) {
        // The output may have moved: the technician checks the meter before the next step.
        dropped = takeQueued([](const Request &r) { return r.kind == Kind::TrimStep; });
    }
    // Set before the emit, so the result that caused the drop can tell of it: a TrimEnter given up
    // with two steps and a TrimLeave behind it gives 3.
    result.droppedBehind = dropped.size();
    record(result);
    emit finished(result);
    for (const Result &d : dropped)
        emit finished(d);
    // A TrimLeave queued behind an unanswered step is not dropped and goes out this way.
    if (!queue.isEmpty())
        postDispatch();
}

// Returns the dropped requests as results, in the order asked, and emits nothing: a handler called
// inside the loop could change the queue under the iterator.
QList<Result> Operator::takeQueued(const std::function<bool(const Request &)> &which)
{
    QList<Result> dropped;
    const auto wantedAfter = [this] {
        // The mode asked for is the last change still to come, else the one taken.
        bool wanted = calibrationAccepted;
        // The request on the line counts before the queued ones and the last change wins: with
        // calibration accepted and a TrimLeave still queued, the mode wanted is false.
        if (running && running->request.changesMode())
            wanted = running->request.kind == Kind::TrimEnter;
        for (const Request &r : std::as_const(queue))
            if (r.changesMode())
                wanted = r.kind == Kind::TrimEnter;
        return wanted;
    };
    for (auto it = queue.begin(); it != queue.end();) {
        if (which(*it)) {
            Result d;
            d.request = *it;
            d.outcome = Outcome::Dropped;
            dropped << d;
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
    if (!dropped.isEmpty())
        calibrationWanted = wantedAfter();
    return dropped;
}

void Operator::dropQueued(const std::function<bool(const Request &)> &which)
{
    for (const Result &d : takeQueued(which))
        emit finished(d);
}

namespace {

QString trimOperation(const Request &r)
{
    const QString point = r.trim.point == Point20mA ? QStringLiteral("20") : QStringLiteral("4");
    // The kind decides before the step is looked at, since selecting a point also carries Up4mA,
    // which is 0.
    switch (r.kind) {
    case Kind::TrimEnter:
        return QStringLiteral("trim enter ") + point;
    case Kind::TrimPoint:
        return QStringLiteral("trim point ") + point;
    case Kind::TrimStep:
        return (r.trim.step == Up4mA || r.trim.step == Up20mA ? QStringLiteral("trim up ")
                                                              : QStringLiteral("trim down "))
               + point;
    default:
        return QStringLiteral("trim leave");
    }
}

} // namespace

// Expects outcome and command to be set already. Failed and interrupted writes are logged as well,
// because the transmitter may have taken them.
void Operator::record(const Result &result)
{
    const Request &r = result.request;
    if (!r.writes() || result.outcome == Outcome::Dropped || result.outcome == Outcome::PortFailed)
        return;
    // A configuration write sends nothing that changes the transmitter before command 3.
    if (r.kind == Kind::WriteConfig && result.command != command::WriteConfiguration)
        return;
    namespace log = changelog;
    const QString port = portName();
    QString operation;
    if (r.kind == Kind::WriteConfig)
        operation = QStringLiteral("config write");
    else if (r.kind == Kind::WriteOffset)
        operation = r.offsetCommand == command::CjcOffset ? QStringLiteral("offset write cjc")
                                                           : QStringLiteral("offset write pv");
    else
        operation = trimOperation(r);
    log::Entry e = logEntry(port, operation);

    // In other outcomes the answer may be empty or left from an earlier step: when command 3 gets
    // none, it is still that of command 10, which is no stored configuration.
    const bool answered = result.outcome == Outcome::Done || result.outcome == Outcome::NotStored;
    if (r.kind == Kind::WriteConfig) {
        if (result.before)
            e.before = configfile::configurationJson(*result.before);
        e.sent = configfile::configurationJson(result.sent);
        if (answered)
            e.stored = configfile::configurationJson(ConfigRecord::decode(result.answer.data));
    } else if (r.kind == Kind::WriteOffset) {
        OffsetAnswer sent;
        sent.zero = r.offset.zero;
        sent.gain = r.offset.gain;
        e.sent = configfile::offsetJson(sent);
        if (answered)
            e.stored = configfile::offsetJson(OffsetAnswer::decode(result.answer.data));
    } else {
        e.sent = QJsonObject{{QStringLiteral("point"), r.trim.point == Point20mA ? 20 : r.trim.point == Point4mA ? 4 : 0},
                             {QStringLiteral("step"), r.kind == Kind::TrimStep}};
        if (answered) {
            const TrimAnswer a = TrimAnswer::decode(result.answer.data);
            e.stored = QJsonObject{
                {QStringLiteral("current_mA"),
                 double(decodeCurrent(highByte(a.current), lowByte(a.current)))},
                {QStringLiteral("trim"), int(a.trim)}};
        }
    }
    switch (result.outcome) {
    case Outcome::Done:
        e.outcome = log::Outcome::Confirmed;
        break;
    case Outcome::Refused:
        e.outcome = log::Outcome::Refused;
        // -1 means no code was noted and is logged as 0, like an acknowledgement 0.
        e.code = qMax(0, result.responseCode);
        break;
    case Outcome::NotStored: // answered, but it holds something else than was sent
        e.outcome = log::Outcome::Refused;
        e.code = 0;
        break;
    // Takes in lost read-backs and interrupted writes too: the log holds no confirmation for them.
    default:
        e.outcome = log::Outcome::NoAnswer;
        break;
    }
    // A failed append leaves the result as it is; logFailed comes before the finished that finish
    // and cancel emit next.
    QString error;
    if (!log::append(e, &error))
        emit logFailed(error);
}

} // namespace op

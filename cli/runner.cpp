/*
 * Carries one command line from its parsed arguments to an exit status. Commands that need no line
 * are answered first; for the others a port and line setting are chosen, a Session is made on
 * them, and the command sends its requests through it. Answers go to the Report on standard
 * output, while each failure becomes a line on standard error plus the status that names its kind.
 * The order in Runner::run() matters, because the command methods use the engine, watch, port name
 * and session that it has set up.
 */
#include "runner.h"

#include "arguments.h"
#include "calibrate.h"
#include "configfiles.h"
#include "portcheck.h"
#include "report.h"
#include "session.h"
#include "signalwatch.h"

#include "devicestatus.h"
#include "framedecode.h"
#include "hart_serial.h"
#include "line_settings.h"
#include "operations.h"
#include "operator.h"
#include "payloads.h"
#include "port_name.h"
#include "requests.h"
#include "storedsettings.h"
#include "target_name.h"
#include "tracewriter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QTextStream>

namespace cli {

using namespace transmitter;

namespace {

// The texts are written to follow "the" in a failure line, as in "the output trim (command 4)".
// The parameter has the same name as the namespace, but a name before :: is looked up among
// namespaces and types alone, so the case labels still reach the constants.
const char *commandName(int command)
{
    switch (command) {
    case command::Monitoring:
        return "monitoring (command 1)";
    case command::ReadConfiguration:
        return "configuration read (command 2)";
    case command::WriteConfiguration:
        return "configuration write (command 3, then its read-back)";
    case command::CurrentTrim:
        return "output trim (command 4)";
    case command::PvOffset:
        return "PV offset (command 5)";
    case command::PrepareWrite:
        return "write preparation (command 10)";
    case command::CjcOffset:
        return "CJC offset (command 11)";
    }
    return "request";
}

// Serves a single command. It keeps references to the invocation and the streams, which must
// outlive it, and its pointers lead to local variables of run(), so the methods that use them may
// be called from within run() alone.
class Runner
{
public:
    Runner(const Invocation &inv, QTextStream &out, QTextStream &err)
        : inv(inv), out(out), err(err), report(inv.json, out)
    {
    }

    int run();

private:
    bool choosePort();
    const hart::LineSetting &chooseLineSetting() const;
    int fail(int status, const QString &line);
    QString portAndDevice() const;
    int portFailure();
    int noAnswer(const op::Result &result);
    int refusal(const op::Result &result);
    int notStored(int command);
    // One operation and its result; on failure `status` holds the exit status.
    bool ask(const op::Request &request, op::Result *result, int *status);
    int failure(const op::Result &result); // exit status and failure line of an outcome

    // Hands the session, the failure wording and the port name to the commands that live outside
    // this class, so they send and fail by the same route as the methods here. The functions
    // capture this object and reach the session when called, so they must not be kept beyond
    // run().
    LinkUse linkUse()
    {
        return {[this](const op::Request &r) { return session->perform(r); },
                [this](const op::Result &r) { return failure(r); },
                [this](int s, const QString &line) { return fail(s, line); }, portName};
    }

    int ports();
    int monitor();
    QString monitorGapReason(const op::Result &result) const;
    bool waitBeforeResuming();
    int configRead();
    int configWrite();
    int offset();
    int trim();
    int status();
    int decode();

    const Invocation &inv;
    QTextStream &out;
    QTextStream &err;
    Report report;
    // These three stay null until run() points them at its own locals. Nothing here owns or
    // deletes them, and the ports and decode commands finish without them.
    Hart_serial *engine = nullptr;
    Session *session = nullptr;
    SignalWatch *watch = nullptr;
    QString portName;
    // Appended by fail() to whatever line it prints. It is empty except during a run of several
    // trim steps.
    QString failureNote; // where in a run of requests a failure stopped it
};

// Gives the status back unchanged, so a caller can print the reason and leave in one statement:
// return fail(...).
int Runner::fail(int status, const QString &line)
{
    err << "termiva-cli: " << line << failureNote << '\n';
    err.flush();
    return status;
}

// A COM name with the device behind it, as failure lines give it: "COM1 (/dev/ttyS0)".
QString Runner::portAndDevice() const
{
    // A HART-IP target is no local device, so there is no path to add.
    if (hart::lineKindOf(portName) == hart::LineKind::HartIp)
        return portName;
    const QString device = hart::resolvePortName(hart::portOpenName(portName));
    return device.isEmpty() ? portName : QStringLiteral("%1 (%2)").arg(portName, device);
}

// The port comes from --port, else from the remembered one, else from the first COM name that
// opens. The first two are accepted without being opened, so a bad one shows up later, when a
// request reports that the port failed. False therefore means that no name was given or remembered
// and that the search found nothing.
bool Runner::choosePort()
{
    portName = inv.port;
    if (portName.isEmpty()) {
        // Read as --port reads it; one that is no port name is kept, and named when it fails.
        const QString remembered = transmitter::storedsettings::rememberedPort();
        portName = portNameAsTyped(remembered);
        if (portName.isEmpty())
            portName = remembered;
    }
    if (!portName.isEmpty())
        return true;
    // Counts up from 1, so when several ports open, the lowest number is taken.
    for (int number = 1; number <= hart::kPortCount; ++number) {
        const QString name = hart::portDisplayName(number);
        if (engine->probePort(hart::portOpenName(name))) {
            portName = name;
            return true;
        }
    }
    return false;
}

// The remembered setting belongs to a port, so without --line the result depends on portName and
// may change once the port is chosen. A name that is not in the list falls back to the default, so
// a stale remembered name does not stop the command.
const hart::LineSetting &Runner::chooseLineSetting() const
{
    const QString name = inv.line.isEmpty()
                             ? transmitter::storedsettings::rememberedLineSetting(portName)
                             : inv.line;
    const hart::LineSetting *setting = hart::findLineSetting(name);
    return setting ? *setting : hart::defaultLineSetting();
}

int Runner::portFailure()
{
    if (hart::lineKindOf(portName) == hart::LineKind::HartIp) {
        // The reason comes from the engine here, since a network target has no device file that
        // could be examined.
        const QString why = engine->lineError();
        return fail(kPortFailed, why.isEmpty() ? QStringLiteral("cannot open %1").arg(portName)
                                               : QStringLiteral("cannot open %1: %2").arg(portName, why));
    }
    const QString device = hart::resolvePortName(hart::portOpenName(portName));
    // Without a device path there is nothing to examine, so this case gets a sentence of its own
    // before checkDevice() is used.
    if (device.isEmpty())
        return fail(kPortFailed, QStringLiteral("cannot open %1: no device on this machine has that "
                                                "name (run 'termiva-cli ports')")
                                     .arg(portName));
    // The advice comes from looking at the device now, after the failure, and not from the error
    // of the attempt to open it.
    return fail(kPortFailed, QStringLiteral("cannot open %1 (%2): %3")
                                 .arg(portName, device, advice(checkDevice(device))));
}

// Words the outcomes in which a usable answer is missing; each path ends with kNoAnswer. What
// differs is the advice: a read may simply be repeated, an unanswered write has to be checked, and
// an unanswered step may have moved the output.
int Runner::noAnswer(const op::Result &result)
{
    const int command = result.command;
    // What the line dropped (a HART-IP error response) is the likeliest reason.
    const QString problem = result.lineProblem;
    const QString lineNote = problem.isEmpty() ? QString() : QStringLiteral("; ") + problem;
    switch (result.outcome) {
    case op::Outcome::NoAnswer: {
        QString why;
        // The first sign that fits gives the reason, from the most telling to the vaguest: a
        // response code, then an unlisted command, then answers that did not fit, then answers
        // meant for another master. The command is tested with >= 0 because 0 is a command number
        // itself, so absence has to be negative.
        if (result.responseCode > 0)
            why = QStringLiteral("the transmitter answered %1 (response code %2) and no data")
                      .arg(responseCodeWords(quint8(result.responseCode)))
                      .arg(result.responseCode);
        else if (result.unlistedCommand >= 0)
            why = QStringLiteral("the answer came with command %1, outside the transmitter's set: "
                                 "check that this is the right transmitter")
                      .arg(result.unlistedCommand);
        else if (result.heard == hart::Heard::Unfitting)
            why = QStringLiteral("answers came, but not as this transmitter answers (another "
                                 "address or byte count): another kind of device?");
        else if (result.heard == hart::Heard::OtherMaster)
            why = QStringLiteral("answers came addressed to the primary master, not to this "
                                 "tool (a secondary master): another master on the loop?");
        // Something was heard, so the line works in part, and the advice on wiring and line
        // settings further down would mislead.
        if (!why.isEmpty())
            return fail(kNoAnswer,
                        QStringLiteral("no accepted answer to the %1 on %2, also not to the "
                                       "resend: %3%4 (--trace shows the frames)")
                            .arg(QLatin1String(commandName(command)), portAndDevice(), why, lineNote));
        // Line settings are a COM port's: a target is told what its line reported.
        if (hart::lineKindOf(portName) == hart::LineKind::HartIp)
            return fail(kNoAnswer,
                        QStringLiteral("no accepted answer to the %1 on %2, also not to the "
                                       "resend: %3 (--trace shows the frames)")
                            .arg(QLatin1String(commandName(command)), portAndDevice(),
                                 problem.isEmpty()
                                     ? QStringLiteral("check that the HART-IP server reaches the "
                                                      "transmitter (through a multiplexer: "
                                                      "--route CARD:CHANNEL) and the "
                                                      "transmitter's power")
                                     : problem));
        // A modem spoken to with the wrong line setting looks just like a silent transmitter.
        const QString used = QLatin1String(engine->lineSetting().name);
        // Collects the settings that were not tried, so that the line ends with options ready to
        // copy, joined by "or".
        QStringList others;
        for (const QString &name : hart::lineSettingNames())
            if (name != used)
                others << QStringLiteral("--line ") + name;
        return fail(kNoAnswer,
                    QStringLiteral("no accepted answer to the %1 on %2 with line setting %3, also "
                                   "not to the resend: check the modem, the loop wiring and the "
                                   "transmitter's power; a modem that needs another line setting "
                                   "answers with %4 (--trace shows the frames)")
                        .arg(QLatin1String(commandName(command)), portAndDevice(), used,
                             others.join(QStringLiteral(" or "))));
    }
    // A lost answer looks the same as a lost request, so the line cannot say whether the write
    // took effect.
    case op::Outcome::WriteUnanswered:
        return fail(kNoAnswer,
                    QStringLiteral("the %1 was sent on %2, but neither it nor the resend was "
                                   "answered%3: it may or may not have been stored; read it to "
                                   "see (--trace shows the frames)")
                        .arg(QLatin1String(commandName(command)), portAndDevice(), lineNote));
    // A step moves the output relative to where it stands. Resending one of which just the answer
    // was lost would move it twice.
    case op::Outcome::StepUnanswered:
        return fail(kNoAnswer,
                    QStringLiteral("no accepted answer to the %1 step on %2%3; a step is never "
                                   "resent: the output may have moved, check it on the meter "
                                   "(--trace shows the frames)")
                        .arg(QLatin1String(commandName(command)), portAndDevice(), lineNote));
    // The write itself was acknowledged, so the doubt is smaller than for an unanswered write, and
    // the advice is to read and not to write again.
    case op::Outcome::ReadBackLost:
        return fail(kNoAnswer,
                    QStringLiteral("the transmitter on %1 acknowledged the configuration write, "
                                   "but its read-back (command 2) got no accepted answer%2: the new "
                                   "configuration is probably stored; run 'termiva-cli config "
                                   "read' to see it")
                        .arg(portAndDevice(), lineNote));
    default:
        break;
    }
    return fail(kNoAnswer, QStringLiteral("the %1 on %2 ended with an answer to a command outside "
                                          "the transmitter's set: check that this is the right "
                                          "transmitter (--trace shows the frames)")
                               .arg(QLatin1String(commandName(command)), portAndDevice()));
}

// The result is filled in both cases, and trim() looks at it after a failure; the status is
// touched on failure alone. The failure line has already been printed when this returns false, so
// a caller just passes the status on.
bool Runner::ask(const op::Request &request, op::Result *result, int *status)
{
    *result = session->perform(request);
    // Done alone counts as success, so NotStored is a failure here. configWrite() and offset()
    // call the session directly for that reason: they still want to show what the transmitter
    // holds.
    if (result->outcome == op::Outcome::Done)
        return true;
    *status = failure(*result);
    return false;
}

// Sorts a failed outcome to the method that words it. Do not call it with Done: the default branch
// would report it as a missing answer.
int Runner::failure(const op::Result &result)
{
    switch (result.outcome) {
    case op::Outcome::PortFailed:
        return portFailure();
    case op::Outcome::Interrupted:
        return fail(kNoAnswer, QStringLiteral("interrupted before the %1 was answered")
                                   .arg(QLatin1String(commandName(result.command))));
    case op::Outcome::Refused:
        return refusal(result);
    case op::Outcome::NotStored:
        return notStored(result.command);
    case op::Outcome::Invalid: // the command line is judged before anything is asked
        return fail(kUsage, QStringLiteral("the configuration cannot be written"));
    default:
        return noAnswer(result);
    }
}

// The transmitter did answer, so this is kNotTaken and not kNoAnswer. A refusal may come with
// response code 0, and then the acknowledgement in the data is what says no.
int Runner::refusal(const op::Result &result)
{
    const HartValue &answer = result.answer;
    const QString how = answer.responseCode != 0
                            ? QStringLiteral("%1 (response code %2)")
                                  .arg(responseCodeWords(answer.responseCode))
                                  .arg(answer.responseCode)
                            : QStringLiteral("with acknowledgement 0");
    return fail(kNotTaken, QStringLiteral("the transmitter on %1 did not take the %2: it answered "
                                          "%3; nothing was changed")
                               .arg(portAndDevice(), QLatin1String(commandName(result.command)), how));
}

// Takes just the command, because the callers that have values to show print them through the
// report first. The status is the same as for a refusal: either way the write did not take.
int Runner::notStored(int command)
{
    return fail(kNotTaken, QStringLiteral("the transmitter on %1 did not take the %2: what it "
                                          "reports holding is not what was sent")
                               .arg(portAndDevice(), QLatin1String(commandName(command))));
}

// Commands that use the line pass through here in a fixed order: engine, trace, port, line
// setting, session, command.
int Runner::run()
{
    // These three commands need no transmitter, so they return before an engine or a signal watch
    // exists.
    if (inv.command == Command::Ports)
        return ports();
    if (inv.command == Command::Decode)
        return decode();
    if (inv.command == Command::Log)
        return showLog(inv, out, err);

    // The link and the signal watch are declared before the session, so they are destroyed after
    // it; the session is given pointers to both.
    Hart_serial link;
    engine = &link;
    SignalWatch signalWatch;
    watch = &signalWatch;
    if (inv.trace)
        TraceWriter::toStandardError(engine); // the engine owns it
    // The port name is still empty here. This gives the engine a setting before choosePort() may
    // probe ports through it; the call below replaces it.
    engine->setLineSetting(chooseLineSetting());

    // Happens only when no port was given or remembered and none of the COM names opened.
    if (!choosePort())
        return fail(kPortFailed, QStringLiteral("no serial port opens on this machine: run "
                                                "'termiva-cli ports' to see why"));
    engine->setLineSetting(chooseLineSetting()); // the port's own, now that it is known
    // The remembered target too: line settings are a modem's.
    if (!inv.line.isEmpty() && hart::lineKindOf(portName) == hart::LineKind::HartIp)
        return fail(kUsage, QStringLiteral("--line: line settings apply to COM ports only, not to "
                                           "the HART-IP target %1 (the one the window remembers)")
                                .arg(QLatin1Char('\'') + portName + QLatin1Char('\'')));
    // Made once the port and its setting are final, since the session takes the name on
    // construction.
    Session s(engine, portName, watch);
    session = &s;
    // One warning per run is enough, even if several writes fail to be logged. It does not change
    // the exit status, because the writes themselves are not affected.
    bool logFailureTold = false;
    QObject::connect(&s, &Session::logFailed, [&](const QString &error) {
        if (logFailureTold)
            return;
        logFailureTold = true;
        err << "termiva-cli: the change log cannot be written (" << error
            << "); the writes go on, unrecorded\n";
        err.flush();
    });

    // Each branch returns, so the session and the link last exactly as long as the command.
    switch (inv.command) {
    case Command::Monitor:
        return monitor();
    case Command::ConfigRead:
        return configRead();
    case Command::ConfigWrite:
        return configWrite();
    case Command::ConfigSave:
        return configSave(inv, out, linkUse());
    case Command::ConfigWriteFrom:
        return configWriteFrom(inv, out, linkUse());
    case Command::ConfigDiff:
        return configDiff(inv, out, linkUse());
    case Command::OffsetRead:
    case Command::OffsetWrite:
        return offset();
    case Command::Status:
        return status();
    case Command::Calibrate:
        // Calibration gets more than the other outside commands: besides the shared functions, the
        // session's layer, the signal watch and a way to end the session itself.
        return calibrate(inv, out, err,
                         {linkUse(), session->layer(), watch, [this] { session->end(); }});
    // The trim commands share this branch. Give a new command a case of its own above: without one
    // it would come to trim(), whose default sends the request to leave calibration.
    default:
        return trim();
    }
}

// Runs without an engine or a chosen port. The port name is empty here, so the line setting is
// picked once and shown the same on each row.
int Runner::ports()
{
    QVector<PortEntry> entries = listPorts();
    if (!inv.all) {
        // Names whose device is there, whether or not it can be had right now.
        QVector<PortEntry> present;
        // Denied and busy devices are listed too, because they exist and the advice on the row
        // tells how to get at them.
        for (const PortEntry &e : entries)
            if (e.status.state == DeviceState::Opens || e.status.state == DeviceState::Denied
                || e.status.state == DeviceState::Busy)
                present << e;
        entries = present;
    }
    report.ports(entries, QLatin1String(chooseLineSetting().name));
    return kDone;
}

// Each pass of the loop monitors until the count is reached, a signal comes or the line fails.
// With keepGoing a failure is recorded as a gap and monitoring starts again; without it the
// failure ends the command. The numbers of readings and gaps run on across the passes.
int Runner::monitor()
{
    if (inv.csv)
        report.csvHeader();
    int count = 0;
    int gaps = 0;
    for (;;) {
        // What remains to be read, so that the total holds across gaps: with --count 10 and 4
        // readings before a gap, the next pass asks for 6. Without a count, 0 is passed and the
        // pass has no limit.
        const int left = inv.count > 0 ? inv.count - count : 0;
        // Called for each answer as it arrives, so readings are printed one by one and not at the
        // end of the pass.
        const op::Result result = session->monitor(left, [&](const HartValue &value) {
            report.reading(MonitorReading::decode(value.data), value.deviceStatus, inv.csv);
            ++count;
        });
        switch (result.outcome) {
        case op::Outcome::Stopped:
        case op::Outcome::Interrupted:
            // Ctrl-C is how monitoring without --count ends; the status tells of the gaps.
            return gaps > 0 ? kGaps : kDone;
        case op::Outcome::PortFailed:
            // A port that never opened is no gap: going on would only repeat the failure.
            if (!inv.keepGoing || (count == 0 && gaps == 0))
                return portFailure();
            break;
        default:
            if (!inv.keepGoing)
                return noAnswer(result);
            break;
        }
        // The gap is told twice: as a row among the readings, so the data shows where answers are
        // missing, and on standard error for whoever is watching.
        ++gaps;
        const QString reason = monitorGapReason(result);
        report.gap(reason, inv.csv);
        err << "termiva-cli: monitoring on " << portName << " gave up: " << reason
            << "; going on\n";
        err.flush();
        // False means Ctrl-C during the pause. At least one gap has been counted by now, so the
        // status is kGaps.
        if (!waitBeforeResuming())
            return kGaps;
    }
}

// A shorter wording than noAnswer() gives, without advice, because it has to fit in a row among
// the readings. The signs are tried in the same order, the response code before the unlisted
// command.
QString Runner::monitorGapReason(const op::Result &result) const
{
    if (result.outcome == op::Outcome::PortFailed) {
        const QString why = engine->lineError();
        return why.isEmpty() ? QStringLiteral("cannot open %1").arg(portName)
                             : QStringLiteral("cannot open %1: %2").arg(portName, why);
    }
    QString reason = QStringLiteral("no accepted answer, also not to the resend");
    if (result.responseCode > 0)
        reason += QStringLiteral(": the transmitter answered %1 (response code %2)")
                      .arg(responseCodeWords(quint8(result.responseCode)))
                      .arg(result.responseCode);
    else if (result.unlistedCommand >= 0)
        reason += QStringLiteral(": the answer came with command %1, outside the transmitter's set")
                      .arg(result.unlistedCommand);
    if (!result.lineProblem.isEmpty())
        reason += QStringLiteral("; ") + result.lineProblem;
    return reason;
}

// A second's pause before the next request, as monitoring keeps its pace; false on Ctrl-C.
bool Runner::waitBeforeResuming()
{
    // A signal caught before the connection below is made would not end the loop, so it is looked
    // for first.
    if (watch->caught())
        return false;
    // A local event loop, unlike a sleep, lets the signal watch deliver its signal during the
    // pause.
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    const QMetaObject::Connection link =
        QObject::connect(watch, &SignalWatch::interrupted, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(link);
    // Either the timer or the signal ends the loop, and exec() does not tell which, so the watch
    // is asked.
    return !watch->caught();
}

// One monitoring request: what the transmitter says about itself comes with every answer.
int Runner::status()
{
    // Filled by the callback when the answer arrives. It is copied out because the report is made
    // after monitoring has ended.
    HartValue value;
    const op::Result result = session->monitor(1, [&](const HartValue &v) { value = v; });
    switch (result.outcome) {
    // Stopped is the expected end after one reading, but it does not prove that an answer came;
    // the check after the switch does.
    case op::Outcome::Stopped:
        break;
    case op::Outcome::PortFailed:
        return portFailure();
    case op::Outcome::Interrupted:
        return fail(kNoAnswer, QStringLiteral("interrupted before the %1 was answered")
                                   .arg(QLatin1String(commandName(command::Monitoring))));
    default:
        return noAnswer(result);
    }
    if (value.command != command::Monitoring) // a signal before the answer
        return fail(kNoAnswer, QStringLiteral("interrupted before the %1 was answered")
                                   .arg(QLatin1String(commandName(command::Monitoring))));
    report.status(value);
    // The same test as in Report::status(). Keep the two alike, or the exit status will contradict
    // the "malfunction" value printed with it.
    const bool malfunction = carriesDeviceStatus(value.responseCode)
        && (value.deviceStatus & devicestatus::Malfunction);
    return malfunction ? kDeviceMalfunction : kDone;
}

// No line at all: the bytes as typed, field by field.
int Runner::decode()
{
    // The lines are printed before the error is looked at, so the fields that could be read appear
    // on standard output even when the command ends with kNotWhole.
    const Decoded decoded = decodeBytes(inv.bytes);
    for (const QString &line : decoded.lines)
        out << line << '\n';
    out.flush();
    if (!decoded.error.isEmpty())
        return fail(kNotWhole, QStringLiteral("decode: ") + decoded.error);
    return kDone;
}

int Runner::configRead()
{
    op::Result result;
    int status = kDone;
    if (!ask(op::Request::readConfig(), &result, &status))
        return status;
    // No wish is passed, so the report neither compares nor prints a verdict.
    report.configuration(ConfigRecord::decode(result.answer.data), nullptr);
    return kDone;
}

// Judges the form, sends it, then shows what the transmitter holds beside what was asked. The
// report comes before the exit line even when the write did not take, so the user sees the values
// that are in force.
int Runner::configWrite()
{
    op::ConfigForm form;
    // The form counts its entries from 1, so sensor 0 becomes entry 1; the report subtracts the 1
    // again.
    form.sensorEntry = inv.sensor + 1;
    form.unitEntry = inv.unit + 1;
    if (inv.damping >= 0)
        form.damping = inv.damping; // else the transmitter's own is kept
    form.lower = inv.lowerText;
    form.upper = inv.upperText;
    // Judged before anything goes out, by the rule the window's write is judged by.
    ConfigRecord record;
    // The test is on the stored values and not on the typed ones: two limits that differ as text
    // can fall on the same step once encoded.
    if (op::checkConfigForm(form, &record) == op::FormProblem::ZeroSpan)
        return fail(kUsage, QStringLiteral("--lower %1 and --upper %2 store as the same value: the "
                                           "range would have no span and the output would stay at "
                                           "4 mA; nothing was sent")
                                .arg(inv.lowerText, inv.upperText));

    const op::Result result = session->perform(op::Request::writeConfig(form));
    // NotStored goes on, because its result still carries the record that was read back.
    if (result.outcome != op::Outcome::Done && result.outcome != op::Outcome::NotStored)
        return failure(result);
    const ConfigRecord stored = ConfigRecord::decode(result.answer.data);
    // The damping is taken from the record that was sent, not from the command line. If none was
    // given, the line below would otherwise report the transmitter's own value as a difference.
    ConfigWish wish{inv.sensor, inv.unit, result.sent.damping, inv.lower, inv.upper, result.sent,
                    inv.lowerText, inv.upperText};
    wish.taken = result.outcome == op::Outcome::Done;
    report.configuration(stored, &wish);
    // The differences alone do not make the command fail. A value limited before sending but
    // stored as sent still gives kDone, with the difference in the report.
    return wish.taken ? kDone : notStored(command::WriteConfiguration);
}

// Serves reading and writing for both the PV and the CJC offset. The answer has the same layout in
// each case, so one path decodes and reports it.
int Runner::offset()
{
    const int command = inv.cjc ? command::CjcOffset : command::PvOffset;
    const bool write = inv.command == Command::OffsetWrite;
    // The values are encoded here, before sending, and the encoded form stays in the request. It
    // is compared later with the stored words to tell a limited value from one that the
    // transmitter changed.
    const op::Request request =
        write ? op::Request::writeOffset(command, encodeOffsetZero(inv.zero),
                                         encodeOffsetGain(inv.gain))
              : op::Request::readOffset(command);
    const op::Result result = session->perform(request);
    if (result.outcome != op::Outcome::Done && result.outcome != op::Outcome::NotStored)
        return failure(result);
    const OffsetAnswer stored = OffsetAnswer::decode(result.answer.data);
    OffsetWish wish{inv.zero, inv.gain, request.offset, inv.zeroText, inv.gainText};
    wish.taken = result.outcome == op::Outcome::Done;
    // The wish is built for a read as well but not passed on, so the report shows the values
    // without a comparison.
    report.offset(inv.cjc, stored, write ? &wish : nullptr);
    return wish.taken ? kDone : notStored(command);
}

int Runner::trim()
{
    // Built once and sent again for each step, since the steps of a run are all alike.
    op::Request request;
    QString action;
    int steps = 1;
    switch (inv.command) {
    case Command::TrimEnter:
        request = op::Request::trimEnter(inv.at4mA);
        action = QStringLiteral("enter");
        break;
    case Command::TrimPoint:
        request = op::Request::trimPoint(inv.at4mA);
        action = QStringLiteral("point");
        break;
    case Command::TrimUp:
    case Command::TrimDown:
        request = op::Request::trimStep(inv.at4mA, inv.command == Command::TrimUp);
        action = inv.command == Command::TrimUp ? QStringLiteral("up") : QStringLiteral("down");
        // The other actions set a state and are sent once; up and down alone can be repeated.
        steps = inv.steps;
        break;
    default:
        request = op::Request::trimLeave();
        action = QStringLiteral("leave");
        break;
    }
    // One step at a time, each only after the one before was answered: none is lost.
    int status = kDone;
    bool reached = false; // a request may have reached the transmitter
    for (int step = 1; step <= steps; ++step) {
        // Set before the request goes out, because ask() prints the failure line itself. If the
        // third of five steps fails, the line ends with "step 3 of 5".
        if (steps > 1)
            failureNote = QStringLiteral(" (step %1 of %2; the steps after it were not sent)")
                              .arg(step)
                              .arg(steps);
        op::Result result;
        // Once true it stays true: if step 1 was answered and the port fails at step 2, the
        // transmitter is still in calibration mode and the warning below is due. A failed port or
        // a refusal on the first request leaves it false.
        const bool answered = ask(request, &result, &status);
        reached = reached || answered
                  || (result.outcome != op::Outcome::PortFailed
                      && result.outcome != op::Outcome::Refused);
        // The steps after a failed one are dropped, since it is then uncertain where the output
        // stands.
        if (!answered)
            break;
        report.trim(action, request.trim.point, step, steps, result.answer);
    }
    // Every trim request but leave puts the transmitter into calibration mode, entered or not;
    // so does one cut short by a signal or left unanswered.
    if (inv.command != Command::TrimLeave && reached) {
        // Goes to standard error, so that JSON on standard output stays one object per line.
        err << "termiva-cli: the transmitter is in calibration mode: its output stays fixed until "
               "'termiva-cli trim leave'\n";
        err.flush();
    }
    return status;
}

} // namespace

// Parses the arguments and answers what needs no Runner. A command line that does not parse ends
// with kUsage before anything is opened.
int run(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const Parsed parsed = parseArguments(arguments);
    if (!parsed.ok) {
        err << "termiva-cli: " << parsed.error << '\n';
        err.flush();
        return kUsage;
    }
    // The Runner keeps a reference to this invocation, so the parsed result has to live until the
    // end of the function.
    const Invocation &inv = parsed.invocation;
    // Version and help are results that were asked for, so they go to standard output with kDone;
    // version is looked at first. The version text is the one main() set on the application
    // beforehand.
    if (inv.version) {
        out << "termiva-cli " << QCoreApplication::applicationVersion() << '\n';
        out.flush();
        return kDone;
    }
    if (inv.help) {
        out << helpText(inv.helpTopic);
        out.flush();
        return kDone;
    }
    Runner runner(inv, out, err);
    const int status = runner.run();
    // A last flush for commands that leave something in either stream.
    out.flush();
    err.flush();
    return status;
}

} // namespace cli

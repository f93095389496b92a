#include "runner.h"

#include "arguments.h"
#include "portcheck.h"
#include "report.h"
#include "session.h"
#include "signalwatch.h"

#include "com_ports.h"
#include "devicestatus.h"
#include "framedecode.h"
#include "hart_serial.h"
#include "hartip.h"
#include "line_settings.h"
#include "operations.h"
#include "payloads.h"
#include "port_name.h"
#include "requests.h"
#include "tracewriter.h"

#include <QCoreApplication>
#include <QTextStream>

namespace cli {

using namespace transmitter;

namespace {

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
    int portFailure();
    int noAnswer(int command);
    int refusal(int command, const HartValue &answer);
    int notStored(int command);
    // One request and its answer; on failure `status` holds the exit status.
    bool ask(int command, const QByteArray &payload, int answerCommand, HartValue *answer,
             int *status);

    int ports();
    int monitor();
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
    Hart_serial *engine = nullptr;
    Session *session = nullptr;
    SignalWatch *watch = nullptr;
    QString portName;
    QString failureNote; // where in a run of requests a failure stopped it
};

int Runner::fail(int status, const QString &line)
{
    err << "termiva-cli: " << line << failureNote << '\n';
    err.flush();
    return status;
}

bool Runner::choosePort()
{
    portName = inv.port;
    if (portName.isEmpty()) {
        // Read as --port reads it; one that is no port name is kept, and named when it fails.
        const QString remembered = rememberedPort();
        portName = portNameAsTyped(remembered);
        if (portName.isEmpty())
            portName = remembered;
    }
    if (!portName.isEmpty())
        return true;
    for (int number = 1; number <= kPortCount; ++number) {
        const QString name = portDisplayName(number);
        if (engine->probePort(portOpenName(name))) {
            portName = name;
            return true;
        }
    }
    return false;
}

const hart::LineSetting &Runner::chooseLineSetting() const
{
    const QString name = inv.line.isEmpty() ? rememberedLineSetting() : inv.line;
    const hart::LineSetting *setting = hart::findLineSetting(name);
    return setting ? *setting : hart::defaultLineSetting();
}

int Runner::portFailure()
{
    if (hart::ip::isTargetName(portName)) {
        const QString why = engine->lineError();
        return fail(kPortFailed, why.isEmpty() ? QStringLiteral("cannot open %1").arg(portName)
                                               : QStringLiteral("cannot open %1: %2").arg(portName, why));
    }
    const QString device = hart::resolvePortName(portOpenName(portName));
    if (device.isEmpty())
        return fail(kPortFailed, QStringLiteral("cannot open %1: no device on this machine has that "
                                                "name (run 'termiva-cli ports')")
                                     .arg(portName));
    return fail(kPortFailed, QStringLiteral("cannot open %1 (%2): %3")
                                 .arg(portName, device, advice(checkDevice(device))));
}

int Runner::noAnswer(int command)
{
    // What the line dropped (a HART-IP error response) is the likeliest reason.
    const QString problem = session->lastLineProblem();
    const QString lineNote = problem.isEmpty() ? QString() : QStringLiteral("; ") + problem;
    switch (session->ending()) {
    case Ending::GaveUp: {
        QString why;
        if (session->lastCode() > 0)
            why = QStringLiteral("the transmitter answered %1 (response code %2) and no data")
                      .arg(responseCodeWords(quint8(session->lastCode())))
                      .arg(session->lastCode());
        else if (session->lastUnlisted() >= 0)
            why = QStringLiteral("the answer came with command %1, outside the transmitter's set: "
                                 "check that this is the right transmitter")
                      .arg(session->lastUnlisted());
        else if (engine->lastHeard() == hart::Heard::Unfitting)
            why = QStringLiteral("answers came, but not as this transmitter answers (another "
                                 "address or byte count): another kind of device?");
        else if (engine->lastHeard() == hart::Heard::OtherMaster)
            why = QStringLiteral("answers came addressed to the primary master, not to this "
                                 "tool (a secondary master): another master on the loop?");
        if (!why.isEmpty())
            return fail(kNoAnswer,
                        QStringLiteral("no accepted answer to the %1 on %2, also not to the "
                                       "resend: %3%4 (--trace shows the frames)")
                            .arg(QLatin1String(commandName(command)), portName, why, lineNote));
        // Line settings are a COM port's: a target is told what its line reported.
        if (hart::ip::isTargetName(portName))
            return fail(kNoAnswer,
                        QStringLiteral("no accepted answer to the %1 on %2, also not to the "
                                       "resend: %3 (--trace shows the frames)")
                            .arg(QLatin1String(commandName(command)), portName,
                                 problem.isEmpty()
                                     ? QStringLiteral("check that the HART-IP server reaches the "
                                                      "transmitter (through a multiplexer: "
                                                      "--route CARD:CHANNEL) and the "
                                                      "transmitter's power")
                                     : problem));
        // A modem spoken to with the wrong line setting looks just like a silent transmitter.
        const QString used = QLatin1String(engine->lineSetting().name);
        QStringList others;
        for (const QString &name : hart::lineSettingNames())
            if (name != used)
                others << QStringLiteral("--line ") + name;
        return fail(kNoAnswer,
                    QStringLiteral("no accepted answer to the %1 on %2 with line setting %3, also "
                                   "not to the resend: check the modem, the loop wiring and the "
                                   "transmitter's power; a modem that needs another line setting "
                                   "answers with %4 (--trace shows the frames)")
                        .arg(QLatin1String(commandName(command)), portName, used,
                             others.join(QStringLiteral(" or "))));
    }
    case Ending::StepUnanswered:
        return fail(kNoAnswer,
                    QStringLiteral("no accepted answer to the %1 step on %2%3; a step is never "
                                   "resent: the output may have moved, check it on the meter "
                                   "(--trace shows the frames)")
                        .arg(QLatin1String(commandName(command)), portName, lineNote));
    case Ending::ReadBackLost:
        return fail(kNoAnswer,
                    QStringLiteral("the transmitter on %1 acknowledged the configuration write, "
                                   "but its read-back (command 2) got no accepted answer%2: the new "
                                   "configuration is probably stored; run 'termiva-cli config "
                                   "read' to see it")
                        .arg(portName, lineNote));
    case Ending::Ended:
        break;
    }
    return fail(kNoAnswer, QStringLiteral("the %1 on %2 ended with an answer to a command outside "
                                          "the transmitter's set: check that this is the right "
                                          "transmitter (--trace shows the frames)")
                               .arg(QLatin1String(commandName(command)), portName));
}

bool Runner::ask(int command, const QByteArray &payload, int answerCommand, HartValue *answer,
                 int *status)
{
    switch (session->transact(makeRequest(command, payload), answerCommand, answer)) {
    case Outcome::Answered:
        return true;
    case Outcome::PortFailed:
        *status = portFailure();
        return false;
    case Outcome::Interrupted:
        *status = fail(kNoAnswer, QStringLiteral("interrupted before the %1 was answered")
                                      .arg(QLatin1String(commandName(command))));
        return false;
    case Outcome::Refused:
        *status = refusal(command, session->refusal());
        return false;
    case Outcome::NoAnswer:
        break;
    }
    *status = noAnswer(command);
    return false;
}

int Runner::refusal(int command, const HartValue &answer)
{
    const QString how = answer.responseCode != 0
                            ? QStringLiteral("%1 (response code %2)")
                                  .arg(responseCodeWords(answer.responseCode))
                                  .arg(answer.responseCode)
                            : QStringLiteral("with acknowledgement 0");
    return fail(kNotTaken, QStringLiteral("the transmitter on %1 did not take the %2: it answered "
                                          "%3; nothing was changed")
                               .arg(portName, QLatin1String(commandName(command)), how));
}

int Runner::notStored(int command)
{
    return fail(kNotTaken, QStringLiteral("the transmitter on %1 did not take the %2: what it "
                                          "reports holding is not what was sent")
                               .arg(portName, QLatin1String(commandName(command))));
}

int Runner::run()
{
    if (inv.command == Command::Ports)
        return ports();
    if (inv.command == Command::Decode)
        return decode();

    Hart_serial link;
    engine = &link;
    SignalWatch signalWatch;
    watch = &signalWatch;
    if (inv.trace)
        TraceWriter::toStandardError(engine); // the engine owns it
    engine->setLineSetting(chooseLineSetting());

    if (!choosePort())
        return fail(kPortFailed, QStringLiteral("no serial port opens on this machine: run "
                                                "'termiva-cli ports' to see why"));
    Session s(engine, portOpenName(portName), watch);
    session = &s;

    switch (inv.command) {
    case Command::Monitor:
        return monitor();
    case Command::ConfigRead:
        return configRead();
    case Command::ConfigWrite:
        return configWrite();
    case Command::OffsetRead:
    case Command::OffsetWrite:
        return offset();
    case Command::Status:
        return status();
    default:
        return trim();
    }
}

int Runner::ports()
{
    QVector<PortEntry> entries = listPorts();
    if (!inv.all) {
        // Names whose device is there, whether or not it can be had right now.
        QVector<PortEntry> present;
        for (const PortEntry &e : entries)
            if (e.status.state == DeviceState::Opens || e.status.state == DeviceState::Denied
                || e.status.state == DeviceState::Busy)
                present << e;
        entries = present;
    }
    report.ports(entries, QLatin1String(chooseLineSetting().name));
    return kDone;
}

int Runner::monitor()
{
    if (inv.csv)
        report.csvHeader();
    int count = 0;
    const Outcome outcome = session->monitor(inv.count, [&](const HartValue &value) {
        report.reading(MonitorReading::decode(value.data), value.deviceStatus, inv.csv);
        ++count;
    });
    switch (outcome) {
    case Outcome::Answered:
    case Outcome::Interrupted:
        return kDone; // Ctrl-C is how monitoring without --count ends
    case Outcome::PortFailed:
        return portFailure();
    case Outcome::NoAnswer:
    case Outcome::Refused: // monitoring is a read: never refused, rejected and resent
        break;
    }
    return noAnswer(command::Monitoring);
}

// One monitoring request: what the transmitter says about itself comes with every answer.
int Runner::status()
{
    HartValue value;
    int status = kDone;
    if (!ask(command::Monitoring, {}, command::Monitoring, &value, &status))
        return status;
    report.status(value);
    const bool malfunction = carriesDeviceStatus(value.responseCode)
        && (value.deviceStatus & devicestatus::Malfunction);
    return malfunction ? kDeviceMalfunction : kDone;
}

// No line at all: the bytes as typed, field by field.
int Runner::decode()
{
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
    HartValue value;
    int status = kDone;
    if (!ask(command::ReadConfiguration, {}, command::ReadConfiguration, &value, &status))
        return status;
    report.configuration(ConfigRecord::decode(value.data), nullptr);
    return kDone;
}

int Runner::configWrite()
{
    const ConfigRecord record = configWriteRecord(quint8(inv.sensor), quint8(inv.unit),
                                                  quint8(inv.damping), inv.lower, inv.upper);
    HartValue value;
    int status = kDone;
    // The transmitter must answer command 10 before the write may go out; the engine reads the
    // configuration back itself after an accepted command 3.
    if (!ask(command::PrepareWrite, {}, command::PrepareWrite, &value, &status))
        return status;
    if (!ask(command::WriteConfiguration, record.encode(), command::ReadConfiguration, &value,
             &status))
        return status;
    const ConfigRecord stored = ConfigRecord::decode(value.data);
    ConfigWish wish{inv.sensor, inv.unit, inv.damping, inv.lower, inv.upper, record,
                    inv.lowerText, inv.upperText};
    wish.taken = stored.sensorType == record.sensorType && stored.unit == record.unit
                 && stored.damping == record.damping && stored.lower == record.lower
                 && stored.upper == record.upper;
    report.configuration(stored, &wish);
    return wish.taken ? kDone : notStored(command::WriteConfiguration);
}

int Runner::offset()
{
    const int command = inv.cjc ? command::CjcOffset : command::PvOffset;
    OffsetRequest request;
    if (inv.command == Command::OffsetWrite) {
        request.write = true;
        request.zero = encodeOffsetZero(inv.zero);
        request.gain = encodeOffsetGain(inv.gain);
    }
    HartValue value;
    int status = kDone;
    if (!ask(command, request.encode(), command, &value, &status))
        return status;
    const OffsetAnswer stored = OffsetAnswer::decode(value.data);
    OffsetWish wish{inv.zero, inv.gain, request, inv.zeroText, inv.gainText};
    wish.taken = stored.zero == request.zero && stored.gain == request.gain;
    const bool write = inv.command == Command::OffsetWrite;
    report.offset(inv.cjc, stored, write ? &wish : nullptr);
    return !write || wish.taken ? kDone : notStored(command);
}

int Runner::trim()
{
    TrimRequest request;
    QString action;
    int steps = 1;
    switch (inv.command) {
    case Command::TrimEnter:
        request = trimSelect(inv.at4mA);
        action = QStringLiteral("enter");
        break;
    case Command::TrimPoint:
        request = trimSelect(inv.at4mA);
        action = QStringLiteral("point");
        break;
    case Command::TrimUp:
    case Command::TrimDown:
        request = trimStep(inv.at4mA, inv.command == Command::TrimUp);
        action = inv.command == Command::TrimUp ? QStringLiteral("up") : QStringLiteral("down");
        steps = inv.steps;
        break;
    default:
        request = trimLeave();
        action = QStringLiteral("leave");
        break;
    }
    // One step at a time, each only after the one before was answered: none is lost.
    for (int step = 1; step <= steps; ++step) {
        HartValue value;
        int status = kDone;
        if (steps > 1)
            failureNote = QStringLiteral(" (step %1 of %2; the steps after it were not sent)")
                              .arg(step)
                              .arg(steps);
        if (!ask(command::CurrentTrim, request.encode(), command::CurrentTrim, &value, &status))
            return status;
        report.trim(action, request.point, step, steps, value);
    }
    // Every trim request but leave puts the transmitter into calibration mode, entered or not.
    if (inv.command != Command::TrimLeave) {
        err << "termiva-cli: the transmitter is in calibration mode: its output stays fixed until "
               "'termiva-cli trim leave'\n";
        err.flush();
    }
    return kDone;
}

} // namespace

int run(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const Parsed parsed = parseArguments(arguments);
    if (!parsed.ok) {
        err << "termiva-cli: " << parsed.error << '\n';
        err.flush();
        return kUsage;
    }
    const Invocation &inv = parsed.invocation;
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
    out.flush();
    err.flush();
    return status;
}

} // namespace cli

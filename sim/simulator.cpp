/*
 * Runs the virtual transmitter behind a pty and, when enabled, a HART-IP server, and takes text
 * commands that change it while it runs. Bytes from the pty enter at onReceived(), which checks
 * the port setting and frames requests; serve() carries each out, and emitAnswer() schedules the
 * resulting bytes for toLine(), which writes or paces them. HART-IP requests enter at serve() too,
 * so both lines share one device, its counters and its state file. The line counter ties delayed
 * answers to the pty they were meant for, and one clock times framing, pacing and the model.
 */
#include "simulator.h"

#include "devicestatus.h"
#include "simlog.h"

#include <QTextStream>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace sim {

namespace {

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ')).toUpper();
}

} // namespace

// The transmitter begins with factory memory here; start() builds another when a state file is
// configured.
Simulator::Simulator(const Options &opts, QObject *parent)
    : QObject(parent), options(opts), transmitter(NvState::factory(), opts.seed)
{
    transport.setLinkPath(options.linkPath);
    transmitter.faults().setFault(options.fault);
    if (options.hold)
        transmitter.model().holdProcess(options.holdPv, options.holdCjc);
    transmitter.model().setSensorError(options.sensorZero, options.sensorGain);
    connect(&transport, &PtyTransport::received, this, &Simulator::onReceived);
    pacer.setSingleShot(true);
    pacer.setTimerType(Qt::PreciseTimer);
    connect(&pacer, &QTimer::timeout, this, &Simulator::onPace);
    clock.start();
}

Simulator::~Simulator() = default;

bool Simulator::start(QString *error, QString *warning)
{
    if (!options.statePath.isEmpty()) {
        stateFile = std::make_unique<StateFile>(options.statePath);
        const StateFile::Loaded loaded = stateFile->load();
        if (!loaded.warning.isEmpty() && warning)
            *warning = loaded.warning;
        // The new object carries a new fault injector and model, so the options applied in the
        // constructor have to be applied again.
        transmitter = VirtualTransmitter(loaded.state, options.seed);
        transmitter.faults().setFault(options.fault);
        if (options.hold)
            transmitter.model().holdProcess(options.holdPv, options.holdCjc);
        transmitter.model().setSensorError(options.sensorZero, options.sensorGain);
    }
    if (!transport.open(error))
        return false;
    if (options.hartIp.enabled) {
        HartIpOptions o = options.hartIp;
        o.verbose = o.verbose || options.verbose;
        hartIp = std::make_unique<HartIpServer>(
            o, [this](int command, const QByteArray &data) { return serve(command, data); });
        QString why;
        // If listening fails, the pty opened above is closed again, which also takes its link
        // away, so a failed start leaves no line for a program to find.
        if (!hartIp->listen(&why)) {
            hartIp.reset();
            transport.close();
            if (error)
                *error = QStringLiteral("HART-IP: ") + why;
            return false;
        }
    }
    return true;
}

bool Simulator::setFault(const QString &text)
{
    const auto f = Fault::parse(text);
    if (!f)
        return false;
    transmitter.faults().setFault(*f);
    return true;
}

void Simulator::setModem(const ModemMode &mode)
{
    options.modem = mode;
    // Characters still queued under the old pace go out before anything written directly,
    // otherwise later bytes would overtake them.
    if (mode.paceMs <= 0 && !paced.isEmpty()) {
        pacer.stop();
        transport.write(paced);
        paced.clear();
    }
}

void Simulator::unplug()
{
    if (!transport.isOpen())
        return;
    transport.close();
    reader.reset();
    paced.clear();
    pacer.stop();
    ++line;
    emit unplugged();
}

bool Simulator::plug(QString *error)
{
    // This comes before the isOpen() check, so plugging in a line that is already up still ends a
    // hang-up fault. Other faults stay set.
    if (transmitter.faults().fault().kind == FaultKind::HangUp)
        transmitter.faults().setFault(Fault{});
    if (transport.isOpen())
        return true;
    reader.reset();
    ++line;
    if (!transport.open(error))
        return false;
    transmitter.model().powerUp();
    emit plugged(transport.slavePath());
    return true;
}

void Simulator::onReceived(const QByteArray &bytes)
{
    if (options.verbose)
        logLine(QStringLiteral("in  %1").arg(hex(bytes)));
    // The program's serial port restores the pty's settings when it closes: note them now.
    const std::optional<PortSetting> have = portSetting();
    heard = have ? have->toString() : QStringLiteral("?");
    if (!options.modem.line.isEmpty()) {
        const std::optional<PortSetting> want = ModemMode::settingOf(options.modem.line);
        // A setting that cannot be read or parsed, on either side, counts as a mismatch.
        if (!want || !have || *have != *want) {
            // A modem at another speed hears a jumble: nothing intelligible reaches the loop,
            // and what comes back is junk.
            reader.reset();
            const QByteArray noise = noiseFor(bytes);
            noiseCount += noise.size();
            if (options.verbose)
                logLine(QStringLiteral("port at %1, modem at %2: noise %3")
                            .arg(have ? have->toString() : QStringLiteral("?"), options.modem.line,
                                 hex(noise)));
            toLine(noise);
            emit noiseSent(noise.size());
            return;
        }
    }
    // The echo is handed over before the requests are served, so it precedes their answers.
    if (options.modem.echo)
        toLine(bytes);
    const auto requests = reader.feed(bytes, clock.elapsed());
    for (const RequestReader::Request &r : requests) {
        const VirtualTransmitter::Outcome out = serve(r.command, r.data);
        // Requests that came in the same burst after this one are lost with the line.
        if (out.hangUp) {
            unplug();
            return;
        }
        emitAnswer(out.emissions);
    }
}

// Counts the request before its fate is known, so lost ones show in the received count but not in
// the handled one. A changed state is saved before the Outcome returns, hence before the caller
// can send the answer.
VirtualTransmitter::Outcome Simulator::serve(int command, const QByteArray &data)
{
    ++receivedCount;
    emit requestReceived(command);
    transmitter.model().setClock(clock.elapsed() / 1000.0);
    const VirtualTransmitter::Outcome out = transmitter.request(command, data);
    if (out.stateChanged)
        persist();
    if (out.hangUp) {
        if (options.verbose)
            logLine(QStringLiteral("hang-up on command %1").arg(command));
        return out;
    }
    if (options.verbose && !out.emissions.isEmpty())
        logLine(QStringLiteral("answer to command %1, device status %2: %3")
                    .arg(command)
                    .arg(transmitter::hexStatus(out.deviceStatus),
                         transmitter::deviceStatusWords(out.deviceStatus)));
    if (out.handled) {
        ++handledCount;
        emit requestHandled(command);
    }
    return out;
}

void Simulator::emitAnswer(const QList<Emission> &emissions)
{
    int at = 0;
    for (const Emission &e : emissions) {
        // Each delay counts from the emission before it, so delays of 20, 0 and 30 ms fall due at
        // 20, 20 and 50 ms.
        at += e.delayMs;
        const QByteArray bytes = e.bytes;
        // The line number is copied now and compared when the timer fires: an answer scheduled in
        // generation 3 is dropped if an unplug has made it 4.
        auto write = [this, bytes, generation = line] {
            if (generation != line)
                return;
            if (options.verbose)
                logLine(QStringLiteral("out %1").arg(hex(bytes)));
            toLine(bytes);
        };
        // Bytes due at once are handed on before returning, without a trip through the event loop.
        // The timer's context object cancels the others if the simulator is destroyed.
        if (at == 0)
            write();
        else
            QTimer::singleShot(at, this, write);
    }
}

// Echo, noise and answers share one queue when paced, so they leave in the order they came here.
// After a quiet spell the due time moves up to now, while a character sent just before still holds
// back the next.
void Simulator::toLine(const QByteArray &bytes)
{
    if (options.modem.paceMs <= 0) {
        transport.write(bytes);
        return;
    }
    // A character follows the one before it by one character time at the earliest.
    if (paced.isEmpty())
        nextCharMs = qMax(nextCharMs, clock.nsecsElapsed() / 1e6);
    paced += bytes;
    if (!pacer.isActive())
        onPace();
}

// Sends at most one character per call and rearms the timer while others wait. At 10 ms a
// character, one due at 100 and sent at 103 puts the next at 110, not 113, leaving a wait of 7 ms.
void Simulator::onPace()
{
    // Due times run on from the first character, so the pace holds on average even when the
    // timer fires late; a late character goes out at once.
    if (!paced.isEmpty() && nextCharMs <= clock.nsecsElapsed() / 1e6) {
        transport.write(paced.left(1));
        paced.remove(0, 1);
        nextCharMs += options.modem.paceMs;
    }
    // Rounded up, so 6.2 ms becomes 7 and the timer is not set to end before the character is due;
    // an overdue one gets a zero wait.
    if (!paced.isEmpty())
        pacer.start(int(std::ceil(qMax(0.0, nextCharMs - clock.nsecsElapsed() / 1e6))));
}

void Simulator::persist()
{
    if (!stateFile)
        return;
    QString error;
    // A failed save is only logged: the request has been carried out, and its Outcome still goes
    // to the caller.
    if (!stateFile->save(transmitter.model().state(), &error))
        logLine(QStringLiteral("cannot save %1: %2").arg(stateFile->path(), error));
}

QString Simulator::execute(const QString &text)
{
    const QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("error: empty command");
    const QString verb = words.first();
    const QStringList args = words.mid(1);
    const QString ok = QStringLiteral("ok");

    if (verb == QLatin1String("fault")) {
        if (args.isEmpty())
            return ok + QLatin1Char(' ') + fault().toString();
        if (args.size() != 1 || !setFault(args.first()))
            return QStringLiteral("error: unknown fault; one of: %1").arg(Fault::usage().join(QLatin1Char(' ')));
        return ok + QLatin1Char(' ') + fault().toString();
    }
    if (verb == QLatin1String("modem")) {
        if (!args.isEmpty()) {
            const auto m = args.size() == 1 ? ModemMode::parse(args.first()) : std::nullopt;
            if (!m)
                return QStringLiteral("error: modem MODE; MODE is ") + ModemMode::usage();
            setModem(*m);
        }
        return QStringLiteral("ok %1 heard=%2 noise=%3")
            .arg(modem().toString(), heard.isEmpty() ? QStringLiteral("-") : heard,
                 QString::number(noiseCount));
    }
    if (verb == QLatin1String("unplug")) {
        unplug();
        return ok;
    }
    if (verb == QLatin1String("plug")) {
        QString error;
        if (!plug(&error))
            return QStringLiteral("error: ") + error;
        return ok + QLatin1Char(' ') + slavePath();
    }
    if (verb == QLatin1String("hold")) {
        // The flags start as the verdict on a word that is not given: PV is required, while CJC
        // may be left out and is then 23.0.
        bool okPv = false, okCjc = true;
        const float pv = args.value(0).toFloat(&okPv);
        const float cjc = args.size() > 1 ? args.at(1).toFloat(&okCjc) : 23.0f;
        if (args.isEmpty() || args.size() > 2 || !okPv || !okCjc)
            return QStringLiteral("error: hold PV [CJC] (degrees C)");
        transmitter.model().holdProcess(pv, cjc);
        return ok;
    }
    if (verb == QLatin1String("sensor-error")) {
        DeviceModel &m = transmitter.model();
        if (!args.isEmpty()) {
            bool okZero = false, okGain = true;
            const double zero = args.value(0).toDouble(&okZero);
            const double gain = args.size() > 1 ? args.at(1).toDouble(&okGain) : 1.0;
            if (args.size() > 2 || !okZero || !okGain || !std::isfinite(zero) || !std::isfinite(gain)
                || gain <= 0.0)
                return QStringLiteral("error: sensor-error ZERO [GAIN] (degrees C; GAIN above 0)");
            m.setSensorError(zero, gain);
        }
        return QStringLiteral("ok zero=%1 gain=%2")
            .arg(QString::number(m.sensorErrorZero()), QString::number(m.sensorErrorGain()));
    }
    if (verb == QLatin1String("release")) {
        transmitter.model().releaseProcess();
        return ok;
    }
    if (verb == QLatin1String("status")) {
        DeviceModel &m = transmitter.model();
        const QString calibration = !m.inCalibration() ? QStringLiteral("off")
            : m.calibrationPoint() == transmitter::Point4mA ? QStringLiteral("4mA")
                                                             : QStringLiteral("20mA");
        // Asking for the status first brings the sensor in line with the current fault, so a fault
        // set just before shows here without waiting for a request.
        const quint8 deviceStatus = transmitter.deviceStatus();
        const QStringList flags = transmitter::deviceStatusNames(deviceStatus);
        // Spaces separate the key=value words of the reply, so those within a flag name become
        // hyphens: a name like "two words" turns into two-words.
        QStringList flagWords;
        for (const QString &flag : flags)
            flagWords << QString(flag).replace(QLatin1Char(' '), QLatin1Char('-'));
        return QStringLiteral("ok fault=%1 line=%2 received=%3 handled=%4 calibration=%5 "
                              "device-status=%6 flags=%7")
            .arg(fault().toString(), isPlugged() ? slavePath() : QStringLiteral("unplugged"),
                 QString::number(receivedCount), QString::number(handledCount), calibration,
                 transmitter::hexStatus(deviceStatus),
                 flagWords.isEmpty() ? QStringLiteral("none") : flagWords.join(QLatin1Char(',')));
    }
    if (verb == QLatin1String("clear-changed")) {
        transmitter.model().clearChanged();
        return ok;
    }
    if (verb == QLatin1String("hart-ip")) {
        if (!hartIp)
            return QStringLiteral("error: not serving HART-IP (start with --hart-ip)");
        return hartIp->execute(args);
    }
    if (verb == QLatin1String("quit")) {
        emit quitRequested();
        return ok;
    }
    if (verb == QLatin1String("help"))
        return QStringLiteral("ok commands: fault [NAME[=VALUE]], unplug, plug, hold PV [CJC], "
                              "sensor-error [ZERO [GAIN]], release, status, quit, clear-changed, modem [MODE], %3; faults: %1; "
                              "modem MODE: %2; hart-ip mode MODE: %4")
            .arg(Fault::usage().join(QLatin1Char(' ')), ModemMode::usage(),
                 HartIpServer::controlUsage(), HartIpModes::usage());
    return QStringLiteral("error: unknown command %1 (try help)").arg(verb);
}

} // namespace sim

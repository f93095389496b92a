// termiva-sim: a virtual transmitter on a pseudo-terminal, and over HART-IP.
#include "controlchannel.h"
#include "simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cmath>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Held at file scope because a signal handler receives no pointer of its own. onSignal writes to
// element 1 and the event loop watches element 0; both stay -1 until quitOnSignals has made the
// pair.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // The handler may interrupt the program anywhere, even inside an allocation or a Qt lock, so
    // it limits itself to write(), which is async-signal-safe, and leaves quitting to the event
    // loop. The byte's value carries nothing; its arrival makes the other end readable.
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

// SIGINT and SIGTERM end the event loop, so the link and the socket get removed.
void quitOnSignals(QCoreApplication &app)
{
    // On failure the function returns before it installs a handler, so the signals keep the action
    // they had and onSignal never writes to descriptor -1. SOCK_CLOEXEC keeps both ends out of
    // programs started by exec.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    // Parented to the application, which deletes the notifier.
    auto *n = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(n, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    // Zeroed, so sa_flags holds no SA_RESTART. The handlers go in last, once the pair and the
    // notifier that serve them exist.
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
}

// Returns the exit status, so main can report and leave with one `return fail(...)`. The text goes
// to standard error because readers of standard output expect the pty's path there.
int fail(const QString &text)
{
    std::fprintf(stderr, "termiva-sim: %s\n", qPrintable(text));
    return 1;
}

} // namespace

// Works in a fixed order: parse, serve --tell and leave, check the options, start the simulator,
// open the control inputs, announce the paths, run the loop. A refused option returns 1 before the
// simulator is constructed.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("termiva-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TERMIVA_VERSION));

    QCommandLineParser parser;
    // The lists of faults, modem words and HART-IP modes come from the classes that parse them, so
    // a word added to a usage() shows up in --help without an edit here.
    parser.setApplicationDescription(QStringLiteral(
        "A virtual HART temperature transmitter on a pseudo-terminal, and with --hart-ip over "
        "HART-IP too. Prints the pty's path on the first line of standard output (with --hart-ip "
        "the TCP target, hart-ip://ADDRESS:PORT, on the second), then answers control lines read "
        "from standard input.\n"
        "Control lines: fault [NAME[=VALUE]] (a bare fault names the one in force), unplug, plug, "
        "hold PV [CJC], sensor-error [ZERO [GAIN]], release, modem [MODE], status, "
        "clear-changed, ")
        + sim::HartIpServer::controlUsage() + QStringLiteral(", help, quit.\n"
        "Faults: ") + sim::Fault::usage().join(QLatin1Char(' '))
        + QStringLiteral("\nModem: ") + sim::ModemMode::usage()
        + QStringLiteral("\nHART-IP mode: ") + sim::HartIpModes::usage());
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption link(QStringLiteral("link"),
                                  QStringLiteral("Make <path> (e.g. DIR/com1) a symlink to the pty."),
                                  QStringLiteral("path"));
    const QCommandLineOption state(QStringLiteral("state"),
                                   QStringLiteral("Keep the non-volatile memory in <file> (written at "
                                                  "the first change)."),
                                   QStringLiteral("file"));
    // The default passes through the same Fault::parse as a typed value, so the code below needs
    // no branch for an absent option.
    const QCommandLineOption fault(QStringLiteral("fault"),
                                   QStringLiteral("Start with a fault mode, NAME[=VALUE]."),
                                   QStringLiteral("fault"), QStringLiteral("none"));
    const QCommandLineOption modem(QStringLiteral("modem"),
                                   QStringLiteral("Behave as a HART modem: MODE is echo (hand back "
                                                  "each request), paced[=MS] (answers one character "
                                                  "at a time, 9.17 ms apart), line=NAME (the port "
                                                  "must use that line setting, else noise), joined "
                                                  "by commas; none (default) for whole answers."),
                                   QStringLiteral("mode"), QStringLiteral("none"));
    const QCommandLineOption control(QStringLiteral("control"),
                                     QStringLiteral("Also take control lines on a local socket at <path> "
                                                    "(relative: in the working folder)."),
                                     QStringLiteral("path"));
    const QCommandLineOption hold(QStringLiteral("hold"),
                                  QStringLiteral("Pin the measured temperatures: PV[,CJC] in degrees C."),
                                  QStringLiteral("pv[,cjc]"));
    const QCommandLineOption sensorError(
        QStringLiteral("sensor-error"),
        QStringLiteral("Give the sensor a known error: it reads ZERO + GAIN x the true temperature "
                       "(degrees C, GAIN 1 unless given), before the PV offset is applied."),
        QStringLiteral("zero[,gain]"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Seed of the process noise."), QStringLiteral("n"),
                                  QStringLiteral("1"));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Log every request and answer on standard error."));
    const QCommandLineOption tell(QStringLiteral("tell"),
                                  QStringLiteral("Send the command given as arguments to the simulator "
                                                 "listening at <path>, print its reply and exit."),
                                  QStringLiteral("path"));
    const QCommandLineOption hartIp(QStringLiteral("hart-ip"),
                                    QStringLiteral("Also serve the transmitter over HART-IP, TCP and "
                                                   "UDP at <[address:]port> (address 127.0.0.1 "
                                                   "unless given, [IPv6] in brackets; port 0 picks a "
                                                   "free one), directly and through a multiplexer."),
                                    QStringLiteral("[address:]port"));
    const QCommandLineOption hartIpTimer(QStringLiteral("hart-ip-timer"),
                                         QStringLiteral("Set every session's inactivity timer to <ms> "
                                                        "instead of the master's (answered with "
                                                        "status 8)."),
                                         QStringLiteral("ms"));
    const QCommandLineOption hartIpRoute(QStringLiteral("hart-ip-route"),
                                         QStringLiteral("The multiplexer's I/O card and channel the "
                                                        "transmitter sits on (default 1:1)."),
                                         QStringLiteral("card:channel"));
    const QCommandLineOption hartIpMode(QStringLiteral("hart-ip-mode"),
                                        QStringLiteral("HART-IP server behaviour: none (default), "
                                                       "udp-other-port, publish, joined by commas."),
                                        QStringLiteral("mode"));
    parser.addOptions({link, state, fault, modem, control, hold, sensorError, seed, verbose, tell, hartIp,
                       hartIpTimer, hartIpRoute, hartIpMode});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("With --tell: fault [NAME[=VALUE]] | unplug | plug | "
                                                "hold PV [CJC] | sensor-error [ZERO [GAIN]] | release | modem [MODE] | status | "
                                                "clear-changed | hart-ip ... | help | quit"));
    // Prints and exits by itself for --help, --version and unknown options, so the code after it
    // sees only options declared above.
    parser.process(app);

    // Client mode: no simulator is created and the other options are ignored. The words are joined
    // by single spaces, so `--tell sock hold 100 23` sends "hold 100 23". The exit status is 0
    // only for a reply that begins with "ok", which lets scripts test it.
    if (parser.isSet(tell)) {
        const QString reply = sim::ControlChannel::tell(parser.value(tell),
                                                        parser.positionalArguments().join(QLatin1Char(' ')));
        std::printf("%s\n", qPrintable(reply));
        return reply.startsWith(QLatin1String("ok")) ? 0 : 1;
    }
    // Without --tell a stray word stops the run, so a command typed without it does not start a
    // second simulator.
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected arguments (commands go with --tell)"));

    sim::Options options;
    options.linkPath = parser.value(link);
    options.statePath = parser.value(state);
    options.verbose = parser.isSet(verbose);
    const auto f = sim::Fault::parse(parser.value(fault));
    if (!f)
        return fail(QStringLiteral("unknown fault %1; one of: %2")
                        .arg(parser.value(fault), sim::Fault::usage().join(QLatin1Char(' '))));
    options.fault = *f;
    const auto m = sim::ModemMode::parse(parser.value(modem));
    if (!m)
        return fail(QStringLiteral("unknown modem mode %1; %2")
                        .arg(parser.value(modem), sim::ModemMode::usage()));
    options.modem = *m;
    // Reused for --hart-ip-timer below; toUInt sets it on each call.
    bool ok = false;
    // Signs, fractions and values beyond 32 bits fail the conversion. The default is the constant
    // 1, not the clock, so runs without --seed start from the same seed.
    options.seed = parser.value(seed).toUInt(&ok);
    if (!ok)
        return fail(QStringLiteral("--seed wants a whole number"));
    if (parser.isSet(hold)) {
        const QStringList parts = parser.value(hold).split(QLatin1Char(','));
        // The flags start differently because PV is required and CJC is not. "850" gives PV 850
        // and CJC 23; "850,25" sets both; "850," has an empty second part that fails toFloat and
        // is refused.
        bool okPv = false, okCjc = true;
        options.hold = true;
        options.holdPv = parts.value(0).toFloat(&okPv);
        options.holdCjc = parts.size() > 1 ? parts.at(1).toFloat(&okCjc) : 23.0f;
        if (!okPv || !okCjc || parts.size() > 2)
            return fail(QStringLiteral("--hold wants PV or PV,CJC in degrees C"));
    }
    if (parser.isSet(sensorError)) {
        const QStringList parts = parser.value(sensorError).split(QLatin1Char(','));
        bool okZero = false, okGain = true;
        options.sensorZero = parts.value(0).toDouble(&okZero);
        options.sensorGain = parts.size() > 1 ? parts.at(1).toDouble(&okGain) : 1.0;
        if (!okZero || !okGain || parts.size() > 2 || !std::isfinite(options.sensorZero)
            || !std::isfinite(options.sensorGain) || options.sensorGain <= 0.0)
            return fail(QStringLiteral("--sensor-error wants ZERO or ZERO,GAIN (degrees C; GAIN "
                                       "above 0)"));
    }

    if (parser.isSet(hartIp)) {
        options.hartIp.enabled = true;
        if (!sim::HartIpOptions::parseEndpoint(parser.value(hartIp), &options.hartIp.address,
                                               &options.hartIp.port))
            return fail(QStringLiteral("--hart-ip wants [ADDRESS:]PORT (ADDRESS an IP address, "
                                       "[IPv6] in brackets; PORT 0 ... 65535), not %1")
                            .arg(parser.value(hartIp)));
    }
    // Must run after --hart-ip has been handled, since it tests the flag set there. Without it,
    // these options would be accepted and have no effect.
    for (const QCommandLineOption *o : {&hartIpTimer, &hartIpRoute, &hartIpMode}) {
        if (parser.isSet(*o) && !options.hartIp.enabled)
            return fail(QStringLiteral("--%1 goes with --hart-ip").arg(o->names().first()));
    }
    if (parser.isSet(hartIpTimer)) {
        options.hartIp.timerMs = parser.value(hartIpTimer).toUInt(&ok, 10);
        if (!ok || options.hartIp.timerMs == 0)
            return fail(QStringLiteral("--hart-ip-timer wants milliseconds, 1 or more"));
    }
    // The && parses only when the option was given, so otherwise the card and channel keep the
    // defaults of HartIpOptions.
    if (parser.isSet(hartIpRoute)
        && !sim::HartIpOptions::parseRoute(parser.value(hartIpRoute), &options.hartIp.card,
                                           &options.hartIp.channel))
        return fail(QStringLiteral("--hart-ip-route wants CARD:CHANNEL, each 0 ... 255"));
    if (parser.isSet(hartIpMode)) {
        const auto modes = sim::HartIpModes::parse(parser.value(hartIpMode));
        if (!modes)
            return fail(QStringLiteral("unknown HART-IP mode %1; %2")
                            .arg(parser.value(hartIpMode), sim::HartIpModes::usage()));
        options.hartIp.modes = *modes;
    }

    sim::Simulator simulator(options);
    QString error, warning;
    // An error ends the program, while a warning goes to standard error and the run continues,
    // leaving the pty's path as the first line of standard output.
    if (!simulator.start(&error, &warning))
        return fail(error);
    if (!warning.isEmpty())
        std::fprintf(stderr, "termiva-sim: %s\n", qPrintable(warning));

    // Declared after the simulator it points to, so it is destroyed first and its pointer stays
    // valid throughout its life.
    sim::ControlChannel channel(&simulator);
    if (parser.isSet(control) && !channel.listen(parser.value(control), &error))
        return fail(QStringLiteral("control socket %1: %2").arg(parser.value(control), error));
    channel.listenStdin();
    // Queued, so quit() runs from the event loop after the code that emitted the signal has
    // returned. It also covers a request made before exec(): a direct quit() would do nothing
    // then, while the queued call waits for the loop.
    QObject::connect(&simulator, &sim::Simulator::quitRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // A signal that arrives between here and exec() is not lost: its byte stays in the socket
    // until the loop looks at it.
    quitOnSignals(app);

    // Printed only after the control inputs are open, so a script that waits for this line can use
    // them as soon as it reads it.
    std::printf("%s\n", qPrintable(simulator.slavePath()));
    if (simulator.hartIpServer())
        std::printf("%s\n", qPrintable(simulator.hartIpServer()->target()));
    // Standard output is fully buffered when it is a pipe. Without the flush the lines would sit
    // in the buffer while exec() runs, and a waiting parent would not see them.
    std::fflush(stdout);
    return app.exec();
}

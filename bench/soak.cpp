// termiva-soak: monitoring for a long time against the virtual transmitter, a share of whose
// answers are spoilt; prints what it counted. Not a test: it measures, it does not judge.
#include "benchenv.h"
#include "soakrun.h"
#include "commandline.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

// Turns the command line into SoakOptions and lets one SoakRun work inside the application's event
// loop. Returns 2 for values out of range, 1 when the run could not start or completed no cycle,
// and 0 otherwise.
int main(int argc, char *argv[])
{
    // Declared ahead of the application, so it is destroyed after both the application and the
    // run.
    const ScratchEnvironment scratch;
    silenceOffscreenNotes();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("termiva-soak"));
    termiva::useUtf8Locale();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs monitoring in the Termiva window against the virtual transmitter, with a share of "
        "the answers spoilt (bad check byte, wrong address, junk in front, lost, split), closes "
        "each give-up box and starts monitoring again, and prints cycles, resends, give-ups, "
        "memory and the longest time the GUI thread was busy."));
    parser.addHelpOption();
    const QCommandLineOption seconds(QStringLiteral("seconds"),
                                     QStringLiteral("How long to run (default 600)."),
                                     QStringLiteral("n"), QStringLiteral("600"));
    const QCommandLineOption corrupt(QStringLiteral("corrupt"),
                                     QStringLiteral("Percent of requests whose answer is spoilt "
                                                    "(default 5)."),
                                     QStringLiteral("percent"), QStringLiteral("5"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Seed for choosing the spoilt answers (default 1)."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    parser.addOptions({seconds, corrupt, seed});
    // Answers --help and unknown options by itself and ends the process there.
    parser.process(app);

    SoakOptions options;
    bool ok1 = false, ok2 = false, ok3 = false;
    options.seconds = parser.value(seconds).toInt(&ok1);
    options.corruptPercent = parser.value(corrupt).toDouble(&ok2);
    options.seed = parser.value(seed).toUInt(&ok3);
    // The flags are needed beside the ranges: text such as "abc" converts to 0, which is a legal
    // value for --corrupt and --seed, and only the flag tells the two apart.
    if (!ok1 || options.seconds < 1 || !ok2 || options.corruptPercent < 0
        || options.corruptPercent > 100 || !ok3) {
        std::fprintf(stderr, "termiva-soak: --seconds needs a positive whole number, --corrupt a "
                             "percentage, --seed a whole number\n");
        return 2;
    }

    // Created after the application because it owns a window, and destroyed before it for the same
    // reason.
    SoakRun run(options);
    QString error;
    if (!run.start(&error)) {
        std::fprintf(stderr, "termiva-soak: %s\n", qPrintable(error));
        return 1;
    }
    // Queued, so quit() runs from the event loop once finish() has returned, not inside its emit.
    QObject::connect(&run, &SoakRun::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    app.exec();
    // Give-ups and resends do not affect the exit code; a single accepted answer is enough for 0.
    return run.figures().cycles > 0 ? 0 : 1;
}

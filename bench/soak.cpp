// termiva-soak: monitoring for a long time against the virtual transmitter, a share of whose
// answers are spoilt; prints what it counted. Not a test: it measures, it does not judge.
#include "soakrun.h"
#include "startup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QtMessageHandler standardHandler = nullptr;

// The offscreen platform says so for every window it shows; nothing to report.
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.contains(QLatin1String("propagateSizeHints")))
        return;
    if (standardHandler)
        standardHandler(type, context, text);
}

} // namespace

int main(int argc, char *argv[])
{
    // Headless unless told otherwise; settings and runtime files go to throw-away folders so
    // the user's remembered port is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    QTemporaryDir runtime;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    standardHandler = qInstallMessageHandler(quietHandler);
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
    parser.process(app);

    SoakOptions options;
    bool ok1 = false, ok2 = false, ok3 = false;
    options.seconds = parser.value(seconds).toInt(&ok1);
    options.corruptPercent = parser.value(corrupt).toDouble(&ok2);
    options.seed = parser.value(seed).toUInt(&ok3);
    if (!ok1 || options.seconds < 1 || !ok2 || options.corruptPercent < 0
        || options.corruptPercent > 100 || !ok3) {
        std::fprintf(stderr, "termiva-soak: --seconds needs a positive whole number, --corrupt a "
                             "percentage, --seed a whole number\n");
        return 2;
    }

    SoakRun run(options);
    QString error;
    if (!run.start(&error)) {
        std::fprintf(stderr, "termiva-soak: %s\n", qPrintable(error));
        return 1;
    }
    QObject::connect(&run, &SoakRun::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    app.exec();
    return run.figures().cycles > 0 ? 0 : 1;
}

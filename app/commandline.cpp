#include "commandline.h"

#include "line_settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QTextCodec>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace termiva {

namespace {

bool asksForInformation(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const char *option : {"-h", "-?", "--help", "--help-all", "-v", "--version"})
            if (std::strcmp(argv[i], option) == 0)
                return true;
    }
    return false;
}

void setUp(QCommandLineParser &parser)
{
    QCoreApplication::setApplicationVersion(QStringLiteral(TERMIVA_VERSION));
    parser.setApplicationDescription(QStringLiteral(
        "Configures a HART smart temperature transmitter through a HART modem on a serial port.\n"
        "Ports are COM1 ... COM256; TERMIVA_PORT_DIR=DIR makes COMn the file DIR/comn."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(
        QStringLiteral("line"),
        QStringLiteral("Line setting of the modem, one of: %1. Default: the one used last, else %2.")
            .arg(hart::lineSettingNames().join(QStringLiteral(", ")),
                 QLatin1String(hart::defaultLineSetting().name)),
        QStringLiteral("NAME")));
}

} // namespace

QString processCommandLine(QCoreApplication &app)
{
    QCommandLineParser parser;
    setUp(parser);
    parser.process(app);
    if (!parser.isSet(QStringLiteral("line")))
        return QString();
    const QString name = parser.value(QStringLiteral("line"));
    const hart::LineSetting *setting = hart::findLineSetting(name);
    if (!setting) {
        std::fprintf(stderr, "termiva: --line: '%s' is not a line setting (one of %s)\n",
                     qPrintable(name), qPrintable(hart::lineSettingNames().join(QLatin1Char(' '))));
        std::exit(EXIT_FAILURE);
    }
    return QLatin1String(setting->name);
}

void answerInformationOptions(int argc, char *argv[])
{
    if (!asksForInformation(argc, argv))
        return;
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    setUp(parser);
    // Qt's own options (-platform ...) are unknown here: then the pass after QApplication,
    // which has removed them, answers.
    if (parser.parse(QCoreApplication::arguments()))
        parser.process(app);
}

void useUtf8Locale()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
#endif
}

} // namespace termiva

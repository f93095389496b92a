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

// What QGuiApplication, QApplication and the xcb plugin take from the command line (Qt 5.15 and
// 6), and whether a value follows. The early pass must know them: only an option that nobody
// takes is refused there.
void addQtOptions(QCommandLineParser &parser)
{
    const struct
    {
        const char *name;
        bool value;
    } options[] = {
        {"platform", true},    {"platformpluginpath", true}, {"platformtheme", true},
        {"plugin", true},      {"qwindowgeometry", true},    {"geometry", true},
        {"qwindowtitle", true}, {"title", true},             {"qwindowicon", true},
        {"icon", true},        {"session", true},            {"display", true},
        {"name", true},        {"visual", true},             {"style", true},
        {"stylesheet", true},  {"qmljsdebugger", true},      {"reverse", false},
        {"testability", false}, {"widgetcount", false},      {"sync", false},
        {"nograb", false},     {"dograb", false},
    };
    for (const auto &o : options) {
        QCommandLineOption option(QString::fromLatin1(o.name));
        if (o.value)
            option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// Every option of the window belongs here: the early pass refuses what this does not add.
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

// The line setting named with --line, empty when none is; a name the table does not know ends
// the program with exit 1.
QString lineSettingOrExit(const QCommandLineParser &parser)
{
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

} // namespace

QString processCommandLine(QCoreApplication &app)
{
    QCommandLineParser parser;
    setUp(parser);
    parser.process(app);
    return lineSettingOrExit(parser);
}

void checkOptionsEarly(int argc, char *argv[])
{
    QCommandLineParser parser;
    setUp(parser);
    addQtOptions(parser);
    // Qt's options are single-dash words: -platform, not -p -l -a ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (parser.parse(arguments) && !asksForInformation(argc, argv)) {
        // An unknown line setting is refused here too, before the window system starts.
        lineSettingOrExit(parser);
        return;
    }
    // Prints the usage error (exit 1) or the answer (exit 0) as the later pass would.
    QCoreApplication app(argc, argv);
    parser.process(app);
}

void useUtf8Locale()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
#endif
}

} // namespace termiva

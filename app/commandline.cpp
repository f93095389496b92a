#include "commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QTextCodec>
#endif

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
}

} // namespace

void processCommandLine(QCoreApplication &app)
{
    QCommandLineParser parser;
    setUp(parser);
    parser.process(app);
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

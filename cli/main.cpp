#include "arguments.h"
#include "runner.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    // Drawing a document needs fonts, which only a GUI application has; on a screen nothing
    // is ever shown, so it needs no display either.
    const QStringList arguments = [&] {
        QStringList words;
        for (int i = 1; i < argc; ++i)
            words << QString::fromLocal8Bit(argv[i]);
        return words;
    }();
    const cli::Parsed parsed = cli::parseArguments(arguments);
    const bool draws = parsed.ok && !parsed.invocation.help
        && parsed.invocation.command == cli::Command::Calibrate
        && !parsed.invocation.certificate.isEmpty();
    std::unique_ptr<QCoreApplication> app;
    if (draws) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("termiva-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TERMIVA_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);
    return cli::run(app->arguments().mid(1), out, err);
}

#include "runner.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("termiva-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TERMIVA_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);
    return cli::run(app.arguments().mid(1), out, err);
}

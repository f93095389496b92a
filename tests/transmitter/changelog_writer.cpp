// Appends COUNT change log entries tagged TAG to PATH: one of two writers the change log suite
// runs at once.
#include "changelog.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: changelog_writer PATH TAG COUNT\n");
        return 2;
    }
    const QString path = args.at(1);
    const QString tag = args.at(2);
    const int count = args.at(3).toInt();
    // Long lines: a torn write would show inside one.
    const QString filler(3000, tag.at(0));
    for (int i = 0; i < count; ++i) {
        transmitter::changelog::Entry e = transmitter::changelog::entry(QStringLiteral("COM1"),
                                                                        tag + QLatin1Char(' ') + QString::number(i));
        e.sent.insert(QStringLiteral("filler"), filler);
        QString error;
        if (!transmitter::changelog::appendTo(path, e, &error, 1 << 30)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }
    return 0;
}

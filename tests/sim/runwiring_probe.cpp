// Stands in for build/termiva when the run script's wiring is tested: builds the real window
// (offscreen), prints the ports it lists, any box it raised, the port folder it was given and the
// settings file the window reads and writes.
#include "mainwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    // The constructor warns in a modal box when it finds no port: note it and close it.
    QTimer boxCloser;
    QObject::connect(&boxCloser, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            std::printf("box %s\n", qPrintable(box->text()));
            box->done(QMessageBox::Ok);
        }
    });
    boxCloser.start(20);

    int status = 0;
    {
        MainWindow window;
        const auto *ports = window.findChild<QComboBox *>(QStringLiteral("comboBox_SerialPort"));
        if (!ports) {
            std::printf("no comboBox_SerialPort\n");
            status = 2;
        } else {
            for (int i = 0; i < ports->count(); ++i)
                std::printf("port %s\n", qPrintable(ports->itemText(i)));
        }
        const QString dir = qEnvironmentVariable("TERMIVA_PORT_DIR");
        std::printf("portdir %s\n", qPrintable(dir));
        std::printf("com1 %s\n", qPrintable(QFileInfo(dir + QStringLiteral("/com1")).symLinkTarget()));
        std::printf("settings %s\n",
                    qPrintable(QSettings(QStringLiteral("Tarvik Inc."), QStringLiteral("HART")).fileName()));
    }
    std::fflush(stdout);
    return status;
}

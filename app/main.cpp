#include "mainwindow.h"
#include "commandline.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    termiva::answerInformationOptions(argc, argv);
    QApplication app(argc, argv);
    const QString line = termiva::processCommandLine(app);
    // Wayland matches the window to its desktop entry (and icon) by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.termiva.Termiva"));
    termiva::useUtf8Locale();
    MainWindow window;
    if (!line.isEmpty())
        window.useLineSetting(line);
    window.show();
    return app.exec();
}

#pragma once

#include <QString>

class QCoreApplication;

namespace termiva {

// --help and --version need no display: when asked for, they are answered here, before the window
// system starts, and the process exits. Returns when neither is on the command line.
void answerInformationOptions(int argc, char *argv[]);

// Takes --help and --version (and rejects unknown options) once the application object has
// removed Qt's own options (-platform, -style, ...). Returns the line setting named with
// --line, empty when none is; a name the table does not know ends the program.
QString processCommandLine(QCoreApplication &app);

// Local 8-bit text (file names, console output) is UTF-8 whatever the locale says. Qt 6 always
// does this; Qt 5 needs the codec set.
void useUtf8Locale();

} // namespace termiva

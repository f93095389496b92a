#pragma once

#include <QString>

class QCoreApplication;

namespace termiva {

// --help, --version, options nobody takes and an unknown --line setting need no display: they are
// answered here, before the window system starts, and the process exits (0, or 1 with the usage
// error). Returns when the command line holds only options that are taken (ours and Qt's own),
// with a known line setting if any, and neither of those two.
void checkOptionsEarly(int argc, char *argv[]);

// Takes --help and --version (and rejects unknown options) once the application object has
// removed Qt's own options (-platform, -style, ...). Returns the line setting named with
// --line, empty when none is; a name the table does not know ends the program.
QString processCommandLine(QCoreApplication &app);

// Local 8-bit text (file names, console output) is UTF-8 whatever the locale says. Qt 6 always
// does this; Qt 5 needs the codec set.
void useUtf8Locale();

} // namespace termiva

#pragma once

// Every message of the simulator goes to standard error as one line, named after the program.

#include <QString>

#include <cstdio>

namespace sim {

inline void logLine(const QString &text)
{
    std::fprintf(stderr, "termiva-sim: %s\n", qPrintable(text));
}

} // namespace sim

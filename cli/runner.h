#pragma once

#include <QStringList>

class QTextStream;

namespace cli {

// Exit statuses.
constexpr int kDone = 0;
constexpr int kNoAnswer = 1;
constexpr int kUsage = 2;
constexpr int kPortFailed = 3;
constexpr int kNotTaken = 1; // the transmitter did not take a write
constexpr int kDeviceMalfunction = 4;
constexpr int kGaps = 5; // monitor --keep-going: answers were lost on the way
constexpr int kOutOfTolerance = 6; // calibrate: a complete run with a point outside the tolerance
constexpr int kNotWhole = 1; // decode: the bytes are cut short, or no frame or message

// Runs one invocation (`arguments` without the program name); results go to `out`, failures
// (one line each) and the trace to `err`. Needs a QCoreApplication.
int run(const QStringList &arguments, QTextStream &out, QTextStream &err);

} // namespace cli

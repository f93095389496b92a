#pragma once

// termiva-cli calibrate: one calibration round (as found, or as left added to the same record)
// over the operation layer, the references typed on stdin or read from a file.

#include "arguments.h"
#include "configfiles.h"

#include <functional>

class QTextStream;
class SignalWatch;

namespace op {
class Operator;
}

namespace cli {

// What the runner lends besides a LinkUse: the operation layer the run drives directly, Ctrl-C,
// and the end of the line once the round is over.
struct CalibrationLink
{
    LinkUse use;
    op::Operator *layer = nullptr;
    SignalWatch *watch = nullptr;
    std::function<void()> end;
};

// The references come from stdin (the prompts go to stderr) or from the --readings file.
int calibrate(const Invocation &inv, QTextStream &out, QTextStream &err,
              const CalibrationLink &link);

} // namespace cli

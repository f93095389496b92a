#pragma once

// What an operation is: what was asked (with every value it needs, taken when it was asked), and
// how it ended. The window and termiva-cli ask for operations and show their results; the rules
// that run and judge them live in operator.h.

#include "hart_frame.h"
#include "hart_types.h"
#include "operations.h"
#include "payloads.h"

#include <QString>

#include <optional>

namespace op {

enum class Kind {
    Monitor,     // command 1, repeated until stopped
    ReadConfig,  // command 2
    WriteConfig, // command 10, then 3, then the engine's read-back with 2
    ReadOffset,  // command 5 (PV) or 11 (CJC), reading
    WriteOffset, // the same, writing
    TrimEnter,   // command 4: enter calibration mode at a point
    TrimPoint,   // command 4: pick the other point while in calibration mode
    TrimStep,    // command 4: one step up or down; never resent
    TrimLeave,   // command 4: leave calibration mode
};

// A configuration write as asked: the form (or the command line) at the moment of asking.
// The typed texts are judged when the transmitter has answered command 10, so a form that is
// not filled in still sends only command 10, and what a later answer puts into the fields
// changes nothing here.
struct ConfigForm
{
    int sensorEntry = 0;          // sensor list entry: code + 1, 0 none
    int unitEntry = 0;            // unit list entry: code + 1, 0 none
    std::optional<int> damping;   // none: the transmitter's own is kept (read first)
    QString lower, upper;         // as typed, in the unit
    transmitter::ShownValue shownLower, shownUpper; // as the last read showed them
};

// Why a configuration form cannot be written, in the order the checks run.
enum class FormProblem {
    None,
    SensorType,
    TemperatureUnit,
    LowerEmpty,
    UpperEmpty,
    LowerNotNumber,
    UpperNotNumber,
    ZeroSpan, // both range values store as the same value: the output would have no span
};

// The command 3 record of `form` (damping 0 when the form leaves it to the transmitter), or
// the first problem.
FormProblem checkConfigForm(const ConfigForm &form, transmitter::ConfigRecord *record);

struct Request
{
    Kind kind = Kind::ReadConfig;
    ConfigForm config;                   // WriteConfig
    int offsetCommand = transmitter::command::PvOffset; // ReadOffset, WriteOffset
    transmitter::OffsetRequest offset;   // WriteOffset: zero and gain as sent
    transmitter::TrimRequest trim;       // Trim*

    int command() const; // the request's command (10 for a configuration write)
    bool writes() const; // it changes what the transmitter holds
    bool changesMode() const { return kind == Kind::TrimEnter || kind == Kind::TrimLeave; }

    static Request of(Kind kind)
    {
        Request r;
        r.kind = kind;
        return r;
    }
    static Request monitor() { return of(Kind::Monitor); }
    static Request readConfig() { return of(Kind::ReadConfig); }
    static Request writeConfig(const ConfigForm &form);
    static Request readOffset(int command);
    static Request writeOffset(int command, quint16 zero, quint16 gain);
    static Request trimEnter(bool at4mA);
    static Request trimPoint(bool at4mA);
    static Request trimStep(bool at4mA, bool up);
    static Request trimLeave();
};

enum class Outcome {
    Done,           // read answered; write confirmed (stored what was sent); trim answered
    Invalid,        // configuration form not writable (`problem`); only command 10 went out
    Refused,        // a write answered as not carried out: `responseCode`, or acknowledgement 0
    NotStored,      // a write answered, but what the transmitter reports holding differs
    NoAnswer,       // a read (or command 10, or a mode change) given up after the resend;
                    // nothing was changed by it
    WriteUnanswered,// a write sent and given up: it may or may not have been stored
    ReadBackLost,   // command 3 acknowledged, its read-back given up: probably stored
    StepUnanswered, // a step without an accepted answer; never resent
    PortFailed,     // the port or target would not open
    Ended,          // ended by an answer to a command outside the transmitter's set
    Stopped,        // monitoring stopped on request
    Dropped,        // never sent: dropped from the queue
    Interrupted,    // cancelled while on the line
};

struct Result
{
    Request request;
    Outcome outcome = Outcome::Done;
    int command = -1;            // the command of the chain the outcome concerns
    HartValue answer;            // the last accepted answer: values read, read back or stored
    transmitter::ConfigRecord sent; // WriteConfig: the record sent with command 3
    std::optional<transmitter::ConfigRecord> before; // WriteConfig: what the chain read first
    FormProblem problem = FormProblem::None; // Invalid
    int responseCode = -1;       // Refused: its code (0: acknowledgement 0). NoAnswer: the code
                                 // of a well-formed answer without data, -1 none
    int unlistedCommand = -1;    // NoAnswer: an answer came with a command outside the set
    QString lineProblem;         // what the line last said it dropped (HART-IP), or empty
    hart::Heard heard = hart::Heard::Nothing; // given up: what came back instead of an answer
    int droppedBehind = 0;       // operations asked after this one and dropped because of it
};

} // namespace op

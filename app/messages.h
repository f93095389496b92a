#pragma once

#include "hart_frame.h"

#include <QString>

// Every run-time text of the window, keyed by its English text.
enum class Message {
    MonitoringTimeout,     // "Monitoring timeout.     "
    WaitOperation,         // "Wait operation"
    Monitoring,            // "Monitoring..."
    ReadingError,          // "Reading Error           "
    SystemBusy,            // "System busy..."
    PortNotOpen,           // "The serial port is not open "
    NoPortAvailable,       // "No serial port available.    "
    SensorTypeError,       // "Sensor type error        "
    TemperatureUnitError,  // "Temperature unit error    "
    LowerRangeEmpty,       // "The lower limit of range cannot be empty"
    UpperRangeEmpty,       // "The upper limit of range cannot be empty"
    ZeroEmpty,             // "Zero cannot be empty.     "
    GainEmpty,             // "Gaim cannot be empty.     "
    ModifyCompleteConfig,  // "Modify complete           " after a configuration write
    ModifyCompleteOffset,  // "Modify complete           " after an offset write
    InCheck,               // "In Check"
    ExitCheck,             // "Exit Check"
    WriteRefused,          // "The transmitter did not take the write."
    WriteRefusedCode,      // the same, naming the response code (%1)
    StepUnanswered,        // a step without an accepted answer: the output may have moved
    ReadBackLost,          // configuration write acknowledged, its read-back lost
    LowerRangeNotNumber,   // typed lower range value is not a number
    UpperRangeNotNumber,   // typed upper range value is not a number
    ZeroNotNumber,         // typed offset zero is not a number
    GainNotNumber,         // typed offset gain is not a number
    ZeroSpan,              // lower and upper range value store as the same value
    QueuedDropped,         // a calibration mode change failed: the clicks behind it are dropped
    StepsDropped,          // a step went unanswered: the steps clicked behind it are dropped
    WriteUnanswered,       // a write sent and not answered: stored or not is unknown
    ReadRefusedCode,       // a read answered with a response code and no data (%1 words, %2 code)
    ChangeLogFailed,       // a write could not be recorded in the change log (%1 why)
    TargetHostEmpty,       // HART-IP target dialog: no host typed
    TargetHostInvalid,     // HART-IP target dialog: the host is not a name or an address
    AnswersUnfitting,      // after a give-up: answers came, but not as this transmitter answers
    AnswersOtherMaster,    // after a give-up: answers came addressed to the primary master
    MonitoringStopped,     // monitoring ended because another port or target was picked
    ReadingsOld,           // tooltip of a reading kept after a give-up (%1 time of its answer)
    LeaveCalibrationAsk,   // closing (or another port) while the output is held
    LeaveAndClose,         // its buttons: leave calibration mode first
    KeepFixedAndClose,     //   go on, the output stays fixed
    StayOpen,              //   do nothing
    LeaveFailed,           // the leave was not taken: the window stays
    LineSettingMaybeWrong, // after a give-up on a COM port: bytes came that formed no answer
    RefreshPorts,          // port list context menu: probe the COM ports again
    OffsetZeroInCelsius,   // tooltip of the offset zero fields
    PortBusy,              // the port does not open: another program holds it
    PortDenied,            // ... permission denied, joining group %1 gives access
    PortDeniedNoGroup,     // ... permission denied, no group to join
    PortAbsent,            // ... nothing behind the name
    PortFails,             // ... it does not open as a serial port (%1 the system's words)
};

// The text of `message` in interface language `language` (1, 2, 3; anything else is English),
// passed through the translation function with context "MainWindow".
QString messageText(Message message, int language);

// A give-up's text (`message`), with a second line saying what came back instead of an answer
// when something did.
QString giveUpText(Message message, hart::Heard heard, int language);

// Why COM port `portName` does not open, in the words termiva-cli uses; empty for a HART-IP
// target or a port that opens now.
QString portFailureReason(const QString &portName, int language);

// The same on a COM port, where bytes that formed no frame point at the modem's line setting.
QString serialGiveUpText(Message message, hart::Heard heard, int language);

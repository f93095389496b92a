#pragma once

// The command line of termiva-cli, checked strictly: whatever is wrong is found here, before
// anything is sent.

#include "calibration.h"
#include "configfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

namespace cli {

enum class Command {
    None, // no command word: global help
    Ports,
    Monitor,
    ConfigRead,
    ConfigWrite,
    OffsetRead,
    OffsetWrite,
    TrimEnter,
    TrimPoint,
    TrimUp,
    TrimDown,
    TrimLeave,
    Status,
    Decode,
    ConfigSave,
    ConfigWriteFrom, // config write --from FILE
    ConfigDiff,
    Log,
    Calibrate,
};

struct Invocation
{
    QString port; // "COMn" or a HART-IP target as typed (--route appended); empty: the
                  // remembered port, else the first that opens
    QString line; // line setting; empty: the remembered one, else the default
    bool json = false;
    bool trace = false;
    bool help = false;     // print the help of `helpTopic` and do nothing else
    bool version = false;
    QString helpTopic;     // "", "config", "config write", ...
    Command command = Command::None;

    bool all = false;      // ports: every name, not only those whose device exists

    int count = 0;         // monitor: readings, 0 without end
    bool csv = false;
    bool keepGoing = false; // monitor: a give-up is a gap, not the end

    int sensor = -1;       // config write: sensor code
    int unit = -1;         // unit code
    float lower = 0.0f;    // as typed, in `unit`
    float upper = 0.0f;
    int damping = -1;      // -1: the transmitter's own is kept

    bool cjc = false;      // offset: CJC instead of PV
    float zero = 0.0f;
    float gain = 0.0f;
    QString lowerText;     // lower, upper, zero and gain as typed
    QString upperText;
    QString zeroText;
    QString gainText;

    bool at4mA = true;     // trim point
    int steps = 1;

    QByteArray bytes;      // decode: the bytes typed in hex

    QString file;          // config save, write --from, diff
    transmitter::configfile::Contents fromFile; // write --from, diff: read and checked already
    bool withOffsets = false;

    QDateTime since;       // log: invalid for every entry; --port filters by port

    // calibrate: checked here, before anything is sent.
    QVector<double> points;                             // percent of the range
    transmitter::calibration::Tolerance tolerance;
    QString technician;
    QString referenceInstrument;
    QString tag;
    QString record;        // the record file (JSON); must exist with --as-left, not without
    QString certificate;   // the PDF; empty: none
    QString readings;      // reference values from this file instead of stdin
    bool asLeft = false;
    bool applyOffsets = false;
    double settleBand = 0;    // degrees of the unit; 0: from the tolerance
    int settleCount = 3;
    int settleSeconds = 60;
    // Options that --as-left takes from the record instead.
    bool pointsGiven = false;
    bool toleranceGiven = false;
};

struct Parsed
{
    bool ok = false;
    Invocation invocation;
    QString error; // one line, names the option or word at fault
};

// `arguments` without the program name.
Parsed parseArguments(const QStringList &arguments);

// Help of the program ("") or of one command ("monitor", "config", "config write", ...).
QString helpText(const QString &topic);

// "COMn" for a port name COM1 ... COM256 in any letter case ("com3"), else empty.
QString portNameAsTyped(const QString &text);

// Bytes typed in hex, blanks and colons between them optional, each word may start with 0x.
// False with `error` set when anything else is in the words or a digit is left over.
bool parseHexWords(const QStringList &words, QByteArray *bytes, QString *error);

// A number as a script would write it: C locale, no blanks, finite and within single precision.
bool parseStrictNumber(const QString &text, float *value);

} // namespace cli

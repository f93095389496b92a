#pragma once

// HART long frames of this transmitter: building requests and checking answers.
// Pure functions over bytes: no QObject, no port, no allocation on the check path.

#include "frame_layout.h"
#include "hart_types.h"

#include <QByteArray>
#include <QMetaType>
#include <QtGlobal>

namespace hart {

constexpr int kPreambleLength = 5;
constexpr quint8 kRequestDelimiter = 0x82; // master to slave, long address
constexpr quint8 kAnswerDelimiter = 0x86;  // slave to master, long address
// The first byte's bit 7 is the master bit (clear: the secondary master, as this tool goes);
// an answer's bit 6 says the device is in burst mode.
constexpr quint8 kAddress[5] = {0x11, 0xC8, 0x4C, 0x80, 0x12};
constexpr quint8 kMasterBit = 0x80;
constexpr quint8 kBurstBit = 0x40;
constexpr int kBufferSize = 128;           // engine's transmit and receive buffers
constexpr int kMinBlock = 8;               // shorter blocks are never scanned

// Number of request data bytes for a command of the request set, -1 for any other command.
int requestDataLength(int command);

// Byte count (status bytes + answer data) an answer of this command must carry, -1 if unlisted.
int answerByteCount(int command);

// Builds the request frame for `command` into `out`. Returns the frame length (14 + n),
// or 0 when the command has no frame or `capacity` is too small.
int buildRequest(const HartCommand &command, quint8 *out, int capacity);
QByteArray buildRequest(const HartCommand &command);

enum class Finding {
    Discarded, // block too short, or delimiter without the long-frame bit
    NoFrame,   // no delimiter at index 3, 4 or 5
    Rejected,  // check byte, address, byte count or acknowledgement wrong, or frame cut short
    Unlisted,  // well-formed answer to a command outside the set
    Stale,     // only well-formed answers to another listed command than the one outstanding
    Accepted,  // `value` filled as the answer table says (command 3: nothing copied)
    Refused,   // well-formed answer saying the request was not carried out: a response code
               // other than 0 (with the command's data or with the status bytes only), or
               // acknowledgement 0 on commands 3 and 4; `value` gets command and status bytes
    Echo,      // only the echo of the request frame, whole or cut short: not an answer
};

// Why a frame was rejected. OtherMaster: the transmitter's own address, but the master bit
// says the answer is for the primary master.
enum class Reject { None, Truncated, CheckByte, Address, ByteCount, Acknowledgement, OtherMaster };

struct CheckResult
{
    Finding finding = Finding::Discarded;
    int command = -1;        // answer command when known (Unlisted, Stale, Accepted)
    int delimiterIndex = -1; // index in the block of the delimiter the finding is about
    Reject reason = Reject::None;
    int staleCommand = -1;   // first well-formed answer to another command skipped, -1 if none
    int responseCode = -1;   // first status byte of a well-formed listed answer, -1 when none
    bool echo = false;       // the echo of the request frame was skipped
    bool incomplete = false; // the block ends inside a frame or an echo that is not whole yet
};

constexpr int kAnyCommand = -1;

// What the answers to a request showed, for a give-up that names it.
enum class Heard {
    Nothing,     // no frame came back (echoes and stale answers aside)
    Damaged,     // frames came back spoilt: check byte, cut short
    Refused,     // the transmitter answered the read with a response code and no data
    Unfitting,   // answers came, but not as this transmitter answers: another address, a byte
                 // count or acknowledgement of its own, a command outside its set
    OtherMaster, // answers came addressed to the primary master
    Noise,       // bytes came back that formed no frame: a wrong line setting looks like this
};
// What one checked block shows.
Heard heard(const CheckResult &result);

// Checks one block as read from the port against the command outstanding (`expectedCommand`,
// or kAnyCommand to take any listed answer). Reads only the first `length` bytes of `block` and
// never more than kBufferSize of them. Fills `value` only when the answer is accepted (status
// bytes included) or refused (command and status bytes only).
CheckResult checkAnswer(const quint8 *block, int length, int expectedCommand, HartValue &value);
CheckResult checkAnswer(const QByteArray &block, int expectedCommand, HartValue &value);
CheckResult checkAnswer(const quint8 *block, int length, HartValue &value);
CheckResult checkAnswer(const QByteArray &block, HartValue &value);
// The same, and bytes identical to `sent`, the request frame just written (preambles aside),
// are the line's echo of it: skipped like a stale answer.
CheckResult checkAnswer(const quint8 *block, int length, int expectedCommand, HartValue &value,
                        const quint8 *sent, int sentLength);
CheckResult checkAnswer(const QByteArray &block, int expectedCommand, HartValue &value,
                        const QByteArray &sent);

// What a request asks of the transmitter. A write changes what it stores or its output; a step
// (command 4 with a step) moves the output relative to where it is, so it must never go twice.
enum class RequestKind { Read, Write, Step };
RequestKind requestKind(int command, const quint8 *data);

// Short English name of a finding or a reason, for traces.
const char *findingName(Finding finding);
const char *rejectName(Reject reason);

// --- transmitter side (simulator, tests, fuzzers) ---

// Answer frame as the transmitter sends it: `preambles` x 0xFF, 0x86, address, command,
// byte count (2 + dataLength), response code, device status, data, check byte.
QByteArray buildAnswer(int command, const QByteArray &data, quint8 responseCode = 0,
                       quint8 deviceStatus = 0, int preambles = kPreambleLength);

struct ParsedRequest
{
    bool valid = false;   // a whole request frame for our address with a good check byte
    int command = -1;
    QByteArray data;      // the n data bytes
    int consumed = 0;     // bytes of the input used up (frame end, or garbage skipped)
};

// Finds the first request frame in `bytes` (preamble bytes optional). When no whole frame is
// there yet, `valid` is false and `consumed` says how much leading garbage may be dropped.
ParsedRequest parseRequest(const QByteArray &bytes);

} // namespace hart

Q_DECLARE_METATYPE(hart::CheckResult)

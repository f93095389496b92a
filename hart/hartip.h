#pragma once

// HART-IP version 1 (plain text) messages and the names of HART-IP targets.
// Pure functions over bytes: no QObject, no socket.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace hart {
namespace ip {

constexpr quint16 kDefaultPort = 5094;
constexpr int kHeaderSize = 8;
constexpr quint8 kVersion = 1;
// Byte count is 16 bits: no message is longer.
constexpr int kMaxMessageSize = 0xFFFF;

enum MessageType : quint8 {
    Request = 0,
    Response = 1,
    Publish = 2,
    Error = 3,
    Nak = 15,
};

enum MessageId : quint8 {
    SessionInitiate = 0,
    SessionClose = 1,
    KeepAlive = 2,
    TokenPassingPdu = 3,
};

// Status of a Session Initiate response: the server took another inactivity timer than asked.
constexpr quint8 kStatusTimerSet = 8;
constexpr quint8 kSecondaryMaster = 0;
constexpr quint8 kPrimaryMaster = 1;

// The 8-byte header, all fields big-endian on the wire.
struct Header
{
    quint8 version = kVersion;
    quint8 type = Request;
    quint8 id = TokenPassingPdu;
    quint8 status = 0;
    quint16 sequence = 0;
    quint16 byteCount = kHeaderSize; // the whole message, header included
};

struct Message
{
    Header header;
    QByteArray body;
};

// A whole message: header (byte count filled in) and body. Empty when the body is too long.
QByteArray encode(quint8 type, quint8 id, quint8 status, quint16 sequence,
                  const QByteArray &body = QByteArray());
QByteArray encode(const Message &message);

enum class Parse {
    Complete,   // `message` holds the first message; `consumed` bytes of the input are its own
    Incomplete, // the input ends inside a message: read more
    Invalid,    // the input does not start with a message: the stream cannot be trusted further
};

struct ParseResult
{
    Parse status = Parse::Incomplete;
    int consumed = 0;
    Message message;
    const char *problem = nullptr; // why it is invalid, for traces and failure lines
};

// The first message at the front of `bytes`: a TCP stream (one read may hold part of a message
// or several) or one UDP datagram. Never reads beyond `size`.
ParseResult parse(const char *bytes, int size);
ParseResult parse(const QByteArray &bytes);

// Session Initiate body: master type, then the inactivity close timer in milliseconds.
QByteArray sessionInitiateBody(quint8 masterType, quint32 timerMs);
bool parseSessionInitiateBody(const QByteArray &body, quint8 *masterType, quint32 *timerMs);

// English names for traces and failure lines.
const char *typeName(quint8 type);
const char *idName(quint8 id);
// A response's status in words: "success", "timer set", "buffer overflow" ...
QString statusText(quint8 type, quint8 status);
// "HART-IP v1 response Token-Passing PDU status 0 (success) seq 12 length 33"
QString describe(const Header &header);

// The HART frame without its preambles, as a Token-Passing PDU carries it.
QByteArray withoutPreambles(const QByteArray &frame);

// --- through a multiplexer ---

// Command 0 as a short frame to poll address 0 (primary master): the multiplexer's identity.
QByteArray pollFrame();
// The long address (5 bytes, master bit clear) from command 0's identity (its answer data after
// the two status bytes): expanded device type, then the device id at bytes 9..11. Empty when
// the identity is too short.
QByteArray longAddressFromIdentity(const QByteArray &identity);
// The long address (5 bytes, master bit clear) from a whole command-0 answer frame, either
// frame format. Empty when the frame is not a good command-0 answer with response code 0.
QByteArray longAddressFromCommand0(const QByteArray &answer);
// Command 77 to the multiplexer at `muxAddress` carrying `frame` (the transmitter's request,
// preambles optional) to `card`/`channel`, sent there with `preambles` preambles.
QByteArray wrapCommand77(const QByteArray &muxAddress, quint8 card, quint8 channel,
                         const QByteArray &frame, quint8 preambles = 5);

struct Unwrapped
{
    bool ok = false;          // a well-formed command-77 answer from the multiplexer
    quint8 responseCode = 0;  // the multiplexer's own response code
    quint8 deviceStatus = 0;
    QByteArray frame;         // the transmitter's answer with a check byte, empty when none
};
// The transmitter's answer out of the multiplexer's command-77 answer frame.
Unwrapped unwrapCommand77(const QByteArray &answer);

// Multiplexer side (simulator, tests): the transmitter frame a command-77 request carries.
struct Wrapped
{
    bool ok = false;
    quint8 card = 0;
    quint8 channel = 0;
    quint8 preambles = 0;
    QByteArray frame; // delimiter to last data byte, check byte added
};
Wrapped parseCommand77Request(const QByteArray &data);
// Answer data of command 77 around the transmitter's answer frame (preambles optional).
QByteArray command77AnswerData(quint8 card, quint8 channel, const QByteArray &answerFrame);

// --- targets ---

// hart-ip://HOST[:PORT][/CARD:CHANNEL] (TCP) or hart-ip+udp://... ; HOST may be [IPv6].
struct Target
{
    bool valid = false;
    bool udp = false;
    QString host;
    quint16 port = kDefaultPort;
    bool routed = false; // through a multiplexer, to a card and channel
    quint8 card = 0;
    quint8 channel = 0;
};

bool isTargetName(const QString &name);
Target parseTarget(const QString &name);
QString targetName(const Target &target);

} // namespace ip
} // namespace hart

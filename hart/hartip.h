#pragma once

// HART-IP version 1 (plain text) messages: the header, encoding and parsing, Session Initiate,
// names for traces. Pure functions over bytes: no QObject, no socket. The multiplexer frames are
// in hartip_mux.h, the names of targets in target_name.h.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace hart {
namespace ip {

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

} // namespace ip
} // namespace hart

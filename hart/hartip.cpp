/*
 * Turns HART-IP messages into bytes and back, and puts their header fields into words for traces.
 * Encoding derives the byte count from the body. Parsing takes one message from the front of the
 * input and reports how many bytes it used, so a stream reader can advance by that amount and call
 * again. Nothing is kept between calls, so the caller holds on to a partial message and offers it
 * again once more bytes have come.
 */
#include "hartip.h"

#include "frame_layout.h"

namespace hart {
namespace ip {

namespace {

// Writes the high byte first: 0x0102 at 4 puts 01 in byte 4 and 02 in byte 5. The caller must have
// sized `out` to hold both.
void putWord(QByteArray &out, int at, quint16 value)
{
    out[at] = char(value >> 8);
    out[at + 1] = char(value & 0xFF);
}

quint16 word(const char *bytes)
{
    // Without the quint8 casts, a byte of 0x80 or more would sign-extend where char is signed and
    // spoil the other half.
    return quint16((quint8(bytes[0]) << 8) | quint8(bytes[1]));
}

} // namespace

QByteArray encode(quint8 type, quint8 id, quint8 status, quint16 sequence, const QByteArray &body)
{
    // The longest body is 65535 - 8 = 65527 bytes; one more and the cast to quint16 below would
    // wrap the byte count.
    if (body.size() > kMaxMessageSize - kHeaderSize)
        return {};
    QByteArray out(kHeaderSize, '\0');
    out[0] = char(kVersion);
    out[1] = char(type);
    out[2] = char(id);
    out[3] = char(status);
    putWord(out, 4, sequence);
    putWord(out, 6, quint16(kHeaderSize + body.size()));
    return out + body;
}

QByteArray encode(const Message &message)
{
    // The byte count in `message.header` is ignored and worked out again from the body. The
    // version is patched in afterwards, since the other overload always writes kVersion.
    QByteArray out = encode(message.header.type, message.header.id, message.header.status,
                            message.header.sequence, message.body);
    if (!out.isEmpty())
        out[0] = char(message.header.version);
    return out;
}

ParseResult parse(const char *bytes, int size)
{
    ParseResult result;
    if (size < kHeaderSize) {
        result.status = Parse::Incomplete;
        return result;
    }
    Header &header = result.message.header;
    header.version = quint8(bytes[0]);
    header.type = quint8(bytes[1]);
    header.id = quint8(bytes[2]);
    header.status = quint8(bytes[3]);
    header.sequence = word(bytes + 4);
    header.byteCount = word(bytes + 6);
    // The byte count covers the header itself: anything shorter cannot be a message, and a
    // stream that says so has lost its framing.
    if (header.byteCount < kHeaderSize) {
        result.status = Parse::Invalid;
        result.problem = "byte count under the header size";
        return result;
    }
    if (header.version != kVersion) {
        result.status = Parse::Invalid;
        result.problem = "unknown version";
        return result;
    }
    // The header is already filled in here, so a caller can tell how much is due, such as 20 of 33
    // bytes, although the body is still empty.
    if (header.byteCount > size) {
        result.status = Parse::Incomplete;
        return result;
    }
    result.status = Parse::Complete;
    result.consumed = header.byteCount;
    // A deep copy: the body stays valid after the caller cuts the message off its buffer. A byte
    // count of 8 gives an empty body.
    result.message.body = QByteArray(bytes + kHeaderSize, header.byteCount - kHeaderSize);
    return result;
}

ParseResult parse(const QByteArray &bytes)
{
    return parse(bytes.constData(), bytes.size());
}

QByteArray sessionInitiateBody(quint8 masterType, quint32 timerMs)
{
    // The timer goes high byte first: 30000 ms is 0x7530, so the body ends in 00 00 75 30.
    QByteArray body(5, '\0');
    body[0] = char(masterType);
    body[1] = char(timerMs >> 24);
    body[2] = char((timerMs >> 16) & 0xFF);
    body[3] = char((timerMs >> 8) & 0xFF);
    body[4] = char(timerMs & 0xFF);
    return body;
}

bool parseSessionInitiateBody(const QByteArray &body, quint8 *masterType, quint32 *timerMs)
{
    // On a short body neither output is touched. Bytes after the fifth are ignored, and either
    // pointer may be null.
    if (body.size() < 5)
        return false;
    if (masterType)
        *masterType = quint8(body[0]);
    if (timerMs)
        *timerMs = (quint32(quint8(body[1])) << 24) | (quint32(quint8(body[2])) << 16)
                 | (quint32(quint8(body[3])) << 8) | quint32(quint8(body[4]));
    return true;
}

const char *typeName(quint8 type)
{
    switch (type) {
    case Request: return "request";
    case Response: return "response";
    case Publish: return "publish";
    case Error: return "error";
    case Nak: return "NAK";
    default: return "unknown type";
    }
}

const char *idName(quint8 id)
{
    switch (id) {
    case SessionInitiate: return "Session Initiate";
    case SessionClose: return "Session Close";
    case KeepAlive: return "Keep Alive";
    case TokenPassingPdu: return "Token-Passing PDU";
    case 4: return "Direct PDU";
    case 5: return "Read Audit Log";
    default: return "unknown message id";
    }
}

QString statusText(quint8 type, quint8 status)
{
    if (type == Request)
        return QString();
    switch (status) {
    case 0: return QStringLiteral("success");
    case 2: return QStringLiteral("invalid selection");
    case 5: return QStringLiteral("too few data bytes");
    case 6: return QStringLiteral("device specific command error");
    case kStatusTimerSet: return QStringLiteral("timer set by the server");
    case 14: return QStringLiteral("version not supported");
    case 15: return QStringLiteral("all sessions in use");
    case 16: return QStringLiteral("access restricted");
    case 32: return QStringLiteral("busy");
    case 64: return QStringLiteral("message id not supported");
    // Callers recognise a status without words by the prefix "status ", so no worded case may
    // start with it.
    default: return QStringLiteral("status %1").arg(status);
    }
}

QString describe(const Header &header)
{
    // An unknown type or id keeps its number: the trace must not lose what came.
    QString type = QLatin1String(typeName(header.type));
    // 0xFE has no case in typeName(), so it yields the fallback text to compare with; giving it a
    // name would break this test. The id below works the same way.
    if (type == QLatin1String(typeName(0xFE)))
        type += QStringLiteral(" %1").arg(header.type);
    QString id = QLatin1String(idName(header.id));
    if (id == QLatin1String(idName(0xFE)))
        id += QStringLiteral(" %1").arg(header.id);
    QString text = QStringLiteral("HART-IP v%1 %2 %3").arg(header.version).arg(type, id);
    text += QStringLiteral(" status %1").arg(header.status);
    const QString words = statusText(header.type, header.status);
    // Keeps status 7 from reading "status 7 (status 7)".
    if (!words.isEmpty() && !words.startsWith(QLatin1String("status ")))
        text += QStringLiteral(" (%1)").arg(words);
    text += QStringLiteral(" seq %1 length %2").arg(header.sequence).arg(header.byteCount);
    return text;
}

QByteArray withoutPreambles(const QByteArray &frame)
{
    const int at = skipPreambles(reinterpret_cast<const quint8 *>(frame.constData()), frame.size());
    // A frame of nothing but preambles gives an empty result, which HartIpLine::write() does not
    // send.
    return at < frame.size() ? frame.mid(at) : QByteArray();
}

} // namespace ip
} // namespace hart

#include "hartip.h"

#include "hart_frame.h"

#include <QUrl>

#include <algorithm>

namespace hart {
namespace ip {

namespace {

void putWord(QByteArray &out, int at, quint16 value)
{
    out[at] = char(value >> 8);
    out[at + 1] = char(value & 0xFF);
}

quint16 word(const char *bytes)
{
    return quint16((quint8(bytes[0]) << 8) | quint8(bytes[1]));
}

// A frame's first delimiter after any preambles, -1 when there is none.
int delimiterIndex(const QByteArray &frame)
{
    int at = 0;
    while (at < frame.size() && quint8(frame[at]) == kPreambleByte)
        ++at;
    return at < frame.size() ? at : -1;
}

// Delimiter bit 7 set: a long (5-byte) address follows.
int addressLength(quint8 delimiter)
{
    return (delimiter & 0x80) ? 5 : 1;
}

QByteArray withCheckByte(QByteArray frame)
{
    frame.append(char(checkByte(reinterpret_cast<const quint8 *>(frame.constData()),
                                frame.size())));
    return frame;
}

constexpr const char kTcpScheme[] = "hart-ip";
constexpr const char kUdpScheme[] = "hart-ip+udp";

} // namespace

QByteArray encode(quint8 type, quint8 id, quint8 status, quint16 sequence, const QByteArray &body)
{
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
    if (header.byteCount > size) {
        result.status = Parse::Incomplete;
        return result;
    }
    result.status = Parse::Complete;
    result.consumed = header.byteCount;
    result.message.body = QByteArray(bytes + kHeaderSize, header.byteCount - kHeaderSize);
    return result;
}

ParseResult parse(const QByteArray &bytes)
{
    return parse(bytes.constData(), bytes.size());
}

QByteArray sessionInitiateBody(quint8 masterType, quint32 timerMs)
{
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
    default: return QStringLiteral("status %1").arg(status);
    }
}

QString describe(const Header &header)
{
    // An unknown type or id keeps its number: the trace must not lose what came.
    QString type = QLatin1String(typeName(header.type));
    if (type == QLatin1String(typeName(0xFE)))
        type += QStringLiteral(" %1").arg(header.type);
    QString id = QLatin1String(idName(header.id));
    if (id == QLatin1String(idName(0xFE)))
        id += QStringLiteral(" %1").arg(header.id);
    QString text = QStringLiteral("HART-IP v%1 %2 %3").arg(header.version).arg(type, id);
    text += QStringLiteral(" status %1").arg(header.status);
    const QString words = statusText(header.type, header.status);
    if (!words.isEmpty() && !words.startsWith(QLatin1String("status ")))
        text += QStringLiteral(" (%1)").arg(words);
    text += QStringLiteral(" seq %1 length %2").arg(header.sequence).arg(header.byteCount);
    return text;
}

QByteArray withoutPreambles(const QByteArray &frame)
{
    const int at = delimiterIndex(frame);
    return at < 0 ? QByteArray() : frame.mid(at);
}

QByteArray pollFrame()
{
    // Short frame: delimiter 0x02, address = primary master bit | poll address 0.
    QByteArray frame;
    frame.append(char(0x02));
    frame.append(char(0x80));
    frame.append(char(0x00)); // command 0
    frame.append(char(0x00)); // no data
    return withCheckByte(frame);
}

QByteArray longAddressFromCommand0(const QByteArray &answer)
{
    const QByteArray frame = withoutPreambles(answer);
    if (frame.isEmpty())
        return {};
    const quint8 delimiter = quint8(frame[0]);
    if ((delimiter & 0x07) != 0x06) // an answer (slave to master)
        return {};
    const int addressEnd = 1 + addressLength(delimiter);
    // command, byte count, then the byte count's bytes, then the check byte
    if (frame.size() < addressEnd + 2)
        return {};
    if (quint8(frame[addressEnd]) != 0)
        return {};
    const int count = quint8(frame[addressEnd + 1]);
    const int dataStart = addressEnd + 2;
    if (frame.size() < dataStart + count + 1)
        return {};
    if (checkByte(reinterpret_cast<const quint8 *>(frame.constData()), dataStart + count)
        != quint8(frame[dataStart + count]))
        return {};
    // Data: response code, device status, then the identity: 254, expanded device type (2),
    // ... device id at bytes 9..11 of the identity.
    if (count < 2 + 12 || quint8(frame[dataStart]) != 0)
        return {};
    return longAddressFromIdentity(frame.mid(dataStart + 2, count - 2));
}

QByteArray longAddressFromIdentity(const QByteArray &identity)
{
    if (identity.size() < 12)
        return {};
    QByteArray address(5, '\0');
    address[0] = char(quint8(identity[1]) & 0x3F);
    address[1] = identity[2];
    address[2] = identity[9];
    address[3] = identity[10];
    address[4] = identity[11];
    return address;
}

QByteArray wrapCommand77(const QByteArray &muxAddress, quint8 card, quint8 channel,
                         const QByteArray &frame, quint8 preambles)
{
    const QByteArray inner = withoutPreambles(frame);
    if (muxAddress.size() != 5 || inner.size() < 2)
        return {};
    // The carried frame goes without its check byte: the multiplexer makes its own.
    QByteArray data;
    data.append(char(card));
    data.append(char(channel));
    data.append(char(preambles));
    data.append(inner.left(inner.size() - 1));
    if (data.size() > 255)
        return {};
    QByteArray out;
    out.append(char(kRequestDelimiter));
    out.append(char(quint8(muxAddress[0]) | 0x80)); // primary master
    out.append(muxAddress.mid(1));
    out.append(char(77));
    out.append(char(data.size()));
    out.append(data);
    return withCheckByte(out);
}

Unwrapped unwrapCommand77(const QByteArray &answer)
{
    Unwrapped result;
    const QByteArray frame = withoutPreambles(answer);
    if (frame.size() < 1 + 5 + 2 + 2 + 1 || quint8(frame[0]) != kAnswerDelimiter)
        return result;
    if (quint8(frame[6]) != 77)
        return result;
    const int count = quint8(frame[7]);
    if (count < 2 || frame.size() < 8 + count + 1)
        return result;
    if (checkByte(reinterpret_cast<const quint8 *>(frame.constData()), 8 + count)
        != quint8(frame[8 + count]))
        return result;
    result.ok = true;
    result.responseCode = quint8(frame[8]);
    result.deviceStatus = quint8(frame[9]);
    // Data after the two status bytes: card, channel, then the transmitter's answer from its
    // delimiter to its last data byte.
    const QByteArray data = frame.mid(10, count - 2);
    if (data.size() < 3)
        return result;
    const QByteArray inner = data.mid(2);
    const quint8 delimiter = quint8(inner[0]);
    const int countAt = 1 + addressLength(delimiter) + 1;
    if (inner.size() <= countAt)
        return result;
    // Only as much as the inner byte count says; a count beyond the data leaves the frame cut
    // short, which the answer check rejects.
    const int innerEnd = qMin(inner.size(), countAt + 1 + quint8(inner[countAt]));
    result.frame = withCheckByte(inner.left(innerEnd));
    return result;
}

Wrapped parseCommand77Request(const QByteArray &data)
{
    Wrapped result;
    if (data.size() < 3 + 1 + 1 + 2)
        return result;
    result.card = quint8(data[0]);
    result.channel = quint8(data[1]);
    result.preambles = quint8(data[2]);
    const QByteArray inner = data.mid(3);
    const int countAt = 1 + addressLength(quint8(inner[0])) + 1;
    if (inner.size() <= countAt || inner.size() != countAt + 1 + quint8(inner[countAt]))
        return result;
    result.frame = withCheckByte(inner);
    result.ok = true;
    return result;
}

QByteArray command77AnswerData(quint8 card, quint8 channel, const QByteArray &answerFrame)
{
    const QByteArray inner = withoutPreambles(answerFrame);
    QByteArray data;
    data.append(char(card));
    data.append(char(channel));
    if (!inner.isEmpty())
        data.append(inner.left(inner.size() - 1)); // without its check byte
    return data;
}

bool isTargetName(const QString &name)
{
    return name.startsWith(QLatin1String(kTcpScheme) + QLatin1String("://"), Qt::CaseInsensitive)
        || name.startsWith(QLatin1String(kUdpScheme) + QLatin1String("://"), Qt::CaseInsensitive);
}

Target parseTarget(const QString &name)
{
    Target target;
    if (!isTargetName(name))
        return target;
    const QUrl url(name.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()
        || url.hasQuery() || url.hasFragment())
        return target;
    target.udp = url.scheme().compare(QLatin1String(kUdpScheme), Qt::CaseInsensitive) == 0;
    target.host = url.host();
    const int port = url.port(kDefaultPort);
    if (port < 1 || port > 65535)
        return target;
    target.port = quint16(port);
    QString path = url.path();
    if (path == QLatin1String("/"))
        path.clear();
    if (!path.isEmpty()) {
        // "/CARD:CHANNEL", both 0..255
        const QStringList parts = path.mid(1).split(QLatin1Char(':'));
        if (!path.startsWith(QLatin1Char('/')) || parts.size() != 2)
            return target;
        // Digits only: toUInt() would also take a sign and blanks around the number.
        const auto digits = [](const QString &text) {
            return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
                return c >= QLatin1Char('0') && c <= QLatin1Char('9');
            });
        };
        bool cardOk = false;
        bool channelOk = false;
        const uint card = parts[0].toUInt(&cardOk);
        const uint channel = parts[1].toUInt(&channelOk);
        if (!digits(parts[0]) || !digits(parts[1]) || !cardOk || !channelOk || card > 255
            || channel > 255)
            return target;
        target.routed = true;
        target.card = quint8(card);
        target.channel = quint8(channel);
    }
    target.valid = true;
    return target;
}

QString targetName(const Target &target)
{
    QString host = target.host;
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    QString name = QLatin1String(target.udp ? kUdpScheme : kTcpScheme) + QLatin1String("://")
                 + host;
    if (target.port != kDefaultPort)
        name += QLatin1Char(':') + QString::number(target.port);
    if (target.routed)
        name += QStringLiteral("/%1:%2").arg(target.card).arg(target.channel);
    return name;
}

} // namespace ip
} // namespace hart

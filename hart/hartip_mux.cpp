#include "hartip_mux.h"

#include "frame_layout.h"
#include "hart_frame.h"
#include "hartip.h"

namespace hart {
namespace ip {

namespace {

QByteArray withCheckByte(QByteArray frame)
{
    frame.append(char(checkByte(reinterpret_cast<const quint8 *>(frame.constData()),
                                frame.size())));
    return frame;
}

const quint8 *bytesOf(const QByteArray &bytes)
{
    return reinterpret_cast<const quint8 *>(bytes.constData());
}

} // namespace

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
    // The multiplexer's answers carry no expansion bytes: fields at fixed places.
    const FrameLayout l = readFrameLayout(answer, true, Expansion::None);
    if (l.delimiterAt < 0)
        return {};
    if ((l.delimiter & 0x07) != 0x06) // an answer (slave to master)
        return {};
    // command, byte count, then the byte count's bytes, then the check byte
    if (l.byteCount < 0)
        return {};
    if (quint8(answer[l.commandAt]) != 0)
        return {};
    if (!l.whole || !l.checkGood)
        return {};
    // Data: response code, device status, then the identity: 254, expanded device type (2),
    // ... device id at bytes 9..11 of the identity.
    if (l.byteCount < 2 + 12 || quint8(answer[l.dataAt]) != 0)
        return {};
    return longAddressFromIdentity(answer.mid(l.dataAt + 2, l.byteCount - 2));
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
    const FrameLayout l = readFrameLayout(answer, true, Expansion::None);
    // Delimiter, 5 address bytes, command, byte count, the two status bytes, check byte.
    if (l.delimiterAt < 0 || answer.size() - l.delimiterAt < 1 + 5 + 2 + 2 + 1
        || l.delimiter != kAnswerDelimiter)
        return result;
    if (quint8(answer[l.commandAt]) != 77)
        return result;
    if (l.byteCount < 2 || !l.whole)
        return result;
    if (!l.checkGood)
        return result;
    result.ok = true;
    result.responseCode = quint8(answer[l.dataAt]);
    result.deviceStatus = quint8(answer[l.dataAt + 1]);
    // Data after the two status bytes: card, channel, then the transmitter's answer from its
    // delimiter to its last data byte.
    const QByteArray data = answer.mid(l.dataAt + 2, l.byteCount - 2);
    if (data.size() < 3)
        return result;
    const QByteArray inner = data.mid(2);
    // The carried frame starts at its delimiter and goes without its check byte.
    const FrameLayout in = readFrameLayout(bytesOf(inner), inner.size(), 0, Expansion::None, false);
    if (in.byteCount < 0)
        return result;
    // Only as much as the inner byte count says; a count beyond the data leaves the frame cut
    // short, which the answer check rejects.
    const int innerEnd = qMin(inner.size(), in.checkAt);
    result.frame = withCheckByte(inner.left(innerEnd));
    return result;
}

Wrapped parseCommand77Request(const QByteArray &data)
{
    Wrapped result;
    // Card, channel, preambles, then at least a delimiter, an address, a command and a count.
    if (data.size() < 3 + 1 + 1 + 2)
        return result;
    result.card = quint8(data[0]);
    result.channel = quint8(data[1]);
    result.preambles = quint8(data[2]);
    const QByteArray inner = data.mid(3);
    // The carried frame starts at its delimiter, goes without its check byte, and ends where its
    // byte count says: nothing may follow it.
    const FrameLayout in = readFrameLayout(bytesOf(inner), inner.size(), 0, Expansion::None, false);
    if (in.byteCount < 0 || inner.size() != in.checkAt)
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

} // namespace ip
} // namespace hart

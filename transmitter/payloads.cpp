#include "payloads.h"

namespace transmitter {

namespace {

// Reads a QByteArray as a fixed-size record: missing bytes count as 0.
template<int N>
struct Padded
{
    explicit Padded(const QByteArray &in)
    {
        const int n = qMin(N, in.size());
        for (int i = 0; i < n; ++i)
            b[i] = quint8(in[i]);
    }
    quint8 b[N] = {};
};

void putWord(QByteArray &out, int at, quint16 raw)
{
    out[at] = char(highByte(raw));
    out[at + 1] = char(lowByte(raw));
}

quint16 getWord(const quint8 *bytes, int at) { return word(bytes[at], bytes[at + 1]); }

} // namespace

#define TRANSMITTER_DECODE_BYTEARRAY(Type)                                                         \
    Type Type::decode(const QByteArray &bytes) { return decode(Padded<kSize>(bytes).b); }

QByteArray MonitorReading::encode() const
{
    QByteArray out(kSize, '\0');
    out[0] = char(unit);
    putWord(out, 1, pv);
    putWord(out, 3, current);
    putWord(out, 5, cjc);
    return out;
}

MonitorReading MonitorReading::decode(const quint8 *bytes)
{
    MonitorReading r;
    r.unit = bytes[0];
    r.pv = getWord(bytes, 1);
    r.current = getWord(bytes, 3);
    r.cjc = getWord(bytes, 5);
    return r;
}
TRANSMITTER_DECODE_BYTEARRAY(MonitorReading)

QByteArray ConfigRecord::encode() const
{
    QByteArray out(kSize, '\0');
    out[1] = char(sensorType);
    out[3] = char(unit);
    out[5] = char(damping);
    putWord(out, 6, lower);
    putWord(out, 8, upper);
    return out;
}

ConfigRecord ConfigRecord::decode(const quint8 *bytes)
{
    ConfigRecord r;
    r.sensorType = bytes[1];
    r.unit = bytes[3];
    r.damping = bytes[5];
    r.lower = getWord(bytes, 6);
    r.upper = getWord(bytes, 8);
    return r;
}
TRANSMITTER_DECODE_BYTEARRAY(ConfigRecord)

QByteArray ConfigWriteAnswer::encode() const
{
    return QByteArray(1, char(ack));
}

ConfigWriteAnswer ConfigWriteAnswer::decode(const quint8 *bytes)
{
    ConfigWriteAnswer r;
    r.ack = bytes[0];
    return r;
}
TRANSMITTER_DECODE_BYTEARRAY(ConfigWriteAnswer)

QByteArray PrepareWriteAnswer::encode() const
{
    return QByteArray(reinterpret_cast<const char *>(bytes), kSize);
}

PrepareWriteAnswer PrepareWriteAnswer::decode(const quint8 *in)
{
    PrepareWriteAnswer r;
    r.bytes[0] = in[0];
    r.bytes[1] = in[1];
    return r;
}
TRANSMITTER_DECODE_BYTEARRAY(PrepareWriteAnswer)

QByteArray TrimRequest::encode() const
{
    QByteArray out(kSize, '\0');
    out[0] = char(point);
    out[1] = char(action);
    out[2] = char(step);
    return out;
}

TrimRequest TrimRequest::decode(const quint8 *bytes)
{
    TrimRequest r;
    r.point = bytes[0];
    r.action = bytes[1];
    r.step = bytes[2];
    return r;
}
TRANSMITTER_DECODE_BYTEARRAY(TrimRequest)

QByteArray TrimAnswer::encode() const
{
    QByteArray out(kSize, '\0');
    out[0] = char(ack);
    putWord(out, 1, current);
    putWord(out, 3, quint16(trim));
    return out;
}

TrimAnswer TrimAnswer::decode(const quint8 *bytes)
{
    TrimAnswer r;
    r.ack = bytes[0];
    r.current = getWord(bytes, 1);
    r.trim = qint16(getWord(bytes, 3));
    return r;
}
TRANSMITTER_DECODE_BYTEARRAY(TrimAnswer)

QByteArray OffsetRequest::encode() const
{
    QByteArray out(kSize, '\0');
    out[0] = char(write ? 1 : 0);
    putWord(out, 1, zero);
    putWord(out, 3, gain);
    return out;
}

OffsetRequest OffsetRequest::decode(const quint8 *bytes)
{
    OffsetRequest r;
    r.write = bytes[0] == 1;
    r.zero = getWord(bytes, 1);
    r.gain = getWord(bytes, 3);
    return r;
}
TRANSMITTER_DECODE_BYTEARRAY(OffsetRequest)

QByteArray OffsetAnswer::encode() const
{
    QByteArray out(kSize, '\0');
    putWord(out, 0, zero);
    putWord(out, 2, gain);
    return out;
}

OffsetAnswer OffsetAnswer::decode(const quint8 *bytes)
{
    OffsetAnswer r;
    r.zero = getWord(bytes, 0);
    r.gain = getWord(bytes, 2);
    return r;
}
TRANSMITTER_DECODE_BYTEARRAY(OffsetAnswer)

} // namespace transmitter

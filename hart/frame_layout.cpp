#include "frame_layout.h"

namespace hart {

int skipPreambles(const quint8 *bytes, int size, int from)
{
    int at = qMax(from, 0);
    while (at < size && bytes[at] == kPreambleByte)
        ++at;
    return qMin(at, qMax(size, 0));
}

FrameLayout readFrameLayout(const quint8 *bytes, int size, int delimiterAt, Expansion expansion,
                            bool checkCarried)
{
    FrameLayout l;
    l.checkCarried = checkCarried;
    l.preambles = qMax(delimiterAt, 0);
    if (!bytes || delimiterAt < 0 || delimiterAt >= size)
        return l;
    l.delimiterAt = delimiterAt;
    l.delimiter = bytes[delimiterAt];
    // Delimiter bit 7: a long (5-byte) address, else a short one (poll address).
    l.addressLength = l.isLong() ? 5 : 1;
    if (expansion == Expansion::FromDelimiter)
        l.expansionLength = (l.delimiter >> 5) & 0x03;
    // Address, expansion bytes, command, byte count, then the byte count's bytes of data.
    l.commandAt = delimiterAt + 1 + l.addressLength + l.expansionLength;
    l.byteCountAt = l.commandAt + 1;
    l.dataAt = l.byteCountAt + 1;
    if (l.byteCountAt >= size)
        return l;
    l.byteCount = bytes[l.byteCountAt];
    // The check byte follows the data; it covers the delimiter to the last data byte.
    l.checkAt = l.dataAt + l.byteCount;
    l.whole = size >= l.checkAt + (checkCarried ? 1 : 0);
    if (size >= l.checkAt) {
        l.expectedCheck = checkByte(bytes + delimiterAt, l.checkAt - delimiterAt);
        l.checkGood = checkCarried && l.whole && bytes[l.checkAt] == l.expectedCheck;
    }
    return l;
}

FrameLayout readFrameLayout(const QByteArray &frame, bool checkCarried, Expansion expansion)
{
    const auto *bytes = reinterpret_cast<const quint8 *>(frame.constData());
    const int at = skipPreambles(bytes, frame.size());
    FrameLayout l = readFrameLayout(bytes, frame.size(), at, expansion, checkCarried);
    l.preambles = at;
    return l;
}

quint8 checkByte(const quint8 *bytes, int length)
{
    quint8 x = 0;
    for (int i = 0; i < length; ++i)
        x ^= bytes[i];
    return x;
}

} // namespace hart

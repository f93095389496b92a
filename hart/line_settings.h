#pragma once

#include <QString>
#include <QStringList>

namespace hart {

// How the PC side of a modem is spoken to. The one table of them: nothing else in the family
// knows a baud rate.
struct LineSetting
{
    enum Parity { NoParity, OddParity };

    const char *name;     // as typed after --line and kept in the settings
    int baudRate;
    int dataBits;
    Parity parity;
    int stopBits;
    bool rtsKeyed;        // RTS raised for each request, dropped once it has left the wire
    const char *modem;    // which modem speaks it, a few words for lists and help

    // Bits on the wire per character: start, data, parity, stop.
    int bitsPerCharacter() const { return 1 + dataBits + (parity == NoParity ? 0 : 1) + stopBits; }
    // Microseconds one character takes on the wire.
    int characterMicroseconds() const { return (bitsPerCharacter() * 1000000 + baudRate - 1) / baudRate; }
};

// In order; the first is the default.
const LineSetting *lineSettings(int *count);
const LineSetting &defaultLineSetting();
// The setting of that name (exact, case-insensitive), or null.
const LineSetting *findLineSetting(const QString &name);
QStringList lineSettingNames();

} // namespace hart

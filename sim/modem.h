#pragma once

// The HART modem between the PC and the loop, as the simulator plays it: an echo of what it
// transmits, answers forwarded one character at a time as they come off the loop, and a PC-side
// line setting that the port must match.

#include <QString>
#include <QStringList>

#include <optional>

namespace sim {

// What the program set on its end of the pseudo-terminal. A Linux pty keeps the speed, PARODD and
// CSTOPB, but drops PARENB and always reads CS8: odd parity shows as PARODD alone, even parity
// cannot be told from none.
struct PortSetting
{
    int baud = 0; // 0: a speed outside the usual ones
    bool oddParity = false;
    int stopBits = 1;

    // Of an open terminal (either end of the pty); nullopt when it cannot be read.
    static std::optional<PortSetting> of(int fd);
    // "9600-8N1", "1200-8O1"; "?-8N1" for an unusual speed.
    QString toString() const;
    bool operator==(const PortSetting &o) const
    {
        return baud == o.baud && oddParity == o.oddParity && stopBits == o.stopBits;
    }
    bool operator!=(const PortSetting &o) const { return !(*this == o); }
};

struct ModemMode
{
    // One loop character: start, 8 data, parity and stop bit at 1200 bit/s (9.167 ms).
    static double loopPaceMs();

    bool echo = false;  // hands back each request as it hears it on the loop
    double paceMs = 0;  // 0: whole writes, as a modem that buffers the answer; else per character
    QString line;       // line setting the port must use; empty: any

    // "none", or words joined by commas: "echo", "paced", "paced=MS", "line=NAME".
    static std::optional<ModemMode> parse(const QString &text);
    QString toString() const;
    static QString usage();
    bool isPlain() const { return !echo && paceMs <= 0 && line.isEmpty(); }

    // What the named line setting looks like from the pty's side; nullopt for an unknown name.
    static std::optional<PortSetting> settingOf(const QString &lineName);
    static QStringList lineNames();

    bool operator==(const ModemMode &o) const
    {
        return echo == o.echo && paceMs == o.paceMs && line == o.line;
    }
};

// What a UART at the wrong speed makes of `heard`: a junk character for each one, never a
// preamble or a long-frame delimiter.
QByteArray noiseFor(const QByteArray &heard);

} // namespace sim

#pragma once

// The names HART-IP targets are listed, stored and opened under, and the one test that tells a
// target name from a COM port name.

#include <QString>
#include <QtGlobal>

namespace hart {

// Which line a port name opens: a serial port ("COM3") or a HART-IP target ("hart-ip://...").
// Every caller that must tell the two apart asks this, so the schemes are known in one place.
enum class LineKind { Serial, HartIp };
LineKind lineKindOf(const QString &name);

namespace ip {

// The HART-IP well-known port, taken when a target name gives none.
constexpr quint16 kDefaultPort = 5094;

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

// A target name in full; not valid for a COM port name, nor for a target name that is malformed
// past its scheme.
Target parseTarget(const QString &name);
QString targetName(const Target &target);

} // namespace ip
} // namespace hart

/*
 * Tells HART-IP target names from serial ones and converts between such a name and a Target.
 * lineKindOf looks at the scheme only; parseTarget checks the rest, so a name can count as HART-IP
 * and still give an invalid target.
 */
#include "target_name.h"

#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace hart {

namespace {

// Scheme names compare without regard to case.
constexpr const char kTcpScheme[] = "hart-ip";
constexpr const char kUdpScheme[] = "hart-ip+udp";

} // namespace

LineKind lineKindOf(const QString &name)
{
    // With "://" in the comparison, the shorter scheme does not match names of the longer one.
    const bool target
        = name.startsWith(QLatin1String(kTcpScheme) + QLatin1String("://"), Qt::CaseInsensitive)
       || name.startsWith(QLatin1String(kUdpScheme) + QLatin1String("://"), Qt::CaseInsensitive);
    return target ? LineKind::HartIp : LineKind::Serial;
}

namespace ip {

Target parseTarget(const QString &name)
{
    Target target;
    if (lineKindOf(name) != LineKind::HartIp)
        return target;
    const QUrl url(name.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()
        || url.hasQuery() || url.hasFragment())
        return target;
    target.udp = url.scheme().compare(QLatin1String(kUdpScheme), Qt::CaseInsensitive) == 0;
    target.host = url.host();
    const int port = url.port(kDefaultPort);
    // Checked before the narrowing to quint16, which would turn 65536 into 0.
    if (port < 1 || port > 65535)
        return target;
    target.port = quint16(port);
    QString path = url.path();
    // A lone slash means the same as no path: a target without a route.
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
        // "/2:5" gives card 2 and channel 5; "/2:256", "/2:" and "/+2:5" are refused.
        if (!digits(parts[0]) || !digits(parts[1]) || !cardOk || !channelOk || card > 255
            || channel > 255)
            return target;
        target.routed = true;
        target.card = quint8(card);
        target.channel = quint8(channel);
    }
    // Set last: after an early return host or port may already be filled, so callers must look at
    // valid first.
    target.valid = true;
    return target;
}

QString targetName(const Target &target)
{
    QString host = target.host;
    // A colon marks an IPv6 address, which needs brackets to keep its colons apart from the
    // port's.
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    QString name = QLatin1String(target.udp ? kUdpScheme : kTcpScheme) + QLatin1String("://")
                 + host;
    // The default port is left out, so names with and without it come out alike.
    if (target.port != kDefaultPort)
        name += QLatin1Char(':') + QString::number(target.port);
    if (target.routed)
        name += QStringLiteral("/%1:%2").arg(target.card).arg(target.channel);
    return name;
}

} // namespace ip
} // namespace hart

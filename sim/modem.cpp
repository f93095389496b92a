/*
 * Turns modem options and terminal settings into comparable values and back into text.
 * ModemMode::parse reads the option words and toString writes them again, while the line-setting
 * table supplies the valid names and the default pace. PortSetting::of reads what a port is set to
 * and ModemMode::settingOf gives what a named line should look like, both as a PortSetting, so a
 * caller can compare the two. The code keeps no state between calls.
 */
#include "modem.h"

#include "line_settings.h"

#include <QByteArray>

#include <termios.h>

namespace sim {

namespace {

struct Speed
{
    speed_t code;
    int baud;
};

// speed_t values are opaque codes, not rates, so they need a lookup. A code not listed leaves baud
// at 0, which toString prints as "?".
constexpr Speed kSpeeds[] = {
    {B300, 300},     {B600, 600},     {B1200, 1200},   {B2400, 2400},     {B4800, 4800},
    {B9600, 9600},   {B19200, 19200}, {B38400, 38400}, {B57600, 57600},   {B115200, 115200},
};

} // namespace

std::optional<PortSetting> PortSetting::of(int fd)
{
    termios t{};
    if (fd < 0 || ::tcgetattr(fd, &t) != 0)
        return std::nullopt;
    PortSetting s;
    const speed_t code = ::cfgetospeed(&t);
    for (const Speed &sp : kSpeeds)
        if (sp.code == code)
            s.baud = sp.baud;
    s.oddParity = (t.c_cflag & PARODD) != 0;
    s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    return s;
}

QString PortSetting::toString() const
{
    return QStringLiteral("%1-8%2%3")
        .arg(baud > 0 ? QString::number(baud) : QStringLiteral("?"))
        .arg(oddParity ? QLatin1Char('O') : QLatin1Char('N'))
        .arg(stopBits);
}

std::optional<ModemMode> ModemMode::parse(const QString &text)
{
    ModemMode m;
    const QString t = text.trimmed();
    // Accepted only on its own: "none,echo" fails in the loop, as does an empty text, which splits
    // into one empty word.
    if (t == QLatin1String("none"))
        return m;
    const QStringList words = t.split(QLatin1Char(','));
    // Words are not trimmed singly, so "echo, paced" is refused. A repeated word overrides the
    // earlier one: "paced,paced=20" gives 20 ms.
    for (const QString &word : words) {
        const int eq = word.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? word : word.left(eq);
        const QString value = eq < 0 ? QString() : word.mid(eq + 1);
        if (name == QLatin1String("echo") && eq < 0) {
            m.echo = true;
        } else if (name == QLatin1String("paced")) {
            m.paceMs = loopPaceMs();
            if (eq >= 0) {
                bool ok = false;
                m.paceMs = value.toDouble(&ok);
                if (!ok || m.paceMs < 0.1 || m.paceMs > 1000)
                    return std::nullopt;
            }
        } else if (name == QLatin1String("line") && hart::findLineSetting(value)) {
            m.line = QLatin1String(hart::findLineSetting(value)->name);
        } else {
            return std::nullopt;
        }
    }
    return m;
}

QString ModemMode::toString() const
{
    QStringList words;
    if (echo)
        words << QStringLiteral("echo");
    if (paceMs > 0)
        words << QStringLiteral("paced=%1").arg(paceMs, 0, 'g', 4);
    if (!line.isEmpty())
        words << QStringLiteral("line=") + line;
    return words.isEmpty() ? QStringLiteral("none") : words.join(QLatin1Char(','));
}

QString ModemMode::usage()
{
    return QStringLiteral("none, or any of echo, paced[=%1], line=%2, joined by commas")
        .arg(loopPaceMs(), 0, 'g', 3)
        .arg(lineNames().join(QLatin1Char('|')));
}

double ModemMode::loopPaceMs()
{
    // The loop itself runs at the standard modem's setting.
    const hart::LineSetting *loop = hart::findLineSetting(QStringLiteral("1200-8O1"));
    // 11 bits at 1200 bit/s give 9.167 ms. Without the table entry the result is 0, which means no
    // pacing.
    return loop ? loop->characterMicroseconds() / 1000.0 : 0.0;
}

std::optional<PortSetting> ModemMode::settingOf(const QString &lineName)
{
    const hart::LineSetting *s = hart::findLineSetting(lineName);
    if (!s)
        return std::nullopt;
    // Even parity and none both become false, matching what PortSetting::of can read from a pty.
    return PortSetting{s->baudRate, s->parity == hart::LineSetting::OddParity, s->stopBits};
}

QStringList ModemMode::lineNames()
{
    return hart::lineSettingNames();
}

QByteArray noiseFor(const QByteArray &heard)
{
    QByteArray out;
    out.reserve(heard.size());
    // The mask clears the top and bottom bits, so a result is even and at most 0x7E. A preamble
    // 0xFF becomes 0xA5 & 0x7E = 0x24, and no input can yield 0xFF.
    for (char c : heard)
        out.append(char((quint8(c) ^ 0x5A) & 0x7E));
    return out;
}

} // namespace sim

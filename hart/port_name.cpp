#include "port_name.h"

#include "target_name.h"

#include <QtGlobal>

namespace hart {

QString portDisplayName(int number)
{
    return QStringLiteral("COM%1").arg(number);
}

int portNumber(const QString &name)
{
    if (!name.startsWith(QLatin1String("COM")) || name.size() < 4 || name.size() > 6)
        return 0;
    const QString digits = name.mid(3);
    if (digits.at(0) == QLatin1Char('0'))
        return 0;
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    const int number = digits.toInt();
    return number >= 1 && number <= kPortCount ? number : 0;
}

QString portOpenName(const QString &displayName)
{
    if (lineKindOf(displayName) == LineKind::HartIp)
        return displayName; // opened under the name the user gave it
    if (displayName.size() > 4)
        return QStringLiteral("\\\\.\\") + displayName;
    return displayName;
}

QString resolvePortName(const QString &name)
{
#ifdef Q_OS_WIN
    return name;
#else
    QString com = name;
    if (com.startsWith(QLatin1String("\\\\.\\")))
        com.remove(0, 4);
    const int number = portNumber(com);
    if (number == 0)
        return {};

    // A Wine dosdevices folder, or the links a simulator or test makes: COMn is <dir>/comn only.
    const QString dir = qEnvironmentVariable("TERMIVA_PORT_DIR");
    if (!dir.isEmpty()) {
        const QString slash = dir.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
        return dir + slash + QStringLiteral("com") + QString::number(number);
    }

    // Fixed bands, so a remembered port keeps naming the same device when others come and go.
    if (number <= 32)
        return QStringLiteral("/dev/ttyS") + QString::number(number - 1);
    if (number <= 64)
        return QStringLiteral("/dev/ttyUSB") + QString::number(number - 33);
    if (number <= 96)
        return QStringLiteral("/dev/ttyACM") + QString::number(number - 65);
    return {};
#endif
}

} // namespace hart

/*
 * Builds port names from numbers: 9 opens as COM9, 10 as \\.\COM10.
 */
#include "ports.h"

QString portDisplayName(int number)
{
    return QStringLiteral("COM%1").arg(number);
}

QString portOpenName(const QString &displayName)
{
    if (displayName.size() > 4)
        return QStringLiteral("\\\\.\\") + displayName;
    return displayName;
}

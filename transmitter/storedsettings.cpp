/*
 * Each function opens its own QSettings on the same organisation and application pair, so nothing
 * is held between calls. The writing functions save text as given. Checking happens on reading:
 * line settings go through the table and targets through the parser, and the caller gets the name
 * those produce, not the stored text.
 */
#include "storedsettings.h"

#include "line_settings.h"
#include "target_name.h"

#include <QSettings>

namespace {
// These strings locate values already saved, so changing one leaves the earlier values unread.
const char kOrganisation[] = "Tarvik Inc.";
const char kApplication[] = "HART";
const char kPortKey[] = "SerialPort";
const char kLineSettingKey[] = "LineSetting";
const char kLineSettingsGroup[] = "LineSettings";
const char kTargetsKey[] = "HartIpTargets";
} // namespace

namespace transmitter::storedsettings {

QString rememberedPort()
{
    QSettings settings(QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication));
    return settings.value(QLatin1String(kPortKey)).toString();
}

void rememberPort(const QString &displayName)
{
    QSettings settings(QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication));
    settings.setValue(QLatin1String(kPortKey), displayName);
}

// Each port's under "LineSettings/COMn"; the plain key, all an older file has, stays the
// fallback for ports without their own.
QString rememberedLineSetting(const QString &displayName)
{
    QSettings settings(QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication));
    if (!displayName.isEmpty()) {
        // For COM3 the key is LineSettings/COM3. A null result does not end the search: it falls
        // through to the plain key below.
        const hart::LineSetting *own = hart::findLineSetting(
            settings.value(QLatin1String(kLineSettingsGroup) + QLatin1Char('/') + displayName).toString());
        if (own)
            return QLatin1String(own->name);
    }
    const hart::LineSetting *setting =
        hart::findLineSetting(settings.value(QLatin1String(kLineSettingKey)).toString());
    return setting ? QLatin1String(setting->name) : QString();
}

void rememberLineSetting(const QString &name, const QString &displayName)
{
    QSettings settings(QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication));
    // Saving for one port leaves the plain key alone, so the fallback of the other ports does not
    // change.
    if (displayName.isEmpty())
        settings.setValue(QLatin1String(kLineSettingKey), name);
    else
        settings.setValue(QLatin1String(kLineSettingsGroup) + QLatin1Char('/') + displayName, name);
}

QStringList rememberedTargets()
{
    QSettings settings(QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication));
    QStringList names;
    for (const QString &entry : settings.value(QLatin1String(kTargetsKey)).toStringList()) {
        const hart::ip::Target target = hart::ip::parseTarget(entry);
        if (!target.valid)
            continue;
        const QString name = hart::ip::targetName(target);
        // Compared after conversion, so two spellings that give the same name count as one and the
        // first keeps its place.
        if (!names.contains(name))
            names << name;
    }
    return names;
}

void rememberTargets(const QStringList &names)
{
    QSettings settings(QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication));
    if (names.isEmpty())
        settings.remove(QLatin1String(kTargetsKey));
    else
        settings.setValue(QLatin1String(kTargetsKey), names);
}

} // namespace transmitter::storedsettings

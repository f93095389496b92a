/*
 * Holds the table of line settings and finds entries in it by position or name. Callers get
 * pointers and references into this static array, so they stay valid while the program runs.
 */
#include "line_settings.h"

namespace hart {

namespace {

// 1200-8O1 needs 1 + 8 + 1 + 1 = 11 bits a character, which rounds up to 9167 microseconds.
const LineSetting kSettings[] = {
    {"9600-8N1", 9600, 8, LineSetting::NoParity, 1, false, "HART modem that speaks 9600 baud to the PC"},
    {"1200-8O1", 1200, 8, LineSetting::OddParity, 1, false, "standard HART modem (USB)"},
    {"1200-8O1-rts", 1200, 8, LineSetting::OddParity, 1, true, "RS-232 HART modem keyed by RTS"},
};

} // namespace

const LineSetting *lineSettings(int *count)
{
    if (count)
        *count = int(sizeof kSettings / sizeof kSettings[0]);
    return kSettings;
}

const LineSetting &defaultLineSetting()
{
    return kSettings[0];
}

const LineSetting *findLineSetting(const QString &name)
{
    for (const LineSetting &s : kSettings)
        if (name.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

QStringList lineSettingNames()
{
    QStringList names;
    for (const LineSetting &s : kSettings)
        names << QLatin1String(s.name);
    return names;
}

} // namespace hart

#include "readingcsv.h"

#include "devicestatus.h"
#include "operations.h"

namespace transmitter {

QString readingCsvHeader()
{
    return QStringLiteral("time,pv,cjc,unit,current_mA,percent,device_status,device_flags");
}

QString isoTime(const QDateTime &time)
{
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString readingUnitName(quint8 code)
{
    const QString name = unitName(code);
    return name.isEmpty() ? QStringLiteral("C") : name;
}

QString readingCsvRow(const QDateTime &time, const MonitorReading &reading, quint8 deviceStatus)
{
    const ReadingText text = readingText(reading);
    // The names never hold a comma or a semicolon: one column, no quoting.
    return QStringList{isoTime(time), text.pv, text.cjc, readingUnitName(text.unit), text.current,
                       text.percent, hexStatus(deviceStatus),
                       deviceStatusNames(deviceStatus).join(QLatin1Char(';'))}
        .join(QLatin1Char(','));
}

QString gapCsvRow(const QDateTime &time, const QString &reason)
{
    QString quoted = QStringLiteral("gap: ") + reason;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    quoted.remove(QLatin1Char('\n'));
    return isoTime(time) + QStringLiteral(",,,,,,,\"") + quoted + QLatin1Char('"');
}

} // namespace transmitter

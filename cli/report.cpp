/*
 * Turns decoded answers into output: text for a person, CSV rows for monitoring, or one JSON
 * object per line when the json flag is set. The helpers compare what the user asked for with what
 * the transmitter holds, and the two difference functions build one sentence for each mismatch.
 * The configuration and offset reports run that comparison when they are given a wish, so a plain
 * read passes none. Each reporting method flushes the stream, so a program reading through a pipe
 * sees a result as soon as it exists.
 */
#include "report.h"

#include "devicestatus.h"
#include "line_settings.h"

#include "operations.h"
#include "readingcsv.h"
#include "sensors.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace cli {

using namespace transmitter;

namespace {

// The window's text as a JSON number: the same digits, no second rounding.
QJsonValue number(const QString &text) { return QJsonValue(text.toDouble()); }

// What was asked, in the user's own digits when known (9999.9, not the float 9999.90039).
QString asTyped(const QString &typed, float value)
{
    // Nine significant digits are enough to tell any two floats apart, but they also show the
    // float's noise, so they serve just as a fallback when the typed text is empty.
    return typed.isEmpty() ? QString::number(double(value), 'g', 9) : typed;
}

constexpr float kSlack = 1e-3f; // float noise around a truncation step

// Stored within one truncation step at or below what was asked.
bool withinTruncation(float asked, float stored, float step)
{
    // With 25.17 asked and a step of 0.1, a stored 25.1 passes, while 25.0 is too low and 25.2
    // lies above what was asked. Below zero the direction stays downward: -25.17 accepts -25.2 but
    // not -25.1.
    return stored <= asked + kSlack && stored > asked - step - kSlack;
}

// The raw word is split high byte first, because the decoder takes the two bytes separately.
float celsius(quint16 raw) { return decodeTemperature(highByte(raw), lowByte(raw)); }

// Gives one sentence for a range limit that was not kept, or an empty string when it was, which
// the caller filters out. The raw words of the record decode to Celsius, so the asked value is
// converted first and the 0.1 step is applied there, whatever unit the user chose.
QString rangeDifference(const char *field, const QString &typed, float asked, quint8 unit, quint16 sent,
                        quint16 stored)
{
    const float askedC = unitToCelsius(unit, asked);
    if (withinTruncation(askedC, celsius(stored), 0.1f))
        return QString();
    // Converted back so that both numbers in the sentence are in the unit the user asked in.
    const QString storedText = formatFixed(celsiusToUnit(unit, celsius(stored)), 1);
    const QString unitText = unitName(unit);
    // Equal raw words mean the transmitter kept exactly what it was sent. The gap then arose when
    // the asked value was encoded, at the limit of what a word can hold, and the sentence says so
    // instead of blaming the transmitter.
    if (sent == stored)
        return QStringLiteral("%1: asked %2 %3, stored %4 %3: beyond what the transmitter can "
                              "hold, the nearest value it can hold was written")
            .arg(QLatin1String(field), asTyped(typed, asked), unitText, storedText);
    return QStringLiteral("%1: asked %2 %3, the transmitter stored %4 %3")
        .arg(QLatin1String(field), asTyped(typed, asked), unitText, storedText);
}

// These keys answer a different question from "taken": they compare the stored values with what
// was asked, while "taken" compares them with what was sent. A value limited before sending can
// thus be taken and still not match.
void addDifferences(QJsonObject &object, const QStringList &differences)
{
    object.insert(QStringLiteral("matches"), differences.isEmpty());
    object.insert(QStringLiteral("differences"), QJsonArray::fromStringList(differences));
}

} // namespace

QStringList configDifferences(const ConfigWish &wish, const ConfigRecord &stored)
{
    QStringList lines;
    // A stored code at or above the count has no name in the list, so it is shown as a number.
    if (stored.sensorType != wish.sensor)
        lines << QStringLiteral("sensor: asked %1, the transmitter has %2")
                     .arg(sensorName(wish.sensor),
                          stored.sensorType < kSensorTypeCount ? sensorName(stored.sensorType)
                                                               : QStringLiteral("code %1").arg(stored.sensorType));
    if (stored.unit != wish.unit)
        lines << QStringLiteral("unit: asked %1, the transmitter has %2")
                     .arg(unitName(wish.unit), unitName(stored.unit).isEmpty()
                                                   ? QStringLiteral("code %1").arg(stored.unit)
                                                   : unitName(stored.unit));
    if (stored.damping != wish.damping)
        lines << QStringLiteral("damping: asked %1, the transmitter has %2")
                     .arg(wish.damping)
                     .arg(stored.damping);
    // The limits are compared just when the units agree. With another unit stored, the list
    // already holds the unit line, so the mismatch does not go unreported.
    if (stored.unit == wish.unit) {
        for (const QString &line :
             {rangeDifference("lower", wish.lowerTyped, wish.lower, quint8(wish.unit), wish.sent.lower, stored.lower),
              rangeDifference("upper", wish.upperTyped, wish.upper, quint8(wish.unit), wish.sent.upper, stored.upper)})
            if (!line.isEmpty())
                lines << line;
    }
    return lines;
}

// The zero is compared in Celsius and the gain as a bare factor. As with the range, a stored word
// equal to the sent one means the value was limited before it went out: if 3500 was asked and the
// word for 3200.0 was sent and came back, the sentence adds the limit.
QStringList offsetDifferences(const OffsetWish &wish, const OffsetAnswer &stored)
{
    QStringList lines;
    const OffsetText text = offsetText(stored);
    const float zero = celsius(stored.zero);
    if (!withinTruncation(wish.zero, zero, 0.1f))
        lines << QStringLiteral("zero: asked %1 C, stored %2 C%3")
                     .arg(asTyped(wish.zeroTyped, wish.zero), text.zero,
                          stored.zero == wish.sent.zero
                              ? QStringLiteral(": the zero is limited to -200.0 ... 3200.0 C")
                              : QString());
    const float gain = decodeGain(highByte(stored.gain), lowByte(stored.gain));
    if (!withinTruncation(wish.gain, gain, 0.0001f))
        lines << QStringLiteral("gain: asked %1, stored %2%3")
                     .arg(asTyped(wish.gainTyped, wish.gain), text.gain,
                          stored.gain == wish.sent.gain
                              ? QStringLiteral(": the gain is limited to 0 ... 2.0000")
                              : QString());
    return lines;
}

// The compact form contains no line breaks, so a reader can split the output at newlines and parse
// each line by itself.
void Report::emitObject(const QJsonObject &object)
{
    out << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) << '\n';
    out.flush();
}

void Report::ports(const QVector<PortEntry> &entries, const QString &line)
{
    // The widths are found before the first row is printed, so that the columns line up even if
    // the longest device name comes last.
    int width = 16; // "/dev/ttyUSB31" and a little room
    for (const PortEntry &e : entries)
        width = qMax(width, e.device.size());
    // Measured over all setting names, though one is printed, so the last column starts at the
    // same place whichever setting is in use.
    int lineWidth = 0;
    for (const QString &name : hart::lineSettingNames())
        lineWidth = qMax(lineWidth, name.size());
    for (const PortEntry &e : entries) {
        if (json) {
            QJsonObject o{{"port", e.name},
                          {"device", e.device},
                          {"line", line},
                          {"state", stateWord(e.status.state)},
                          {"advice", advice(e.status)}};
            // The key is left out when no group is known, so a reader must not expect it in each
            // object.
            if (!e.status.group.isEmpty())
                o.insert(QStringLiteral("group"), e.status.group);
            emitObject(o);
        } else {
            out << e.name.leftJustified(7) << ' ' << e.device.leftJustified(width) << ' '
                << line.leftJustified(lineWidth) << ' ' << advice(e.status) << '\n';
        }
    }
    out.flush();
}

void Report::csvHeader()
{
    // JSON objects carry their own keys, and a header line would break a stream in which each line
    // is an object.
    if (json)
        return;
    out << readingCsvHeader() << '\n';
    out.flush();
}

// The JSON and plain forms both take their numbers from the same readingText() result, so they
// agree to the last digit, and one clock reading serves every form. JSON is tested before CSV and
// wins if both are set.
void Report::reading(const MonitorReading &reading, quint8 deviceStatus, bool csv)
{
    const QString statusHex = hexStatus(deviceStatus);
    const QStringList flags = deviceStatusNames(deviceStatus);
    const QDateTime now = QDateTime::currentDateTime();
    const ReadingText text = readingText(reading);
    const QString unit = readingUnitName(text.unit);
    const QString iso = isoTime(now);
    if (json) {
        emitObject({{"time", iso},
                    {"pv", number(text.pv)},
                    {"cjc", number(text.cjc)},
                    {"unit", unit},
                    {"current_mA", number(text.current)},
                    {"percent", number(text.percent)},
                    {"device_status", statusHex},
                    {"device_flags", QJsonArray::fromStringList(flags)}});
        return;
    }
    if (csv) {
        out << readingCsvRow(now, reading, deviceStatus) << '\n';
    } else {
        out << now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) << "  PV " << text.pv << ' '
            << unit << "  CJC " << text.cjc << ' ' << unit << "  current " << text.current
            << " mA  " << text.percent << " %";
        // A status byte without flags adds nothing, which keeps ordinary lines short.
        if (!flags.isEmpty())
            out << "  [" << flags.join(QStringLiteral(", ")) << ']';
        out << '\n';
    }
    out.flush();
}

// A gap uses the same order of forms as a reading, so it lands in the same stream as a JSON
// object, a CSV row or a text line between the readings around it.
void Report::gap(const QString &reason, bool csv)
{
    const QDateTime now = QDateTime::currentDateTime();
    if (json)
        emitObject({{"time", isoTime(now)}, {"gap", true}, {"reason", reason}});
    else if (csv)
        out << gapCsvRow(now, reason) << '\n';
    else
        out << now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) << "  gap: " << reason << '\n';
    out.flush();
}

void Report::status(const HartValue &answer)
{
    // When the response code reports a communication error, the second byte is no device status.
    // Its bits must not be read as flags then, so the list stays empty and the malfunction mark
    // false, though the raw byte is still shown in hex.
    const bool carried = carriesDeviceStatus(answer.responseCode);
    const QStringList flags = carried ? deviceStatusNames(answer.deviceStatus) : QStringList();
    const bool malfunction = carried && (answer.deviceStatus & devicestatus::Malfunction);
    if (json) {
        QJsonObject o{{"response_code", int(answer.responseCode)},
                      {"response", responseCodeWords(answer.responseCode)},
                      {"device_status", hexStatus(answer.deviceStatus)},
                      {"device_flags", QJsonArray::fromStringList(flags)},
                      {"malfunction", malfunction}};
        emitObject(o);
        return;
    }
    out << "response code  " << int(answer.responseCode) << ": "
        << responseCodeWords(answer.responseCode) << '\n';
    out << "device status  " << hexStatus(answer.deviceStatus) << ": "
        << (carried ? deviceStatusWords(answer.deviceStatus)
                    : QStringLiteral("none, the answer reports a communication error"))
        << '\n';
    out.flush();
}

void Report::configuration(const ConfigRecord &record, const ConfigWish *wish)
{
    const ConfigText text = configText(record);
    // The entries count from 1, and 0 stands for a code outside the list: entry 3 is sensor 2, and
    // entry 0 gives an empty name. The raw code is then what identifies it, in the JSON as well as
    // in the text.
    const QString sensor = text.sensorEntry > 0 ? sensorName(text.sensorEntry - 1) : QString();
    const QString unit = text.unitEntry > 0 ? unitName(text.unitEntry - 1) : QString();
    const QStringList differences = wish ? configDifferences(*wish, record) : QStringList();
    if (json) {
        QJsonObject o{{"sensor", sensor},
                      {"sensor_code", int(record.sensorType)},
                      {"unit", unit},
                      {"unit_code", int(record.unit)},
                      {"damping", text.dampingEntry},
                      {"lower", number(text.lower)},
                      {"upper", number(text.upper)},
                      {"range_unit", unitName(text.shownUnit)}};
        if (wish) {
            o.insert(QStringLiteral("taken"), wish->taken);
            addDifferences(o, differences);
        }
        emitObject(o);
        return;
    }
    if (wish)
        out << (wish->taken ? "written; read back:\n" : "NOT TAKEN; the transmitter holds:\n");
    out << "sensor   "
        << (sensor.isEmpty() ? QStringLiteral("(code %1, not in the list)").arg(record.sensorType) : sensor)
        << '\n';
    out << "unit     "
        << (unit.isEmpty() ? QStringLiteral("(code %1, not in the list; range in C)").arg(record.unit) : unit)
        << '\n';
    out << "damping  " << text.dampingEntry << '\n';
    out << "lower    " << text.lower << '\n';
    out << "upper    " << text.upper << '\n';
    // Prints nothing after a plain read, because the list is empty without a wish.
    printDifferences(differences);
    out.flush();
}

void Report::printDifferences(const QStringList &differences)
{
    if (differences.isEmpty())
        return;
    out << "DIFFERS from what was asked:\n";
    for (const QString &line : differences)
        out << "  " << line << '\n';
}

void Report::offset(bool cjc, const OffsetAnswer &answer, const OffsetWish *wish)
{
    const OffsetText text = offsetText(answer);
    const QStringList differences = wish ? offsetDifferences(*wish, answer) : QStringList();
    const QString which = cjc ? QStringLiteral("cjc") : QStringLiteral("pv");
    if (json) {
        QJsonObject o{{"offset", which}, {"zero", number(text.zero)}, {"gain", number(text.gain)}};
        // A read leaves out "taken", "matches" and "differences" altogether, so their presence
        // marks the result of a write.
        if (wish) {
            o.insert(QStringLiteral("taken"), wish->taken);
            addDifferences(o, differences);
        }
        emitObject(o);
        return;
    }
    if (wish)
        out << (wish->taken ? "written; the transmitter stored:\n"
                            : "NOT TAKEN; the transmitter holds:\n");
    out << "zero  " << text.zero << " C\n";
    out << "gain  " << text.gain << '\n';
    printDifferences(differences);
    out.flush();
}

// The step and steps arguments matter for "up" and "down" alone. The answer must hold at least
// four data bytes, which are read here without a length check.
void Report::trim(const QString &action, quint8 point, int step, int steps, const HartValue &answer)
{
    // Command 4 delivers answer data bytes 1 ... 4: the output current and the point's trim.
    const float current = decodeCurrent(answer.data[0], answer.data[1]);
    // The trim is signed and in thousandths: a word of 65526 becomes -10 and so -0.010 mA. Without
    // the cast to qint16 it would read as 65.526 mA.
    const float trim = float(qint16(word(answer.data[2], answer.data[3]))) / 1000.0f;
    // A point that is neither of the two gives an empty text, and the JSON object then has no
    // "point_mA".
    const QString pointText = point == Point4mA    ? QStringLiteral("4")
                              : point == Point20mA ? QStringLiteral("20")
                                                   : QString();
    if (json) {
        QJsonObject o{{"action", action}};
        if (!pointText.isEmpty())
            o.insert(QStringLiteral("point_mA"), pointText.toInt());
        if (action == QLatin1String("up") || action == QLatin1String("down")) {
            o.insert(QStringLiteral("step"), step);
            o.insert(QStringLiteral("steps"), steps);
        }
        o.insert(QStringLiteral("output_mA"), number(formatFixed(current, 3)));
        o.insert(QStringLiteral("trim_mA"), number(formatFixed(trim, 3)));
        emitObject(o);
        return;
    }
    if (action == QLatin1String("leave")) {
        out << "left calibration mode\n";
    } else {
        if (action == QLatin1String("enter"))
            out << "calibration mode, " << pointText << " mA point: ";
        else if (action == QLatin1String("point"))
            out << pointText << " mA point: ";
        else
            out << action << ' ' << step << " of " << steps << " at " << pointText << " mA: ";
        // The plus sign is added by hand so that the direction of the trim is visible on both
        // sides of zero.
        out << "output " << formatFixed(current, 3) << " mA, trim "
            << (trim >= 0 ? "+" : "") << formatFixed(trim, 3) << " mA\n";
    }
    out.flush();
}

} // namespace cli

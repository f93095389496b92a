/*
 * Turns a transmitter's configuration record and its optional offsets into JSON text and back, and
 * compares a stored configuration with one read from a transmitter. Saving goes from make()
 * through toJson() to save(); loading goes from load() to parse(), which picks out keys with a
 * Reader and reports the first problem it meets. A field is stored twice, in its shown form and as
 * a wire number. The wire number fills the record, and the shown form is then checked against it,
 * for most fields by turning one form into the other. Nothing is kept between calls.
 */
#include "configfile.h"

#include "operations.h"
#include "sensors.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <cmath>

namespace transmitter::configfile {

// The header declares this extern, which gives the const array external linkage; without that
// declaration in view it would be local to this file. toJson() writes it and parse() demands an
// exact match, so changing it makes files saved before unreadable.
const char kFormatName[] = "termiva-configuration";

namespace {

// The highest damping wire value parse() accepts: 4 passes, 5 is refused as outside the field's
// limits.
constexpr int kMaxDamping = 4;

// `shown` is a JSON value and not a text because damping is shown as a number and the other fields
// as texts. parse() checks the JSON type, so a field must keep its kind.
QJsonObject field(const QJsonValue &shown, int wire)
{
    return QJsonObject{{QStringLiteral("shown"), shown}, {QStringLiteral("wire"), wire}};
}

QString quoted(const QString &text) { return QLatin1Char('\'') + text + QLatin1Char('\''); }

// Reads a file's object one key at a time; the first problem stops it and names its key.
class Reader
{
public:
    // The message doubles as the failure flag. fail() puts at least the ": " into it, so it cannot
    // stay empty after a problem.
    bool failed() const { return !error.isEmpty(); }
    QString error;

    void fail(const QString &key, const QString &what)
    {
        // Later problems are dropped because they are often consequences of the first: a missing
        // "sensor" yields an empty object, whose "wire" would then be reported missing too.
        if (error.isEmpty())
            error = key + QStringLiteral(": ") + what;
    }

    QJsonObject object(const QJsonObject &in, const QString &name, const QString &key)
    {
        const QJsonValue v = in.value(name);
        if (v.isUndefined())
            fail(key, QStringLiteral("missing"));
        else if (!v.isObject())
            fail(key, QStringLiteral("is not an object"));
        // Gives an empty object after a failure, so a caller may read several parts in a row and
        // test failed() once at the end.
        return v.toObject();
    }

    // A whole number within min ... max.
    int wire(const QJsonObject &in, const QString &key, int min, int max)
    {
        const QJsonValue v = in.value(QStringLiteral("wire"));
        const QString at = key + QStringLiteral(".wire");
        if (v.isUndefined()) {
            fail(at, QStringLiteral("missing"));
            // The 0 is a filler and can also be a valid wire value, so callers must ask failed()
            // and not judge by the result.
            return 0;
        }
        // JSON numbers arrive as doubles. 2.0 equals its floor and passes as 2; 2.5 does not and
        // is refused, as is a number written as a text.
        const double d = v.toDouble(std::nan(""));
        if (!v.isDouble() || !std::isfinite(d) || d != std::floor(d)) {
            fail(at, QStringLiteral("is not a whole number"));
            return 0;
        }
        if (d < min || d > max) {
            fail(at, QStringLiteral("%1 is outside the field's limits %2 ... %3")
                         .arg(QString::number(d, 'f', 0)).arg(min).arg(max));
            return 0;
        }
        // The conversion has to follow the range check: converting a double beyond the limits of
        // int is undefined behaviour.
        return int(d);
    }

    QString text(const QJsonObject &in, const QString &name, const QString &key)
    {
        const QJsonValue v = in.value(name);
        if (v.isUndefined()) {
            fail(key, QStringLiteral("missing"));
            return QString();
        }
        // An empty text passes here; whether it makes sense is left to the caller.
        if (!v.isString())
            fail(key, QStringLiteral("is not a text"));
        return v.toString();
    }

    // Optional text: absent is empty.
    QString optionalText(const QJsonObject &in, const QString &name)
    {
        const QJsonValue v = in.value(name);
        // JSON null is neither undefined nor a string, so an explicit null fails where an absent
        // key gives an empty text.
        if (!v.isUndefined() && !v.isString())
            fail(name, QStringLiteral("is not a text"));
        return v.toString();
    }

    // A shown number must read as the text the wire value is shown as.
    void shownNumber(const QJsonObject &in, const QString &key, const QString &expected,
                     int decimals, float min, float max)
    {
        const QString at = key + QStringLiteral(".shown");
        const QString shown = text(in, QStringLiteral("shown"), at);
        if (failed())
            return;
        const std::optional<float> value = parseNumber(shown);
        if (!value) {
            fail(at, QStringLiteral("%1 is not a number").arg(quoted(shown)));
            return;
        }
        // Written as a negated in-range test so that a NaN, for which both comparisons are false,
        // is refused as well.
        if (!(*value >= min && *value <= max)) {
            fail(at, QStringLiteral("%1 is outside the field's limits %2 ... %3")
                         .arg(shown, formatFixed(min, decimals), formatFixed(max, decimals)));
            return;
        }
        // Comparing rendered texts and not floats forgives rounding and spelling: against a wire
        // value shown as 850.0, a typed 850 is rendered with one decimal and agrees, while 850.1
        // does not. `decimals` must match the form of `expected`, or equal values would be
        // reported as different.
        if (formatFixed(*value, decimals) != expected)
            fail(key, QStringLiteral("shown %1 but the wire value is shown as %2: correct one of "
                                     "them")
                          .arg(shown, expected));
    }

    OffsetAnswer offset(const QJsonObject &offsets, const QString &name)
    {
        const QString key = QStringLiteral("offsets.") + name;
        OffsetAnswer answer;
        const QJsonObject o = object(offsets, name, key);
        const QJsonObject zero = object(o, QStringLiteral("zero"), key + QStringLiteral(".zero"));
        const QJsonObject gain = object(o, QStringLiteral("gain"), key + QStringLiteral(".gain"));
        if (failed())
            return answer;
        // The wire values come first because the texts that the shown values are held against are
        // worked out from them: 2000 gives a zero of 0.0 and 10000 a gain of 1.0000.
        answer.zero = quint16(wire(zero, key + QStringLiteral(".zero"), 0, kZeroRawMax));
        answer.gain = quint16(wire(gain, key + QStringLiteral(".gain"), 0, kGainRawMax));
        if (failed())
            return answer;
        const OffsetText text = offsetText(answer);
        // The limits are in shown terms, not raw ones, and the decimals, one for zero and four for
        // gain, have to follow what offsetText() produces.
        shownNumber(zero, key + QStringLiteral(".zero"), text.zero, 1, -200.0f, 3200.0f);
        shownNumber(gain, key + QStringLiteral(".gain"), text.gain, 4, 0.0f, 2.0f);
        return answer;
    }
};

} // namespace

QString sensorShown(quint8 code)
{
    const QString name = sensorName(code);
    // Keeping the number in the text lets two unnamed codes be told apart in a list of
    // differences.
    return name.isEmpty() ? QStringLiteral("code %1").arg(code) : name;
}

QString unitShown(quint8 code)
{
    const QString name = unitName(code);
    return name.isEmpty() ? QStringLiteral("code %1").arg(code) : name;
}

QString isoNow()
{
    // Spelled out even at UTC ("+00:00", never "Z"): a reader sees which clock it was.
    const QDateTime now = QDateTime::currentDateTime();
    // Taken from the same `now` as the printed time, so both describe one moment even when the
    // clocks change.
    const int offset = now.offsetFromUtc();
    // The sign is split off first so that hours and remaining minutes come out non-negative:
    // -12600 seconds give 210 minutes, printed as -03:30, and 3600 seconds give +01:00.
    const int minutes = qAbs(offset) / 60;
    return now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
           + QStringLiteral("%1%2:%3")
                 .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                 .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                 .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

Contents make(const QString &port, const ConfigRecord &configuration,
              const std::optional<Offsets> &offsets)
{
    Contents c;
    c.program = QCoreApplication::applicationName();
    c.programVersion = QStringLiteral(TERMIVA_VERSION);
    // The time is that of this call, not of a later save(), so contents kept for a while carry the
    // moment they were made.
    c.saved = isoNow();
    c.port = port;
    c.configuration = configuration;
    c.offsets = offsets;
    return c;
}

QJsonObject configurationJson(const ConfigRecord &record)
{
    // configText() needs the whole record, not just the two limits, because their text depends on
    // the record's unit.
    const ConfigText text = configText(record);
    return QJsonObject{
        {QStringLiteral("sensor"), field(sensorShown(record.sensorType), record.sensorType)},
        {QStringLiteral("unit"), field(unitShown(record.unit), record.unit)},
        {QStringLiteral("damping"), field(int(record.damping), record.damping)},
        {QStringLiteral("lower"), field(text.lower, record.lower)},
        {QStringLiteral("upper"), field(text.upper, record.upper)},
    };
}

QJsonObject offsetJson(const OffsetAnswer &offset)
{
    const OffsetText text = offsetText(offset);
    return QJsonObject{{QStringLiteral("zero"), field(text.zero, offset.zero)},
                       {QStringLiteral("gain"), field(text.gain, offset.gain)}};
}

QByteArray toJson(const Contents &c)
{
    // QJsonObject keeps its keys sorted, so the file lists them alphabetically and not in this
    // order. parse() looks keys up by name and does not depend on it.
    QJsonObject root{
        {QStringLiteral("format"), QLatin1String(kFormatName)},
        {QStringLiteral("version"), kFormatVersion},
        {QStringLiteral("program"), c.program},
        {QStringLiteral("program_version"), c.programVersion},
        {QStringLiteral("saved"), c.saved},
        {QStringLiteral("port"), c.port},
        {QStringLiteral("configuration"), configurationJson(c.configuration)},
    };
    // Without offsets the key is left out altogether: parse() takes a present "offsets" to hold
    // both pv and cjc and would refuse a null.
    if (c.offsets)
        root.insert(QStringLiteral("offsets"),
                    QJsonObject{{QStringLiteral("pv"), offsetJson(c.offsets->pv)},
                                {QStringLiteral("cjc"), offsetJson(c.offsets->cjc)}});
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Checks from the outside in: JSON syntax, format name, version, sections, then each field's wire
// value followed by its shown form. After a failure `ok` stays false and `contents` may be partly
// filled, so callers must test `ok` before using it.
Loaded parse(const QByteArray &json)
{
    Loaded loaded;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        loaded.error = QStringLiteral("not JSON: %1 at byte %2")
                           .arg(parseError.errorString())
                           .arg(parseError.offset);
        return loaded;
    }
    if (!doc.isObject()) {
        loaded.error = QStringLiteral("not a configuration file: the JSON is no object");
        return loaded;
    }
    const QJsonObject root = doc.object();
    Reader r;
    const QString format = r.text(root, QStringLiteral("format"), QStringLiteral("format"));
    // The format is settled before anything else, so that an unrelated JSON file is reported as
    // such and not as one with missing sections.
    if (!r.failed() && format != QLatin1String(kFormatName))
        r.fail(QStringLiteral("format"),
               QStringLiteral("%1 is not %2").arg(quoted(format), quoted(QLatin1String(kFormatName))));
    if (r.failed()) {
        loaded.error = r.error;
        return loaded;
    }
    // A wrong version does not return at once: the reader holds the error, later problems cannot
    // replace it, and the check after the sections returns it. The comparison is made on doubles,
    // so 1.5 is not cut down to 1.
    const QJsonValue version = root.value(QStringLiteral("version"));
    if (version.isUndefined())
        r.fail(QStringLiteral("version"), QStringLiteral("missing"));
    else if (!version.isDouble() || version.toDouble() != kFormatVersion)
        r.fail(QStringLiteral("version"),
               QStringLiteral("%1 is not a version this program reads (%2): a newer program may "
                              "have written it")
                   .arg(version.isDouble() ? QString::number(version.toDouble())
                                           : QStringLiteral("a value other than a number"))
                   .arg(kFormatVersion));

    Contents &c = loaded.contents;
    // These four only describe where the file came from, so one written by hand may omit them.
    c.program = r.optionalText(root, QStringLiteral("program"));
    c.programVersion = r.optionalText(root, QStringLiteral("program_version"));
    c.saved = r.optionalText(root, QStringLiteral("saved"));
    c.port = r.optionalText(root, QStringLiteral("port"));

    const QJsonObject config = r.object(root, QStringLiteral("configuration"), QStringLiteral("configuration"));
    const auto part = [&](const char *name) {
        return r.object(config, QLatin1String(name), QStringLiteral("configuration.") + QLatin1String(name));
    };
    const QJsonObject sensor = part("sensor");
    const QJsonObject unit = part("unit");
    const QJsonObject damping = part("damping");
    const QJsonObject lower = part("lower");
    const QJsonObject upper = part("upper");
    // Past this point the five sections are known to be objects, and remaining errors concern what
    // is in them.
    if (r.failed()) {
        loaded.error = r.error;
        return loaded;
    }

    ConfigRecord &record = c.configuration;
    const QString sensorKey = QStringLiteral("configuration.sensor");
    record.sensorType = quint8(r.wire(sensor, sensorKey, 0, kSensorTypeCount - 1));
    const QString sensorText = r.text(sensor, QStringLiteral("shown"), sensorKey + QStringLiteral(".shown"));
    // After a failed read the record holds the filler 0, which must not be compared with the shown
    // name.
    if (!r.failed()) {
        // The name is turned into a code and the codes are compared, so it is enough that the text
        // resolves to the same sensor. With Pt100 as code 1, a wire value of 2 beside it is a
        // conflict.
        const int code = sensorCode(sensorText);
        if (code < 0)
            r.fail(sensorKey + QStringLiteral(".shown"),
                   QStringLiteral("%1 is not a sensor type (one of %2)")
                       .arg(quoted(sensorText), sensorEntries().mid(1).join(QLatin1Char(' '))));
        else if (code != record.sensorType)
            r.fail(sensorKey, QStringLiteral("shown %1 but the wire value %2 is %3: correct one of them")
                                  .arg(sensorText)
                                  .arg(record.sensorType)
                                  .arg(sensorName(record.sensorType)));
    }

    const QString unitKey = QStringLiteral("configuration.unit");
    // The two constants serve as the lowest and highest accepted codes, so a unit numbered outside
    // them would be refused.
    record.unit = quint8(r.wire(unit, unitKey, Celsius, Kelvin));
    const QString unitText = r.text(unit, QStringLiteral("shown"), unitKey + QStringLiteral(".shown"));
    if (!r.failed()) {
        const int code = unitCode(unitText);
        if (code < 0)
            r.fail(unitKey + QStringLiteral(".shown"),
                   QStringLiteral("%1 is not a unit (one of C F R K)").arg(quoted(unitText)));
        else if (code != record.unit)
            r.fail(unitKey, QStringLiteral("shown %1 but the wire value %2 is %3: correct one of them")
                                .arg(unitText)
                                .arg(record.unit)
                                .arg(unitName(record.unit)));
    }

    const QString dampingKey = QStringLiteral("configuration.damping");
    record.damping = quint8(r.wire(damping, dampingKey, 0, kMaxDamping));
    if (!r.failed()) {
        // Damping is shown as a number, hence no text() here: a shown "2" in quotes fails even
        // when the wire value is 2.
        const QJsonValue shown = damping.value(QStringLiteral("shown"));
        if (shown.isUndefined())
            r.fail(dampingKey + QStringLiteral(".shown"), QStringLiteral("missing"));
        else if (!shown.isDouble() || shown.toDouble() != record.damping)
            r.fail(dampingKey, QStringLiteral("shown and wire values disagree: correct one of them"));
    }

    // 0xFFFF is the full range of quint16, so the cast loses nothing.
    record.lower = quint16(r.wire(lower, QStringLiteral("configuration.lower"), 0, 0xFFFF));
    record.upper = quint16(r.wire(upper, QStringLiteral("configuration.upper"), 0, 0xFFFF));
    if (!r.failed()) {
        // The unit and both wire values must be in the record before this call, since the expected
        // texts come from them: in °C, 1500 and 10500 give -50.0 and 850.0.
        const ConfigText text = configText(record);
        r.shownNumber(lower, QStringLiteral("configuration.lower"), text.lower, 1, kRangeTypedMin,
                      kRangeTypedMax);
        r.shownNumber(upper, QStringLiteral("configuration.upper"), text.upper, 1, kRangeTypedMin,
                      kRangeTypedMax);
    }

    // Asks whether the key exists and not what it holds, so "offsets": null fails as no object
    // instead of passing for absent.
    if (!r.failed() && root.contains(QStringLiteral("offsets"))) {
        const QJsonObject offsets = r.object(root, QStringLiteral("offsets"), QStringLiteral("offsets"));
        Offsets o;
        if (!r.failed())
            o.pv = r.offset(offsets, QStringLiteral("pv"));
        if (!r.failed())
            o.cjc = r.offset(offsets, QStringLiteral("cjc"));
        c.offsets = o;
    }

    loaded.error = r.error;
    loaded.ok = !r.failed();
    return loaded;
}

bool save(const QString &path, const Contents &contents, QString *error)
{
    // QSaveFile writes to a temporary file and commit() puts it in the target's place; returning
    // without commit() discards it. `error` is written without a null test, so it must point to a
    // string.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray json = toJson(contents);
    // The order matters: a short write skips commit(), so cut-off JSON does not replace a good
    // file.
    if (file.write(json) != json.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

Loaded load(const QString &path)
{
    Loaded loaded;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        loaded.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return loaded;
    }
    // A configuration is a few hundred bytes; anything far larger is not one.
    constexpr qint64 kMaxSize = 1 << 20;
    if (file.size() > kMaxSize) {
        loaded.error = QStringLiteral("%1: not a configuration file: %2 bytes").arg(path).arg(file.size());
        return loaded;
    }
    // The file can grow after the size check, so the read itself is capped too, at 1048577 bytes.
    loaded = parse(file.read(kMaxSize + 1));
    // The errors above already contain the path; parse() knows only keys.
    if (!loaded.ok)
        loaded.error = path + QStringLiteral(": ") + loaded.error;
    return loaded;
}

QVector<Difference> differences(const Contents &file, const ConfigRecord &read,
                                const std::optional<Offsets> &readOffsets)
{
    QVector<Difference> out;
    const ConfigRecord &f = file.configuration;
    const ConfigText ft = configText(f);
    // Each side is rendered in its own unit. With equal raw limits but C in the file and F in the
    // transmitter, only configuration.unit is listed, although the limits read differently.
    const ConfigText rt = configText(read);
    const auto add = [&](const char *key, const QString &fs, const QString &rs, int fw, int rw) {
        if (fw != rw)
            out.append({QLatin1String(key), fs, rs, fw, rw});
    };
    add("configuration.sensor", sensorShown(f.sensorType), sensorShown(read.sensorType), f.sensorType,
        read.sensorType);
    add("configuration.unit", unitShown(f.unit), unitShown(read.unit), f.unit, read.unit);
    add("configuration.damping", QString::number(f.damping), QString::number(read.damping), f.damping,
        read.damping);
    add("configuration.lower", ft.lower, rt.lower, f.lower, read.lower);
    add("configuration.upper", ft.upper, rt.upper, f.upper, read.upper);
    // An empty result does not prove the offsets equal: when one side has none, they go
    // uncompared.
    if (file.offsets && readOffsets) {
        const auto offset = [&](const char *zeroKey, const char *gainKey, const OffsetAnswer &fo,
                                const OffsetAnswer &ro) {
            const OffsetText fot = offsetText(fo);
            const OffsetText rot = offsetText(ro);
            add(zeroKey, fot.zero, rot.zero, fo.zero, ro.zero);
            add(gainKey, fot.gain, rot.gain, fo.gain, ro.gain);
        };
        offset("offsets.pv.zero", "offsets.pv.gain", file.offsets->pv, readOffsets->pv);
        offset("offsets.cjc.zero", "offsets.cjc.gain", file.offsets->cjc, readOffsets->cjc);
    }
    return out;
}

} // namespace transmitter::configfile

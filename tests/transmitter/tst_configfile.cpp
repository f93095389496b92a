// Configuration files: what a file keeps comes back whole in every unit, and a file that is not
// valid is refused with its key named.
#include "configfile.h"
#include "operations.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace transmitter;
using namespace transmitter::configfile;

namespace {

// The other tests start from these valid contents: sensor 1, damping 2, a range of -50 to 850 and
// four offsets that all differ, so that swapped fields would show. The range is given in the
// chosen unit, so Kelvin makes it a different range and not the same one converted.
Contents sample(quint8 unit = Celsius)
{
    Offsets offsets;
    offsets.pv.zero = encodeOffsetZero(-1.5f);
    offsets.pv.gain = encodeOffsetGain(1.0123f);
    offsets.cjc.zero = encodeOffsetZero(0.3f);
    offsets.cjc.gain = encodeOffsetGain(0.9999f);
    return make(QStringLiteral("COM3"), configWriteRecord(1, unit, 2, -50.0f, 850.0f), offsets);
}

// Going through toJson keeps the tests on the real written layout instead of a second hand-made
// copy of it.
QJsonObject sampleObject() { return QJsonDocument::fromJson(toJson(sample())).object(); }

// Sets (or, with an undefined value, removes) the value at a dotted path.
QJsonObject withValue(QJsonObject root, const QStringList &path, const QJsonValue &value)
{
    // The path must hold at least one key. At the last key the value is set or removed, and the
    // changed object goes back up to the caller.
    if (path.size() == 1) {
        if (value.isUndefined())
            root.remove(path.first());
        else
            root.insert(path.first(), value);
        return root;
    }
    // toObject() returns a copy, so the changed child has to be inserted again or the change would
    // be lost. A parent that is missing counts as an empty object and is created.
    root.insert(path.first(), withValue(root.value(path.first()).toObject(), path.mid(1), value));
    return root;
}

// One value is changed in an otherwise valid file, so a refusal can only come from that value.
// "offsets.pv.gain.wire" walks down three objects and sets the fourth key.
QByteArray changed(const char *path, const QJsonValue &value)
{
    return QJsonDocument(withValue(sampleObject(), QString::fromLatin1(path).split(QLatin1Char('.')),
                                   value))
        .toJson();
}

} // namespace

class TestConfigFile : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void savedFileLoadsAgain();
    void headerFields();
    void badFiles_data();
    void badFiles();
    void unreadableFileNamesIt();
    void differencesFieldByField();
};

void TestConfigFile::roundTrip_data()
{
    QTest::addColumn<int>("sensor");
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("damping");
    QTest::addColumn<float>("lower");
    QTest::addColumn<float>("upper");

    // In F, R and K the one-decimal text does not convert back to the 0.1 °C it came from: the
    // wire value is what comes back.
    QTest::newRow("C") << 1 << int(Celsius) << 2 << -50.0f << 850.0f;
    QTest::newRow("F") << 5 << int(Fahrenheit) << 0 << 100.07f << 2012.0f;
    QTest::newRow("R") << 4 << int(Rankine) << 3 << 500.3f << 2000.9f;
    // 273.15 K is 0.0 °C, which one decimal in kelvin cannot express: both 273.1 and 273.2 are
    // 0.05 away.
    QTest::newRow("K") << 10 << int(Kelvin) << 4 << 273.15f << 2588.15f;
    // From -200.0 to 6353.5 there are 65535 steps of 0.1, the full span of an unsigned 16-bit
    // number.
    QTest::newRow("field's ends") << 12 << int(Celsius) << 0 << -200.0f << 6353.5f;
}

void TestConfigFile::roundTrip()
{
    QFETCH(int, sensor);
    QFETCH(int, unit);
    QFETCH(int, damping);
    QFETCH(float, lower);
    QFETCH(float, upper);

    // The sample supplies the offsets; only the configuration is replaced by the row's values.
    Contents c = sample();
    c.configuration = configWriteRecord(quint8(sensor), quint8(unit), quint8(damping), lower, upper);
    const Loaded back = parse(toJson(c));
    QVERIFY2(back.ok, qPrintable(back.error));
    // The encoded bytes are compared, not the floats, so a value off by one wire step fails. Hex
    // makes the failure message readable.
    QCOMPARE(back.contents.configuration.encode().toHex(), c.configuration.encode().toHex());
    // The optional must be known to hold a value before it is dereferenced below.
    QVERIFY(back.contents.offsets);
    QCOMPARE(back.contents.offsets->pv.encode().toHex(), c.offsets->pv.encode().toHex());
    QCOMPARE(back.contents.offsets->cjc.encode().toHex(), c.offsets->cjc.encode().toHex());
    // The original record stands in the device's place here, so a file that came back whole must
    // show no difference against it.
    QVERIFY(differences(back.contents, c.configuration, c.offsets).isEmpty());
    // What the window would show: the text of the shown fields.
    const QJsonObject lowerField = QJsonDocument::fromJson(toJson(c))
                                       .object()
                                       .value(QStringLiteral("configuration"))
                                       .toObject()
                                       .value(QStringLiteral("lower"))
                                       .toObject();
    QCOMPARE(lowerField.value(QStringLiteral("shown")).toString(), configText(c.configuration).lower);
    // The file carries each range value twice, as text for the reader and as the wire number that
    // restores it exactly.
    QCOMPARE(lowerField.value(QStringLiteral("wire")).toInt(), int(c.configuration.lower));
}

void TestConfigFile::savedFileLoadsAgain()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("loop-12.json"));
    Contents c = sample(Kelvin);
    c.offsets.reset(); // a file without offsets is valid
    QString error;
    QVERIFY2(save(path, c, &error), qPrintable(error));
    const Loaded back = load(path);
    QVERIFY2(back.ok, qPrintable(back.error));
    QCOMPARE(back.contents.configuration.encode().toHex(), c.configuration.encode().toHex());
    // Offsets left out must come back as absent, not as zeros, which could be taken for real
    // values.
    QVERIFY(!back.contents.offsets);
    QCOMPARE(back.contents.port, QStringLiteral("COM3"));

    // Saving does not create a missing folder. It returns false and the message names the path.
    QVERIFY(!save(dir.filePath(QStringLiteral("no-such-folder/x.json")), c, &error));
    QVERIFY2(error.contains(QStringLiteral("no-such-folder")), qPrintable(error));
}

void TestConfigFile::headerFields()
{
    const QJsonObject o = sampleObject();
    QCOMPARE(o.value(QStringLiteral("format")).toString(), QStringLiteral("termiva-configuration"));
    QCOMPARE(o.value(QStringLiteral("version")).toInt(), kFormatVersion);
    QCOMPARE(o.value(QStringLiteral("program_version")).toString(), QStringLiteral(TERMIVA_VERSION));
    QCOMPARE(o.value(QStringLiteral("port")).toString(), QStringLiteral("COM3"));
    // Local time with its offset spelled out.
    const QString saved = o.value(QStringLiteral("saved")).toString();
    // The pattern demands a numeric offset such as +01:00, so a time ending in Z or with no offset
    // fails, and so do fractions of a second.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$"))
                 .match(saved)
                 .hasMatch(),
             qPrintable(saved));
    // The pattern alone would let month 13 through; parsing the text rules that out.
    QVERIFY(QDateTime::fromString(saved, Qt::ISODate).isValid());
}

void TestConfigFile::badFiles_data()
{
    QTest::addColumn<QByteArray>("json");
    // A key ending in ".shown:" or ".wire:" means that value is bad by itself. A key that stops at
    // the field, such as "configuration.sensor:", means the two do not agree or the field is
    // missing.
    QTest::addColumn<QString>("key"); // how the message starts

    QTest::newRow("not JSON") << QByteArray("{\"format\": ") << "not JSON";
    QTest::newRow("empty") << QByteArray() << "not JSON";
    // This is valid JSON, but its root is not an object, so it gets a message of its own.
    QTest::newRow("an array") << QByteArray("[1, 2]") << "not a configuration file";
    QTest::newRow("another format") << changed("format", "termiva-trace") << "format:";
    QTest::newRow("no format") << changed("format", QJsonValue::Undefined) << "format:";
    QTest::newRow("unknown version") << changed("version", 2) << "version:";
    QTest::newRow("version as text") << changed("version", "1") << "version:";
    QTest::newRow("program not a text") << changed("program", 5) << "program:";
    QTest::newRow("no configuration") << changed("configuration", QJsonValue::Undefined) << "configuration:";
    QTest::newRow("sensor not in the list")
        << changed("configuration.sensor.shown", "PT1000") << "configuration.sensor.shown:";
    // Code 12 is accepted in the round trip, so 13 is the first one past the end.
    QTest::newRow("sensor code outside") << changed("configuration.sensor.wire", 13)
                                         << "configuration.sensor.wire:";
    // The wire code stays 1 while the text names another sensor. Neither is preferred over the
    // other; the file is refused.
    QTest::newRow("sensor shown and wire disagree")
        << changed("configuration.sensor.shown", "K") << "configuration.sensor:";
    QTest::newRow("unit code outside") << changed("configuration.unit.wire", 4) << "configuration.unit.wire:";
    QTest::newRow("unit name unknown") << changed("configuration.unit.shown", "X")
                                       << "configuration.unit.shown:";
    // Damping 4 is accepted in the round trip, so 5 is the first value outside.
    QTest::newRow("damping outside") << changed("configuration.damping.wire", 5)
                                     << "configuration.damping.wire:";
    QTest::newRow("damping disagrees") << changed("configuration.damping.shown", 3)
                                       << "configuration.damping:";
    // 70000 does not fit 16 bits. Cut down to size it would become 4464 and pass as an ordinary
    // value, so the range has to be checked before narrowing.
    QTest::newRow("lower beyond the field") << changed("configuration.lower.wire", 70000)
                                            << "configuration.lower.wire:";
    QTest::newRow("lower negative") << changed("configuration.lower.wire", -1)
                                    << "configuration.lower.wire:";
    // A fraction is refused and not rounded, since the wire value has to be exact.
    QTest::newRow("lower not whole") << changed("configuration.lower.wire", 1500.5)
                                     << "configuration.lower.wire:";
    QTest::newRow("lower wire missing") << changed("configuration.lower.wire", QJsonValue::Undefined)
                                        << "configuration.lower.wire:";
    QTest::newRow("lower wire as text") << changed("configuration.lower.wire", "1500")
                                        << "configuration.lower.wire:";
    // A decimal comma is refused; the shown text takes a point.
    QTest::newRow("lower shown no number") << changed("configuration.lower.shown", "-50,0")
                                           << "configuration.lower.shown:";
    QTest::newRow("lower shown other than the wire")
        << changed("configuration.lower.shown", "-40.0") << "configuration.lower:";
    // The limit on the text is checked before the comparison with the wire value, so the message
    // names "shown" and not the whole field.
    QTest::newRow("upper beyond the typed limit")
        << changed("configuration.upper.shown", "10000.0") << "configuration.upper.shown:";
    QTest::newRow("upper missing") << changed("configuration.upper", QJsonValue::Undefined)
                                   << "configuration.upper:";
    QTest::newRow("PV gain beyond 2") << changed("offsets.pv.gain.wire", 20001) << "offsets.pv.gain.wire:";
    // 34001 would still fit 16 bits, so this refusal comes from the offset's own limit and not
    // from the width of the field.
    QTest::newRow("CJC zero beyond 3200") << changed("offsets.cjc.zero.wire", 34001)
                                          << "offsets.cjc.zero.wire:";
    // The offsets may be missing as a whole, but once the section is there it must hold both PV
    // and CJC.
    QTest::newRow("offsets without CJC") << changed("offsets.cjc", QJsonValue::Undefined) << "offsets.cjc:";
    // Only the sign differs from the sample's -1.5, and that is enough for a disagreement.
    QTest::newRow("PV zero shown otherwise") << changed("offsets.pv.zero.shown", "1.5") << "offsets.pv.zero:";
}

void TestConfigFile::badFiles()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, key);

    const Loaded loaded = parse(json);
    QVERIFY(!loaded.ok);
    // Only the start is compared, so the rest of a message can be reworded without touching the
    // rows.
    QVERIFY2(loaded.error.startsWith(key), qPrintable(loaded.error));
}

void TestConfigFile::unreadableFileNamesIt()
{
    QTemporaryDir dir;
    const Loaded missing = load(dir.filePath(QStringLiteral("absent.json")));
    QVERIFY(!missing.ok);
    QVERIFY2(missing.error.contains(QStringLiteral("absent.json")), qPrintable(missing.error));

    const QString path = dir.filePath(QStringLiteral("v2.json"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(changed("version", 2));
    // Closing writes out the buffered bytes, so that load() finds the whole file.
    f.close();
    const Loaded newer = load(path);
    QVERIFY(!newer.ok);
    // parse() knows no file name, so its message starts with the key; load() has to put the path
    // in front of it.
    QVERIFY2(newer.error.startsWith(path + QStringLiteral(": version:")), qPrintable(newer.error));
}

void TestConfigFile::differencesFieldByField()
{
    const Contents file = sample();
    ConfigRecord read = file.configuration;
    // The value must be encoded in the record's own unit, Celsius here, to show as 600.0.
    read.upper = encodeRangeValue(Celsius, 600.0f);
    Offsets readOffsets = *file.offsets;
    // The file holds 0.9999, so a gap of one ten-thousandth must already be reported.
    readOffsets.cjc.gain = encodeOffsetGain(1.0f);

    const QVector<Difference> d = differences(file, read, readOffsets);
    // Two fields were changed and two differences are expected, the configuration before the
    // offsets.
    QCOMPARE(d.size(), 2);
    QCOMPARE(d[0].key, QStringLiteral("configuration.upper"));
    QCOMPARE(d[0].fileShown, QStringLiteral("850.0"));
    QCOMPARE(d[0].deviceShown, QStringLiteral("600.0"));
    QCOMPARE(d[1].key, QStringLiteral("offsets.cjc.gain"));
    // Offsets are compared only when read.
    QCOMPARE(differences(file, read).size(), 1);
    // Bytes the record does not interpret are no difference.
    QVERIFY(differences(file, ConfigRecord::decode(QByteArray::fromHex("ff01ff00ff0205dc2904"))).isEmpty());
}

// This runs the tests without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestConfigFile)
#include "tst_configfile.moc"

/*
 * Gives each operation of the window its test data, its clicks and its expected outcome. A run
 * goes through arrange(), which prepares the transmitter or the form, then launch(), which clicks;
 * afterwards showsResult(), memoryAfter() and calibrationAfter() say what the window and the
 * transmitter must hold. All of them pick their values by operation and round from the same
 * constants, so input and expectation cannot drift apart. Rounds A and B use different values, so
 * what A left behind cannot pass for B's result.
 */
#include "operations.h"

#include "devicemodel.h"
#include "payloads.h"
#include "windowrig.h"

using namespace transmitter;

namespace {

// Form entries: sensor "J" is entry 4 (code 3), "Pt100" entry 2 (code 1), "K" entry 5 (code 4);
// unit "C" entry 1 (code 0), "F" entry 2 (code 1); damping entry = damping.
struct ConfigValues
{
    // The three entries are what arrange() selects in the form for a write. The read constants
    // leave the sensor and unit entries at 0, because a read selects nothing.
    int sensorEntry;
    int unitEntry;
    int damping;
    QString lower; // as typed, or as the read-back shows it
    QString upper;
    ConfigRecord record;
    QString sensorText;
    QString unitText;
    QString lowerShown;
    QString upperShown;
};

// Limits are raw numbers, Celsius x 10 + 2000, whatever the unit: -50 °C gives 1500 and 850 °C
// gives 10500.
ConfigRecord record(quint8 sensor, quint8 unit, quint8 damping, quint16 lower, quint16 upper)
{
    ConfigRecord r;
    r.sensorType = sensor;
    r.unit = unit;
    r.damping = damping;
    r.lower = lower;
    r.upper = upper;
    return r;
}

// Written by the user: -50 ... 850 °C and 32 ... 212 °F (0 ... 100 °C).
const ConfigValues kWriteA{4, 1, 3, "-50", "850", record(3, 0, 3, 1500, 10500),
                           "J", "C", "-50.0", "850.0"};
// The typed limits are Fahrenheit but the record is not: 212 °F is 100 °C, stored as 100 x 10 +
// 2000 = 3000.
const ConfigValues kWriteB{2, 2, 2, "32", "212", record(1, 1, 2, 2000, 3000),
                           "Pt100", "F", "32.0", "212.0"};
// Stored in the transmitter before a read.
const ConfigValues kReadA{0, 0, 2, {}, {}, record(1, 1, 2, 1500, 10500),
                          "Pt100", "F", "-58.0", "1562.0"};
// Other sensor, unit, damping and limits than in kReadA, so each of the five fields has to change
// between the rounds.
const ConfigValues kReadB{0, 0, 3, {}, {}, record(4, 0, 3, 2000, 12000),
                          "K", "C", "0.0", "1000.0"};

// One zero and gain pair in three forms: as typed, as stored and as shown. The raw zero is value x
// 10 + 2000, so -5.5 gives 1945; the raw gain is value x 10000, so 1.2345 gives 12345.
struct OffsetValues
{
    QString zeroTyped;
    QString gainTyped;
    quint16 zeroRaw;
    quint16 gainRaw;
    QString zeroShown;
    QString gainShown;
};

// 0.5555 x 10000 is 5554.9999... in single precision; typed with four decimals it is 5555.
const OffsetValues kPvA{"-5.5", "1.2345", 1945, 12345, "-5.5", "1.2345"};
const OffsetValues kPvB{"12.3", "0.5555", 2123, 5555, "12.3", "0.5555"};
const OffsetValues kCjcA{"1.5", "0.9999", 2015, 9999, "1.5", "0.9999"};
// The raw zero lies just below the 2000 that stands for 0.0, and the gain typed as "2" must come
// back with four decimals.
const OffsetValues kCjcB{"-0.1", "2", 1999, 20000, "-0.1", "2.0000"};

struct Reading
{
    float pv;
    float cjc;
    QStringList shown; // PV, current, percent, CJC
};

// Factory range 0 ... 600 °C: 150.5 °C gives 8.013 mA; -12.5 °C is below the range and the
// output sits at its 3.8 mA floor.
const Reading kMonitorA{150.5f, 25.5f, {"150.5", "8.01", "25.08", "25.5"}};
const Reading kMonitorB{-12.5f, 30.0f, {"-12.5", "3.80", "0.00", "30.0"}};

// Any operation but ConfigWrite gets the read constants, so call this for the two configuration
// operations only.
const ConfigValues &configFor(Operation op, Round r)
{
    if (op == Operation::ConfigWrite)
        return r == Round::A ? kWriteA : kWriteB;
    return r == Round::A ? kReadA : kReadB;
}

// Read and write of a group share their values; only the group and the round choose. Whatever is
// not a PV operation falls through to the CJC values.
const OffsetValues &offsetFor(Operation op, Round r)
{
    const bool pv = op == Operation::PvRead || op == Operation::PvWrite;
    if (pv)
        return r == Round::A ? kPvA : kPvB;
    return r == Round::A ? kCjcA : kCjcB;
}

bool isPvGroup(Operation op) { return op == Operation::PvRead || op == Operation::PvWrite; }
QString zeroField(Operation op)
{
    return isPvGroup(op) ? QStringLiteral("lineEdit_PvZero") : QStringLiteral("lineEdit_TmpZero");
}
QString gainField(Operation op)
{
    return isPvGroup(op) ? QStringLiteral("lineEdit_PvGain") : QStringLiteral("lineEdit_TmpGain");
}
int offsetCommand(Operation op) { return isPvGroup(op) ? command::PvOffset : command::CjcOffset; }

// Stops at the first difference and writes `why` only then, so `why` must not be null. value(i)
// gives an empty string past the end of a list, so a list that is too short shows up as a
// mismatch, not as an out-of-range access.
bool compare(const QStringList &names, const QStringList &shown, const QStringList &expected,
             QString *why)
{
    for (int i = 0; i < names.size(); ++i) {
        if (shown.value(i) != expected.value(i)) {
            *why = QStringLiteral("%1 shows \"%2\", expected \"%3\"")
                       .arg(names.at(i), shown.value(i), expected.value(i));
            return false;
        }
    }
    return true;
}

QStringList textsOf(WindowRig &rig, const QStringList &names)
{
    QStringList out;
    for (const QString &n : names)
        out << rig.text(n);
    return out;
}

// The order must match Reading::shown, because compare() pairs names and texts by index.
const QStringList kMonitorFields{"lineEdit_DisPv", "lineEdit_DisOut", "lineEdit_DisPer",
                                 "lineEdit_Dis_Temp"};
// Same order as the list of expected texts that showsResult() builds for the configuration.
const QStringList kConfigFields{"comboBox_SensorType", "comboBox_TempUnit", "comboBox_Damp",
                                "lineEdit_Lsp", "lineEdit_Usp"};

} // namespace

QList<int> commandChain(Operation op)
{
    switch (op) {
    case Operation::Monitoring:
        return {command::Monitoring};
    case Operation::ConfigRead:
        return {command::ReadConfiguration};
    case Operation::ConfigWrite:
        return {command::PrepareWrite, command::WriteConfiguration, command::ReadConfiguration};
    case Operation::PvRead:
    // Reading and writing an offset use the same command; the write flag in the request tells them
    // apart.
    case Operation::PvWrite:
        return {command::PvOffset};
    case Operation::CjcRead:
    case Operation::CjcWrite:
        return {command::CjcOffset};
    case Operation::CurrentTrim:
        return {command::CurrentTrim};
    }
    return {};
}

// CurrentTrim counts as a write although its round A only enters calibration mode and leaves the
// stored trim alone.
bool isWrite(Operation op)
{
    return op == Operation::ConfigWrite || op == Operation::PvWrite || op == Operation::CjcWrite
        || op == Operation::CurrentTrim;
}

void arrange(WindowRig &rig, Operation op, Round round)
{
    switch (op) {
    case Operation::Monitoring: {
        const Reading &r = round == Round::A ? kMonitorA : kMonitorB;
        rig.sim().hold(r.pv, r.cjc);
        break;
    }
    case Operation::ConfigRead:
        // The record goes straight to the device model, past the window and the line, so the form
        // can only show it after a read of its own.
        rig.device().handle(command::WriteConfiguration, configFor(op, round).record.encode());
        break;
    case Operation::ConfigWrite: {
        const ConfigValues &v = configFor(op, round);
        // The sensor has to be chosen first: the defaults it fills in would replace limits typed
        // before it.
        rig.select(QStringLiteral("comboBox_SensorType"), v.sensorEntry); // fills its defaults
        rig.select(QStringLiteral("comboBox_TempUnit"), v.unitEntry);
        rig.select(QStringLiteral("comboBox_Damp"), v.damping);
        rig.setText(QStringLiteral("lineEdit_Lsp"), v.lower);
        rig.setText(QStringLiteral("lineEdit_Usp"), v.upper);
        break;
    }
    case Operation::PvRead:
    case Operation::CjcRead: {
        const OffsetValues &v = offsetFor(op, round);
        OffsetRequest w;
        // Stores the offsets with the command the window itself uses for writing; without the flag
        // the request would not be a write.
        w.write = true;
        w.zero = v.zeroRaw;
        w.gain = v.gainRaw;
        rig.device().handle(offsetCommand(op), w.encode());
        break;
    }
    case Operation::PvWrite:
    case Operation::CjcWrite: {
        const OffsetValues &v = offsetFor(op, round);
        rig.setText(zeroField(op), v.zeroTyped);
        rig.setText(gainField(op), v.gainTyped);
        break;
    }
    case Operation::CurrentTrim:
        // Round B prepares nothing here, since the 4 mA button is still selected from round A.
        if (round == Round::A)
            rig.click(QStringLiteral("radioButton_4mA")); // outside calibration mode: sends nothing
        break;
    }
}

void launch(WindowRig &rig, Operation op, Round round)
{
    // Indexed by the value of Operation, so the order must follow the enum; a new operation needs
    // its button at the same position.
    static const char *const buttons[] = {
        "pushButton_MonitoringStart", "pushButton_ReadConfigure", "pushButton_WriteConfigure",
        "pushButton_PvRead",          "pushButton_PvWrite",       "pushButton_TmpRead",
        "pushButton_TmpWrite",        "pushButton_Current_In",
    };
    // The second trim round works inside calibration mode and presses the step button, which
    // memoryAfter() counts as one kTrimStep.
    if (op == Operation::CurrentTrim && round == Round::B)
        rig.click(QStringLiteral("pushButton_Current_Add"));
    else
        rig.click(QLatin1String(buttons[int(op)]));
}

QString confirmation(Operation op)
{
    switch (op) {
    case Operation::ConfigWrite:
        // This text and the one for offsets differ only in their trailing spaces, so a comparison
        // must not trim them.
        return informationBox(texts::configWritten);
    case Operation::PvWrite:
    case Operation::CjcWrite:
        return informationBox(texts::offsetWritten);
    default:
        return {};
    }
}

bool showsResult(WindowRig &rig, Operation op, Round round, QString *why)
{
    switch (op) {
    case Operation::Monitoring: {
        const Reading &r = round == Round::A ? kMonitorA : kMonitorB;
        return compare(kMonitorFields, textsOf(rig, kMonitorFields), r.shown, why);
    }
    case Operation::ConfigRead:
    case Operation::ConfigWrite: {
        const ConfigValues &v = configFor(op, round);
        // Damping is shown as its plain number, so the expected text comes from the record; the
        // limits are compared in their shown form, "-50.0" where "-50" was typed.
        return compare(kConfigFields, textsOf(rig, kConfigFields),
                       {v.sensorText, v.unitText, QString::number(v.record.damping), v.lowerShown,
                        v.upperShown},
                       why);
    }
    case Operation::PvRead:
    case Operation::PvWrite:
    case Operation::CjcRead:
    case Operation::CjcWrite: {
        const OffsetValues &v = offsetFor(op, round);
        const QStringList names{zeroField(op), gainField(op)};
        return compare(names, textsOf(rig, names), {v.zeroShown, v.gainShown}, why);
    }
    // The caption is the same after both rounds, so it cannot prove the step of round B; that
    // shows only in the trim4mA value of memoryAfter().
    case Operation::CurrentTrim: {
        const QStringList names{QStringLiteral("pushButton_Current_In")};
        return compare(names, textsOf(rig, names), {texts::calibrationOn}, why);
    }
    }
    return false;
}

QStringList visibleFields(WindowRig &rig, Operation op)
{
    switch (op) {
    case Operation::Monitoring:
        return textsOf(rig, kMonitorFields);
    case Operation::ConfigRead:
    case Operation::ConfigWrite:
        return textsOf(rig, kConfigFields);
    case Operation::PvRead:
    case Operation::PvWrite:
    case Operation::CjcRead:
    case Operation::CjcWrite:
        // Both groups: an answer fills the group of its own command only.
        return textsOf(rig, {"lineEdit_PvZero", "lineEdit_PvGain", "lineEdit_TmpZero",
                           "lineEdit_TmpGain"});
    case Operation::CurrentTrim:
        return textsOf(rig, {"radioButton_4mA", "pushButton_Current_In"});
    }
    return {};
}

// Take `before` after arrange(), not ahead of it: for the read operations arrange() changes the
// memory itself, and here they return `before` unchanged.
sim::NvState memoryAfter(Operation op, Round round, const sim::NvState &before)
{
    sim::NvState s = before;
    switch (op) {
    case Operation::ConfigWrite:
        s.config = configFor(op, round).record;
        // One run counts as one change, although its chain has three commands.
        ++s.configChanges;
        break;
    case Operation::PvWrite:
    case Operation::CjcWrite: {
        const OffsetValues &v = offsetFor(op, round);
        // A reference into the copy, so the assignments below change the returned state and not
        // `before`.
        OffsetAnswer &o = isPvGroup(op) ? s.pvOffset : s.cjcOffset;
        o.zero = v.zeroRaw;
        o.gain = v.gainRaw;
        break;
    }
    case Operation::CurrentTrim:
        if (round == Round::B)
            s.trim4mA = qint16(s.trim4mA + sim::DeviceModel::kTrimStep);
        break;
    default:
        break;
    }
    return s;
}

// The round does not matter: A enters calibration mode and B stays in it. Other operations must
// leave the mode as it was.
bool calibrationAfter(Operation op, Round, bool before)
{
    return op == Operation::CurrentTrim ? true : before;
}

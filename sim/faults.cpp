/*
 * Turns a fault given as text into misbehaviour on the line. One table holds the spelling, default
 * and limits of the kinds, and parsing, printing and help all read it, so they stay in step. For a
 * request, fate() decides before the device acts whether it is carried out, refused or lost;
 * shape() then builds the answer as delayed chunks of bytes. Some kinds act in only one of the
 * two: a dropped request in fate(), a wrong check byte in shape(). Call fate() once per request,
 * since it advances the drop count, while shape() changes nothing.
 */
#include "faults.h"

#include "hart_frame.h"
#include "payloads.h"

namespace sim {

namespace {

struct KindInfo
{
    FaultKind kind;
    const char *name;
    // When false, parse() turns down any text with an equals sign.
    bool hasValue;
    // Copied into the fault even for kinds without a value, where 0 keeps two faults of one kind
    // equal.
    int defaultValue;
    int min;
    int max;
};

// The None row must stay first, because info() falls back on it.
constexpr KindInfo kKinds[] = {
    {FaultKind::None, "none", false, 0, 0, 0},
    {FaultKind::Silent, "silent", false, 0, 0, 0},
    {FaultKind::Drop, "drop", true, 50, 0, 100},
    {FaultKind::BadCheck, "bad-check", false, 0, 0, 0},
    {FaultKind::WrongAddress, "wrong-address", false, 0, 0, 0},
    {FaultKind::Nak, "nak", false, 0, 0, 0},
    {FaultKind::UnlistedCommand, "unlisted-command", true, 7, 0, 255},
    {FaultKind::Garbage, "garbage", true, 4, 1, 100},
    {FaultKind::Split, "split", true, 300, 0, 60000},
    {FaultKind::Late, "late", true, 1500, 0, 60000},
    {FaultKind::ResponseCode, "response-code", true, 32, 1, 255},
    {FaultKind::HangUp, "hangup", false, 0, 0, 0},
    {FaultKind::SensorBreak, "sensor-break", true, 210, 36, 210},
    {FaultKind::Burst, "burst", false, 0, 0, 0},
    {FaultKind::PrimaryError, "primary-error", true, 64, 1, 255},
};

// The two failure levels of NAMUR NE 43, below 3.6 mA and above 21.0 mA, as tenths of a mA.
constexpr int kFailLow = 36;
constexpr int kFailHigh = 210;

// Takes "low", "high" or the level in mA, and returns tenths. The tolerance absorbs binary
// rounding, so "3.6" and "3.60" both give 36, while "3.7" gives nothing.
std::optional<int> failureLevel(const QString &text)
{
    if (text == QLatin1String("low"))
        return kFailLow;
    if (text == QLatin1String("high"))
        return kFailHigh;
    bool ok = false;
    const double mA = text.toDouble(&ok);
    if (ok && qAbs(mA - 3.6) < 1e-6)
        return kFailLow;
    if (ok && qAbs(mA - 21.0) < 1e-6)
        return kFailHigh;
    return std::nullopt;
}

// For values of zero or more: 36 becomes "3.6" and 210 becomes "21.0".
QString milliamps(int tenths)
{
    return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10);
}

const KindInfo &info(FaultKind kind)
{
    for (const KindInfo &k : kKinds)
        if (k.kind == kind)
            return k;
    return kKinds[0];
}

// Numbers that parse() turns down for unlisted-command; that kind's default, 7, must stay out of
// this list.
bool isListed(int command)
{
    return command == 1 || command == 2 || command == 3 || command == 4 || command == 5
        || command == 10 || command == 11;
}

// The answer's first address byte with `bits` set, its check byte made right again.
QByteArray withAddressBits(QByteArray frame, quint8 bits)
{
    const int delimiter = hart::kPreambleLength;
    frame[delimiter + 1] = char(quint8(frame.at(delimiter + 1)) | bits);
    const auto *bytes = reinterpret_cast<const quint8 *>(frame.constData());
    // Has to follow the address change. The check runs from the delimiter up to the byte before
    // the check byte, leaving out the preamble: a 20-byte frame with a preamble of 5, say, has 14
    // bytes checked.
    frame[frame.size() - 1] = char(hart::checkByte(bytes + delimiter, frame.size() - 1 - delimiter));
    return frame;
}

// Never 0xFF, so the junk cannot pass for preamble.
QByteArray junk(int count)
{
    static const char pattern[] = {'\x00', '\x5A', '\xA5', '\x13', '\x86', '\x3C'};
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out.append(pattern[i % int(sizeof pattern)]);
    return out;
}

} // namespace

// Names match exactly, case included, and only the outer spaces are trimmed: " drop=30 " is taken,
// "drop = 30" is not. Unknown names and bad values give nothing rather than a default.
std::optional<Fault> Fault::parse(const QString &text)
{
    const QString t = text.trimmed();
    const int eq = t.indexOf(QLatin1Char('='));
    const QString name = eq < 0 ? t : t.left(eq);
    for (const KindInfo &k : kKinds) {
        if (name != QLatin1String(k.name))
            continue;
        Fault f{k.kind, k.defaultValue};
        // Without an equals sign the default stands; "drop=" goes on and fails below, as an empty
        // text is no number.
        if (eq < 0)
            return f;
        if (!k.hasValue)
            return std::nullopt;
        // Handled before the integer parsing, which would reject "high" and "21.0".
        if (k.kind == FaultKind::SensorBreak) {
            const auto level = failureLevel(t.mid(eq + 1));
            if (!level)
                return std::nullopt;
            f.value = *level;
            return f;
        }
        bool ok = false;
        const int v = t.mid(eq + 1).toInt(&ok, 10);
        if (!ok || v < k.min || v > k.max)
            return std::nullopt;
        // A listed number could match the command actually asked, and the answer would then show
        // no fault.
        if (k.kind == FaultKind::UnlistedCommand && isListed(v))
            return std::nullopt;
        f.value = v;
        return f;
    }
    return std::nullopt;
}

// Writes the value even when it is the default, in a form parse() reads back: "drop" prints as
// "drop=50", a sensor break at 36 as "sensor-break=3.6".
QString Fault::toString() const
{
    const KindInfo &k = info(kind);
    QString s = QLatin1String(k.name);
    if (kind == FaultKind::SensorBreak)
        s += QLatin1Char('=') + milliamps(value);
    else if (k.hasValue)
        s += QLatin1Char('=') + QString::number(value);
    return s;
}

// Brackets mark the optional part, as in "drop[=50]"; the sensor break lists both levels, its
// default first.
QStringList Fault::usage()
{
    QStringList out;
    for (const KindInfo &k : kKinds) {
        QString s = QLatin1String(k.name);
        if (k.kind == FaultKind::SensorBreak)
            s += QStringLiteral("[=%1|%2]").arg(milliamps(kFailHigh), milliamps(kFailLow));
        else if (k.hasValue)
            s += QStringLiteral("[=%1]").arg(k.defaultValue);
        out << s;
    }
    return out;
}

void FaultInjector::setFault(const Fault &f)
{
    current = f;
    // Starting from zero makes the pattern of lost requests the same each time a fault is set.
    dropAccumulator = 0;
}

// Not a plain query: under Drop each call moves the accumulator.
FaultInjector::Fate FaultInjector::fate(int command)
{
    switch (current.kind) {
    case FaultKind::Silent:
        return Fate::Lose;
    case FaultKind::Drop:
        // Loses a request whenever the sum reaches 100 and keeps the remainder. At 30 the sums run
        // 30, 60, 90, 120, so the fourth request is lost and 20 carries over; the seventh and
        // tenth follow, three in ten. 0 loses none and 100 loses each one.
        dropAccumulator += current.value;
        if (dropAccumulator >= 100) {
            dropAccumulator -= 100;
            return Fate::Lose;
        }
        return Fate::Answer;
    case FaultKind::Nak:
        return command == transmitter::command::WriteConfiguration
                || command == transmitter::command::CurrentTrim
            ? Fate::Refuse
            : Fate::Answer;
    case FaultKind::ResponseCode:
    case FaultKind::PrimaryError:
        // Every code refuses: this transmitter's set has no warning code under which a write
        // would still be stored, and the tool takes only response code 0 as done.
        return Fate::Refuse;
    case FaultKind::HangUp:
        return Fate::HangUp;
    // The other kinds let the request be carried out; those that distort the answer do so in
    // shape().
    default:
        return Fate::Answer;
    }
}

// Delays count from the previous chunk, so the order of the list matters.
QList<Emission> FaultInjector::shape(int command, const QByteArray &data, quint8 deviceStatus) const
{
    const int preamble = hart::kPreambleLength; // the delimiter's index in the frame
    switch (current.kind) {
    case FaultKind::BadCheck: {
        QByteArray frame = hart::buildAnswer(command, data, 0, deviceStatus);
        // Flipping all eight bits makes the byte differ from the right one whatever the frame
        // holds.
        frame[frame.size() - 1] = char(frame.at(frame.size() - 1) ^ 0xFF);
        return {{0, frame}};
    }
    case FaultKind::WrongAddress: {
        QByteArray frame = hart::buildAnswer(command, data, 0, deviceStatus);
        // Changes the last of the five long-address bytes. The check byte is redone afterwards, so
        // that the address is the only thing wrong.
        frame[preamble + 5] = char(frame.at(preamble + 5) ^ 0x01);
        const auto *bytes = reinterpret_cast<const quint8 *>(frame.constData());
        frame[frame.size() - 1] = char(hart::checkByte(bytes + preamble, frame.size() - 1 - preamble));
        return {{0, frame}};
    }
    case FaultKind::UnlistedCommand:
        // The data still belongs to the command really asked; only the number differs, and the
        // frame is built around it.
        return {{0, hart::buildAnswer(current.value, data, 0, deviceStatus)}};
    case FaultKind::ResponseCode: // a request not carried out is answered with status bytes only
        return {{0, hart::buildAnswer(command, {}, quint8(current.value), deviceStatus)}};
    case FaultKind::Garbage:
        return {{0, junk(current.value) + hart::buildAnswer(command, data, 0, deviceStatus)}};
    case FaultKind::Split: {
        const QByteArray frame = hart::buildAnswer(command, data, 0, deviceStatus);
        // Rounds down: a 21-byte frame goes out as 10 bytes and then 11. The cut may fall anywhere
        // in the frame, so a reader has to join the parts.
        const int half = frame.size() / 2;
        return {{0, frame.left(half)}, {current.value, frame.mid(half)}};
    }
    case FaultKind::Late:
        return {{current.value, hart::buildAnswer(command, data, 0, deviceStatus)}};
    case FaultKind::Burst:
        return {{0, withAddressBits(hart::buildAnswer(command, data, 0, deviceStatus), hart::kBurstBit)}};
    case FaultKind::PrimaryError: // as a real server's device answered a secondary master
        return {{0, withAddressBits(hart::buildAnswer(command, {}, quint8(current.value), deviceStatus),
                                    hart::kMasterBit)}};
    // Kinds that leave the frame alone, such as nak and sensor-break, end here: the data and
    // status passed in go out as an ordinary answer with response code 0.
    default:
        return {{0, hart::buildAnswer(command, data, 0, deviceStatus)}};
    }
}

} // namespace sim

/*
 * Puts traffic into single English phrases for traces and logs. describeRequest and describeBlock
 * word the transmitter's own command set, the latter following the verdict of the answer check,
 * while describeFrame and describeMessage word any frame or HART-IP message, including a frame
 * carried by command 77. Both sides of an exchange share the phrase builders requestData and
 * answerData; requestDataWords and answerDataWords open these to other callers behind a length
 * check. No state is kept between calls.
 */
#include "frametrace.h"

#include "devicestatus.h"
#include "hartip.h"
#include "operations.h"
#include "sensors.h"

#include <QStringList>

namespace transmitter {

namespace {

QString hexByte(quint8 b) { return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper(); }

// An index outside the bytes reads as 0, so the phrases for rejected or short blocks can use
// layout offsets without checks of their own. A 0 may therefore stand for a byte that never came.
quint8 at(const QByteArray &bytes, int i) { return i >= 0 && i < bytes.size() ? quint8(bytes[i]) : 0; }

// The frame the answer check judged, its fields where the check reads them (no expansion bytes);
// bytes past the block read as 0.
hart::FrameLayout checkedLayout(const QByteArray &block, const hart::CheckResult &result)
{
    // Starts from the delimiter index the check reported instead of searching again, so the words
    // are about the very frame that was judged.
    return hart::readFrameLayout(reinterpret_cast<const quint8 *>(block.constData()), block.size(),
                                 result.delimiterIndex, hart::Expansion::None);
}

QString rangeWords(const ConfigRecord &record)
{
    // Entries count from 1 and 0 means the code has no entry, hence the - 1 in the name lookups. A
    // code without an entry is shown by its number.
    const ConfigText text = configText(record);
    const QString sensor = text.sensorEntry > 0 ? sensorName(text.sensorEntry - 1)
                                                : QStringLiteral("code %1").arg(record.sensorType);
    const QString unit = text.unitEntry > 0 ? unitName(text.unitEntry - 1)
                                            : QStringLiteral("code %1").arg(record.unit);
    const QString shown = unitName(text.shownUnit);
    // arg fills the lowest marker left, not the next in the text: the limits become %4 and %6, and
    // the unit %5 follows both. That unit comes from shownUnit, the one the limit texts are in,
    // and may differ from the configured unit named earlier.
    return QStringLiteral("sensor %1, unit %2, damping %3, lower %4 %5, upper %6 %5")
        .arg(sensor, unit)
        .arg(record.damping)
        .arg(text.lower, shown, text.upper);
}

QString offsetWords(quint16 zero, quint16 gain)
{
    // The raw values are wrapped as an answer so that requests and answers go through the same
    // text conversion.
    OffsetAnswer a;
    a.zero = zero;
    a.gain = gain;
    const OffsetText text = offsetText(a);
    return QStringLiteral("zero %1 C, gain %2").arg(text.zero, text.gain);
}

QString trimWords(const TrimRequest &r)
{
    // Every point other than 4 mA is worded as 20 mA here, so leaving calibration has to be
    // recognised before this text is used.
    const QString point = r.point == Point4mA ? QStringLiteral("4 mA") : QStringLiteral("20 mA");
    if (r.point == LeaveCalibration && r.action == SelectPoint)
        return QStringLiteral("leave calibration mode");
    if (r.action == SelectPoint)
        return QStringLiteral("enter calibration mode at, or pick, the %1 point").arg(point);
    // The step value holds both direction and point; whatever is not one of the two up steps reads
    // as down.
    const bool up = r.step == Up4mA || r.step == Up20mA;
    return QStringLiteral("one step %1 at the %2 point").arg(up ? QStringLiteral("up") : QStringLiteral("down"), point);
}

// Expects complete data of the command's own length: describeRequest makes sure of it by the
// parse, requestDataWords by comparing sizes. An empty result means there is nothing to add, and
// callers then leave out the colon.
QString requestData(int command, const QByteArray &data)
{
    switch (command) {
    case command::WriteConfiguration:
        return rangeWords(ConfigRecord::decode(data));
    case command::CurrentTrim:
        return trimWords(TrimRequest::decode(data));
    case command::PvOffset:
    case command::CjcOffset: {
        const OffsetRequest r = OffsetRequest::decode(data);
        // A read request changes nothing, so its zero and gain are not worded.
        if (!r.write)
            return QStringLiteral("read");
        return QStringLiteral("write ") + offsetWords(r.zero, r.gain);
    }
    default:
        return QString();
    }
}

QString ackWords(quint8 ack)
{
    // Any value other than the acknowledgement counts as refused and is shown in hex.
    return ack == kAcknowledged ? QStringLiteral("acknowledged")
                                : QStringLiteral("refused (acknowledgement %1)").arg(hexByte(ack));
}

// Takes the data behind the two status bytes, which callers strip first; with them left in, every
// field would be read two bytes off.
QString answerData(int command, const QByteArray &data)
{
    switch (command) {
    case command::Monitoring: {
        const ReadingText t = readingText(MonitorReading::decode(data));
        // A unit without a name leaves the temperatures in °C, so C is the unit to print.
        const QString unit = unitName(t.unit).isEmpty() ? QStringLiteral("C") : unitName(t.unit);
        // The % after %4 has no digit behind it, so arg leaves it as a percent sign. %2 puts the
        // same unit behind PV and CJC.
        return QStringLiteral("PV %1 %2, current %3 mA (%4 %), CJC %5 %2")
            .arg(t.pv, unit, t.current, t.percent, t.cjc);
    }
    case command::ReadConfiguration:
        return rangeWords(ConfigRecord::decode(data));
    case command::WriteConfiguration:
        return ackWords(ConfigWriteAnswer::decode(data).ack);
    case command::CurrentTrim: {
        const TrimAnswer a = TrimAnswer::decode(data);
        // The trim is in thousandths of a milliamp: 12 shows as "+0.012". The plus sign is added
        // by hand, while a minus comes with the formatted number.
        const float trim = float(a.trim) / 1000.0f;
        return QStringLiteral("%1, output %2 mA, trim %3%4 mA")
            .arg(ackWords(a.ack),
                 formatFixed(decodeCurrent(highByte(a.current), lowByte(a.current)), 3),
                 trim >= 0 ? QStringLiteral("+") : QString(), formatFixed(trim, 3));
    }
    case command::PvOffset:
    case command::CjcOffset: {
        const OffsetAnswer a = OffsetAnswer::decode(data);
        return offsetWords(a.zero, a.gain);
    }
    case command::PrepareWrite:
        return QStringLiteral("ready for a write");
    default:
        return QString();
    }
}

// Gives the reason for a rejection with the offending bytes. Command and count are read through
// at, as the block may end before them.
QString rejection(const QByteArray &block, const hart::CheckResult &result)
{
    const hart::FrameLayout l = checkedLayout(block, result);
    const int command = at(block, l.commandAt);
    const int count = at(block, l.byteCountAt);
    switch (result.reason) {
    case hart::Reject::Truncated:
        return QStringLiteral("frame cut short");
    case hart::Reject::CheckByte: {
        // With a long address and the delimiter at index 0, the command is at 6, the count at 7
        // and the data starts at 8; a count of 4 puts the check byte at 12.
        const int end = l.dataAt + count; // index of the check byte
        quint8 expected = 0;
        // The check byte is the XOR of everything from the delimiter up to the byte before it.
        // Preambles are not part of it, and the loop stops at the end of a short block.
        for (int i = l.delimiterAt; i < end && i < block.size(); ++i)
            expected ^= at(block, i);
        return QStringLiteral("wrong check byte %1, should be %2").arg(hexByte(at(block, end)), hexByte(expected));
    }
    case hart::Reject::Address: {
        QStringList address;
        for (int i = l.delimiterAt + 1; i <= l.delimiterAt + l.addressLength; ++i)
            address << hexByte(at(block, i));
        return QStringLiteral("from another address (%1)").arg(address.join(QLatin1Char(' ')));
    }
    case hart::Reject::ByteCount:
        return QStringLiteral("byte count %1, command %2 needs %3")
            .arg(count)
            .arg(command)
            .arg(hart::answerByteCount(command));
    case hart::Reject::Acknowledgement:
        // The acknowledgement follows the two status bytes.
        return QStringLiteral("acknowledgement %1, neither 01 nor 00")
            .arg(hexByte(at(block, l.dataAt + 2)));
    case hart::Reject::OtherMaster:
        return QStringLiteral("addressed to the primary master");
    case hart::Reject::None:
        break;
    }
    return QStringLiteral("not accepted");
}

} // namespace

// Bytes are separated by blanks, as in "82 0A"; no bytes give an empty string.
QString hexBytes(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex(' ')).toUpper(); }

// Knows the transmitter's own commands only. describeBlock relies on this to call any other
// command outside the set; anyCommandWords adds the two general ones.
QString commandWords(int command)
{
    switch (command) {
    case command::Monitoring:
        return QStringLiteral("read process values");
    case command::ReadConfiguration:
        return QStringLiteral("read configuration");
    case command::WriteConfiguration:
        return QStringLiteral("write configuration");
    case command::CurrentTrim:
        return QStringLiteral("output trim");
    case command::PvOffset:
        return QStringLiteral("PV offset");
    case command::PrepareWrite:
        return QStringLiteral("prepare write");
    case command::CjcOffset:
        return QStringLiteral("CJC offset");
    }
    return QStringLiteral("outside the command set");
}

QString describeRequest(const QByteArray &frame)
{
    const hart::ParsedRequest r = hart::parseRequest(frame);
    // The data is decoded only from a whole request, so an invalid one is described by its length
    // alone.
    if (!r.valid)
        return QStringLiteral("request: %1 bytes, not a whole request frame").arg(frame.size());
    QString line = QStringLiteral("request command %1 (%2), %3 data bytes")
                       .arg(r.command)
                       .arg(commandWords(r.command))
                       .arg(r.data.size());
    const QString data = requestData(r.command, r.data);
    if (!data.isEmpty())
        line += QStringLiteral(": ") + data;
    return line;
}

QString describeBlock(const QByteArray &block, int expectedCommand, const hart::CheckResult &result)
{
    // An answer that came behind the echo is described by a second call with the flag cleared,
    // which ends the recursion after one step. A block that is nothing but the echo has its own
    // phrase below.
    if (result.echo && result.finding != hart::Finding::Echo) {
        hart::CheckResult behind = result;
        behind.echo = false;
        return describeBlock(block, expectedCommand, behind)
               + QStringLiteral(" (behind the echo of the request, skipped)");
    }
    const int d = result.delimiterIndex;
    const hart::FrameLayout l = checkedLayout(block, result);
    const int command = at(block, l.commandAt);
    const int count = at(block, l.byteCountAt);
    // An answer's data opens with the response code and the device status.
    const quint8 responseCode = at(block, l.dataAt);
    const quint8 deviceStatus = at(block, l.dataAt + 1);
    // Built before the finding is known, from bytes that may not exist; the cases without a frame
    // must not print it.
    const QString header = QStringLiteral("command %1 (%2), byte count %3, status %4 %5 (%6)")
                               .arg(command)
                               .arg(commandWords(command))
                               .arg(count)
                               .arg(hexByte(responseCode), hexByte(deviceStatus),
                                    statusWords(responseCode, deviceStatus));
    // The byte count includes the two status bytes, so a count of 12 leaves 10 bytes of data.
    // Without qMax a count of 1 would give mid a length of -1, which means everything to the end.
    const QByteArray data = d >= 0 ? block.mid(l.dataAt + 2, qMax(0, count - 2)) : QByteArray();

    switch (result.finding) {
    case hart::Finding::Discarded:
        return QStringLiteral("discarded: %1 bytes, too short or not a long frame").arg(block.size());
    case hart::Finding::NoFrame:
        return QStringLiteral("no frame: no delimiter at byte 3, 4 or 5; read again");
    case hart::Finding::Rejected:
        // A rejection can come without a frame start, and the header would then describe bytes
        // that were never found.
        return QStringLiteral("REJECTED, %1: %2").arg(rejection(block, result), d >= 0 ? header : QString());
    case hart::Finding::Unlisted:
        return QStringLiteral("answer to command %1, outside the command set: transaction ended").arg(command);
    case hart::Finding::Stale:
        return QStringLiteral("STALE: %1, while command %2 is outstanding: not taken, still waiting")
            .arg(header)
            .arg(expectedCommand);
    case hart::Finding::Refused:
        // There are two ways to be refused: a nonzero response code, or a response code of 0 with
        // an acknowledgement of 00. The code is named first when it is set.
        return QStringLiteral("REFUSED, %1: %2")
            .arg(responseCode != 0 ? QStringLiteral("response code %1").arg(int(responseCode))
                                       : QStringLiteral("acknowledgement 00"),
                 header);
    // The only finding that goes on past the switch; the others have returned their phrase.
    case hart::Finding::Accepted:
        break;
    case hart::Finding::Echo:
        return QStringLiteral("echo of the request frame, not an answer: read again");
    }
    QString line = QStringLiteral("accepted: %1").arg(header);
    // The length is not compared again, because a wrong byte count is a rejection and never gets
    // here.
    const QString words = answerData(command, data);
    if (!words.isEmpty())
        line += QStringLiteral(": ") + words;
    // Negative means no stale answer was skipped; 0 is a valid command number.
    if (result.staleCommand >= 0)
        line += QStringLiteral(" (a stale answer to command %1 before it was skipped)").arg(result.staleCommand);
    return line;
}

QString describeDropped(const QByteArray &bytes)
{
    return QStringLiteral("dropped unexamined: %1 bytes that came while no frame of ours was out, "
                          "or before it left")
        .arg(bytes.size());
}

// For frames that may come from any HART exchange. Commands 0 and 77 are named here and not in
// commandWords, so they stay outside the transmitter's command set there.
QString anyCommandWords(int command)
{
    switch (command) {
    case 0:
        return QStringLiteral("read unique identifier");
    case 77:
        return QStringLiteral("send a command to a device on an I/O card");
    }
    return commandWords(command);
}

QString requestDataWords(int command, const QByteArray &data)
{
    // The command number alone does not prove the layout: data of another length is left unworded
    // instead of being decoded into wrong values.
    if (hart::requestDataLength(command) != data.size())
        return QString();
    return requestData(command, data);
}

QString answerDataWords(int command, const QByteArray &data)
{
    // The expected count includes the two status bytes that the caller has removed, hence + 2: a
    // count of 12 matches 10 bytes of data.
    if (hart::answerByteCount(command) != data.size() + 2)
        return QString();
    return answerData(command, data);
}

namespace {

// Words one frame and calls itself for the frame inside command 77, with checkCarried false
// because that one has no check byte. The recursion ends because each inner frame is shorter than
// the one around it.
QString frameLine(const QByteArray &frame, bool checkCarried)
{
    const hart::FrameLayout l = hart::readFrameLayout(frame, checkCarried);
    if (l.delimiterAt < 0)
        return QStringLiteral("no frame (%1 bytes)").arg(frame.size());
    const QString kind = l.isRequest()  ? QStringLiteral("request")
                         : l.isAnswer() ? QStringLiteral("answer")
                                        : QString();
    if (kind.isEmpty())
        return QStringLiteral("no frame: delimiter %1 (%2 bytes)")
            .arg(hexByte(l.delimiter))
            .arg(frame.size());
    if (!l.whole) {
        // The command is named if its byte arrived; otherwise only the number of bytes can be
        // told.
        if (l.commandAt < frame.size())
            return QStringLiteral("command %1 %2 cut short (%3 bytes)")
                .arg(int(at(frame, l.commandAt)))
                .arg(kind)
                .arg(frame.size());
        return QStringLiteral("a frame cut short (%1 bytes)").arg(frame.size());
    }
    const int command = at(frame, l.commandAt);
    const QByteArray address = frame.mid(l.delimiterAt + 1, l.addressLength);
    // A one-byte address holds the poll address in its low six bits, so 0x83 is poll address 3. A
    // long address is shown whole.
    const QString where = l.addressLength == 1
                              ? QStringLiteral("poll address %1").arg(quint8(address[0]) & 0x3F)
                              : hexBytes(address);
    QString line = QStringLiteral("command %1 %2 %3 %4")
                       .arg(command)
                       .arg(kind, l.isRequest() ? QStringLiteral("to") : QStringLiteral("from"),
                            where);
    const QByteArray data = frame.mid(l.dataAt, l.byteCount);
    if (l.isAnswer() && !data.isEmpty())
        line += QStringLiteral(", response code %1").arg(int(quint8(data[0])));
    if (checkCarried && !l.checkGood)
        line += QStringLiteral(", wrong check byte");
    // A request's data is card, channel and preamble count, so the carried frame starts at index
    // 3. In an answer the two status bytes come first, which moves card and channel to 2 and 3 and
    // the frame to 4.
    if (command == 77 && l.isRequest() && data.size() >= 3)
        line += QStringLiteral(" for card %1 channel %2: %3")
                    .arg(int(quint8(data[0])))
                    .arg(int(quint8(data[1])))
                    .arg(frameLine(data.mid(3), false));
    else if (command == 77 && l.isAnswer() && data.size() >= 5)
        line += QStringLiteral(", from card %1 channel %2: %3")
                    .arg(int(quint8(data[2])))
                    .arg(int(quint8(data[3])))
                    .arg(frameLine(data.mid(4), false));
    return line;
}

} // namespace

QString describeFrame(const QByteArray &frame)
{
    return frameLine(frame, true);
}

QString describeMessage(const QByteArray &message)
{
    namespace ip = hart::ip;
    const ip::ParseResult r = ip::parse(message);
    if (r.status == ip::Parse::Invalid)
        return QStringLiteral("HART-IP: not a message, %1 (%2 bytes)")
            .arg(QLatin1String(r.problem))
            .arg(message.size());
    if (r.status == ip::Parse::Incomplete)
        return QStringLiteral("HART-IP: a message cut short (%1 bytes)").arg(message.size());
    const QByteArray &body = r.message.body;
    QString line = ip::describe(r.message.header);
    quint8 master = 0;
    quint32 timer = 0;
    // A Session Initiate body that cannot be parsed fails this condition as a whole and falls
    // through to the plain count of body bytes.
    if (r.message.header.id == ip::SessionInitiate
        && ip::parseSessionInitiateBody(body, &master, &timer))
        line += QStringLiteral(", master type %1 (%2), inactivity timer %3 ms")
                    .arg(master)
                    .arg(master == ip::kPrimaryMaster ? QStringLiteral("primary")
                                                      : QStringLiteral("secondary"))
                    .arg(timer);
    else if (r.message.header.id == ip::TokenPassingPdu && !body.isEmpty())
        line += QStringLiteral(", carries ") + describeFrame(body);
    else if (!body.isEmpty())
        line += QStringLiteral(", %1 body bytes").arg(body.size());
    // Only the first message is worded; what follows it is counted, so joined messages do not go
    // unnoticed.
    if (r.consumed < message.size())
        line += QStringLiteral(", then %1 bytes more").arg(message.size() - r.consumed);
    return line;
}

} // namespace transmitter

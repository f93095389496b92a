/*
 * Spells out raw bytes as labelled lines, one field to a line, for a reader who wants to know what
 * they mean. decodeBytes chooses between a bare frame and a run of HART-IP messages; decodeMessage
 * prints a header and hands a token-passing body to decodeFrame. decodeFrame and decodeCommand77
 * call each other, since command 77 carries another frame in its data. They all append to the same
 * Decoded, so the lines gathered before a fault stay beside the error text, and a non-empty error
 * ends the run of messages.
 */
#include "framedecode.h"

#include "devicestatus.h"
#include "frametrace.h"
#include "hartip.h"
#include "hartip_mux.h"

namespace transmitter {

namespace {

namespace ip = hart::ip;

QString hexByte(quint8 b) { return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper(); }

// The label is padded to 15 columns after the indent, so values under one indent start in the same
// column. leftJustified does not cut a longer label; it would push its value to the right.
QString field(int indent, const char *label, const QString &value)
{
    return QString(indent, QLatin1Char(' ')) + QString::fromLatin1(label).leftJustified(15) + value;
}

QString listed(const QStringList &parts)
{
    // A single part is returned as it is and an empty list as an empty string; without this exit
    // parts.last() would be called on an empty list. Three parts read "a, b and c".
    if (parts.size() < 2)
        return parts.join(QString());
    return parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ")
           + parts.last();
}

QString orNone(const QByteArray &bytes)
{
    return bytes.isEmpty() ? QStringLiteral("none") : hexBytes(bytes);
}

// The low three bits give the frame type, bit 7 the address length and bits 5 and 6 the number of
// expansion bytes. 0xA6 reads as type 6, an answer, with a long address and (0xA6 >> 5) & 3 = 1
// expansion byte.
QString delimiterWords(quint8 delimiter)
{
    QString kind;
    switch (delimiter & 0x07) {
    case 0x01: kind = QStringLiteral("burst answer"); break;
    case 0x02: kind = QStringLiteral("request (master to device)"); break;
    case 0x06: kind = QStringLiteral("answer (device to master)"); break;
    // Leaves before the address and expansion bits are put into words, as they say nothing without
    // a frame type.
    default: return QStringLiteral("%1: no frame type of HART").arg(hexByte(delimiter));
    }
    QString words = QStringLiteral("%1: %2, %3 address")
                        .arg(hexByte(delimiter), kind,
                             (delimiter & 0x80) ? QStringLiteral("long") : QStringLiteral("short"));
    const int expansion = (delimiter >> 5) & 0x03;
    if (expansion > 0)
        words
            += QStringLiteral(", %1 expansion byte%2").arg(expansion).arg(expansion > 1 ? "s" : "");
    return words;
}

// The master bit names the master that sends a request, or that an answer goes to.
QString addressWords(const QByteArray &address, bool request)
{
    // The address must not be empty; decodeFrame calls this only once the frame is long enough to
    // hold it. Bit 7 is the master, bit 6 burst mode.
    const quint8 first = quint8(address[0]);
    QStringList words;
    words << QStringLiteral("%1 the %2 master")
                 .arg(request ? QStringLiteral("from") : QStringLiteral("to"),
                      (first & 0x80) ? QStringLiteral("primary") : QStringLiteral("secondary"));
    if (first & 0x40)
        words << QStringLiteral("burst mode");
    // Only a one-byte address holds a poll address in its low six bits, so 0x83 is poll address 3
    // of the primary master. In a long address those bits belong to the device's own address.
    if (address.size() == 1)
        words << QStringLiteral("poll address %1").arg(first & 0x3F);
    return QStringLiteral("%1 (%2)").arg(hexBytes(address), words.join(QStringLiteral(", ")));
}

// Declared ahead because decodeCommand77 and decodeFrame call each other.
void decodeFrame(Decoded &out, const QByteArray &frame, int indent, bool checkCarried);

// Command 0's answer data: 254, expanded device type, ..., device id at 9 to 11.
QString identityWords(const QByteArray &identity)
{
    const QByteArray address = hart::ip::longAddressFromIdentity(identity);
    // No address could be built from the data, so there are no words; the exit also comes before
    // byte 4 is read.
    if (address.isEmpty())
        return QString();
    return QStringLiteral("HART revision %1, long address %2")
        .arg(quint8(identity[4]))
        .arg(hexBytes(address));
}

// Command 77's data after the status bytes of an answer, or the whole data of a request: card,
// channel, (preambles,) then the carried frame without its check byte.
void decodeCommand77(Decoded &out, const QByteArray &data, bool request, int indent)
{
    const int head = request ? 3 : 2;
    // With no data at all nothing is added, because decodeFrame has already printed a data line
    // saying "none".
    if (data.size() < head) {
        if (!data.isEmpty())
            out.lines << field(indent, "data",
                               hexBytes(data) + QStringLiteral(": too short for card and channel"));
        return;
    }
    out.lines << field(indent, "card", QString::number(quint8(data[0])));
    out.lines << field(indent, "channel", QString::number(quint8(data[1])));
    if (request)
        out.lines << field(
            indent, "preambles",
            QStringLiteral("%1 (sent ahead of the carried frame)").arg(quint8(data[2])));
    const QByteArray carried = data.mid(head);
    out.lines << field(indent, "carried frame",
                       carried.isEmpty()
                           ? QStringLiteral("none")
                           : hexBytes(carried) + QStringLiteral(" (without its check byte)"));
    // The carried frame is shown two columns deeper, without preambles or check byte. Command 77
    // inside command 77 cannot recurse for ever: each carried frame is at least two bytes shorter
    // than the data it came from.
    if (!carried.isEmpty())
        decodeFrame(out, carried, indent + 2, false);
}

// Walks the frame front to back and compares its size with each offset before reading there. The
// first part that is missing ends the walk through cut, so every step relies on the exits above
// it. checkCarried is false for a frame taken out of command 77, which has no check byte of its
// own.
void decodeFrame(Decoded &out, const QByteArray &frame, int indent, bool checkCarried)
{
    const hart::FrameLayout l = hart::readFrameLayout(frame, checkCarried);
    if (checkCarried)
        out.lines << field(indent, "preambles",
                           l.preambles ? QString::number(l.preambles) : QStringLiteral("none"));
    // What follows the point where the frame ends, for the error line.
    const auto cut = [&](int stage, const QString &first) {
        // `stage` is the index in names of the part where the bytes ran out, and `first` tells
        // what is missing of that part; the later parts are added after it. A short-address frame
        // that ends before its command gives "the command, the byte count, the data and the check
        // byte".
        QStringList parts;
        if (!first.isEmpty())
            parts << first;
        // The order is that of the frame, and the stage numbers passed to cut are indexes into it;
        // both must change together.
        const char *names[]
            = {"the delimiter",  "the address", "the expansion bytes", "the command",
               "the byte count", "the data",    "the check byte"};
        for (int s = stage + 1; s < 7; ++s) {
            if (s == 2 && l.expansionLength == 0)
                continue;
            // Only a count known to be 0 drops the data from the list. A count that was not
            // received is negative, so the data is still named as missing.
            if (s == 5 && l.byteCount == 0)
                continue;
            if (s == 6 && !checkCarried)
                continue;
            parts << QLatin1String(names[s]);
        }
        // The first error stays. A frame carried by command 77 is decoded before the end of the
        // outer one is checked, so its error wins over a missing outer check byte.
        if (out.error.isEmpty())
            out.error = QStringLiteral("cut short, missing: ") + listed(parts);
    };
    if (l.delimiterAt < 0) {
        cut(0, QStringLiteral("the delimiter"));
        return;
    }
    out.lines << field(indent, "delimiter", delimiterWords(l.delimiter));
    if (!l.isRequest() && !l.isAnswer()) {
        if (out.error.isEmpty())
            out.error = QStringLiteral("not a HART frame: delimiter %1 names no frame type")
                            .arg(hexByte(l.delimiter));
        return;
    }
    const int addressAt = l.delimiterAt + 1;
    if (frame.size() < addressAt + l.addressLength) {
        // Cannot be negative, since the delimiter itself was found inside the frame. With 2 of 5
        // address bytes present the error says 3 of the 5 are missing.
        const int have = frame.size() - addressAt;
        if (have > 0)
            out.lines << field(indent, "address",
                               hexBytes(frame.mid(addressAt)) + QStringLiteral(" ..."));
        cut(1, have > 0 ? QStringLiteral("%1 of the %2 address bytes")
                              .arg(l.addressLength - have)
                              .arg(l.addressLength)
                        : QStringLiteral("the address"));
        return;
    }
    out.lines << field(indent, "address",
                       addressWords(frame.mid(addressAt, l.addressLength), l.isRequest()));
    if (l.expansionLength > 0) {
        // commandAt is the index just behind the expansion bytes, so a size equal to it means they
        // are complete and only the command is missing, which the next test catches with <=.
        if (frame.size() < l.commandAt) {
            cut(2, QStringLiteral("the expansion bytes"));
            return;
        }
        out.lines << field(indent, "expansion",
                           hexBytes(frame.mid(addressAt + l.addressLength, l.expansionLength)));
    }
    if (frame.size() <= l.commandAt) {
        cut(3, QStringLiteral("the command"));
        return;
    }
    // The cast to quint8 matters where char is signed: command 203 would otherwise come out as
    // -53.
    const int command = quint8(frame[l.commandAt]);
    out.lines << field(indent, "command",
                       QStringLiteral("%1: %2").arg(command).arg(anyCommandWords(command)));
    if (l.byteCount < 0) {
        cut(4, QStringLiteral("the byte count"));
        return;
    }
    out.lines << field(indent, "byte count", QString::number(l.byteCount));
    // mid stops at the end of the frame, so data may be shorter than the byte count. dataWhole
    // guards the readings that need complete data.
    const QByteArray data = frame.mid(l.dataAt, l.byteCount);
    const bool dataWhole = data.size() == l.byteCount;

    if (l.isRequest()) {
        const QString words = dataWhole ? requestDataWords(command, data) : QString();
        out.lines << field(indent, "data",
                           orNone(data)
                               + (words.isEmpty() ? QString() : QStringLiteral(": ") + words));
        if (command == 77 && dataWhole)
            decodeCommand77(out, data, true, indent);
    } else {
        // The two status bytes are shown as soon as each is there, so an answer cut short still
        // tells its response code.
        if (data.size() >= 1) {
            const quint8 code = quint8(data[0]);
            out.lines << field(
                indent, "response code",
                QStringLiteral("%1: %2").arg(hexByte(code), responseCodeWords(code)));
        }
        if (data.size() >= 2) {
            const quint8 code = quint8(data[0]);
            const quint8 status = quint8(data[1]);
            // The response code decides how the second byte is labelled: after 0x88, a
            // communication error, it is only a status byte.
            out.lines << (carriesDeviceStatus(code)
                              ? field(indent, "device status",
                                      QStringLiteral("%1: %2").arg(hexByte(status),
                                                                   deviceStatusWords(status)))
                              : field(
                                  indent, "status byte",
                                  QStringLiteral("%1: no device status with a communication error")
                                      .arg(hexByte(status))));
        }
        // Empty when fewer than three bytes arrived. Values are put into words only for response
        // code 0 with complete data; after any other code the bytes are shown in hex alone.
        const QByteArray rest = data.mid(2);
        const bool success = dataWhole && data.size() >= 2 && quint8(data[0]) == 0;
        const QString words = !success       ? QString()
                              : command == 0 ? identityWords(rest)
                                             : answerDataWords(command, rest);
        // "none" appears only when the answer really ends after its status bytes. If the count
        // says 10 and two bytes arrived, the line is left out and the error below reports the
        // other 8.
        if (data.size() > 2 || (dataWhole && l.byteCount >= 2))
            out.lines << field(indent, "data",
                               orNone(rest)
                                   + (words.isEmpty() ? QString() : QStringLiteral(": ") + words));
        // Depends on the length and not on success, so card and channel are listed after a nonzero
        // response code too.
        if (command == 77 && dataWhole && data.size() >= 2)
            decodeCommand77(out, rest, false, indent);
    }
    if (!dataWhole) {
        cut(5, QStringLiteral("%1 of the %2 bytes the byte count says")
                   .arg(l.byteCount - data.size())
                   .arg(l.byteCount));
        return;
    }
    if (!checkCarried) {
        // Without a check byte, checkAt is where the counted data ends, so whatever lies from
        // there on is surplus.
        if (frame.size() > l.checkAt)
            out.lines << field(indent, "after the data",
                               hexBytes(frame.mid(l.checkAt))
                                   + QStringLiteral(" (beyond the byte count)"));
        return;
    }
    if (frame.size() <= l.checkAt) {
        cut(6, QStringLiteral("the check byte (%1)").arg(hexByte(l.expectedCheck)));
        return;
    }
    // A wrong check byte is reported in the lines only. out.error stays as it was, because the
    // bytes are all there, and decodeBytes goes on to a following message.
    const quint8 check = quint8(frame[l.checkAt]);
    out.lines << field(indent, "check byte",
                       l.checkGood ? QStringLiteral("%1: good").arg(hexByte(check))
                                   : QStringLiteral("%1: WRONG, should be %2")
                                         .arg(hexByte(check), hexByte(l.expectedCheck)));
    if (frame.size() > l.checkAt + 1)
        out.lines << field(indent, "after the frame",
                           QStringLiteral("%1 (%2 bytes, not part of it)")
                               .arg(hexBytes(frame.mid(l.checkAt + 1)))
                               .arg(frame.size() - l.checkAt - 1));
}

// Decides with the version byte whether decodeBytes takes the input as HART-IP; a type not listed
// here makes it a bare frame.
bool knownType(quint8 type)
{
    return type == ip::Request || type == ip::Response || type == ip::Publish || type == ip::Error
           || type == ip::Nak;
}

QString statusField(const ip::Header &h)
{
    // When there is no real name for the status, the number stands alone instead of being followed
    // by a text that only repeats "status".
    const QString words = ip::statusText(h.type, h.status);
    return words.isEmpty() || words.startsWith(QLatin1String("status "))
               ? QString::number(h.status)
               : QStringLiteral("%1: %2").arg(h.status).arg(words);
}

// One message at the front of `bytes`; returns the bytes it took, 0 when it stopped the decode.
int decodeMessage(Decoded &out, const QByteArray &bytes)
{
    // The title is added first to keep its place, and its index is remembered so the length can be
    // filled in once it is known.
    const int title = out.lines.size();
    out.lines << QStringLiteral("HART-IP message");
    const int have = qMin(bytes.size(), ip::kHeaderSize);
    const auto byteAt = [&](int i) { return quint8(bytes[i]); };
    // Each header byte is shown if it arrived. Three bytes give version, type and id, and the
    // error then counts the 5 missing header bytes.
    if (have >= 1)
        out.lines << field(2, "version", QString::number(byteAt(0)));
    if (have >= 2)
        out.lines << field(
            2, "message type",
            QStringLiteral("%1: %2").arg(byteAt(1)).arg(QLatin1String(ip::typeName(byteAt(1)))));
    if (have >= 3)
        out.lines << field(
            2, "message id",
            QStringLiteral("%1: %2").arg(byteAt(2)).arg(QLatin1String(ip::idName(byteAt(2)))));
    if (have < ip::kHeaderSize) {
        out.lines[title] = QStringLiteral("HART-IP message, %1 bytes").arg(bytes.size());
        out.error = QStringLiteral("cut short, missing: %1 of the 8 header bytes")
                        .arg(ip::kHeaderSize - have);
        return 0;
    }
    const ip::ParseResult r = ip::parse(bytes);
    const ip::Header &h = r.message.header;
    // Printed before the result of the parse is judged, so a refused or incomplete message still
    // shows its header.
    out.lines << field(2, "status", statusField(h));
    out.lines << field(2, "sequence", QString::number(h.sequence));
    out.lines << field(2, "byte count", QStringLiteral("%1 (header and body)").arg(h.byteCount));
    if (r.status == ip::Parse::Invalid) {
        out.error = QStringLiteral("not a HART-IP message: %1").arg(QLatin1String(r.problem));
        return 0;
    }
    if (r.status == ip::Parse::Incomplete) {
        out.lines[title] = QStringLiteral("HART-IP message, %1 bytes").arg(bytes.size());
        // Set before the partial frame is decoded, so the message's own shortage is reported and
        // not what the frame lacks. The count includes the header: 15 bytes of a stated 20 leave 5
        // missing, and the body line says 7 of 12.
        out.error = QStringLiteral("cut short, missing: %1 of the %2 bytes the byte count says")
                        .arg(h.byteCount - bytes.size())
                        .arg(h.byteCount);
        // What there is of the frame still tells something.
        const QByteArray part = bytes.mid(ip::kHeaderSize);
        if (h.id == ip::TokenPassingPdu && !part.isEmpty()) {
            out.lines << field(2, "body",
                               QStringLiteral("%1 of %2 bytes: the start of a HART frame")
                                   .arg(part.size())
                                   .arg(h.byteCount - ip::kHeaderSize));
            out.lines << QStringLiteral("HART frame, %1 bytes so far").arg(part.size());
            decodeFrame(out, part, 2, true);
        }
        return 0;
    }
    // The length of this message alone; bytes may hold further messages behind it.
    out.lines[title] = QStringLiteral("HART-IP message, %1 bytes").arg(r.consumed);
    const QByteArray &body = r.message.body;
    if (body.isEmpty()) {
        out.lines << field(2, "body", QStringLiteral("none"));
        return r.consumed;
    }
    switch (h.id) {
    case ip::SessionInitiate: {
        quint8 master = 0;
        quint32 timer = 0;
        if (!ip::parseSessionInitiateBody(body, &master, &timer)) {
            out.lines << field(2, "body", hexBytes(body));
            out.error
                = QStringLiteral("the Session Initiate body is cut short, missing: %1 of the 5 "
                                 "bytes of master type and timer")
                      .arg(5 - body.size());
            return 0;
        }
        out.lines << field(2, "master type",
                           QStringLiteral("%1: %2").arg(master).arg(
                               master == ip::kPrimaryMaster ? QStringLiteral("primary master")
                                                            : QStringLiteral("secondary master")));
        // Ten significant digits are enough for the largest 32-bit timer, 4294967.295 s; 1500 ms
        // shows as 1.5 s.
        out.lines << field(2, "close timer",
                           QStringLiteral("%1 ms (%2 s without a message closes the session)")
                               .arg(timer)
                               .arg(QString::number(timer / 1000.0, 'g', 10)));
        if (body.size() > 5)
            out.lines << field(2, "after the timer", hexBytes(body.mid(5)));
        break;
    }
    case ip::TokenPassingPdu:
        out.lines << field(2, "body",
                           QStringLiteral("%1 bytes: the HART frame below").arg(body.size()));
        out.lines << QStringLiteral("HART frame, %1 bytes").arg(body.size());
        // This frame has its own preambles and check byte. If it is cut short, out.error is set
        // although the message is whole, and the caller must look at both the error and the
        // returned length.
        decodeFrame(out, body, 2, true);
        break;
    default:
        out.lines << field(2, "body",
                           QStringLiteral("%1 (%2 bytes)").arg(hexBytes(body)).arg(body.size()));
        break;
    }
    return r.consumed;
}

} // namespace

Decoded decodeBytes(const QByteArray &bytes)
{
    Decoded out;
    if (bytes.isEmpty()) {
        out.error = QStringLiteral("no bytes");
        return out;
    }
    // A lone version byte is taken as the start of a message, since there is no type yet to
    // contradict it.
    const bool message
        = quint8(bytes[0]) == ip::kVersion && (bytes.size() < 2 || knownType(quint8(bytes[1])));
    if (!message) {
        out.lines << QStringLiteral("HART frame, %1 bytes").arg(bytes.size());
        decodeFrame(out, bytes, 2, true);
        return out;
    }
    int at = 0;
    while (at < bytes.size()) {
        if (at > 0)
            out.lines << QString();
        const int used = decodeMessage(out, bytes.mid(at));
        // Returning 0 means no progress, and going on would decode the same bytes for ever. The
        // error test also stops after a complete message whose frame was faulty.
        if (used == 0 || !out.error.isEmpty())
            break;
        at += used;
    }
    return out;
}

} // namespace transmitter

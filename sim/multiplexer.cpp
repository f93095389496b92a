/*
 * Decides who answers a HART request frame and builds the multiplexer's own answers. decide()
 * parses the frame and names the transmitter, the multiplexer or nobody as its target. For a
 * command-77 request it unpacks the carried frame, parses it with the same parseRequest, and marks
 * the decision as wrapped. The caller then gets the transmitter's answer and passes it with that
 * decision to wrap(), which packs it into an answer to the outer request. The only state is the
 * route, which both steps read.
 */
#include "multiplexer.h"

#include "hart_frame.h"
#include "hartip.h"
#include "hartip_mux.h"
#include "target_name.h"

namespace sim {

namespace {

constexpr quint8 kShortRequest = 0x02;
constexpr quint8 kShortAnswer = 0x06;
constexpr int kIdentityCommand = 0;
constexpr int kSubDeviceCommand = 77;

// Expanded device type, then device id: together the long address (the type's top two bits
// would be the master and burst bits, so they are clear).
constexpr char kDeviceType[2] = {'\x2E', '\x4D'};
constexpr char kDeviceId[3] = {'\x00', '\x01', '\x4D'};

quint8 check(const QByteArray &bytes)
{
    return hart::checkByte(reinterpret_cast<const quint8 *>(bytes.constData()), bytes.size());
}

bool isTransmitter(const QByteArray &address)
{
    return address == QByteArray(reinterpret_cast<const char *>(hart::kAddress),
                                 sizeof hart::kAddress);
}

} // namespace

QByteArray Multiplexer::address()
{
    return QByteArray(kDeviceType, 2) + QByteArray(kDeviceId, 3);
}

QByteArray Multiplexer::identity()
{
    QByteArray id;
    id.append(char(254));
    id.append(kDeviceType, 2);
    id.append(char(5));    // preambles it wants from the master
    id.append(char(7));    // HART revision
    id.append(char(1));    // device revision
    id.append(char(1));    // software revision
    id.append(char(0x08)); // hardware revision 1, signalling code 0
    id.append(char(0x00)); // flags
    id.append(kDeviceId, 3);
    id.append(char(5));    // preambles it sends
    id.append(char(0));    // no device variables of its own
    id.append(char(0));    // configuration change counter
    id.append(char(0));
    id.append(char(0));    // extended device status
    id.append(char(0x60)); // manufacturer
    id.append(char(0x70));
    id.append(char(0x60)); // private label distributor
    id.append(char(0x70));
    id.append(char(0x0B)); // device profile: an I/O system
    return id;
}

Multiplexer::Request Multiplexer::parseRequest(const QByteArray &frame)
{
    // Starts out invalid, so each early return below reports a bad frame without further work.
    Request r;
    const QByteArray f = hart::ip::withoutPreambles(frame);
    if (f.isEmpty())
        return r;
    const quint8 delimiter = quint8(f[0]);
    if (delimiter != kShortRequest && delimiter != hart::kRequestDelimiter)
        return r;
    const int addressLength = (delimiter & 0x80) ? 5 : 1;
    // The count byte follows delimiter, address and command: index 3 in a short frame, 7 in a long
    // one. The size test after it keeps the read of that byte in bounds.
    const int countAt = 1 + addressLength + 1;
    if (f.size() <= countAt)
        return r;
    const int count = quint8(f[countAt]);
    // The length must match exactly. A long frame without data has 7 + 1 + 0 + 1 = 9 bytes; one
    // more or one fewer is refused.
    if (f.size() != countAt + 1 + count + 1)
        return r;
    if (check(f.left(f.size() - 1)) != quint8(f[f.size() - 1]))
        return r;
    r.valid = true;
    r.longFrame = addressLength == 5;
    r.address = f.mid(1, addressLength);
    r.command = quint8(f[countAt - 1]);
    r.data = f.mid(countAt + 1, count);
    return r;
}

bool Multiplexer::isOurs(const Request &request) const
{
    // The mask drops the master and burst bits, so a request from either master matches.
    if (!request.longFrame) // polling address 0
        return (quint8(request.address[0]) & 0x3F) == 0;
    const QByteArray own = address();
    // Only the first address byte carries those two bits; the other four must match exactly. 0xAE
    // & 0x3F gives 0x2E, the multiplexer's own first byte.
    return (quint8(request.address[0]) & 0x3F) == quint8(own[0])
        && request.address.mid(1) == own.mid(1);
}

Multiplexer::Decision Multiplexer::decide(const QByteArray &frame) const
{
    // The default target is Nobody, so a damaged frame or a foreign address gets silence, not an
    // error answer.
    Decision d;
    d.outer = parseRequest(frame);
    const Request &r = d.outer;
    if (!r.valid)
        return d;
    if (r.longFrame && isTransmitter(r.address)) {
        d.target = Target::Transmitter;
        d.command = r.command;
        d.data = r.data;
        return d;
    }
    if (!isOurs(r))
        return d;
    // Tested before the short-frame rule below because command 0 is answered in both frame
    // formats.
    if (r.command == kIdentityCommand) {
        d.target = Target::Multiplexer;
        d.answer = answer(r, 0, 0, identity());
        return d;
    }
    if (!r.longFrame) // a short frame is for command 0 alone
        return d;
    d.target = Target::Multiplexer;
    if (r.command != kSubDeviceCommand) {
        d.answer = answer(r, kNotImplemented, 0);
        return d;
    }
    // The checks run from the outside in: a whole carried frame, then the route, then the carried
    // frame's content. The first that fails picks the response code, so a wrong card is reported
    // even if the inner address is wrong too.
    const hart::ip::Wrapped wrapped = hart::ip::parseCommand77Request(r.data);
    if (!wrapped.ok) {
        d.answer = answer(r, kTooFewDataBytes, 0);
        return d;
    }
    if (wrapped.card != routeCard || wrapped.channel != routeChannel) {
        d.answer = answer(r, kInvalidSelection, 0);
        return d;
    }
    const Request inner = parseRequest(wrapped.frame);
    if (!inner.valid || !inner.longFrame || !isTransmitter(inner.address)) {
        d.answer = answer(r, kNoSubDeviceAnswer, 0);
        return d;
    }
    // Replaces the Multiplexer target set above. The command and data are the inner frame's, while
    // `outer` still holds the command-77 request that wrap() must answer.
    d.target = Target::Transmitter;
    d.wrapped = true;
    d.command = inner.command;
    d.data = inner.data;
    return d;
}

QByteArray Multiplexer::wrap(const Decision &decision, const QByteArray &transmitterAnswer) const
{
    const QByteArray inner = hart::ip::withoutPreambles(transmitterAnswer);
    // The size test comes first, since an empty answer has no last byte to compare. No answer and
    // a damaged one thus give the same response code.
    if (inner.size() < 2 || check(inner.left(inner.size() - 1)) != quint8(inner[inner.size() - 1]))
        return answer(decision.outer, kNoSubDeviceAnswer, 0);
    return answer(decision.outer, 0, 0,
                  hart::ip::command77AnswerData(routeCard, routeChannel, inner));
}

QByteArray Multiplexer::answer(const Request &request, quint8 responseCode, quint8 deviceStatus,
                               const QByteArray &data)
{
    QByteArray f;
    f.append(char(request.longFrame ? hart::kAnswerDelimiter : kShortAnswer));
    f.append(request.address);
    f.append(char(quint8(request.command)));
    // The count includes the two status bytes: the 22-byte identity gives 24. It is a single byte,
    // so `data` may hold at most 253 bytes.
    f.append(char(quint8(2 + data.size())));
    f.append(char(responseCode));
    f.append(char(deviceStatus));
    f.append(data);
    // Computed over the bytes so far, before it is appended itself, so it must stay the last step.
    f.append(char(check(f)));
    return f;
}

} // namespace sim

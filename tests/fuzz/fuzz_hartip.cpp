// Fuzzes the HART-IP codec as the line and the simulator use it. The message parser is driven
// like a TCP reader (parse, drop `consumed`, parse again) over the input in place, so the sanitizer
// sees its exact end; a whole message always makes progress within the input, is what its header
// says and encodes back to its own bytes; the same messages come out however the stream is cut.
// The command-77 and command-0 helpers only return well-formed frames; a parsed target's name
// parses back to the same target.

#include "hart_frame.h"
#include "hartip.h"
#include "hartip_mux.h"
#include "target_name.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ip = hart::ip;

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

quint16 word(const char *b)
{
    return quint16((quint8(b[0]) << 8) | quint8(b[1]));
}

bool goodCheckByte(const QByteArray &frame)
{
    return !frame.isEmpty()
        && hart::checkByte(reinterpret_cast<const quint8 *>(frame.constData()), frame.size() - 1)
               == quint8(frame[frame.size() - 1]);
}

// The messages at the front of `bytes`; `left` is where the parse stopped.
QList<QByteArray> stream(const char *bytes, int size, int *left, bool *invalid)
{
    QList<QByteArray> messages;
    int at = 0;
    for (;;) {
        const ip::ParseResult r = ip::parse(bytes + at, size - at);
        const int rest = size - at;
        if (r.status == ip::Parse::Incomplete) {
            require(r.consumed == 0, "consumed while incomplete");
            require(rest < ip::kHeaderSize || word(bytes + at + 6) > rest, "incomplete yet whole");
            break;
        }
        if (r.status == ip::Parse::Invalid) {
            require(r.consumed == 0 && r.problem, "invalid without a reason");
            require(rest >= ip::kHeaderSize, "invalid before a whole header");
            require(word(bytes + at + 6) < ip::kHeaderSize || quint8(bytes[at]) != ip::kVersion,
                    "invalid without a bad byte count or version");
            *invalid = true;
            break;
        }
        require(r.consumed >= ip::kHeaderSize && r.consumed <= rest, "consumed out of range");
        const ip::Header &h = r.message.header;
        require(h.byteCount == r.consumed && h.version == ip::kVersion, "header");
        require(h.type == quint8(bytes[at + 1]) && h.id == quint8(bytes[at + 2])
                    && h.status == quint8(bytes[at + 3]) && h.sequence == word(bytes + at + 4),
                "header fields");
        require(r.message.body.size() == r.consumed - ip::kHeaderSize, "body size");
        const QByteArray own(bytes + at, r.consumed);
        require(ip::encode(r.message) == own, "does not encode back to its bytes");
        messages << own;
        at += r.consumed;
    }
    *left = at;
    return messages;
}

void parseStream(const uint8_t *data, int size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    int left = 0;
    bool invalid = false;
    const QList<QByteArray> all = stream(bytes, size, &left, &invalid);

    // The same stream in two reads.
    const int cut = size > 0 ? data[size - 1] % (size + 1) : 0;
    QByteArray pending(bytes, cut);
    int used = 0;
    bool invalidSplit = false;
    QList<QByteArray> split = stream(pending.constData(), pending.size(), &used, &invalidSplit);
    if (!invalidSplit) {
        pending = pending.mid(used) + QByteArray(bytes + cut, size - cut);
        const int before = pending.size();
        split += stream(pending.constData(), pending.size(), &used, &invalidSplit);
        require(size - left == before - used, "leftover depends on where the stream was cut");
    }
    require(split == all && invalidSplit == invalid, "messages depend on where the stream was cut");
}

void command77(const QByteArray &input)
{
    const ip::Unwrapped u = ip::unwrapCommand77(input);
    if (!u.ok) {
        require(u.frame.isEmpty(), "a frame out of a bad answer");
    } else if (!u.frame.isEmpty()) {
        require(goodCheckByte(u.frame), "unwrapped frame without its check byte");
        require(u.frame.size() <= input.size(), "unwrapped frame longer than the answer");
    }

    const ip::Wrapped w = ip::parseCommand77Request(input);
    if (!w.ok)
        return;
    require(goodCheckByte(w.frame), "carried frame without its check byte");
    require(w.frame.left(w.frame.size() - 1) == input.mid(3), "carried frame is not the data's");
    // A leading 0xFF of the carried bytes reads as a preamble when wrapped: no frame starts so.
    if (quint8(input[3]) == hart::kPreambleByte)
        return;
    // Wrapped again, the request carries the same data.
    const QByteArray again = ip::wrapCommand77(QByteArray("\x20\x9A\x4A\x2C\x17", 5), w.card,
                                               w.channel, w.frame, w.preambles);
    if (input.size() > 255) {
        require(again.isEmpty(), "more than 255 data bytes wrapped");
        return;
    }
    require(!again.isEmpty() && goodCheckByte(again), "wrapped frame");
    require(quint8(again[7]) == input.size() && again.mid(8, input.size()) == input,
            "wrapped data differs");
}

void command0(const QByteArray &input)
{
    const QByteArray address = ip::longAddressFromCommand0(input);
    if (address.isEmpty())
        return;
    require(address.size() == 5, "long address size");
    require((quint8(address[0]) & 0xC0) == 0, "master or burst bit left in the address");
}

void target(const uint8_t *data, size_t size)
{
    static const char *const schemes[] = {"hart-ip://", "hart-ip+udp://", "HART-IP://", ""};
    const int scheme = size > 0 ? data[0] % 4 : 3;
    const QByteArray text = size > 0 ? QByteArray(reinterpret_cast<const char *>(data) + 1, int(size) - 1)
                                     : QByteArray();
    const QString name = QLatin1String(schemes[scheme]) + QString::fromUtf8(text);
    const ip::Target t = ip::parseTarget(name);
    if (!t.valid)
        return;
    require(hart::lineKindOf(name) == hart::LineKind::HartIp && !t.host.isEmpty() && t.port != 0,
            "valid target");
    const ip::Target back = ip::parseTarget(ip::targetName(t));
    require(back.valid && back.udp == t.udp && back.host == t.host && back.port == t.port
                && back.routed == t.routed && back.card == t.card && back.channel == t.channel,
            "target name does not parse back to the target");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 70000)
        return 0;
    parseStream(data, int(size));
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    command77(input);
    command0(input);
    if (size <= 512)
        target(data, size);
    return 0;
}

// Fuzzes the transmitter-side request parser the way a caller uses it: drop `consumed`, ask
// again. Checks that it never reads outside the input (the input is not copied, so the
// sanitizer sees its exact end), always makes progress, returns only genuine frames for our
// address, and finds the same frames however the stream is cut into two reads.

#include "hart_frame.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Returns the frames found; `pending` keeps what is left for the next read.
QList<QByteArray> drain(QByteArray &pending)
{
    QList<QByteArray> frames;
    for (;;) {
        const hart::ParsedRequest r = hart::parseRequest(pending);
        require(r.consumed >= 0 && r.consumed <= pending.size(), "consumed out of range");
        if (r.valid) {
            const int n = r.data.size();
            require(r.consumed >= 9 + n, "frame longer than what was consumed");
            const auto *f = reinterpret_cast<const quint8 *>(pending.constData()) + r.consumed - 9 - n;
            require(f[0] == hart::kRequestDelimiter, "no delimiter");
            require(std::memcmp(f + 1, hart::kAddress, 5) == 0, "not our address");
            require(f[6] == r.command && f[7] == n, "command or count");
            require(std::memcmp(f + 8, r.data.constData(), size_t(n)) == 0, "data");
            require(hart::checkByte(f, 8 + n) == f[8 + n], "check byte");
            frames << QByteArray(reinterpret_cast<const char *>(f), 9 + n);
        }
        pending.remove(0, r.consumed);
        if (!r.valid)
            break;
        require(r.consumed > 0, "no progress");
    }
    if (!pending.isEmpty())
        require(quint8(pending.at(0)) == hart::kRequestDelimiter, "kept bytes before a delimiter");
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    const int total = int(size);
    // Exact bounds for the sanitizer: parse the caller's bytes in place once.
    hart::parseRequest(QByteArray::fromRawData(reinterpret_cast<const char *>(data), total));

    QByteArray whole(reinterpret_cast<const char *>(data), total);
    const QList<QByteArray> all = drain(whole);

    const int cut = total > 0 ? data[0] % (total + 1) : 0;
    QByteArray pending(reinterpret_cast<const char *>(data), cut);
    QList<QByteArray> split = drain(pending);
    pending.append(reinterpret_cast<const char *>(data) + cut, total - cut);
    split += drain(pending);
    require(split == all, "frames depend on where the stream was cut");
    require(pending == whole, "leftover depends on where the stream was cut");
    return 0;
}

#include "requestreader.h"

#include "hart_frame.h"

namespace sim {

QList<RequestReader::Request> RequestReader::feed(const QByteArray &bytes, qint64 nowMs)
{
    if (!pending.isEmpty() && nowMs - lastMs > kGapMs)
        pending.clear();
    lastMs = nowMs;
    pending.append(bytes);

    QList<Request> out;
    for (;;) {
        const hart::ParsedRequest r = hart::parseRequest(pending);
        if (r.consumed > 0)
            pending.remove(0, qMin(r.consumed, pending.size()));
        if (r.valid) {
            out.append({r.command, r.data});
            continue;
        }
        if (r.consumed > 0)
            continue;
        // Nothing whole yet. A byte count of garbage could make that wait forever: once more
        // has piled up than any frame needs, the oldest byte cannot start one.
        if (pending.size() > kMaxPending) {
            pending.remove(0, 1);
            continue;
        }
        break;
    }
    return out;
}

} // namespace sim

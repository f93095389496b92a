#pragma once

// Cuts the byte stream from the line into request frames for our address.

#include <QByteArray>
#include <QList>

namespace sim {

class RequestReader
{
public:
    // A silence this long ends whatever partial frame came before it.
    static constexpr qint64 kGapMs = 100;
    // Longer than any request the window sends: a buffer past this holds no frame start.
    static constexpr int kMaxPending = 512;

    struct Request
    {
        int command = -1;
        QByteArray data;
    };

    // Bytes that arrived at `nowMs` (any monotonic clock). Returns the whole frames they complete;
    // garbled frames and frames for other addresses are dropped on the way.
    QList<Request> feed(const QByteArray &bytes, qint64 nowMs);

    void reset() { pending.clear(); }

private:
    QByteArray pending;
    qint64 lastMs = 0;
};

} // namespace sim

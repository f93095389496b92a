#include "hart_frame.h"

#include <cstring>

namespace hart {

namespace {

struct AnswerRow
{
    int command;
    int byteCount;  // status bytes + answer data
    bool acknowledged; // answer data byte 0 must be 1
    int copyFrom;   // first answer data byte copied into HartValue::data[0]
    int copyCount;  // 0: nothing delivered
};

constexpr AnswerRow kAnswers[] = {
    {1, 9, false, 0, 7},
    {2, 12, false, 0, 10},
    {3, 3, true, 0, 0},
    {4, 7, true, 1, 4},
    {5, 6, false, 0, 4},
    {10, 4, false, 0, 2},
    {11, 6, false, 0, 4},
};

const AnswerRow *answerRow(int command)
{
    for (const AnswerRow &row : kAnswers)
        if (row.command == command)
            return &row;
    return nullptr;
}

constexpr int kRequestHeader = 13; // preamble, delimiter, address, command, byte count

} // namespace

int requestDataLength(int command)
{
    switch (command) {
    case 1:
    case 2:
    case 10:
        return 0;
    case 3:
        return 10;
    case 4:
        return 7;
    case 5:
    case 11:
        return 5;
    default:
        return -1;
    }
}

int answerByteCount(int command)
{
    const AnswerRow *row = answerRow(command);
    return row ? row->byteCount : -1;
}

RequestKind requestKind(int command, const quint8 *data)
{
    switch (command) {
    case 3:
        return RequestKind::Write;
    case 4: // point pick, enter, leave: byte 1 is 0; a step: byte 1 is 1
        return data && data[1] == 1 ? RequestKind::Step : RequestKind::Write;
    case 5:
    case 11: // byte 0: 1 write, 0 read
        return data && data[0] == 1 ? RequestKind::Write : RequestKind::Read;
    default:
        return RequestKind::Read;
    }
}

int buildRequest(const HartCommand &command, quint8 *out, int capacity)
{
    const int n = requestDataLength(command.command);
    if (n < 0)
        return 0;
    const int length = kRequestHeader + n + 1;
    if (!out || capacity < length)
        return 0;
    int i = 0;
    for (; i < kPreambleLength; ++i)
        out[i] = kPreambleByte;
    out[i++] = kRequestDelimiter;
    for (quint8 a : kAddress)
        out[i++] = a;
    out[i++] = quint8(command.command);
    out[i++] = quint8(n);
    for (int k = 0; k < n; ++k)
        out[i++] = command.data[k];
    out[i] = checkByte(out + kPreambleLength, i - kPreambleLength);
    return i + 1;
}

QByteArray buildRequest(const HartCommand &command)
{
    quint8 frame[kBufferSize];
    const int length = buildRequest(command, frame, kBufferSize);
    return QByteArray(reinterpret_cast<const char *>(frame), length);
}

namespace {

// One frame at the front of `block`: the scan and the checks, without copying anything.
// `end` is the index after the frame's check byte when the frame is well-formed.
struct FrameCheck
{
    CheckResult result;
    const AnswerRow *row = nullptr;
    FrameLayout layout;
    int end = 0;
};

// A read is one block: the line hands the engine what gathered in its receive window, and the
// engine checks each block on its own. Two cases the scan alone does not settle:
// - A read longer than the receive buffer: only its first kBufferSize bytes are examined, the
//   surplus is dropped. A listed answer ends within 26 bytes of index 0, so the surplus can only
//   be trailing bytes, which are ignored anyway.
// - A frame that runs past the bytes of the block (byte count or check byte not received, or a
//   byte count pointing beyond the buffer) is rejected: it cannot be verified. The finding says
//   it is incomplete, and the engine joins what comes after it to the block until the line has
//   been quiet for a gap; a frame still cut short then stays rejected, which brings the resend
//   on the next tick.
FrameCheck checkFrame(const quint8 *block, int n)
{
    FrameCheck f;
    CheckResult &result = f.result;

    // Indexes 0 and 1 are never looked at: the modem's carrier may still be settling there.
    const int d = skipPreambles(block, n, 2);
    if (n < kMinBlock) {
        // Discarded; but preambles, perhaps with a long-frame delimiter behind them, are the
        // start of a frame that may still be arriving.
        result.incomplete = d >= n ? n > 0 && n <= 5 : d >= 3 && d <= 5 && (block[d] & 0x80);
        return f;
    }
    if (d >= n) {
        result.finding = Finding::NoFrame;
        return f;
    }
    result.delimiterIndex = d;
    // At least two preambles reach the scan after the two it skips, and no more than 5 are sent.
    if (d < 3 || d > 5) {
        result.finding = Finding::NoFrame;
        return f;
    }
    // The transmitter's answers carry no expansion bytes: fields are read at fixed places.
    f.layout = readFrameLayout(block, n, d, Expansion::None);
    const FrameLayout &l = f.layout;
    if (!l.isLong())
        return f; // Discarded: short-frame delimiter

    result.finding = Finding::Rejected;
    result.reason = Reject::Truncated;
    result.incomplete = true;
    if (l.byteCount < 0 || !l.whole)
        return f;
    result.incomplete = false;
    result.reason = Reject::CheckByte;
    if (!l.checkGood)
        return f;
    // The burst bit is not part of who answered; the master bit is: an answer for the primary
    // master is the other master's on the loop.
    result.reason = Reject::Address;
    const quint8 *address = block + d + 1;
    const quint8 first = address[0];
    if ((first & quint8(~(kMasterBit | kBurstBit))) != (kAddress[0] & quint8(~(kMasterBit | kBurstBit)))
        || std::memcmp(address + 1, kAddress + 1, sizeof kAddress - 1) != 0)
        return f;
    result.reason = Reject::OtherMaster;
    if ((first & kMasterBit) != (kAddress[0] & kMasterBit))
        return f;

    const int command = block[l.commandAt];
    f.row = answerRow(command);
    if (!f.row) {
        result.finding = Finding::Unlisted;
        result.reason = Reject::None;
        result.command = command;
        return f;
    }
    // An answer's data opens with the response code and the device status. A transmitter that
    // does not carry a request out says so in the response code, often with the status bytes
    // alone; acknowledgement 0 says the same. Both are answers, not damage.
    const int byteCount = l.byteCount;
    const int responseCode = block[l.dataAt];
    const bool statusOnly = byteCount == 2 && responseCode != 0;
    result.reason = Reject::ByteCount;
    if (byteCount != f.row->byteCount && !statusOnly)
        return f;
    // The acknowledgement is the first answer data byte after the two status bytes.
    const int ackAt = l.dataAt + 2;
    if (responseCode != 0 || statusOnly || (f.row->acknowledged && block[ackAt] == 0)) {
        result.finding = Finding::Refused;
        result.reason = Reject::None;
        result.command = command;
        result.responseCode = responseCode;
        f.end = l.checkAt + 1;
        return f;
    }
    result.reason = Reject::Acknowledgement;
    if (f.row->acknowledged && block[ackAt] != 1)
        return f;

    result.finding = Finding::Accepted;
    result.reason = Reject::None;
    result.command = command;
    result.responseCode = responseCode;
    f.end = l.checkAt + 1;
    return f;
}

// The echo of the request at the front of `block`: any preambles, then the request frame as
// sent from its delimiter on. An answer's delimiter differs from a request's, so no answer is
// ever taken for an echo.
struct EchoMatch
{
    enum Kind { None, Whole, CutShort, Unfinished } kind = None;
    int delimiterIndex = -1;
    int end = 0; // index after the bytes of the echo
};

EchoMatch matchEcho(const quint8 *block, int n, const quint8 *sent, int sentLength)
{
    EchoMatch m;
    int s = 0;
    while (s < sentLength && sent[s] == kPreambleByte)
        ++s;
    int i = 0;
    while (i < n && block[i] == kPreambleByte)
        ++i;
    if (s >= sentLength || i >= n || block[i] != sent[s])
        return m;
    m.delimiterIndex = i;
    int k = 0;
    while (i + k < n && s + k < sentLength && block[i + k] == sent[s + k])
        ++k;
    m.end = i + k;
    if (s + k == sentLength)
        m.kind = EchoMatch::Whole;
    else if (m.end == n)
        m.kind = EchoMatch::Unfinished; // the rest of it may still come
    else if (block[m.end] == kPreambleByte)
        m.kind = EchoMatch::CutShort;   // the modem lost its tail and the answer's preambles follow
    else
        m = EchoMatch();                // another frame, examined as one
    return m;
}

} // namespace

// A block holds one answer, except that a well-formed answer to another command than the one
// outstanding (a late answer to an earlier request) is skipped: it is not this request's
// answer, and the bytes behind it are checked as a block of their own, so the right answer
// directly behind it still counts. The modem's echo of the request is skipped the same way.
// Whatever else follows a frame is ignored.
CheckResult checkAnswer(const quint8 *block, int length, int expectedCommand, HartValue &value,
                        const quint8 *sent, int sentLength)
{
    if (!block || length <= 0)
        return CheckResult(); // Discarded
    const int n = qMin(length, kBufferSize);

    int staleCommand = -1;
    int staleAt = -1;
    int echoAt = -1;
    int offset = 0;
    for (;;) {
        if (sent && sentLength > 0) {
            const EchoMatch echo = matchEcho(block + offset, n - offset, sent, sentLength);
            if (echo.kind != EchoMatch::None) {
                if (echoAt < 0)
                    echoAt = offset + echo.delimiterIndex;
                offset += echo.end;
                if (echo.kind != EchoMatch::Unfinished)
                    continue;
                CheckResult result;
                result.finding = staleCommand >= 0 ? Finding::Stale : Finding::Echo;
                result.command = staleCommand;
                result.delimiterIndex = staleCommand >= 0 ? staleAt : echoAt;
                result.staleCommand = staleCommand;
                result.echo = true;
                result.incomplete = true;
                return result;
            }
        }
        FrameCheck f = checkFrame(block + offset, n - offset);
        CheckResult &result = f.result;
        if (result.delimiterIndex >= 0)
            result.delimiterIndex += offset;
        const bool answer =
            result.finding == Finding::Accepted || result.finding == Finding::Refused;
        const bool stale =
            answer && expectedCommand != kAnyCommand && result.command != expectedCommand;
        if (stale) {
            if (staleCommand < 0) {
                staleCommand = result.command;
                staleAt = result.delimiterIndex;
            }
            offset += f.end;
            continue;
        }
        if (staleCommand >= 0 || echoAt >= 0) {
            // Nothing but stale answers or the echo: the window stays open as for a block
            // without a frame.
            if (result.finding == Finding::Discarded || result.finding == Finding::NoFrame) {
                const bool incomplete = result.incomplete;
                result = CheckResult();
                result.finding = staleCommand >= 0 ? Finding::Stale : Finding::Echo;
                result.command = staleCommand;
                result.delimiterIndex = staleCommand >= 0 ? staleAt : echoAt;
                result.incomplete = incomplete;
            }
            result.staleCommand = staleCommand;
            result.echo = echoAt >= 0;
        }
        // Response code and device status, then the answer data.
        const quint8 *data = block + offset + f.layout.dataAt;
        if (result.finding == Finding::Accepted && f.row->copyCount > 0) {
            value.command = result.command;
            std::memcpy(value.data, data + 2 + f.row->copyFrom, size_t(f.row->copyCount));
            value.responseCode = data[0];
            value.deviceStatus = data[1];
        } else if (result.finding == Finding::Refused) {
            value.command = result.command;
            value.responseCode = data[0];
            value.deviceStatus = data[1];
        }
        return result;
    }
}

CheckResult checkAnswer(const quint8 *block, int length, int expectedCommand, HartValue &value)
{
    return checkAnswer(block, length, expectedCommand, value, nullptr, 0);
}

CheckResult checkAnswer(const QByteArray &block, int expectedCommand, HartValue &value,
                        const QByteArray &sent)
{
    return checkAnswer(reinterpret_cast<const quint8 *>(block.constData()), block.size(),
                       expectedCommand, value, reinterpret_cast<const quint8 *>(sent.constData()),
                       sent.size());
}

CheckResult checkAnswer(const QByteArray &block, int expectedCommand, HartValue &value)
{
    return checkAnswer(reinterpret_cast<const quint8 *>(block.constData()), block.size(),
                       expectedCommand, value);
}

CheckResult checkAnswer(const quint8 *block, int length, HartValue &value)
{
    return checkAnswer(block, length, kAnyCommand, value);
}

CheckResult checkAnswer(const QByteArray &block, HartValue &value)
{
    return checkAnswer(block, kAnyCommand, value);
}

const char *findingName(Finding finding)
{
    switch (finding) {
    case Finding::Discarded: return "discarded";
    case Finding::NoFrame: return "no frame";
    case Finding::Rejected: return "rejected";
    case Finding::Unlisted: return "unlisted command";
    case Finding::Stale: return "stale";
    case Finding::Accepted: return "accepted";
    case Finding::Refused: return "refused";
    case Finding::Echo: return "echo";
    }
    return "?";
}

Heard heard(const CheckResult &result)
{
    switch (result.finding) {
    case Finding::Refused:
        return Heard::Refused;
    case Finding::Unlisted:
        return Heard::Unfitting;
    case Finding::Rejected:
        switch (result.reason) {
        case Reject::Truncated:
        case Reject::CheckByte:
        case Reject::None:
            return Heard::Damaged;
        case Reject::OtherMaster:
            return Heard::OtherMaster;
        case Reject::Address:
        case Reject::ByteCount:
        case Reject::Acknowledgement:
            return Heard::Unfitting;
        }
        return Heard::Damaged;
    case Finding::Discarded:
    case Finding::NoFrame:
    case Finding::Stale:
    case Finding::Echo:
    case Finding::Accepted:
        break;
    }
    return Heard::Nothing;
}

const char *rejectName(Reject reason)
{
    switch (reason) {
    case Reject::None: return "";
    case Reject::Truncated: return "cut short";
    case Reject::CheckByte: return "check byte";
    case Reject::Address: return "address";
    case Reject::ByteCount: return "byte count";
    case Reject::Acknowledgement: return "acknowledgement";
    case Reject::OtherMaster: return "other master";
    }
    return "?";
}

QByteArray buildAnswer(int command, const QByteArray &data, quint8 responseCode,
                       quint8 deviceStatus, int preambles)
{
    if (data.size() > 255 - 2)
        return {};
    QByteArray frame(qMax(preambles, 0), char(kPreambleByte));
    const int start = frame.size();
    frame.append(char(kAnswerDelimiter));
    frame.append(reinterpret_cast<const char *>(kAddress), sizeof kAddress);
    frame.append(char(quint8(command)));
    frame.append(char(quint8(2 + data.size())));
    frame.append(char(responseCode));
    frame.append(char(deviceStatus));
    frame.append(data);
    frame.append(char(checkByte(reinterpret_cast<const quint8 *>(frame.constData()) + start,
                                frame.size() - start)));
    return frame;
}

// Scans for 0x82 followed by our address (as far as it has arrived). A candidate with a bad check
// byte is noise or a damaged frame: the scan goes on from the byte after its delimiter. A frame
// that would not fit the transmitter's 128-byte buffer is not taken as one either, so a damaged
// byte count can hold up the stream only until 128 bytes have gathered.
ParsedRequest parseRequest(const QByteArray &bytes)
{
    ParsedRequest result;
    const int size = bytes.size();
    const auto *b = reinterpret_cast<const quint8 *>(bytes.constData());
    for (int d = 0; d < size; ++d) {
        if (b[d] != kRequestDelimiter)
            continue;
        bool ours = true;
        for (int i = 0; i < int(sizeof kAddress) && d + 1 + i < size; ++i) {
            if (b[d + 1 + i] != kAddress[i]) {
                ours = false;
                break;
            }
        }
        if (!ours)
            continue;
        // A request of this link carries no expansion bytes.
        const FrameLayout l = readFrameLayout(b, size, d, Expansion::None);
        if (l.byteCount < 0) {
            result.consumed = d; // byte count not here yet
            return result;
        }
        if (kPreambleLength + 9 + l.byteCount > kBufferSize)
            continue;
        if (!l.whole) {
            result.consumed = d;
            return result;
        }
        if (!l.checkGood)
            continue;
        result.valid = true;
        result.command = b[l.commandAt];
        result.data = bytes.mid(l.dataAt, l.byteCount);
        result.consumed = l.checkAt + 1;
        return result;
    }
    result.consumed = size;
    return result;
}

} // namespace hart

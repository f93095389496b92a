// Fuzzes the received-block check. Besides the sanitizers it checks what must hold for any input:
// bytes past the 128-byte buffer never matter, the value is touched only by a delivered answer
// (a refusal sets its command and status bytes only),
// an accepted answer really is a well-formed frame whose bytes were copied as listed, and
// checking against an outstanding command differs only where an answer to another one stood.

#include "hart_frame.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Who answered: the five address bytes, the burst bit aside (a device in burst mode sets it in
// every answer).
bool ourAddress(const quint8 *address)
{
    // The complement is computed as int, so both sides are cast back to one byte before they are
    // compared. The rest of the first byte and the four bytes after it must match exactly.
    return quint8(address[0] & ~hart::kBurstBit) == quint8(hart::kAddress[0] & ~hart::kBurstBit)
           && std::memcmp(address + 1, hart::kAddress + 1, 4) == 0;
}

void require(bool condition, const char *what)
{
    // The fuzzer treats an abort as a crash and keeps the input for replay; returning would let
    // the run go on past the broken rule.
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Field by field: the record has padding, which a copy need not keep.
bool same(const HartValue &a, const HartValue &b)
{
    // The whole data array is compared, not just the bytes a command delivers, so a stray write
    // behind them counts as a difference.
    return a.command == b.command && std::memcmp(a.data, b.data, sizeof a.data) == 0
        && a.responseCode == b.responseCode && a.deviceStatus == b.deviceStatus;
}

// Untouched but for what a refusal sets: command and status bytes.
bool onlyStatusTouched(const HartValue &v, const HartValue &before)
{
    return std::memcmp(v.data, before.data, sizeof v.data) == 0;
}

bool isAnswer(hart::Finding f)
{
    // Unlisted does not count here: such an answer must be reported alike whichever command is
    // outstanding.
    return f == hart::Finding::Accepted || f == hart::Finding::Refused;
}

// The same known pattern on each call, so a value can be held against a fresh sentinel to see
// whether it was written. An answer's command is one byte, so 0x5A5A cannot be mistaken for one.
HartValue sentinel()
{
    HartValue v;
    v.command = 0x5A5A;
    std::memset(v.data, 0xA5, sizeof v.data);
    v.responseCode = 0xA5;
    v.deviceStatus = 0xA5;
    return v;
}

// What an accepted answer to one command must look like: byteCount is the frame's count byte,
// which includes the two status bytes; from is the first delivered byte, counted from behind the
// status bytes; count is how many bytes reach the value.
struct Delivery
{
    int byteCount;
    int from;
    int count;
};

// Written out here instead of asking the code under test, which could only confirm itself. Command
// 4, for example: 7 bytes are 2 of status, 1 acknowledgement skipped by from = 1, and 4 delivered.
Delivery delivery(int command)
{
    switch (command) {
    case 1: return {9, 0, 7};
    case 2: return {12, 0, 10};
    // The single data byte is the acknowledgement, which is checked but not delivered.
    case 3: return {3, 0, 0};
    case 4: return {7, 1, 4};
    case 5: return {6, 0, 4};
    case 10: return {4, 0, 2};
    case 11: return {6, 0, 4};
    // A count byte lies between 0 and 255, so -1 matches none and marks the command as unlisted.
    default: return {-1, 0, 0};
    }
}

// The same block checked against each outstanding command.
void checkAgainstOutstanding(const uint8_t *data, int length, const hart::CheckResult &any,
                             const HartValue &anyValue)
{
    // The same commands as in delivery(); one added there belongs here too.
    for (int outstanding : {1, 2, 3, 4, 5, 10, 11}) {
        HartValue value = sentinel();
        const hart::CheckResult r = hart::checkAnswer(data, length, outstanding, value);
        // With a command 2 answer in front, outstanding 2 must give the result of the plain check,
        // while outstanding 5 must skip that answer and report it as stale.
        const bool other = isAnswer(any.finding) && any.command != outstanding;
        if (!other) {
            require(r.finding == any.finding && r.command == any.command
                        && r.delimiterIndex == any.delimiterIndex && r.staleCommand == -1,
                    "no stale answer, yet the finding changed");
            require(same(value, anyValue), "value differs");
            continue;
        }
        require(r.staleCommand == any.command, "stale answer not reported");
        require(r.finding != hart::Finding::Discarded && r.finding != hart::Finding::NoFrame,
                "stale answer reported as nothing");
        // Equal when the stale answer is all there is, greater when the search went on to a later
        // frame.
        require(r.delimiterIndex >= any.delimiterIndex, "went back before the stale answer");
        if (r.finding == hart::Finding::Refused) {
            require(onlyStatusTouched(value, sentinel()), "refusal touched the data");
        } else if (r.finding != hart::Finding::Accepted || r.command == 3) {
            require(same(value, sentinel()), "value touched without delivery");
        }
        if (isAnswer(r.finding)) {
            require(r.command == outstanding, "another command accepted");
            // From the delimiter at d: address at d+1 to d+5, command at d+6, byte count at d+7,
            // then the counted bytes and the check byte at d+8+bc. A command 2 answer with d = 5
            // and bc = 12 has its check byte at index 25, so it needs 26 bytes.
            const int d = r.delimiterIndex;
            const int bc = data[d + 7];
            // Has to come before the next line, which reads up to that index.
            require(d + 8 + bc < length && d + 8 + bc < hart::kBufferSize, "frame past the block");
            require(hart::checkByte(data + d, bc + 8) == data[d + 8 + bc], "bad check byte passed");
            require(ourAddress(data + d + 1), "wrong address passed");
        }
        if (r.finding == hart::Finding::Stale)
            require(r.command == any.command, "stale finding names another command");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Limited before the conversion, so the size always fits an int.
    const int length = int(size > 100000 ? 100000 : size);
    const HartValue before = sentinel();
    HartValue value = before;
    const hart::CheckResult r = hart::checkAnswer(data, length, value);

    // A 300-byte input, for instance, is checked once whole and once as its first 128 bytes; both
    // runs start from the same sentinel and must agree.
    if (length > hart::kBufferSize) {
        HartValue cut = before;
        const hart::CheckResult c = hart::checkAnswer(data, hart::kBufferSize, cut);
        require(c.finding == r.finding && c.command == r.command
                    && c.delimiterIndex == r.delimiterIndex,
                "surplus past the buffer changed the finding");
        require(same(cut, value), "surplus changed the value");
    }

    // An accepted command 3 answer is only an acknowledgement, so the value must stay as it was.
    const bool delivered = r.finding == hart::Finding::Accepted && r.command != 3;
    if (r.finding == hart::Finding::Refused)
        require(onlyStatusTouched(value, before) && value.command == r.command,
                "refusal touched the data");
    else if (!delivered)
        require(same(value, before), "value touched without delivery");

    switch (r.finding) {
    case hart::Finding::Stale:
        require(false, "stale although any command was taken");
        break;
    case hart::Finding::Discarded:
        // The length test comes first, so the delimiter byte is read only in a block of at least
        // the minimum length.
        require(length < hart::kMinBlock
                    || (r.delimiterIndex >= 3 && r.delimiterIndex <= 5
                        && !(data[r.delimiterIndex] & 0x80)),
                "discarded without reason");
        break;
    case hart::Finding::NoFrame:
        require(length >= hart::kMinBlock, "short block scanned");
        // The delimiter is searched from index 2 and belongs at 3 to 5; these are the results
        // outside that range, -1 included.
        require(r.delimiterIndex == -1 || r.delimiterIndex == 2 || r.delimiterIndex >= 6,
                "no frame with the delimiter in place");
        break;
    case hart::Finding::Rejected:
        require(r.delimiterIndex >= 3 && r.delimiterIndex <= 5, "rejected without a delimiter");
        break;
    case hart::Finding::Unlisted:
    case hart::Finding::Refused:
    case hart::Finding::Accepted: {
        const int d = r.delimiterIndex;
        require(d >= 3 && d <= 5 && (data[d] & 0x80), "answer without a delimiter");
        // Starts at 2, so the first two bytes may be anything. With d = 5, bytes 2, 3 and 4 must
        // be 0xFF.
        for (int i = 2; i < d; ++i)
            require(data[i] == 0xFF, "delimiter is not the first non-0xFF byte");
        const int bc = data[d + 7];
        require(d + 8 + bc < length && d + 8 + bc < hart::kBufferSize, "frame past the block");
        require(hart::checkByte(data + d, bc + 8) == data[d + 8 + bc], "bad check byte passed");
        require(ourAddress(data + d + 1), "wrong address passed");
        require(r.command == data[d + 6], "command not the answer's");
        const Delivery expected = delivery(r.command);
        if (r.finding == hart::Finding::Unlisted) {
            require(expected.byteCount < 0, "listed command called unlisted");
            break;
        }
        const int code = data[d + 8];
        require(r.responseCode == code, "response code not the answer's");
        if (r.finding == hart::Finding::Refused) {
            // A refusal has either the command's full length or just the two status bytes, and the
            // short form needs a response code.
            require(expected.byteCount == bc || (bc == 2 && code != 0), "wrong byte count refused");
            // With code 0 the check above has already forced the full length, so the
            // acknowledgement at d+10 lies inside the frame.
            require(code != 0 || ((r.command == 3 || r.command == 4) && data[d + 10] == 0),
                    "refused without a code or acknowledgement 0");
            break;
        }
        require(expected.byteCount == bc, "wrong byte count accepted");
        require(code == 0, "answer with a response code accepted");
        if (r.command == 3 || r.command == 4)
            require(data[d + 10] == 1, "unacknowledged answer accepted");
        if (delivered) {
            require(value.command == r.command, "value command");
            // For command 4 with d = 5, this compares data[16] to data[19] with the first four
            // bytes of the value.
            require(std::memcmp(value.data, data + d + 10 + expected.from, size_t(expected.count)) == 0,
                    "copied bytes");
            // The rest of the array must still hold the sentinel's 0xA5.
            require(std::memcmp(value.data + expected.count, before.data + expected.count,
                                sizeof value.data - size_t(expected.count)) == 0,
                    "bytes beyond the answer touched");
        }
        break;
    }
    }
    // The result and value of the plain check serve as the reference, so this runs after they have
    // been verified.
    checkAgainstOutstanding(data, length, r, value);
    return 0;
}

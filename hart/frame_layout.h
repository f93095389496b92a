#pragma once

// Where the fields of a HART frame lie, read once for every parser of the frame layout: the
// answer check, the transmitter side, the multiplexer frames and the trace.
// No allocation: a reader over the bytes as they are.

#include <QByteArray>
#include <QtGlobal>

namespace hart {

constexpr quint8 kPreambleByte = 0xFF;

// How the fields after the delimiter are placed.
enum class Expansion {
    FromDelimiter, // delimiter bits 5 and 6 count the expansion bytes after the address
    None,          // the frames of this transmitter and its link carry none: fields at fixed places
};

struct FrameLayout
{
    int preambles = 0;
    int delimiterAt = -1; // -1: nothing but preambles
    quint8 delimiter = 0;
    int addressLength = 0; // 1 (short frame) or 5 (long frame)
    int expansionLength = 0;
    int commandAt = -1;
    int byteCountAt = -1;
    int byteCount = -1; // -1: the bytes end before it
    int dataAt = -1;
    int checkAt = -1;   // where the check byte is, or would be (known with the byte count)
    bool whole = false; // every byte up to the check byte is there (when one is carried)
    bool checkCarried = true;
    bool checkGood = false;
    quint8 expectedCheck = 0; // known once the bytes reach the check byte's place

    bool isLong() const { return delimiter & 0x80; }
    // Delimiter bits 0..2: 2 master to slave, 6 slave to master, 1 a burst answer.
    bool isRequest() const { return (delimiter & 0x07) == 0x02; }
    bool isAnswer() const { return (delimiter & 0x07) == 0x06 || (delimiter & 0x07) == 0x01; }
};

// Index of the first byte from `from` on that is not a preamble; `size` when all of them are.
int skipPreambles(const quint8 *bytes, int size, int from = 0);

// The frame whose delimiter is at `delimiterAt` (preambles before it are counted from 0).
// `checkCarried` false for a frame inside command 77, which goes without its check byte.
// Reads only the first `size` bytes.
FrameLayout readFrameLayout(const quint8 *bytes, int size, int delimiterAt,
                            Expansion expansion = Expansion::FromDelimiter,
                            bool checkCarried = true);

// The frame after any preambles at the front of `frame`.
FrameLayout readFrameLayout(const QByteArray &frame, bool checkCarried = true,
                            Expansion expansion = Expansion::FromDelimiter);

// XOR of `length` bytes: the check byte of a frame from its delimiter to its last data byte.
quint8 checkByte(const quint8 *bytes, int length);

} // namespace hart

#pragma once

// Frames in words, for a person reading a trace: what a request asks, what an answer says,
// and why an answer was not taken.

#include "hart_frame.h"

#include <QByteArray>
#include <QString>

namespace transmitter {

// "FF FF 82 ..."
QString hexBytes(const QByteArray &bytes);

// Command name in a few words: "read configuration".
QString commandWords(int command);

// One line for a request frame as written.
QString describeRequest(const QByteArray &frame);

// One line for a block read at the end of a receive window, with the engine's verdict on it.
QString describeBlock(const QByteArray &block, int expectedCommand, const hart::CheckResult &result);

// One line for bytes that came while no frame of ours was out, or before it left.
QString describeDropped(const QByteArray &bytes);

// Command name of any frame: the transmitter's set, and the link's commands 0 and 77.
QString anyCommandWords(int command);

// The data of a request or of an answer (after its two status bytes) of the command set in
// words; empty when the command or the length is not one of the set.
QString requestDataWords(int command, const QByteArray &data);
QString answerDataWords(int command, const QByteArray &data);

// Where the fields of any HART frame lie: preambles, short or long address, expansion bytes.
struct FrameLayout
{
    int preambles = 0;
    int delimiterAt = -1; // -1: nothing but preambles
    quint8 delimiter = 0;
    int addressLength = 0; // 1 (short frame) or 5 (long frame)
    int expansionLength = 0;
    int commandAt = -1;
    int byteCountAt = -1;
    int byteCount = -1; // -1: the frame ends before it
    int dataAt = -1;
    int checkAt = -1;   // where the check byte is, or would be
    bool whole = false; // every byte up to the check byte is there (when one is carried)
    bool checkCarried = true;
    bool checkGood = false;
    quint8 expectedCheck = 0;

    bool isRequest() const { return (delimiter & 0x07) == 0x02; }
    bool isAnswer() const { return (delimiter & 0x07) == 0x06 || (delimiter & 0x07) == 0x01; }
};
// `checkCarried` false for a frame inside command 77, which goes without its check byte.
FrameLayout frameLayout(const QByteArray &frame, bool checkCarried = true);

// One line for any frame: command, request or answer, to or from which address, response code,
// and for command 77 the frame it carries. "command 2 request to 11 C8 4C 80 12"
QString describeFrame(const QByteArray &frame);

// One line for a whole HART-IP message: the header in words, then what the body holds (a
// Session Initiate's master type and timer; ", carries " and the frame of a PDU).
QString describeMessage(const QByteArray &message);

} // namespace transmitter

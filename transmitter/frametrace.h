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

// One line for any frame: command, request or answer, to or from which address, response code,
// and for command 77 the frame it carries. "command 2 request to 11 C8 4C 80 12"
QString describeFrame(const QByteArray &frame);

// One line for a whole HART-IP message: the header in words, then what the body holds (a
// Session Initiate's master type and timer; ", carries " and the frame of a PDU).
QString describeMessage(const QByteArray &message);

} // namespace transmitter

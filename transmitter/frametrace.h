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

} // namespace transmitter

#pragma once

// The HART frames a HART-IP line sends through a multiplexer: command 0 to learn its long
// address, command 77 to carry the transmitter's frame to an I/O card and channel, and the
// transmitter's answer out of the multiplexer's. Pure functions over bytes.

#include <QByteArray>
#include <QtGlobal>

namespace hart {
namespace ip {

// Command 0 as a short frame to poll address 0 (primary master): the multiplexer's identity.
QByteArray pollFrame();
// The long address (5 bytes, master bit clear) from command 0's identity (its answer data after
// the two status bytes): expanded device type, then the device id at bytes 9..11. Empty when
// the identity is too short.
QByteArray longAddressFromIdentity(const QByteArray &identity);
// The long address (5 bytes, master bit clear) from a whole command-0 answer frame, either
// frame format. Empty when the frame is not a good command-0 answer with response code 0.
QByteArray longAddressFromCommand0(const QByteArray &answer);
// Command 77 to the multiplexer at `muxAddress` carrying `frame` (the transmitter's request,
// preambles optional) to `card`/`channel`, sent there with `preambles` preambles.
QByteArray wrapCommand77(const QByteArray &muxAddress, quint8 card, quint8 channel,
                         const QByteArray &frame, quint8 preambles = 5);

struct Unwrapped
{
    bool ok = false;          // a well-formed command-77 answer from the multiplexer
    quint8 responseCode = 0;  // the multiplexer's own response code
    quint8 deviceStatus = 0;
    QByteArray frame;         // the transmitter's answer with a check byte, empty when none
};
// The transmitter's answer out of the multiplexer's command-77 answer frame.
Unwrapped unwrapCommand77(const QByteArray &answer);

// Multiplexer side (simulator, tests): the transmitter frame a command-77 request carries.
struct Wrapped
{
    bool ok = false;
    quint8 card = 0;
    quint8 channel = 0;
    quint8 preambles = 0;
    QByteArray frame; // delimiter to last data byte, check byte added
};
Wrapped parseCommand77Request(const QByteArray &data);
// Answer data of command 77 around the transmitter's answer frame (preambles optional).
QByteArray command77AnswerData(quint8 card, quint8 channel, const QByteArray &answerFrame);

} // namespace ip
} // namespace hart

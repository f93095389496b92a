#pragma once

// What the HART-IP server does with the frame a Token-Passing PDU carries: the transmitter's own
// long frame goes to the transmitter (direct), and the server is also a multiplexer with a long
// address of its own that has the transmitter on one I/O card and channel (command 77).
// Bytes only: no socket, no clock.

#include <QByteArray>
#include <QtGlobal>

namespace sim {

class Multiplexer
{
public:
    // The multiplexer's long address: expanded device type 2E4D, device id 00014D. Never the
    // transmitter's.
    static QByteArray address();
    // Its command-0 identity (22 bytes after the status bytes).
    static QByteArray identity();

    // Response codes of the multiplexer's own answers.
    static constexpr quint8 kInvalidSelection = 2;  // no such card or channel
    static constexpr quint8 kTooFewDataBytes = 5;   // command 77 without a whole frame inside
    // Nothing on the channel answered the carried frame (another address, or an answer the
    // multiplexer could not take: its check byte wrong). Our pick; the master only needs to
    // see that no frame came back inside.
    static constexpr quint8 kNoSubDeviceAnswer = 9;
    static constexpr quint8 kNotImplemented = 64;   // any other command to the multiplexer

    void setRoute(quint8 card, quint8 channel)
    {
        routeCard = card;
        routeChannel = channel;
    }
    quint8 card() const { return routeCard; }
    quint8 channel() const { return routeChannel; }

    // One request frame, preambles optional, nothing after its check byte.
    struct Request
    {
        bool valid = false;
        bool longFrame = false;
        QByteArray address; // 1 or 5 bytes as sent (master bit included)
        int command = -1;
        QByteArray data;
    };
    static Request parseRequest(const QByteArray &frame);

    enum class Target {
        Nobody,      // no station here takes the frame: no answer at all
        Multiplexer, // `answer` is the multiplexer's answer frame
        Transmitter, // `command`/`data` go to the transmitter; `wrapped`: through command 77
    };
    struct Decision
    {
        Target target = Target::Nobody;
        QByteArray answer;
        int command = -1;
        QByteArray data;
        bool wrapped = false;
        Request outer; // the frame as received, to answer from
    };
    Decision decide(const QByteArray &frame) const;

    // The multiplexer's command-77 answer around the transmitter's answer frame (preambles
    // optional). A frame with a wrong check byte does not get through the multiplexer.
    QByteArray wrap(const Decision &decision, const QByteArray &transmitterAnswer) const;

    // An answer frame (no preambles) to `request`, from the address it was sent to.
    static QByteArray answer(const Request &request, quint8 responseCode, quint8 deviceStatus,
                             const QByteArray &data = QByteArray());

private:
    bool isOurs(const Request &request) const;

    quint8 routeCard = 1;
    quint8 routeChannel = 1;
};

} // namespace sim

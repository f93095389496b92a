#pragma once

// Named ways for the transmitter to misbehave, one at a time, and the bytes they produce.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sim {

enum class FaultKind {
    None,
    Silent,          // never answers
    Drop,            // loses the given percentage of requests (evenly spread, not random)
    BadCheck,        // answers with a wrong check byte
    WrongAddress,    // answers from another long address (check byte right for it)
    Nak,             // refuses commands 3 and 4 with acknowledgement 0; applies nothing
    UnlistedCommand, // answers with a command number outside the set
    Garbage,         // puts the given number of junk bytes before the answer
    Split,           // writes the answer in two parts, the given milliseconds apart
    Late,            // answers after the given milliseconds
    ResponseCode,    // refuses every request with the given response code; applies nothing
    HangUp,          // the pseudo-terminal goes away when the next request arrives
    SensorBreak,     // the sensor is open: malfunction, PV out of limits, output at the failure
                     // level in tenths of a mA (36 or 210)
    Burst,           // in burst mode: every answer carries the burst bit in its address
    PrimaryError,    // refuses every request with the given response code, the answer
                     // addressed to the primary master; applies nothing
};

struct Fault
{
    FaultKind kind = FaultKind::None;
    int value = 0; // percent, byte count, milliseconds, code or tenths of a mA, as the kind says

    // "none", "silent", "drop=30", "late", ... A value left out takes the kind's default.
    static std::optional<Fault> parse(const QString &text);
    QString toString() const;
    // Every name with its default value, for help texts.
    static QStringList usage();

    bool operator==(const Fault &o) const { return kind == o.kind && value == o.value; }
};

// Bytes to write after waiting `delayMs` from the previous emission (or from the request).
struct Emission
{
    int delayMs = 0;
    QByteArray bytes;
};

class FaultInjector
{
public:
    void setFault(const Fault &f);
    Fault fault() const { return current; }

    enum class Fate {
        Answer, // carry the request out and answer it
        Lose,   // the request never arrives
        Refuse, // answer with acknowledgement 0 (or the response code), apply nothing
        HangUp, // the line goes dead before the request arrives
    };
    // Decided before the device sees the request.
    Fate fate(int command);

    // The answer frame for `command` with `data` (status bytes excluded), shaped by the fault.
    QList<Emission> shape(int command, const QByteArray &data, quint8 deviceStatus = 0) const;

private:
    Fault current;
    int dropAccumulator = 0;
};

} // namespace sim

#pragma once

#include "hart_serial.h"
#include "handtime.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

// The link engine and what it said, in order, on time the test moves (HandTime) or on the Qt
// timers a program runs it with. Without a line of its own it takes one by name at each open.
class EngineRig
{
public:
    enum class Time { ByHand, Real };
    explicit EngineRig(Time kind = Time::ByHand, hart::Line *line = nullptr);

    // The test's tick: one period of the engine's time.
    void tick() { time->tick(); }
    // Moves hand time on; deadlines that fall due fire.
    void advance(qint64 ms) { time->advance(ms); }

    // The events without the answers' data: "value N".
    QStringList outline() const;

    HandTime *time = nullptr; // null on real time
    // "value N aa bb ..." (the bytes the answer to N defines), "status N", "refused N code C".
    QStringList events;
    QList<HartValue> values;
    QList<hart::Outcome> outcomes;
    QByteArray dropped; // bytes the engine threw away unexamined
    QStringList problems;
    int framesSent = 0;
    int lineMessages = 0;
    Hart_serial engine; // last: gone first, before what its signals fill (a Session Close)
};

// The HartValue bytes an answer of this command defines.
int definedBytes(int command);
QString valueEvent(int command, const QByteArray &data);

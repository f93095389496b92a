#pragma once

#include "payloads.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class PtyPeer;

// A transmitter behind a PtyPeer that stores what it is sent; `behaviour` changes how it answers
// a command: "silent", "code N" (response code N, no data), "ack0", "unlisted" (an answer with
// command 200), "keep" (command 3 and offset writes answered but nothing stored), "silent-after"
// (answered once, silent from then on).
class ScriptedTransmitter : public QObject
{
public:
    explicit ScriptedTransmitter(PtyPeer &peer);

    QMap<int, QString> behaviour;
    QList<int> commands; // every request received, in order
    transmitter::ConfigRecord config;
    transmitter::OffsetAnswer offset{};
    // The answer to the n-th monitoring request (0 first); nothing: silent. Unset: PV 100.0 °C,
    // 12 mA, CJC 25.0 °C every time.
    std::function<std::optional<transmitter::MonitorReading>(int n)> monitoring;

private:
    QByteArray answer(const QByteArray &frame);

    PtyPeer &peer;
    int monitored = 0;
};

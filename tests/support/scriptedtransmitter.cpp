/*
 * Answers request frames from memory, as a transmitter would. The constructor installs answer() as
 * the peer's responder, so each frame goes through one path: parse, record the command, apply the
 * scripted behaviour, then build a reply from the stored configuration and offsets. An empty
 * return means silence. The responder captures this object, so it must outlive the peer's use of
 * it.
 */
#include "scriptedtransmitter.h"

#include "hart_frame.h"
#include "ptypeer.h"

using namespace transmitter;

ScriptedTransmitter::ScriptedTransmitter(PtyPeer &peer) : peer(peer)
{
    config.sensorType = 4;
    config.unit = Celsius;
    config.damping = 3;
    config.lower = 2000;
    config.upper = 8000;
    peer.responder = [this](const QByteArray &frame) { return answer(frame); };
}

QByteArray ScriptedTransmitter::answer(const QByteArray &frame)
{
    const hart::ParsedRequest request = hart::parseRequest(frame);
    if (!request.valid)
        return {};
    const int c = request.command;
    commands << c;
    QString how = behaviour.value(c);
    // The entry turns silent for later requests, while the cleared local copy lets this one be
    // answered normally.
    if (how == QLatin1String("silent-after")) {
        behaviour[c] = QStringLiteral("silent");
        how.clear();
    }
    if (how == QLatin1String("silent"))
        return {};
    // Skips the five characters of the prefix: "code 7" gives response code 7.
    if (how.startsWith(QLatin1String("code ")))
        return hart::buildAnswer(c, {}, quint8(how.mid(5).toInt()));
    if (how == QLatin1String("unlisted"))
        return hart::buildAnswer(200, QByteArray(4, '\0'));
    const bool keep = how == QLatin1String("keep");
    switch (c) {
    case command::Monitoring: {
        MonitorReading reading;
        reading.pv = 3000;
        reading.current = 12000;
        reading.cjc = 2250;
        if (monitoring) {
            // The index advances even when the script returns nothing, so a silent request still
            // uses up its number.
            const std::optional<MonitorReading> scripted = monitoring(monitored++);
            if (!scripted)
                return {};
            reading = *scripted;
        }
        return hart::buildAnswer(c, reading.encode());
    }
    case command::ReadConfiguration:
        return hart::buildAnswer(c, config.encode());
    case command::WriteConfiguration:
        if (!keep && how != QLatin1String("ack0"))
            config = ConfigRecord::decode(request.data);
        // "ack0" answers 0 and stores nothing; "keep" answers 1 and stores nothing either, so a
        // later read shows the old configuration.
        return hart::buildAnswer(c, QByteArray(1, how == QLatin1String("ack0") ? 0 : 1));
    case command::PrepareWrite:
        return hart::buildAnswer(c, QByteArray(2, '\0'));
    case command::PvOffset:
    case command::CjcOffset: {
        const OffsetRequest r = OffsetRequest::decode(request.data);
        // A read, or a write under "keep", leaves the offsets alone, and the answer then carries
        // the old values.
        if (r.write && !keep) {
            offset.zero = r.zero;
            offset.gain = r.gain;
        }
        return hart::buildAnswer(c, offset.encode());
    }
    case command::CurrentTrim: {
        TrimAnswer a;
        a.ack = how == QLatin1String("ack0") ? 0 : 1;
        a.current = 4000;
        return hart::buildAnswer(c, a.encode());
    }
    }
    return {};
}

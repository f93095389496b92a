/*
 * Records what a link engine signals, with the handlers connected in the constructor so that
 * nothing said later is missed. Values, statuses and refusals share `events` in the order they
 * came; outcomes, dropped bytes and problems are kept apart.
 */
#include "enginerig.h"

namespace {

HandTime *handTime(EngineRig::Time kind)
{
    // Null leaves `time` unset, so tick() and advance() may be called only on a ByHand rig.
    return kind == EngineRig::Time::ByHand ? new HandTime : nullptr;
}

} // namespace

int definedBytes(int command)
{
    switch (command) {
    case 1: return 7;
    case 2: return 10;
    case 10: return 2;
    default: return 4;
    }
}

QString valueEvent(int command, const QByteArray &data)
{
    return QStringLiteral("value %1 %2").arg(command).arg(QString::fromLatin1(data.toHex(' ')));
}

EngineRig::EngineRig(Time kind, hart::Line *line)
    : time(handTime(kind)), engine(line, time)
{
    QObject::connect(&engine, &Hart_serial::ValueUpdate, [this](HartValue v) {
        // Only the bytes the command defines are taken: for command 1, `events` gets "value 1" and
        // seven hex pairs.
        const QByteArray data(reinterpret_cast<const char *>(v.data), definedBytes(v.command));
        events << valueEvent(v.command, data);
        values << v;
    });
    QObject::connect(&engine, &Hart_serial::SendStatus,
                     [this](int s) { events << QStringLiteral("status %1").arg(s); });
    QObject::connect(&engine, &Hart_serial::Refused, [this](HartValue v) {
        events << QStringLiteral("refused %1 code %2").arg(v.command).arg(v.responseCode);
    });
    QObject::connect(&engine, &Hart_serial::Ended, [this](hart::Outcome o) { outcomes << o; });
    QObject::connect(&engine, &Hart_serial::BytesDropped, [this](const QByteArray &b) { dropped += b; });
    QObject::connect(&engine, &Hart_serial::FrameSent, [this] { ++framesSent; });
    QObject::connect(&engine, &Hart_serial::LineProblem, [this](const QString &t) { problems << t; });
    QObject::connect(&engine, &Hart_serial::LineMessage, [this] { ++lineMessages; });
}

QStringList EngineRig::outline() const
{
    QStringList out;
    // Sections 0 to 1 turn "value 3 0a 0b" into "value 3"; the other events stay whole.
    for (const QString &e : events)
        out << (e.startsWith(QLatin1String("value ")) ? e.section(QLatin1Char(' '), 0, 1) : e);
    return out;
}

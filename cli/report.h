#pragma once

// Results on standard output: lines for a person, or one JSON object per result.

#include "portcheck.h"

#include "hart_types.h"
#include "payloads.h"

#include <QString>
#include <QVector>

class QTextStream;

namespace cli {

using hart::advice;
using hart::checkDevice;
using hart::DeviceCheck;
using hart::DeviceState;
using hart::DeviceStatus;
using hart::groupMayUse;
using hart::listPorts;
using hart::PortEntry;
using hart::stateWord;

// What a configuration write asked for, and the record it sent.
struct ConfigWish
{
    int sensor;
    int unit;
    int damping;
    float lower; // in `unit`
    float upper;
    transmitter::ConfigRecord sent;
    QString lowerTyped; // as on the command line, for the differences
    QString upperTyped;
    bool taken = true; // the read-back is what was sent
};

struct OffsetWish
{
    float zero;
    float gain;
    transmitter::OffsetRequest sent;
    QString zeroTyped; // as on the command line, for the differences
    QString gainTyped;
    bool taken = true; // the answer is what was sent
};

class Report
{
public:
    Report(bool json, QTextStream &out) : json(json), out(out) {}

    // `line`: the line setting a command would use on each.
    void ports(const QVector<PortEntry> &entries, const QString &line);
    void csvHeader();
    // `deviceStatus`: the answer's field device status byte.
    void reading(const transmitter::MonitorReading &reading, quint8 deviceStatus, bool csv);
    // A stretch of monitoring without answers, and why.
    void gap(const QString &reason, bool csv);
    // Both status bytes of one answer, decoded.
    void status(const HartValue &answer);
    // `wish` set: after a write, with what differs from it.
    void configuration(const transmitter::ConfigRecord &record, const ConfigWish *wish);
    void offset(bool cjc, const transmitter::OffsetAnswer &answer, const OffsetWish *wish);
    void trim(const QString &action, quint8 point, int step, int steps, const HartValue &answer);

private:
    void emitObject(const class QJsonObject &object);
    void printDifferences(const QStringList &differences);

    bool json;
    QTextStream &out;
};

// The differences between what a write asked for and what was read back, one sentence each;
// none when they agree within the field's truncation.
QStringList configDifferences(const ConfigWish &wish, const transmitter::ConfigRecord &stored);
QStringList offsetDifferences(const OffsetWish &wish, const transmitter::OffsetAnswer &stored);

} // namespace cli

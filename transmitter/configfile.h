#pragma once

// A transmitter's configuration kept in a file, apart from the transmitter: one JSON object,
// versioned, with every value both as the window shows it and as it travels on the wire. The
// wire value is what a write sends; the shown one must agree with it, so a file edited by hand
// never writes something other than what it shows.
//
// {
//   "format": "termiva-configuration", "version": 1,
//   "program": "termiva-cli", "program_version": "1.4.0",
//   "saved": "2026-03-02T14:05:09+01:00", "port": "COM3",
//   "configuration": {
//     "sensor":  {"shown": "Pt100", "wire": 1},
//     "unit":    {"shown": "C", "wire": 0},
//     "damping": {"shown": 2, "wire": 2},
//     "lower":   {"shown": "-50.0", "wire": 1500},
//     "upper":   {"shown": "850.0", "wire": 10500}
//   },
//   "offsets": {
//     "pv":  {"zero": {"shown": "0.0", "wire": 2000}, "gain": {"shown": "1.0000", "wire": 10000}},
//     "cjc": {"zero": {"shown": "0.0", "wire": 2000}, "gain": {"shown": "1.0000", "wire": 10000}}
//   }
// }
//
// "offsets" is optional; lower and upper are shown in the unit, zero in °C.

#include "payloads.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

#include <optional>

namespace transmitter::configfile {

constexpr int kFormatVersion = 1;
extern const char kFormatName[]; // "termiva-configuration"

struct Offsets
{
    OffsetAnswer pv;
    OffsetAnswer cjc;
};

struct Contents
{
    QString program;        // the program that saved it
    QString programVersion;
    QString saved;          // ISO 8601 with the UTC offset
    QString port;           // "COM3" or a HART-IP target
    ConfigRecord configuration;
    std::optional<Offsets> offsets;
};

// A new file's contents: this program, now, `port`.
Contents make(const QString &port, const ConfigRecord &configuration,
              const std::optional<Offsets> &offsets = std::nullopt);

// The "configuration" object of a file, and one offset's object: also what the change log keeps
// as values before, sent and stored.
QJsonObject configurationJson(const ConfigRecord &record);
QJsonObject offsetJson(const OffsetAnswer &offset);

QByteArray toJson(const Contents &contents);

struct Loaded
{
    bool ok = false;
    Contents contents;
    QString error; // names the key at fault: "configuration.lower.wire: ..."
};
Loaded parse(const QByteArray &json);

// Written whole or not at all (the old file stays when anything fails).
bool save(const QString &path, const Contents &contents, QString *error);
// Errors name the file and the key.
Loaded load(const QString &path);

// One field that differs between a file and what the transmitter holds.
struct Difference
{
    QString key;         // "configuration.lower", "offsets.pv.gain"
    QString fileShown;   // as the window shows it
    QString deviceShown; // empty: the transmitter does not hold the field (never for a read)
    int fileWire = 0;
    int deviceWire = 0;
};

// Field by field, by the wire values; offsets only when both sides have them.
QVector<Difference> differences(const Contents &file, const ConfigRecord &read,
                                const std::optional<Offsets> &readOffsets = std::nullopt);

// The shown forms, as a file keeps them.
QString sensorShown(quint8 code);   // the name, or "code N" outside the list
QString unitShown(quint8 code);     // "C" ... "K", or "code N"

// Now, local time, with its UTC offset: "2026-03-02T14:05:09+01:00".
QString isoNow();

} // namespace transmitter::configfile

#pragma once

// The record of every write sent to a transmitter: one JSON object a line, appended to
// $XDG_DATA_HOME/termiva/changes.jsonl (~/.local/share/termiva/ without it). Programs append
// at once without interleaving: each line goes out in one write() to a file opened O_APPEND,
// under a lock that also covers the rollover to changes.1.jsonl past kRolloverSize.
//
// {"time": "2026-03-02T14:05:09+01:00", "program": "termiva-cli", "version": "1.4.0",
//  "user": "ana", "host": "bench-3", "port": "COM3", "device": "/dev/ttyS2",
//  "operation": "config write", "before": {...}, "sent": {...}, "stored": {...},
//  "outcome": "confirmed" | "refused" | "no answer", "code": 32}
//
// "code" only with "refused": the response code, or 0 for an acknowledgement of 0. The values are
// objects of configfile.h's shape; one left empty is one the operation did not have.

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

namespace transmitter::changelog {

constexpr qint64 kRolloverSize = 10 * 1024 * 1024;

enum class Outcome {
    Confirmed, // the transmitter reports storing what was sent
    Refused,   // a response code or acknowledgement 0, or it stores something else: `code`
    NoAnswer,
};

struct Entry
{
    QString time; // ISO 8601 with the UTC offset
    QString program;
    QString version;
    QString user;
    QString host;
    QString port;      // "COM3" or a HART-IP target
    QString device;    // the device path behind a COM name; empty for a target
    QString operation; // "config write", "offset write pv", "trim enter 4", "trim up 20", ...
    QJsonObject before;
    QJsonObject sent;
    QJsonObject stored;
    Outcome outcome = Outcome::NoAnswer;
    int code = 0;
};

// An entry of this program, user and host, now.
Entry entry(const QString &port, const QString &operation);

QString outcomeName(Outcome outcome); // "confirmed", "refused", "no answer"
QByteArray toLine(const Entry &entry); // compact JSON and '\n'

// Where the log is: $XDG_DATA_HOME/termiva (an absolute XDG_DATA_HOME only), else
// ~/.local/share/termiva.
QString directory();
QString currentPath(); // directory()/changes.jsonl
// The one older file a log rolls over to.
QString olderPath(const QString &path);

// Appends one line; false with `error` set (why, and where) when it cannot be written. Never
// throws and never stops the caller.
bool append(const Entry &entry, QString *error);
bool appendTo(const QString &path, const Entry &entry, QString *error,
              qint64 rolloverSize = kRolloverSize);

struct Filter
{
    QDateTime since; // invalid: from the start
    QString port;    // empty: every port; COM names in any letter case
};

struct Contents
{
    QVector<QJsonObject> entries; // oldest first, the older file's first
    QStringList problems;         // lines that are not entries, by file and line number
    QString error;                // the log could not be read (a missing log is no error)
};

// `path`'s older file, then `path`, filtered.
Contents read(const QString &path, const Filter &filter = Filter());

// "2026-03-02", "2026-03-02T14:05", "2026-03-02T14:05:09+01:00": local time without an offset;
// invalid for anything else.
QDateTime parseSince(const QString &text);

} // namespace transmitter::changelog

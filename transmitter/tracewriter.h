#pragma once

// Writes every frame the engine sends and every block it reads, and every message of the line's
// own protocol (HART-IP) around them, with a millisecond timestamp, the bytes in hex and one
// decoded line, to a file or standard error.

#include "hart_frame.h"

#include <QObject>
#include <QScopedPointer>

class Hart_serial;
class QFile;

class TraceWriter : public QObject
{
    Q_OBJECT

public:
    // Appends to the file `path`; nothing is written if it cannot be opened.
    static TraceWriter *toFile(Hart_serial *engine, const QString &path);
    static TraceWriter *toStandardError(Hart_serial *engine);
    ~TraceWriter() override;

private:
    TraceWriter(Hart_serial *engine, QFile *file);
    void line(const char *direction, const QByteArray &bytes, const QString &words);

    QScopedPointer<QFile> file;
};

// The window's hook: a trace into the file named by TERMIVA_TRACE when it is set.
void traceFromEnvironment(Hart_serial *engine);

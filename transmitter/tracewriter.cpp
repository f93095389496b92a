/*
 * Four engine signals lead to line(), which writes one entry for each; the lambdas choose the
 * arrow and the description. The writer is a child of the engine and is deleted with it, so
 * callers need not keep the returned pointer. It owns the QFile in turn.
 */
#include "tracewriter.h"

#include "frametrace.h"
#include "hart_serial.h"

#include <QDateTime>
#include <QFile>

#include <cstdio>

TraceWriter::TraceWriter(Hart_serial *engine, QFile *out) : QObject(engine), file(out)
{
    using namespace transmitter;
    connect(engine, &Hart_serial::FrameSent, this,
            [this](const QByteArray &frame) { line(">>", frame, describeRequest(frame)); });
    connect(engine, &Hart_serial::BlockRead, this,
            [this](const QByteArray &block, int expected, const hart::CheckResult &result) {
                line("<<", block, describeBlock(block, expected, result));
            });
    connect(engine, &Hart_serial::BytesDropped, this,
            [this](const QByteArray &bytes) { line("<<", bytes, describeDropped(bytes)); });
    // A line's own messages (HART-IP) come ahead of the frame they carry: the line traces them
    // inside write(), before FrameSent, and as they arrive, before the receive window is read.
    connect(engine, &Hart_serial::LineMessage, this,
            [this](bool outgoing, const QByteArray &message) {
                line(outgoing ? ">>" : "<<", message, describeMessage(message));
            });
}

// Defined here because QScopedPointer needs the complete QFile type to delete it, and the header
// only declares it.
TraceWriter::~TraceWriter() = default;

TraceWriter *TraceWriter::toFile(Hart_serial *engine, const QString &path)
{
    auto *f = new QFile(path);
    // A failed open is only reported; the writer is still returned, and line() then does nothing.
    if (!f->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        std::fprintf(stderr, "trace: cannot open %s: %s\n", qPrintable(path), qPrintable(f->errorString()));
    return new TraceWriter(engine, f);
}

TraceWriter *TraceWriter::toStandardError(Hart_serial *engine)
{
    auto *f = new QFile;
    // Without DontCloseHandle, closing this QFile would close stderr for the whole process.
    f->open(stderr, QIODevice::WriteOnly | QIODevice::Text, QFileDevice::DontCloseHandle);
    return new TraceWriter(engine, f);
}

void TraceWriter::line(const char *direction, const QByteArray &bytes, const QString &words)
{
    if (!file->isOpen())
        return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // The stamp has 23 characters, so the second row starts with 23 + 4 = 27 spaces and the words
    // stand under the hex.
    const QString text = QStringLiteral("%1 %2 %3\n%4    %5\n")
                             .arg(stamp, QLatin1String(direction), transmitter::hexBytes(bytes),
                                  QString(stamp.size(), QLatin1Char(' ')), words);
    file->write(text.toUtf8());
    // Flushed per entry, so a crash does not lose entries still in QFile's buffer.
    file->flush();
}

void traceFromEnvironment(Hart_serial *engine)
{
    const QString path = qEnvironmentVariable("TERMIVA_TRACE");
    if (!path.isEmpty())
        TraceWriter::toFile(engine, path);
}

/*
 * Prepares a process to build the real window unattended and reads its memory use from /proc. The
 * environment must be in place before QApplication reads it; the message filter passes on
 * everything but one warning.
 */
#include "benchenv.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace {

// Null until silenceOffscreenNotes() stores the handler it replaces.
QtMessageHandler standardHandler = nullptr;

void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.contains(QLatin1String("propagateSizeHints")))
        return;
    if (standardHandler)
        standardHandler(type, context, text);
}

qint64 statusField(const char *name)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : f.readAll().split('\n')) {
        // "VmRSS:   12345 kB" yields 12345: the key is cut off, the padding trimmed, the unit
        // split away.
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

ScratchEnvironment::ScratchEnvironment()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // The XDG rules want the runtime folder accessible to its owner alone.
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void silenceOffscreenNotes()
{
    standardHandler = qInstallMessageHandler(quietHandler);
}

qint64 residentKiB() { return statusField("VmRSS"); }
qint64 peakResidentKiB() { return statusField("VmHWM"); }

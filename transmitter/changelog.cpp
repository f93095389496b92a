/*
 * Keeps a log of operations, one JSON object per line, in the user's data folder. entry() fills in
 * time, program, user, host and port, the caller adds the rest, and append() hands it to
 * appendTo(), which checks the size, rolls over and writes while holding an exclusive lock. read()
 * goes through the older file and then the current one, so entries come back in the order they
 * were written, filtered by time and port.
 */
#include "changelog.h"

#include "configfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSysInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace transmitter::changelog {

namespace {

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

QString userName()
{
    // The effective user counts, not the login name; an id without an account entry is logged as
    // its number.
    if (const passwd *pw = getpwuid(geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(geteuid());
}

// A descriptor that closes itself; closing drops the lock held on it too.
struct Fd
{
    // -1 means nothing is open, so a failed open() leaves the destructor nothing to close.
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool writeWhole(int fd, const QByteArray &bytes, QString *why)
{
    // A regular file takes a short line in one write(); a partial one (disk full) is an error,
    // cut off again below so no half line stays.
    ssize_t n;
    do
        n = ::write(fd, bytes.constData(), size_t(bytes.size()));
    while (n < 0 && errno == EINTR);
    // A short write returns a count without setting errno, so it gets its own wording.
    if (n == bytes.size())
        return true;
    *why = n < 0 ? systemError(errno) : QStringLiteral("only %1 of %2 bytes written").arg(n).arg(bytes.size());
    return false;
}

} // namespace

// Device, before, sent, stored, outcome and code are not set here; the caller fills in those that
// apply.
Entry entry(const QString &port, const QString &operation)
{
    Entry e;
    e.time = configfile::isoNow();
    e.program = QCoreApplication::applicationName();
    e.version = QStringLiteral(TERMIVA_VERSION);
    e.user = userName();
    e.host = QSysInfo::machineHostName();
    e.port = port;
    e.operation = operation;
    return e;
}

QString outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Confirmed:
        return QStringLiteral("confirmed");
    case Outcome::Refused:
        return QStringLiteral("refused");
    case Outcome::NoAnswer:
        break;
    }
    // Reached by NoAnswer and by any value outside the enumerators.
    return QStringLiteral("no answer");
}

QByteArray toLine(const Entry &e)
{
    QJsonObject o{
        {QStringLiteral("time"), e.time},
        {QStringLiteral("program"), e.program},
        {QStringLiteral("version"), e.version},
        {QStringLiteral("user"), e.user},
        {QStringLiteral("host"), e.host},
        {QStringLiteral("port"), e.port},
        {QStringLiteral("device"), e.device},
        {QStringLiteral("operation"), e.operation},
        {QStringLiteral("before"), e.before},
        {QStringLiteral("sent"), e.sent},
        {QStringLiteral("stored"), e.stored},
        {QStringLiteral("outcome"), outcomeName(e.outcome)},
    };
    // Only refused entries carry "code"; a reader cannot count on it elsewhere.
    if (e.outcome == Outcome::Refused)
        o.insert(QStringLiteral("code"), e.code);
    // Compact JSON escapes every control character: the line has no newline inside.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QString directory()
{
    // The XDG rule: a relative XDG_DATA_HOME is to be ignored.
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    const QString base = !xdg.isEmpty() && QDir::isAbsolutePath(xdg)
                             ? xdg
                             : QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/termiva"));
}

QString currentPath() { return directory() + QStringLiteral("/changes.jsonl"); }

QString olderPath(const QString &path)
{
    // Only the last suffix is split off: changes.jsonl becomes changes.1.jsonl, and a.b.jsonl
    // becomes a.b.1.jsonl.
    const QFileInfo info(path);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".1.")
           + info.suffix();
}

bool append(const Entry &entry, QString *error)
{
    return appendTo(currentPath(), entry, error);
}

bool appendTo(const QString &path, const Entry &entry, QString *error, qint64 rolloverSize)
{
    const auto fail = [&](const QString &why) {
        *error = QStringLiteral("the change log %1 cannot be written: %2").arg(path, why);
        return false;
    };
    const QString dir = QFileInfo(path).path();
    if (!QDir().mkpath(dir))
        return fail(QStringLiteral("cannot make the folder %1").arg(dir));

    const QByteArray line = toLine(entry);
    const QByteArray name = QFile::encodeName(path);
    // Declared before the log's descriptor and so destroyed after it: the lock is held until the
    // log is closed, on every return. It sits on a separate file because a lock on the log itself
    // would move away with the rename.
    Fd lock;
    lock.fd = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock.fd < 0)
        return fail(systemError(errno));
    int locked;
    do
        locked = ::flock(lock.fd, LOCK_EX);
    while (locked < 0 && errno == EINTR);
    if (locked < 0)
        return fail(systemError(errno));

    struct stat st;
    // The new line counts towards the size: with a limit of 1000, a log of 950 bytes takes a
    // 50-byte line but rolls over for one of 60. An empty log is not rolled over, so a line longer
    // than the limit is still written. The rename replaces the previous older file, so one older
    // generation is kept.
    if (::stat(name.constData(), &st) == 0 && st.st_size > 0
        && st.st_size + line.size() > rolloverSize) {
        if (::rename(name.constData(), QFile::encodeName(olderPath(path)).constData()) < 0)
            return fail(QStringLiteral("cannot roll over to %1: %2")
                            .arg(olderPath(path), systemError(errno)));
    }

    Fd file;
    // Opened by name only after a possible rename, so O_CREAT starts a fresh log, readable and
    // writable by its owner alone.
    file.fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (file.fd < 0)
        return fail(systemError(errno));
    // The length before the write is where a partial line is cut off. Under the lock, no other
    // appendTo() can have added a line behind it.
    const off_t before = ::lseek(file.fd, 0, SEEK_END);
    QString why;
    if (!writeWhole(file.fd, line, &why)) {
        if (before >= 0 && ::ftruncate(file.fd, before) < 0)
            why += QStringLiteral("; a part of the line may be left at its end");
        return fail(why);
    }
    return true;
}

QDateTime parseSince(const QString &text)
{
    const QString t = text.trimmed();
    QDateTime when = QDateTime::fromString(t, Qt::ISODate);
    // A date alone means the start of that day in local time. Text that fits neither form gives an
    // invalid time, which read() treats as no limit, so a caller has to check it.
    if (!when.isValid()) {
        const QDate day = QDate::fromString(t, Qt::ISODate);
        if (day.isValid())
            when = day.startOfDay();
    }
    return when;
}

Contents read(const QString &path, const Filter &filter)
{
    Contents contents;
    const bool byPort = !filter.port.isEmpty();
    for (const QString &name : {olderPath(path), path}) {
        QFile file(name);
        // A missing file is normal, before the first entry or the first rollover, and is not an
        // error.
        if (!file.exists())
            continue;
        if (!file.open(QIODevice::ReadOnly)) {
            // Entries already read from the older file stay in the result beside the error.
            contents.error = QStringLiteral("cannot read the change log %1: %2").arg(name, file.errorString());
            return contents;
        }
        int number = 0;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            // Blank lines are counted too, so a reported number matches the line in the file.
            ++number;
            if (line.trimmed().isEmpty())
                continue;
            const QJsonDocument doc = QJsonDocument::fromJson(line);
            const QJsonObject o = doc.object();
            const QDateTime time = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODate);
            // A damaged line is reported and skipped; the rest of the file is still read.
            if (!doc.isObject() || !time.isValid()) {
                contents.problems << QStringLiteral("%1 line %2 is not a log entry").arg(name).arg(number);
                continue;
            }
            // Instants are compared, so offsets may differ: 14:00+01:00 equals 13:00Z. An entry
            // exactly at the limit is kept.
            if (filter.since.isValid() && time < filter.since)
                continue;
            if (byPort
                && o.value(QStringLiteral("port")).toString().compare(filter.port, Qt::CaseInsensitive) != 0)
                continue;
            contents.entries << o;
        }
    }
    return contents;
}

} // namespace transmitter::changelog

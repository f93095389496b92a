/*
 * Opens a pseudo-terminal that plays the serial line, publishes its slave through an optional
 * symlink and moves raw bytes over the master. open() builds the pair, locks the slave, makes the
 * link and then starts a notifier, whose wake-ups lead through onReadable() to the received()
 * signal. write() goes the other way, straight to the master without queueing. close() undoes all
 * of it, and also releases what a failed open() had acquired.
 */
#include "ptytransport.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

void makeRaw(int fd)
{
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// A running simulator holds a lock on the pty its link names; a link left behind by one that
// died names a pty that is gone, or one another program has taken since, without the lock.
bool heldBySimulator(const QString &target)
{
    const QByteArray path = QFile::encodeName(target);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY; // held exclusively: the window has it open, so the line lives
    // A lock taken through one open of a file conflicts with one taken through another, even
    // within a single process, so the exclusive lock from open() turns this shared request away
    // with EWOULDBLOCK. Another failure counts as not held.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace

PtyTransport::PtyTransport(QObject *parent) : QObject(parent) {}

PtyTransport::~PtyTransport()
{
    close();
}

bool PtyTransport::open(QString *error)
{
    close();
    int m = -1, s = -1;
    char name[256] = {};
    if (::openpty(&m, &s, name, nullptr, nullptr) != 0) {
        setError(error, QStringLiteral("openpty: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    makeRaw(s);
    makeRaw(m);
    ::flock(s, LOCK_EX | LOCK_NB); // marks the line as a live simulator's
    ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
    ::fcntl(m, F_SETFD, FD_CLOEXEC);
    ::fcntl(s, F_SETFD, FD_CLOEXEC);
    // Set before makeLink(), which points the link at slave, and so that close() can release both
    // descriptors if it fails.
    master = m;
    slaveKeep = s;
    slave = QString::fromLocal8Bit(name);
    if (!link.isEmpty() && !makeLink(error)) {
        close();
        return false;
    }
    notifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &PtyTransport::onReadable);
    return true;
}

bool PtyTransport::makeLink(QString *error)
{
    const QFileInfo existing(link);
    if (existing.exists() || existing.isSymLink()) {
        if (!existing.isSymLink()) {
            setError(error, QStringLiteral("%1 exists and is not a symlink").arg(link));
            return false;
        }
        if (heldBySimulator(existing.symLinkTarget())) {
            setError(error, QStringLiteral("%1 is the link of a simulator still running: stop it "
                                           "first, or choose another path")
                                .arg(link));
            return false;
        }
    }
    // Link under a temporary name and rename over: the path never points nowhere.
    const QString temp = link + QStringLiteral(".new");
    // A leftover from an interrupted run would make QFile::link() fail, since it does not
    // overwrite.
    QFile::remove(temp);
    if (!QFile::link(slave, temp)) {
        setError(error, QStringLiteral("cannot create the link %1").arg(link));
        return false;
    }
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(link).constData()) != 0) {
        QFile::remove(temp);
        setError(error, QStringLiteral("cannot create the link %1: %2")
                            .arg(link, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    return true;
}

void PtyTransport::removeLink()
{
    if (link.isEmpty() || slave.isEmpty())
        return;
    // Only our own link: another simulator may have taken the name meanwhile.
    if (QFileInfo(link).symLinkTarget() == QFileInfo(slave).absoluteFilePath())
        QFile::remove(link);
}

void PtyTransport::close()
{
    // The notifier goes before the descriptor it watches is closed, and removeLink() runs while
    // slave still holds the name it compares.
    delete notifier;
    notifier = nullptr;
    removeLink();
    if (slaveKeep >= 0)
        ::close(slaveKeep);
    if (master >= 0)
        ::close(master);
    slaveKeep = master = -1;
    slave.clear();
}

void PtyTransport::write(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    // A short write moves on by what was taken: of 10 bytes with 6 accepted, p advances by 6 and
    // left is 4. If the master then has no room, the non-blocking write fails and the rest is
    // dropped.
    while (master >= 0 && left > 0) {
        const ssize_t n = ::write(master, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        p += n;
        left -= n;
    }
}

void PtyTransport::onReadable()
{
    QByteArray in;
    char buf[512];
    // The master is non-blocking, so the loop ends when read() finds nothing more. A waiting burst
    // of 700 bytes is read in pieces of at most 512 and goes out as one signal.
    for (;;) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) {
            in.append(buf, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    if (!in.isEmpty())
        emit received(in);
}

} // namespace sim

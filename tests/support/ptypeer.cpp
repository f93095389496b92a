/*
 * Plays the far end of a serial line over a pseudo-terminal. Bytes written to the slave reach the
 * non-blocking master, where a socket notifier wakes onReadable() to cut them into frames and
 * answer through the responder. openPty() and hangUp() manage both descriptors, and master at -1
 * marks the line as down. Reception needs a running event loop.
 */
#include "ptypeer.h"

#include "hart_frame.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyPeer::PtyPeer(const QString &dir_, int number_, QObject *parent)
    : QObject(parent), dir(dir_), number(number_)
{
    link = dir + QStringLiteral("/com") + QString::number(number);
    openPty();
}

PtyPeer::~PtyPeer()
{
    hangUp();
    QFile::remove(link);
}

bool PtyPeer::openPty()
{
    int m = -1, s = -1;
    char name[256] = {};
    if (::openpty(&m, &s, name, nullptr, nullptr) != 0)
        return false;
    termios t{};
    ::tcgetattr(s, &t);
    ::cfmakeraw(&t); // before the program opens the slave, or early bytes get cooked
    ::tcsetattr(s, TCSANOW, &t);
    ::tcgetattr(m, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(m, TCSANOW, &t);
    ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
    master = m;
    slaveKeep = s;
    slave = QString::fromLocal8Bit(name);
    // Creating a link fails when the name is taken, so the old one goes first; reopen() relies on
    // this to point the same name at a new slave.
    QFile::remove(link);
    if (!QFile::link(slave, link)) {
        hangUp();
        return false;
    }
    notifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &PtyPeer::onReadable);
    return true;
}

void PtyPeer::hangUp()
{
    // The notifier goes while its descriptor is still open, so the event loop never watches a
    // closed or reused number.
    delete notifier;
    notifier = nullptr;
    if (slaveKeep >= 0)
        ::close(slaveKeep);
    if (master >= 0)
        ::close(master);
    slaveKeep = master = -1;
}

bool PtyPeer::reopen()
{
    hangUp();
    return openPty();
}

void PtyPeer::write(const QByteArray &bytes)
{
    if (master < 0)
        return;
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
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

void PtyPeer::onReadable()
{
    char buf[512];
    for (;;) {
        // With the master non-blocking, an emptied buffer gives -1 instead of a wait, which ends
        // the loop.
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        rx.append(buf, int(n));
        pending.append(buf, int(n));
    }
    // Split the stream into request frames so tests can look at each one.
    for (;;) {
        const hart::ParsedRequest r = hart::parseRequest(pending);
        if (!r.valid) {
            // Bytes used up without yielding a frame are dropped; the rest waits in pending for
            // the next read, so a frame may arrive in pieces.
            if (r.consumed > 0)
                pending.remove(0, r.consumed);
            break;
        }
        const QByteArray frame = pending.left(r.consumed);
        pending.remove(0, r.consumed);
        requestFrames.append(frame);
        if (responder) {
            const QByteArray reply = responder(frame);
            if (!reply.isEmpty())
                write(reply);
        }
    }
    emit bytesReceived();
}

#include "controlchannel.h"

#include "simulator.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace sim {

namespace {

// Qt puts a socket named by a relative path in the temporary folder; a path here means the
// working folder, as for --link.
QString socketPath(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

ControlChannel::ControlChannel(Simulator *simulator, QObject *parent)
    : QObject(parent), sim(simulator)
{
}

ControlChannel::~ControlChannel()
{
    if (server)
        server->close(); // removes the socket file
}

void ControlChannel::listenStdin()
{
    // A background job that reads its terminal would be stopped (SIGTTIN) and answer nothing
    // more; with the signal ignored the read fails with EIO instead, and is tried again later.
    ::signal(SIGTTIN, SIG_IGN);
    ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    stdinNotifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(stdinNotifier, &QSocketNotifier::activated, this, &ControlChannel::onStdin);
}

void ControlChannel::onStdin()
{
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
            stdinPending.append(buf, int(n));
            continue;
        }
        const int error = n < 0 ? errno : 0;
        if (error == EINTR)
            continue;
        if (error == EAGAIN || error == EWOULDBLOCK)
            break;
        // The notifier would fire again at once for ever: stop listening. In the background on
        // a terminal (EIO), listen again a little later, in case the job comes to the foreground.
        stdinNotifier->setEnabled(false);
        if (error == EIO) {
            QTimer::singleShot(kBackgroundRetryMs, stdinNotifier,
                               [notifier = stdinNotifier] { notifier->setEnabled(true); });
        }
        break;
    }
    int nl;
    while ((nl = stdinPending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(stdinPending.left(nl)).trimmed();
        stdinPending.remove(0, nl + 1);
        if (line.isEmpty())
            continue;
        const QString reply = sim->execute(line);
        std::fprintf(stdout, "%s\n", qPrintable(reply));
        std::fflush(stdout);
    }
}

bool ControlChannel::listen(const QString &path, QString *error)
{
    if (!server) {
        server = new QLocalServer(this);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server, &QLocalServer::newConnection, this, &ControlChannel::onConnection);
    }
    const QString full = socketPath(path);
    // A socket a simulator still answers on stays its own; only a stale one is replaced.
    QLocalSocket probe;
    probe.connectToServer(full);
    if (probe.waitForConnected(1000)) {
        probe.disconnectFromServer();
        if (error)
            *error = QStringLiteral("a simulator still running listens there: stop it first, or "
                                    "choose another path");
        return false;
    }
    QLocalServer::removeServer(full);
    if (!server->listen(full)) {
        if (error)
            *error = server->errorString();
        return false;
    }
    return true;
}

void ControlChannel::onConnection()
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
    }
}

void ControlChannel::serve(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        const QString line = QString::fromUtf8(socket->readLine()).trimmed();
        if (line.isEmpty())
            continue;
        socket->write(sim->execute(line).toUtf8() + '\n');
        socket->flush();
    }
}

QString ControlChannel::tell(const QString &path, const QString &line, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath(path));
    if (!socket.waitForConnected(timeoutMs))
        return QStringLiteral("error: no simulator at %1 (%2)").arg(path, socket.errorString());
    socket.write(line.toUtf8() + '\n');
    socket.flush();
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return QStringLiteral("error: no reply from %1").arg(path);
    }
    return QString::fromUtf8(socket.readLine()).trimmed();
}

} // namespace sim

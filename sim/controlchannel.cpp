#include "controlchannel.h"

#include "simulator.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace sim {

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
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) // end of input: keep running, stop listening
            stdinNotifier->setEnabled(false);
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
    QLocalServer::removeServer(path);
    if (!server->listen(path)) {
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
    socket.connectToServer(path);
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

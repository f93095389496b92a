#pragma once

// Control lines for a running simulator, one reply line each: from standard input and/or from
// a local socket (`socat - UNIX-CONNECT:<path>`, or `termiva-sim --tell <path> <command>`).

#include <QByteArray>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QSocketNotifier;

namespace sim {

class Simulator;

class ControlChannel : public QObject
{
    Q_OBJECT

public:
    explicit ControlChannel(Simulator *simulator, QObject *parent = nullptr);
    ~ControlChannel() override;

    // Reads lines from file descriptor 0 and answers on standard output; end of input, or input
    // that cannot be read, just stops reading.
    void listenStdin();
    // Listens on a local socket at `path`, relative to the working folder. A stale socket there
    // is replaced; one that a simulator still answers on is left alone and fails.
    bool listen(const QString &path, QString *error = nullptr);

    // Client side: sends one line to the socket at `path` and returns the reply, or an
    // "error: ..." line when there is no simulator there.
    static QString tell(const QString &path, const QString &line, int timeoutMs = 3000);

private:
    static constexpr int kBackgroundRetryMs = 1000;

    void onStdin();
    void onConnection();
    void serve(QLocalSocket *socket);

    Simulator *sim;
    QSocketNotifier *stdinNotifier = nullptr;
    QByteArray stdinPending;
    QLocalServer *server = nullptr;
};

} // namespace sim

#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

// The far end of a serial line for tests: a raw pseudo-terminal whose slave is reachable as
// <dir>/comN, the way the port resolver finds it through TERMIVA_PORT_DIR.
class PtyPeer : public QObject
{
    Q_OBJECT

public:
    // Creates the pty and the link <dir>/com<number>; isValid() tells whether that worked.
    PtyPeer(const QString &dir, int number, QObject *parent = nullptr);
    ~PtyPeer() override;

    bool isValid() const { return master >= 0; }
    QString linkPath() const { return link; }
    QString slavePath() const { return slave; }

    // Everything the program wrote so far.
    QByteArray received() const { return rx; }
    void clearReceived() { rx.clear(); }

    void write(const QByteArray &bytes);

    // Called with each complete request frame found in the received bytes (preambles included);
    // whatever it returns is written back at once. Unset: nothing is answered.
    std::function<QByteArray(const QByteArray &frame)> responder;
    QList<QByteArray> frames() const { return requestFrames; }

    // Closes the master, as when a USB modem is pulled; reopen() brings a new pty to the same link.
    void hangUp();
    bool reopen();

signals:
    void bytesReceived();

private:
    bool openPty();
    void onReadable();

    QString dir;
    int number = 0;
    QString link;
    QString slave;
    int master = -1;
    int slaveKeep = -1; // held open so the master never sees a hang-up between transactions
    QSocketNotifier *notifier = nullptr;
    QByteArray rx;
    QByteArray pending;
    QList<QByteArray> requestFrames;
};

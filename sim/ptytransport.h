#pragma once

// The serial line of the virtual transmitter: the master side of a raw pseudo-terminal, and
// optionally a symlink to its slave (e.g. <dir>/com1) for the window to find.

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace sim {

class PtyTransport : public QObject
{
    Q_OBJECT

public:
    explicit PtyTransport(QObject *parent = nullptr);
    ~PtyTransport() override;

    // Where the link goes; empty for none. Takes effect at the next open().
    void setLinkPath(const QString &path) { link = path; }
    QString linkPath() const { return link; }

    // A fresh pseudo-terminal, raw before anyone can open its slave, then the link to it.
    // A stale symlink at the link path is replaced; a link of a simulator still running, or
    // anything else there, is left alone and fails.
    bool open(QString *error = nullptr);
    // As when a USB modem is pulled: the master closes (the other side sees the line drop)
    // and the link goes away.
    void close();

    bool isOpen() const { return master >= 0; }
    QString slavePath() const { return slave; }
    // Our own descriptor of the slave: its settings are the ones the program set.
    int slaveFd() const { return slaveKeep; }

    // Writes what the line takes now; what a full buffer refuses is lost, as on a real line.
    void write(const QByteArray &bytes);

signals:
    void received(const QByteArray &bytes);

private:
    void onReadable();
    bool makeLink(QString *error);
    void removeLink();

    QString link;
    QString slave;
    int master = -1;
    int slaveKeep = -1; // keeps the master readable while the window has the port closed
    QSocketNotifier *notifier = nullptr;
};

} // namespace sim

#pragma once

// The virtual transmitter over HART-IP version 1: TCP and UDP on one port, sessions with their
// inactivity timer, Token-Passing PDUs carried to the transmitter directly or through the
// multiplexer (see Multiplexer). Everything runs on the thread's event loop.

#include "multiplexer.h"
#include "virtualtransmitter.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QTimer;
class QUdpSocket;

namespace hart {
namespace ip {
struct Message;
}
} // namespace hart

namespace sim {

// Ways of the server the master's tests need; none is the plain server.
struct HartIpModes
{
    bool udpOtherPort = false; // a UDP session is answered from a port of its own, as gateways do
    bool publish = false;      // a publish message goes before every PDU answer
    // A session past its timer is forgotten without a word, as real servers do: the TCP
    // connection stays, and nothing that comes on it (or from that UDP port) is answered.
    bool silentDrop = false;

    // "none", or words joined by commas: "udp-other-port", "publish", "silent-drop".
    static std::optional<HartIpModes> parse(const QString &text);
    QString toString() const;
    static QString usage();
};

struct HartIpOptions
{
    bool enabled = false;
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 0;     // 0: a free one, the same for TCP and UDP
    quint32 timerMs = 0;  // the server's inactivity timer; 0: take the master's
    quint8 card = 1;      // where the transmitter sits on the multiplexer
    quint8 channel = 1;
    HartIpModes modes;
    bool verbose = false; // every message in and out on stderr

    // "[ADDRESS:]PORT", ADDRESS an IPv4 address or [IPv6]; false when it is not one.
    static bool parseEndpoint(const QString &text, QHostAddress *address, quint16 *port);
    // "CARD:CHANNEL", each 0 ... 255.
    static bool parseRoute(const QString &text, quint8 *card, quint8 *channel);
};

class HartIpServer : public QObject
{
    Q_OBJECT

public:
    // Carries out one request for the transmitter: the simulator counts it, keeps the state file
    // and answers as its fault mode says.
    using Serve = std::function<VirtualTransmitter::Outcome(int command, const QByteArray &data)>;

    // Status of a NAK to a request that needs a session when there is none.
    static constexpr quint8 kStatusNoSession = 16;
    // Status of an error response to a message id the server does not know.
    static constexpr quint8 kStatusUnknownId = 64;
    // Session Initiate refused: master type other than 0 or 1, or a body too short.
    static constexpr quint8 kStatusBadMasterType = 2;
    static constexpr quint8 kStatusTooFewBytes = 5;

    HartIpServer(const HartIpOptions &options, Serve serve, QObject *parent = nullptr);
    ~HartIpServer() override;

    // Listens on TCP and UDP at the same port; with port 0 the two agree on a free one.
    bool listen(QString *error = nullptr);
    QHostAddress address() const { return opts.address; }
    quint16 port() const { return boundPort; }
    // The name a master opens it by: hart-ip://127.0.0.1:5094 or hart-ip+udp://...
    QString target(bool udp = false) const;

    int sessionCount() const { return int(sessions.size()); }
    int sessionCount(bool udp) const;
    // Ends every session now (TCP: the connection closes; UDP: it is forgotten). Returns how many.
    int closeAll();
    // Forgets every session without a word (as silent-drop does when a timer runs out).
    int dropAll();
    // The server goes away: no more listening, every connection reset; datagrams sent to its
    // ports draw ICMP port-unreachable.
    void stop();

    void setTimer(quint32 ms) { opts.timerMs = ms; }
    void setRoute(quint8 card, quint8 channel);
    void setModes(const HartIpModes &modes) { opts.modes = modes; }
    const HartIpOptions &options() const { return opts; }

    // A control line after "hart-ip": "", "sessions", "close", "drop", "stop", "timer [MS]",
    // "route [C:CH]", "mode [MODE]". Returns the reply line.
    QString execute(const QStringList &args);
    static QString controlUsage();

signals:
    void sessionOpened(int id);
    void sessionEnded(int id, const QString &why);

private:
    // Where a message came from and where its answer goes.
    struct Peer
    {
        QTcpSocket *tcp = nullptr;
        QUdpSocket *udp = nullptr;
        QHostAddress address;
        quint16 port = 0;
    };
    struct Session
    {
        int id = 0;
        Peer peer; // UDP: the socket it is answered from
        quint8 masterType = 0;
        quint32 timerMs = 0;
        QTimer *timer = nullptr;
    };
    struct Connection
    {
        QByteArray pending;
        int session = 0; // 0: none yet
        bool closing = false;
        bool muted = false; // its session was dropped silently: nothing is answered
    };

    bool bindBoth(quint16 port, QString *error);
    void onNewConnection();
    void onTcpReadable(QTcpSocket *socket);
    void onTcpGone(QTcpSocket *socket);
    void onDatagrams(QUdpSocket *socket);
    void handle(const Peer &from, const hart::ip::Message &message);
    void initiate(const Peer &from, const hart::ip::Message &message);
    void tokenPassing(int sessionId, const hart::ip::Message &message);
    Session *sessionOf(const Peer &from);
    void touch(Session &session);
    void endSession(int id, const QString &why);
    void dropSilently(int id, const QString &why);
    bool isMuted(const Peer &from) const;
    void send(const Peer &to, quint8 type, quint8 id, quint8 status, quint16 sequence,
              const QByteArray &body = QByteArray());
    static QString describe(const Peer &peer);
    static QString udpKey(const QHostAddress &address, quint16 port);
    void log(const QString &text) const;

    HartIpOptions opts;
    Serve serve;
    Multiplexer mux;
    QTcpServer *tcpServer = nullptr;
    QUdpSocket *udpSocket = nullptr;
    QUdpSocket *sessionSocket = nullptr; // the other port of udp-other-port
    quint16 boundPort = 0;
    QHash<QTcpSocket *, Connection> connections;
    QHash<QString, int> udpSessions; // peer address and port -> session id
    QSet<QString> mutedUdp;          // UDP peers whose session was dropped silently
    std::map<int, Session> sessions;
    int lastSessionId = 0;
};

} // namespace sim

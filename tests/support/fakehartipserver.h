#pragma once

#include "hartip.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>

#include <functional>

class QTcpServer;
class QTimer;
class QTcpSocket;
class QUdpSocket;

// A HART-IP server on loopback for the line's suites, TCP and UDP on one port, scripted per
// test: how it answers Session Initiate, what it answers to each PDU and how the bytes go out.
// By default it is a gateway in front of a transmitter (answerFrame) that answers every listed
// request; as a multiplexer it answers command 0 itself and passes command 77 on.
class FakeHartIpServer : public QObject
{
    Q_OBJECT

public:
    explicit FakeHartIpServer(QObject *parent = nullptr);
    ~FakeHartIpServer() override;

    // Listens on 127.0.0.1, TCP and UDP on the same port, and a second UDP port.
    bool listen();
    quint16 port() const;
    quint16 otherUdpPort() const;
    // "hart-ip://127.0.0.1:PORT" or "hart-ip+udp://..."; `route` "C:H" appends "/C:H".
    QString target(bool udp, const QString &route = QString()) const;

    // --- Session Initiate ---
    bool answerInitiate = true;
    quint8 initiateType = hart::ip::Response;
    quint8 initiateStatus = 0;
    quint32 grantedTimer = 0; // 0: the one asked for
    // UDP: the session is answered and served from the second port.
    bool udpFromOtherPort = false;
    // Keep Alive is answered (false: as a server that removed the session without a word).
    bool answerKeepAlive = true;
    // Nothing at all is answered, and no connection is ever closed from the server's side.
    bool mute = false;

    // --- PDUs ---
    // The transmitter: a request frame without preambles in, its answer without preambles
    // out (empty: silent). Default: answerFrame.
    std::function<QByteArray(const QByteArray &frame)> device;
    // When set, every PDU request is answered with exactly these whole messages instead.
    std::function<QList<QByteArray>(const hart::ip::Message &request)> pduScript;
    // UDP: PDUs are answered from a third port, neither the target's nor the second one.
    bool pduFromThirdPort = false;
    // A multiplexer with the transmitter on card/channel: command 0 and command 77.
    bool multiplexer = false;
    quint8 card = 0;
    quint8 channel = 0;
    quint8 muxResponseCode = 0; // to command 77
    static QByteArray muxAddress(); // the long address its command 0 answer gives

    // --- how bytes go out over TCP ---
    // Offsets at which each write is cut; the parts go out on later turns of the event loop.
    QList<int> splitAt;
    // The messages of one reply go out in one write instead of one write each.
    bool mergeReplies = false;
    // When set, the bytes of a PDU's reply from offset trickleFrom on go out one at a time, one
    // every trickleMs, behind whatever still trickles on that connection.
    int trickleMs = 0;
    int trickleFrom = 0;

    // Sends `message` over and over to the client of the last request (TCP or UDP) on every turn
    // of the event loop, as fast as the connection takes it, until stopFlood().
    void startFlood(const QByteArray &message);
    void stopFlood();

    // --- what came in ---
    struct Request
    {
        hart::ip::Message message;
        bool udp = false;
        bool otherPort = false; // UDP: came to the second port
        int connection = 0;     // TCP: which connection (1, 2, ...)
    };
    QList<Request> requests;
    QList<Request> requestsWithId(quint8 id) const;
    int connections() const { return connectionCount; }
    // TCP connections the client has not closed yet.
    int openConnections() const { return int(clients.size()); }

    // Closes every TCP connection from the server's side.
    void dropConnections();
    // The server goes away: nothing listens on its ports any more, connections are reset.
    void goAway();
    // Sends `message` to the client of the last request (TCP or UDP).
    void sendToClient(const QByteArray &message);
    // Sends `datagram` to the UDP client of the last request from one of the server's ports,
    // whichever the session uses or not.
    bool sendUdpFrom(bool otherPort, const QByteArray &datagram);
    // Sends `datagram` to the UDP client of the last request from another loopback address.
    bool sendFromStranger(const QByteArray &datagram);

    // The transmitter's answer to a listed request frame: response code 0, status 0, data
    // 1, 2, 3 ... as long as the command's answer is (so acknowledgements are 1).
    static QByteArray answerFrame(const QByteArray &request);

signals:
    void requestReceived();

private:
    void onNewConnection();
    void onTcpReadyRead(QTcpSocket *socket);
    void onUdpReadyRead(QUdpSocket *socket);
    // The reply messages to one request.
    QList<QByteArray> replyTo(const hart::ip::Message &message);
    QByteArray servePdu(const QByteArray &frame);
    void writeTcp(QTcpSocket *socket, const QList<QByteArray> &messages, bool pdu = false);
    void trickle(QTcpSocket *socket, const QByteArray &bytes);
    void floodTurn();

    QTcpServer *server = nullptr;
    QUdpSocket *udp = nullptr;
    QUdpSocket *udpOther = nullptr;
    QUdpSocket *udpThird = nullptr;
    QHash<QTcpSocket *, QByteArray> trickling; // bytes still to trickle, per connection
    QTimer *floodTimer = nullptr;
    QByteArray floodBlock;
    QList<QTcpSocket *> clients;
    QHash<QTcpSocket *, QByteArray> buffers;
    QHash<QTcpSocket *, int> connectionNumbers;
    int connectionCount = 0;
    QTcpSocket *lastTcp = nullptr;
    QHostAddress lastUdpPeer;
    quint16 lastUdpPort = 0;
    bool lastWasUdp = false;
};

/*
 * Plays the server end of HART-IP for tests. Bytes from a TCP connection are gathered until they
 * hold whole messages, while a UDP datagram is parsed by itself; both paths then log the request,
 * remember its sender, build the answer in replyTo() and emit requestReceived() before sending.
 * PDUs go on to a script, to the device function or through the multiplexer part of servePdu().
 * The remembered sender is where floods and unasked messages go, so those need an earlier request.
 * listen() has to come first, since it creates the sockets the other calls use.
 */
#include "fakehartipserver.h"

#include "hart_frame.h"
#include "hartip_mux.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

namespace {

using namespace hart;

// The check byte is computed over everything appended so far, so this has to be the last step in
// building a frame.
QByteArray withCheck(QByteArray frame)
{
    frame.append(char(checkByte(reinterpret_cast<const quint8 *>(frame.constData()), frame.size())));
    return frame;
}

// An answer frame from `address` (1 or 5 bytes as the request had them).
QByteArray answerFrom(const QByteArray &address, int command, const QByteArray &data,
                      quint8 responseCode = 0)
{
    QByteArray frame;
    // The top bit tells the address length, the same bit parseFrame() tests: 0x86 goes with 5
    // bytes, 0x06 with 1.
    frame.append(char(address.size() == 5 ? 0x86 : 0x06));
    frame.append(address);
    frame.append(char(command));
    // The count takes in the response code and device status: the 12 identity bytes give 14.
    frame.append(char(data.size() + 2));
    frame.append(char(responseCode));
    frame.append(char(0)); // device status
    frame.append(data);
    return withCheck(frame);
}

struct Frame
{
    bool ok = false;
    QByteArray address;
    int command = -1;
    QByteArray data;
};

// Splits a frame without preambles into its fields; `ok` stays false when it is too short for the
// byte count it states. With a 1-byte address the count is at index 3, so the shortest frame
// accepted has 5 bytes: delimiter, address, command, a count of 0 and the check byte.
Frame parseFrame(const QByteArray &frame)
{
    Frame f;
    if (frame.isEmpty())
        return f;
    const int addressLength = (quint8(frame[0]) & 0x80) ? 5 : 1;
    const int countAt = 1 + addressLength + 1;
    if (frame.size() <= countAt)
        return f;
    const int count = quint8(frame[countAt]);
    if (frame.size() < countAt + 1 + count + 1)
        return f;
    f.address = frame.mid(1, addressLength);
    f.command = quint8(frame[countAt - 1]);
    f.data = frame.mid(countAt + 1, count);
    f.ok = true;
    return f;
}

} // namespace

FakeHartIpServer::FakeHartIpServer(QObject *parent) : QObject(parent)
{
    device = &FakeHartIpServer::answerFrame;
}

FakeHartIpServer::~FakeHartIpServer() = default;

bool FakeHartIpServer::listen()
{
    server = new QTcpServer(this);
    connect(server, &QTcpServer::newConnection, this, &FakeHartIpServer::onNewConnection);
    udp = new QUdpSocket(this);
    udpOther = new QUdpSocket(this);
    udpThird = new QUdpSocket(this);
    // A free TCP port whose UDP twin is free too.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Port 0 lets the system choose a free TCP port, which says nothing about the UDP port of
        // that number; hence the retries.
        if (!server->listen(QHostAddress::LocalHost, 0))
            return false;
        if (udp->bind(QHostAddress(QHostAddress::LocalHost), server->serverPort()))
            break;
        // The UDP twin is taken, so the TCP port is given back before another is asked for. After
        // 20 such rounds the server is left not listening, which the check below turns into false.
        server->close();
    }
    if (!server->isListening() || udp->state() != QAbstractSocket::BoundState
        || !udpOther->bind(QHostAddress(QHostAddress::LocalHost), 0)
        || !udpThird->bind(QHostAddress(QHostAddress::LocalHost), 0))
        return false;
    // Two sockets are read; udpThird only sends, so it gets no handler.
    connect(udp, &QUdpSocket::readyRead, this, [this] { onUdpReadyRead(udp); });
    connect(udpOther, &QUdpSocket::readyRead, this, [this] { onUdpReadyRead(udpOther); });
    return true;
}

quint16 FakeHartIpServer::port() const
{
    return server ? server->serverPort() : 0;
}

quint16 FakeHartIpServer::otherUdpPort() const
{
    return udpOther ? udpOther->localPort() : 0;
}

QString FakeHartIpServer::target(bool overUdp, const QString &route) const
{
    QString name = QStringLiteral("%1://127.0.0.1:%2")
                       .arg(overUdp ? QStringLiteral("hart-ip+udp") : QStringLiteral("hart-ip"))
                       .arg(port());
    if (!route.isEmpty())
        name += QLatin1Char('/') + route;
    return name;
}

QByteArray FakeHartIpServer::muxAddress()
{
    // The top two bits of the first byte are clear here, because servePdu() masks them off in a
    // request before it compares.
    return QByteArray::fromHex("3a11004207");
}

QList<FakeHartIpServer::Request> FakeHartIpServer::requestsWithId(quint8 id) const
{
    QList<Request> found;
    for (const Request &r : requests)
        if (r.message.header.id == id)
            found << r;
    return found;
}

QByteArray FakeHartIpServer::answerFrame(const QByteArray &request)
{
    const ParsedRequest parsed = parseRequest(request);
    if (!parsed.valid)
        return {};
    // The count includes the response code and status, so a command with a count of 6 gets the
    // data 01 02 03 04. An invalid request or a count below 2 gets silence.
    const int count = answerByteCount(parsed.command);
    if (count < 2)
        return {};
    QByteArray data;
    for (int i = 0; i < count - 2; ++i)
        data.append(char(i + 1));
    return buildAnswer(parsed.command, data, 0, 0, 0);
}

void FakeHartIpServer::onNewConnection()
{
    // One newConnection signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        clients << socket;
        // Numbers start at 1, which leaves 0 in a Request to mean UDP.
        connectionNumbers.insert(socket, ++connectionCount);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onTcpReadyRead(socket); });
        // The socket leaves the lists and `lastTcp` before it goes, or a later sendToClient() or
        // flood turn would write to a deleted object. deleteLater() is needed because the socket
        // is still emitting this signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            clients.removeAll(socket);
            buffers.remove(socket);
            trickling.remove(socket);
            if (lastTcp == socket)
                lastTcp = nullptr;
            socket->deleteLater();
        });
    }
}

void FakeHartIpServer::onTcpReadyRead(QTcpSocket *socket)
{
    // TCP keeps no message borders: one read may bring half a message or several. What is
    // incomplete stays in this connection's buffer for the next read.
    QByteArray &buffer = buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const ip::ParseResult result = ip::parse(buffer);
        if (result.status != ip::Parse::Complete)
            break;
        buffer.remove(0, result.consumed);
        Request r;
        r.message = result.message;
        r.connection = connectionNumbers.value(socket);
        requests << r;
        lastTcp = socket;
        lastWasUdp = false;
        // The reply is built before the signal, so a slot that sets `mute` or `device` affects
        // later requests only. It is written after the signal, so what a directly connected slot
        // sends can go out ahead of it.
        const QList<QByteArray> reply = replyTo(result.message);
        emit requestReceived();
        writeTcp(socket, reply, result.message.header.id == ip::TokenPassingPdu);
    }
}

void FakeHartIpServer::onUdpReadyRead(QUdpSocket *socket)
{
    while (socket->hasPendingDatagrams()) {
        QByteArray datagram(int(socket->pendingDatagramSize()), '\0');
        QHostAddress from;
        quint16 fromPort = 0;
        const qint64 size = socket->readDatagram(datagram.data(), datagram.size(), &from, &fromPort);
        if (size < 0)
            continue;
        datagram.truncate(int(size));
        // A datagram has to hold a complete message; nothing is carried over to the next one.
        const ip::ParseResult result = ip::parse(datagram);
        if (result.status != ip::Parse::Complete)
            continue;
        Request r;
        r.message = result.message;
        r.udp = true;
        r.otherPort = socket == udpOther;
        requests << r;
        lastWasUdp = true;
        lastUdpPeer = from;
        lastUdpPort = fromPort;
        const QList<QByteArray> reply = replyTo(result.message);
        emit requestReceived();
        // The third port applies to PDU answers alone and wins over udpFromOtherPort; session
        // messages still come from one of the first two ports.
        QUdpSocket *out = udpFromOtherPort ? udpOther : udp;
        if (pduFromThirdPort && r.message.header.id == ip::TokenPassingPdu)
            out = udpThird;
        for (const QByteArray &message : reply)
            out->writeDatagram(message, from, fromPort);
    }
}

QList<QByteArray> FakeHartIpServer::replyTo(const ip::Message &message)
{
    const ip::Header &h = message.header;
    // Responses and other message types sent by the client are logged by the callers but get no
    // reply.
    if (h.type != ip::Request || mute)
        return {};
    switch (h.id) {
    case ip::SessionInitiate: {
        if (!answerInitiate)
            return {};
        quint8 master = ip::kPrimaryMaster;
        quint32 asked = 0;
        ip::parseSessionInitiateBody(message.body, &master, &asked);
        // With 30000 asked, a `grantedTimer` of 0 grants 30000 and one of 60000 grants 60000. An
        // initiate answer of another type than Response goes out with an empty body.
        const QByteArray body = initiateType == ip::Response
                                    ? ip::sessionInitiateBody(master, grantedTimer ? grantedTimer : asked)
                                    : QByteArray();
        return {ip::encode(initiateType, ip::SessionInitiate, initiateStatus, h.sequence, body)};
    }
    case ip::KeepAlive:
        if (!answerKeepAlive)
            return {};
        return {ip::encode(ip::Response, h.id, 0, h.sequence)};
    case ip::SessionClose:
        return {ip::encode(ip::Response, h.id, 0, h.sequence)};
    case ip::TokenPassingPdu: {
        // A script comes before both the multiplexer and `device`. Its messages go out unchanged,
        // so it has to copy the request's sequence number itself where the client is to match
        // them.
        if (pduScript)
            return pduScript(message);
        const QByteArray answer = servePdu(message.body);
        if (answer.isEmpty())
            return {};
        return {ip::encode(ip::Response, ip::TokenPassingPdu, 0, h.sequence, answer)};
    }
    default:
        return {ip::encode(ip::Nak, h.id, 64, h.sequence)};
    }
}

QByteArray FakeHartIpServer::servePdu(const QByteArray &frame)
{
    // Without a multiplexer the device sees the frame as it came, whatever its address.
    if (!multiplexer)
        return device ? device(frame) : QByteArray();
    const Frame f = parseFrame(frame);
    if (!f.ok)
        return {};
    // Answered at whatever address was used, since the client learns the long address from this
    // very answer.
    if (f.command == 0) {
        // Identity: 254, expanded device type, ..., device id in bytes 9 to 11.
        const QByteArray address = muxAddress();
        QByteArray identity(12, '\0');
        identity[0] = char(254);
        // The five address bytes are spread over identity bytes 1, 2, 9, 10 and 11. Byte 1 carries
        // the first one with its top bits set: 0x3a becomes 0xfa, and masking with 0x3F gives 0x3a
        // back.
        identity[1] = char(0xC0 | quint8(address[0]));
        identity[2] = address[1];
        identity[3] = 5;
        identity[4] = 7;
        identity[9] = address[2];
        identity[10] = address[3];
        identity[11] = address[4];
        return answerFrom(f.address, 0, identity);
    }
    // Any other command, a short address or another device's long address is met with silence, not
    // with an error.
    if (f.command != 77 || f.address.size() != 5 || (quint8(f.address[0]) & 0x3F) != quint8(muxAddress()[0])
        || f.address.mid(1) != muxAddress().mid(1))
        return {};
    const ip::Wrapped wrapped = ip::parseCommand77Request(f.data);
    if (!wrapped.ok || wrapped.card != card || wrapped.channel != channel)
        return answerFrom(f.address, 77, QByteArray(), 2); // invalid selection
    // Tested after the selection, so a wrong card or channel gives 2 even when a test has set
    // another code.
    if (muxResponseCode != 0)
        return answerFrom(f.address, 77, QByteArray(), muxResponseCode);
    // A silent transmitter does not silence the multiplexer: the command 77 answer still goes out,
    // around an empty inner frame.
    const QByteArray inner = device ? device(wrapped.frame) : QByteArray();
    return answerFrom(f.address, 77, ip::command77AnswerData(card, channel, inner));
}

void FakeHartIpServer::writeTcp(QTcpSocket *socket, const QList<QByteArray> &messages, bool pdu)
{
    // Merging comes before cutting, so the `splitAt` offsets then count through the joined block
    // and not through each message.
    QList<QByteArray> writes = messages;
    if (mergeReplies && messages.size() > 1) {
        QByteArray all;
        for (const QByteArray &m : messages)
            all += m;
        writes = {all};
    }
    int turn = 0; // shared: parts of later messages never overtake earlier ones
    for (const QByteArray &bytes : writes) {
        // Trickling takes precedence over `splitAt`, but only for replies to PDUs; session answers
        // are still cut or written whole.
        if (trickleMs > 0 && pdu) {
            trickle(socket, bytes);
            continue;
        }
        if (splitAt.isEmpty()) {
            socket->write(bytes);
            socket->flush();
            continue;
        }
        // Each part on a later turn of the loop, so the client reads them one by one.
        int from = 0;
        QList<int> cuts = splitAt;
        cuts << bytes.size();
        for (int cut : cuts) {
            // Clamping lets offsets lie past the end: cuts at 3 and 50 in 10 bytes give parts of 3
            // and 7, and the empty rest is skipped. The end added to the cuts makes sure that the
            // last bytes go out.
            const int to = qBound(from, cut, int(bytes.size()));
            const QByteArray part = bytes.mid(from, to - from);
            from = to;
            if (part.isEmpty())
                continue;
            // Parts leave 20 ms apart, the first after 0 ms. With the socket as context, parts
            // still waiting are dropped when it is deleted.
            QTimer::singleShot(20 * turn++, socket, [socket, part] {
                socket->write(part);
                socket->flush();
            });
        }
    }
}

void FakeHartIpServer::trickle(QTcpSocket *socket, const QByteArray &bytes)
{
    // The head up to `trickleFrom` goes out at once only when nothing is trickling; otherwise it
    // would overtake bytes already queued, so the whole message joins the queue. With an offset of
    // 4, a 10-byte message on an idle connection sends 4 bytes now and 6 singly.
    const bool idle = trickling.value(socket).isEmpty();
    QByteArray rest = bytes;
    if (idle) {
        socket->write(rest.left(trickleFrom));
        socket->flush();
        rest.remove(0, qMin(trickleFrom, int(rest.size())));
    }
    trickling[socket] += rest;
    // When bytes were already queued their timer is still running and reaches the new ones too; a
    // second timer would double the pace.
    if (!idle || rest.isEmpty())
        return;
    // A periodic timer: late turns do not add up to a slower pace.
    auto *timer = new QTimer(socket);
    timer->start(trickleMs);
    connect(timer, &QTimer::timeout, this, [this, socket, timer] {
        QByteArray &left = trickling[socket];
        socket->write(left.left(1));
        socket->flush();
        left.remove(0, 1);
        if (left.isEmpty()) { // the next write starts a timer of its own
            trickling.remove(socket);
            timer->stop();
            timer->deleteLater();
        }
    });
}

void FakeHartIpServer::startFlood(const QByteArray &message)
{
    // The block holds whole messages only and at least 16384 bytes: a 20-byte message is repeated
    // 820 times, making 16400. `message` must not be empty, or the loop would not end.
    floodBlock.clear();
    while (floodBlock.size() < 16384)
        floodBlock += message;
    if (!floodTimer) {
        floodTimer = new QTimer(this);
        floodTimer->setInterval(0);
        connect(floodTimer, &QTimer::timeout, this, &FakeHartIpServer::floodTurn);
    }
    floodTimer->start();
}

void FakeHartIpServer::stopFlood()
{
    if (floodTimer)
        floodTimer->stop();
}

void FakeHartIpServer::floodTurn()
{
    if (lastWasUdp) {
        // Over UDP each datagram carries one message, so its length is found by parsing the start
        // of the block.
        const QByteArray message = floodBlock.left(int(ip::parse(floodBlock).consumed));
        for (int i = 0; i < 200; ++i)
            (udpFromOtherPort ? udpOther : udp)->writeDatagram(message, lastUdpPeer, lastUdpPort);
        return;
    }
    // As fast as the client takes it, without piling up here.
    if (lastTcp && lastTcp->bytesToWrite() < 4 * floodBlock.size()) {
        lastTcp->write(floodBlock);
        lastTcp->flush();
    }
}

void FakeHartIpServer::dropConnections()
{
    // A copy, because the disconnected handler removes sockets from `clients` and could do so
    // during the loop.
    const QList<QTcpSocket *> open = clients;
    for (QTcpSocket *socket : open)
        socket->disconnectFromHost();
}

void FakeHartIpServer::goAway()
{
    server->close();
    udp->close();
    udpOther->close();
    const QList<QTcpSocket *> open = clients;
    // abort() closes at once and discards unsent data, where dropConnections() lets pending bytes
    // go out first.
    for (QTcpSocket *socket : open)
        socket->abort();
}

void FakeHartIpServer::sendToClient(const QByteArray &message)
{
    // Follows the transport of the last request. Over TCP `splitAt` applies but trickling does
    // not, as the message is not marked as a PDU reply.
    if (lastWasUdp)
        (udpFromOtherPort ? udpOther : udp)->writeDatagram(message, lastUdpPeer, lastUdpPort);
    else if (lastTcp)
        writeTcp(lastTcp, {message});
}

bool FakeHartIpServer::sendUdpFrom(bool otherPort, const QByteArray &datagram)
{
    // The peer is the last UDP one even if a TCP request came since; true means the whole datagram
    // was handed to the system.
    return (otherPort ? udpOther : udp)->writeDatagram(datagram, lastUdpPeer, lastUdpPort)
           == datagram.size();
}

bool FakeHartIpServer::sendFromStranger(const QByteArray &datagram)
{
    QUdpSocket stranger;
    if (!stranger.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0))
        return false;
    return stranger.writeDatagram(datagram, lastUdpPeer, lastUdpPort) == datagram.size();
}

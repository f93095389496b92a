/*
 * Serves HART-IP requests over TCP and UDP, passing token-passing PDUs through the multiplexer to
 * a transmitter callback. TCP bytes collect per connection until a message is whole, a datagram
 * must hold exactly one, and both routes meet in handle(), which finds the sender's session and
 * picks the answer. Sessions live in a map keyed by id; the connection table and the UDP table
 * refer to those ids, so opening, ending and dropping must keep them in step. Timers and delayed
 * answers carry an id and look it up again when they fire. listen() creates the sockets stop()
 * needs.
 */
#include "hartipserver.h"

#include "hart_frame.h"
#include "hartip.h"
#include "simlog.h"
#include "target_name.h"

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <climits>

namespace sim {

namespace ip = hart::ip;

namespace {

// Tries of a free TCP port that is free for UDP too.
constexpr int kPortTries = 50;

// For the log: the bytes 0x05 0x80 become "05 80". listen() strips the spaces again for the
// multiplexer's address.
QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ')).toUpper();
}

// An IPv6 address has colons of its own, so it gets brackets before a ":port" is put after it.
QString hostText(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol
        ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
        : address.toString();
}

// The burst a publish carries: the answer's station and command, its data bytes all zero. Taken
// for an answer, its values and its delimiter give it away.
QByteArray publishFrame(const QByteArray &answer)
{
    // An empty body has no delimiter to read and no check byte to replace.
    if (answer.isEmpty())
        return answer;
    QByteArray frame = answer;
    const quint8 delimiter = quint8(frame[0]);
    // The top bit, which marks a long address, is kept because the address bytes stay as they are;
    // the rest becomes frame type 1, a burst.
    frame[0] = char((delimiter & 0x80) | 0x01);
    // Delimiter, address, command and byte count come before the data: 1 + 5 + 2 = 8 with a long
    // address, 1 + 1 + 2 = 4 with a short one. The byte count stays, so the zeroed frame keeps its
    // length.
    const int dataAt = 1 + ((delimiter & 0x80) ? 5 : 1) + 2;
    for (int i = dataAt; i < frame.size() - 1; ++i)
        frame[i] = '\0';
    // The delimiter and data have changed, so the check byte is worked out anew over all bytes
    // before it; this has to come last.
    frame[frame.size() - 1] = char(hart::checkByte(
        reinterpret_cast<const quint8 *>(frame.constData()), frame.size() - 1));
    return frame;
}

} // namespace

// --- HartIpModes ---

std::optional<HartIpModes> HartIpModes::parse(const QString &text)
{
    HartIpModes modes;
    // Only the ends of the whole text are trimmed. A space after a comma makes the next word
    // unknown, and one unknown word refuses the whole text.
    const QString t = text.trimmed();
    // "none" counts only when it stands alone; "none,publish" falls through to the word loop and
    // is refused there.
    if (t == QLatin1String("none"))
        return modes;
    const QStringList words = t.split(QLatin1Char(','));
    for (const QString &word : words) {
        if (word == QLatin1String("udp-other-port"))
            modes.udpOtherPort = true;
        else if (word == QLatin1String("publish"))
            modes.publish = true;
        else if (word == QLatin1String("silent-drop"))
            modes.silentDrop = true;
        else
            return std::nullopt;
    }
    return modes;
}

QString HartIpModes::toString() const
{
    // The order is fixed, whatever order parse() was given: "silent-drop,publish" comes back as
    // "publish,silent-drop". parse() accepts every text made here.
    QStringList words;
    if (udpOtherPort)
        words << QStringLiteral("udp-other-port");
    if (publish)
        words << QStringLiteral("publish");
    if (silentDrop)
        words << QStringLiteral("silent-drop");
    return words.isEmpty() ? QStringLiteral("none") : words.join(QLatin1Char(','));
}

QString HartIpModes::usage()
{
    return QStringLiteral("none, or udp-other-port (answer a UDP session from another port), "
                          "publish (a publish message before every PDU answer) and/or silent-drop "
                          "(a session past its timer is forgotten without a word, the connection "
                          "kept), joined by commas");
}

// --- HartIpOptions ---

bool HartIpOptions::parseEndpoint(const QString &text, QHostAddress *address, quint16 *port)
{
    const QString t = text.trimmed();
    // Stays null when the text is a port alone, which later selects the loopback address.
    QString host;
    QString portText = t;
    if (t.startsWith(QLatin1Char('['))) {
        // For "[::1]:5094" the match is at index 4, so the host is the 3 characters from index 1,
        // "::1", and the port text starts at index 6.
        const int close = t.indexOf(QLatin1String("]:"));
        if (close < 0)
            return false;
        host = t.mid(1, close - 1);
        portText = t.mid(close + 2);
    } else if (t.contains(QLatin1Char(':'))) {
        if (t.count(QLatin1Char(':')) > 1) // IPv6 goes in brackets
            return false;
        const int colon = t.indexOf(QLatin1Char(':'));
        host = t.left(colon);
        portText = t.mid(colon + 1);
    }
    bool ok = false;
    const uint p = portText.toUInt(&ok, 10);
    // toUInt() takes more than 16 bits, so the range is checked before the cast below could wrap
    // it. Port 0 passes and asks listen() for a free port.
    if (!ok || p > 65535)
        return false;
    QHostAddress a(QHostAddress::LocalHost);
    if (host == QLatin1String("localhost"))
        a = QHostAddress(QHostAddress::LocalHost);
    else if (!host.isNull() && !a.setAddress(host))
        return false;
    // Written only once everything has parsed, so a refused text leaves the caller's values alone.
    // Either pointer may be null.
    if (address)
        *address = a;
    if (port)
        *port = quint16(p);
    return true;
}

bool HartIpOptions::parseRoute(const QString &text, quint8 *card, quint8 *channel)
{
    // Exactly one colon is needed: "1" gives one part and "1:2:3" three, and both are refused.
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 2)
        return false;
    bool okCard = false, okChannel = false;
    const uint c = parts[0].toUInt(&okCard, 10);
    const uint ch = parts[1].toUInt(&okChannel, 10);
    // Checked while still wide: 256 cast to quint8 would turn into card 0.
    if (!okCard || !okChannel || c > 255 || ch > 255)
        return false;
    if (card)
        *card = quint8(c);
    if (channel)
        *channel = quint8(ch);
    return true;
}

// --- HartIpServer ---

HartIpServer::HartIpServer(const HartIpOptions &options, Serve serveRequest, QObject *parent)
    : QObject(parent), opts(options), serve(std::move(serveRequest))
{
    // The route is held twice, in the options for reporting and in the multiplexer for its
    // decisions; setRoute() keeps the two equal later.
    mux.setRoute(opts.card, opts.channel);
}

HartIpServer::~HartIpServer()
{
    // abort() can emit disconnected, but onTcpGone is connected as queued, so it cannot erase from
    // the table during this loop.
    for (auto it = connections.begin(); it != connections.end(); ++it)
        it.key()->abort();
}

// TCP goes first and UDP then asks for the port TCP was given, which is how a request for port 0
// ends with one number for both. boundPort changes only when both have succeeded.
bool HartIpServer::bindBoth(quint16 port, QString *error)
{
    if (!tcpServer->listen(opts.address, port)) {
        if (error)
            *error = QStringLiteral("TCP %1:%2: %3")
                         .arg(hostText(opts.address)).arg(port).arg(tcpServer->errorString());
        return false;
    }
    const quint16 bound = tcpServer->serverPort();
    if (!udpSocket->bind(opts.address, bound)) {
        if (error)
            *error = QStringLiteral("UDP %1:%2: %3")
                         .arg(hostText(opts.address)).arg(bound).arg(udpSocket->errorString());
        // Frees the TCP port again, so that listen() can call this once more with the same server
        // object.
        tcpServer->close();
        return false;
    }
    boundPort = bound;
    return true;
}

bool HartIpServer::listen(QString *error)
{
    tcpServer = new QTcpServer(this);
    udpSocket = new QUdpSocket(this);
    sessionSocket = new QUdpSocket(this);
    connect(tcpServer, &QTcpServer::newConnection, this, &HartIpServer::onNewConnection);
    connect(udpSocket, &QUdpSocket::readyRead, this, [this] { onDatagrams(udpSocket); });
    // A master answered from the other port may send its next request there. Sessions are found by
    // the sender's address and port, so either socket leads to the same one.
    connect(sessionSocket, &QUdpSocket::readyRead, this, [this] { onDatagrams(sessionSocket); });

    bool bound = false;
    // A fixed port gets a single try, since another number would not be what was asked for.
    if (opts.port != 0) {
        bound = bindBoth(opts.port, error);
    } else {
        // A free TCP port may be taken for UDP: try another until both are free.
        for (int i = 0; i < kPortTries && !bound; ++i)
            bound = bindBoth(0, error);
    }
    if (!bound)
        return false;
    // Bound whatever the mode is now, so udp-other-port can be switched on later without opening a
    // socket.
    if (!sessionSocket->bind(opts.address, 0)) {
        if (error)
            *error = QStringLiteral("UDP %1: %2").arg(hostText(opts.address),
                                                     sessionSocket->errorString());
        return false;
    }
    log(QStringLiteral("on %1:%2, TCP and UDP; multiplexer %3 with the transmitter on card %4 "
                       "channel %5")
            .arg(hostText(opts.address)).arg(boundPort)
            .arg(hex(Multiplexer::address()).remove(QLatin1Char(' ')))
            .arg(mux.card()).arg(mux.channel()));
    return true;
}

QString HartIpServer::target(bool udp) const
{
    ip::Target t;
    t.valid = true;
    t.udp = udp;
    t.host = opts.address.toString();
    t.port = boundPort;
    QString name = ip::targetName(t);
    // The default port is left out of a target name; a test or a user reading this wants it.
    if (boundPort == ip::kDefaultPort)
        name += QStringLiteral(":%1").arg(boundPort);
    return name;
}

int HartIpServer::sessionCount(bool udp) const
{
    int n = 0;
    // The peer's UDP socket is set for UDP sessions and null for TCP ones, so it tells the two
    // kinds apart.
    for (const auto &s : sessions)
        n += (s.second.peer.udp != nullptr) == udp ? 1 : 0;
    return n;
}

int HartIpServer::closeAll()
{
    // The ids are copied first because endSession() erases from the map being walked. An id that a
    // sessionEnded slot has already ended is passed over there, though it still counts in the
    // result.
    QList<int> ids;
    for (const auto &s : sessions)
        ids << s.first;
    for (int id : ids)
        endSession(id, QStringLiteral("closed by the control line"));
    return ids.size();
}

int HartIpServer::dropAll()
{
    // Copied for the same reason as in closeAll(): dropSilently() erases each session from the
    // map.
    QList<int> ids;
    for (const auto &s : sessions)
        ids << s.first;
    for (int id : ids)
        dropSilently(id, QStringLiteral("dropped by the control line"));
    return ids.size();
}

void HartIpServer::stop()
{
    tcpServer->close();
    udpSocket->close();
    sessionSocket->close();
    // Works on a copy of the keys, so nothing that happens during abort() can upset the loop.
    const QList<QTcpSocket *> sockets = connections.keys();
    for (QTcpSocket *socket : sockets) {
        // Cut off before abort(), so that the disconnect does not set off the usual clean-up; the
        // table is emptied here instead.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    connections.clear();
    // Sessions go without sessionEnded being emitted, unlike in endSession() and dropSilently().
    // An answer still waiting for its delay finds no session and is not sent.
    for (auto &s : sessions) {
        s.second.timer->stop();
        s.second.timer->deleteLater();
    }
    sessions.clear();
    udpSessions.clear();
    // The one place where muted UDP peers are forgotten.
    mutedUdp.clear();
    log(QStringLiteral("stopped: no longer listening on port %1").arg(boundPort));
}

void HartIpServer::setRoute(quint8 card, quint8 channel)
{
    // The multiplexer uses the new route from its next decision on; open sessions stay as they
    // are.
    opts.card = card;
    opts.channel = channel;
    mux.setRoute(card, channel);
}

void HartIpServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so all of them are taken.
    while (QTcpSocket *socket = tcpServer->nextPendingConnection()) {
        // Entered before the signals are connected, because onTcpReadable() throws away what comes
        // from a socket it does not find in the table.
        connections.insert(socket, Connection());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onTcpReadable(socket); });
        // Queued: a connection that goes while its messages are handled stays until they are.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { onTcpGone(socket); },
                Qt::QueuedConnection);
        if (opts.verbose)
            log(QStringLiteral("%1 connected").arg(describe({socket, nullptr, socket->peerAddress(),
                                                             socket->peerPort()})));
    }
}

void HartIpServer::onTcpReadable(QTcpSocket *socket)
{
    // Taken once at the start: a socket that is no longer connected does not report its peer, and
    // the log lines below still need it.
    const Peer from{socket, nullptr, socket->peerAddress(), socket->peerPort()};
    auto it = connections.find(socket);
    if (it == connections.end() || it->closing) {
        // Input after the session has ended is read and discarded, so nothing more is handled
        // while the connection closes.
        socket->readAll();
        return;
    }
    it->pending += socket->readAll();
    for (;;) {
        // Looked up afresh on each pass, since handling a message can end the session or change
        // the table and leave the old iterator invalid.
        it = connections.find(socket);
        if (it == connections.end() || it->closing || it->pending.isEmpty())
            return;
        const ip::ParseResult r = ip::parse(it->pending);
        // The partial message stays in pending and is parsed again when more bytes arrive.
        if (r.status == ip::Parse::Incomplete)
            return;
        if (r.status == ip::Parse::Invalid) {
            // The stream has lost its framing: nothing after this can be trusted.
            log(QStringLiteral("%1: %2 (%3); connection dropped")
                    .arg(describe(from), QLatin1String(r.problem), hex(it->pending.left(8))));
            // Set before the session is ended, so that no later bytes from this socket are parsed.
            // The table entry itself goes in onTcpGone().
            it->closing = true;
            if (it->session)
                endSession(it->session, QStringLiteral("dropped with its connection"));
            socket->abort();
            return;
        }
        // Removed before handling, so the message cannot be parsed a second time whatever handle()
        // sets off.
        it->pending.remove(0, r.consumed);
        handle(from, r.message);
    }
}

void HartIpServer::onTcpGone(QTcpSocket *socket)
{
    const auto it = connections.find(socket);
    if (it == connections.end())
        return;
    // Read before the entry is erased. It is 0 when the server has already ended or dropped the
    // session, and then no second sessionEnded is emitted.
    const int session = it->session;
    connections.erase(it);
    if (session)
        endSession(session, QStringLiteral("ended: the master closed the connection"));
    // Comes after endSession(), which still calls disconnectFromHost() on this socket.
    socket->deleteLater();
}

void HartIpServer::onDatagrams(QUdpSocket *socket)
{
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        const QByteArray bytes = datagram.data();
        const Peer from{nullptr, socket, datagram.senderAddress(), quint16(datagram.senderPort())};
        const ip::ParseResult r = ip::parse(bytes);
        // Nothing is carried over between datagrams: a part of a message, or a message with bytes
        // after it, is logged and ignored as a whole.
        if (r.status != ip::Parse::Complete || r.consumed != bytes.size()) {
            const QString why = r.status == ip::Parse::Invalid ? QLatin1String(r.problem)
                : r.status == ip::Parse::Incomplete
                ? (bytes.size() < ip::kHeaderSize ? QStringLiteral("shorter than a header")
                                                  : QStringLiteral("byte count beyond the datagram"))
                : QStringLiteral("bytes after the byte count");
            log(QStringLiteral("%1: datagram of %2 bytes ignored: %3")
                    .arg(describe(from)).arg(bytes.size()).arg(why));
            continue;
        }
        handle(from, r.message);
    }
}

void HartIpServer::handle(const Peer &from, const ip::Message &m)
{
    const ip::Header &h = m.header;
    if (opts.verbose)
        log(QStringLiteral("%1 in  %2 %3").arg(describe(from), ip::describe(h), hex(m.body)));
    // Checked before anything else, so even a new Session Initiate gets no answer. A TCP master
    // needs a new connection, a UDP master another port.
    if (isMuted(from)) {
        log(QStringLiteral("%1: %2 not answered: its session was dropped silently")
                .arg(describe(from), ip::describe(h)));
        return;
    }
    if (h.type != ip::Request) {
        log(QStringLiteral("%1: %2 ignored: only requests are answered")
                .arg(describe(from), ip::describe(h)));
        return;
    }
    Session *s = sessionOf(from);
    // Session Initiate works with or without a session, and an unknown id gets its error either
    // way. The three ids that break out need an open session.
    switch (h.id) {
    case ip::SessionInitiate:
        initiate(from, m);
        return;
    case ip::SessionClose:
    case ip::KeepAlive:
    case ip::TokenPassingPdu:
        break;
    default:
        log(QStringLiteral("%1: message id %2 not supported: error response")
                .arg(describe(from)).arg(h.id));
        // A request with an unknown id still counts as activity and restarts the inactivity timer.
        if (s)
            touch(*s);
        // The session's peer is preferred because under udp-other-port it names a different socket
        // than the one the request came in on.
        send(s ? s->peer : from, ip::Error, h.id, kStatusUnknownId, h.sequence);
        return;
    }
    if (!s) {
        // The master must open a session first. The connection stays: it may still do so.
        log(QStringLiteral("%1: %2 before Session Initiate: NAK")
                .arg(describe(from), QLatin1String(ip::idName(h.id))));
        send(from, ip::Nak, h.id, kStatusNoSession, h.sequence);
        return;
    }
    // Restarted when the request arrives, not when its answer leaves, so a delayed answer uses up
    // part of the idle time.
    touch(*s);
    const int id = s->id;
    switch (h.id) {
    case ip::KeepAlive:
        send(s->peer, ip::Response, ip::KeepAlive, 0, h.sequence);
        return;
    case ip::SessionClose:
        // Sent before the session ends: endSession() erases the peer used here, and its
        // disconnectFromHost() lets written bytes go out first.
        send(s->peer, ip::Response, ip::SessionClose, 0, h.sequence);
        endSession(id, QStringLiteral("closed by the master"));
        return;
    default:
        tokenPassing(id, m);
        return;
    }
}

void HartIpServer::initiate(const Peer &from, const ip::Message &m)
{
    const ip::Header &h = m.header;
    quint8 masterType = 0;
    quint32 asked = 0;
    // Both refusals return before touch(), so a session already open keeps its settings and its
    // running timer.
    if (!ip::parseSessionInitiateBody(m.body, &masterType, &asked)) {
        log(QStringLiteral("%1: Session Initiate refused: %2 body bytes, 5 needed")
                .arg(describe(from)).arg(m.body.size()));
        send(from, ip::Response, ip::SessionInitiate, kStatusTooFewBytes, h.sequence);
        return;
    }
    if (masterType > ip::kPrimaryMaster) {
        log(QStringLiteral("%1: Session Initiate refused: master type %2")
                .arg(describe(from)).arg(masterType));
        send(from, ip::Response, ip::SessionInitiate, kStatusBadMasterType, h.sequence,
             m.body.left(5));
        return;
    }
    // A timer set on the server wins over the master's. With 5000 here and 30000 asked, the
    // session gets 5000 and the answer carries kStatusTimerSet; with 0 here it gets 30000 and
    // status 0.
    const quint32 timer = opts.timerMs ? opts.timerMs : asked;
    Session *s = sessionOf(from);
    const bool again = s != nullptr;
    if (!s) {
        Session fresh;
        // Counted up before use, so the first id is 1 and 0 is free to mean no session.
        fresh.id = ++lastSessionId;
        fresh.peer = from;
        // The answering socket is chosen once, when the session opens; a later change of mode does
        // not move it.
        if (from.udp && opts.modes.udpOtherPort)
            fresh.peer.udp = sessionSocket;
        fresh.timer = new QTimer(this);
        fresh.timer->setSingleShot(true);
        const int id = fresh.id;
        // Captures the id, not a pointer, as the session may be gone by then. The mode is read
        // when the timer runs out, so a change applies to sessions already open.
        connect(fresh.timer, &QTimer::timeout, this, [this, id] {
            const auto it = sessions.find(id);
            if (it == sessions.end())
                return;
            const QString why = QStringLiteral("expired after %1 ms idle").arg(it->second.timerMs);
            if (opts.modes.silentDrop)
                dropSilently(id, why);
            else
                endSession(id, why);
        });
        s = &sessions.emplace(id, fresh).first->second;
        if (from.tcp)
            connections[from.tcp].session = id;
        else
            udpSessions.insert(udpKey(from.address, from.port), id);
    }
    // Initiating again keeps the id, the peer and the timer object; only the master type and the
    // timeout are replaced.
    s->masterType = masterType;
    s->timerMs = timer;
    send(s->peer, ip::Response, ip::SessionInitiate, timer == asked ? 0 : ip::kStatusTimerSet,
         h.sequence, ip::sessionInitiateBody(masterType, timer));
    touch(*s);
    QString what = QStringLiteral("session %1 %2: %3, master type %4, inactivity timer %5")
                       .arg(s->id)
                       .arg(again ? QStringLiteral("initiated again") : QStringLiteral("opened"),
                            describe(from))
                       .arg(masterType)
                       .arg(timer ? QStringLiteral("%1 ms").arg(timer) : QStringLiteral("none"));
    if (timer != asked)
        what += QStringLiteral(" (the server's; %1 ms asked)").arg(asked);
    if (s->peer.udp && s->peer.udp != from.udp)
        what += QStringLiteral(", answered from port %1").arg(s->peer.udp->localPort());
    log(what);
    // Last, since a connected slot may end the session and leave s pointing at nothing.
    if (!again)
        emit sessionOpened(s->id);
}

void HartIpServer::tokenPassing(int id, const ip::Message &m)
{
    const quint16 sequence = m.header.sequence;
    const Multiplexer::Decision d = mux.decide(m.body);
    QByteArray body;
    int delayMs = 0;
    switch (d.target) {
    case Multiplexer::Target::Nobody:
        log(QStringLiteral("session %1: PDU seq %2 for no station here (%3): no answer")
                .arg(id).arg(sequence).arg(hex(m.body)));
        return;
    case Multiplexer::Target::Multiplexer:
        body = d.answer;
        break;
    case Multiplexer::Target::Transmitter: {
        // The callback decides the answer, its delays and its faults; this method only packs the
        // outcome into a message.
        const VirtualTransmitter::Outcome out = serve(d.command, d.data);
        if (out.hangUp) {
            endSession(id, QStringLiteral("dropped by the hangup fault"));
            return;
        }
        if (out.emissions.isEmpty()) {
            if (opts.verbose)
                log(QStringLiteral("session %1: no answer to command %2").arg(id).arg(d.command));
            return;
        }
        // The station hands over the whole frame once it has come off the loop: a split answer
        // goes as one when its last part is due, junk before it stays on the loop.
        QByteArray loop;
        for (const Emission &e : out.emissions) {
            // Each delay counts from the part before it, so they add up: parts after 100 ms and 50
            // ms leave as one message after 150 ms.
            delayMs += e.delayMs;
            loop += e.bytes;
        }
        // Everything before the first preamble byte is cut as junk. Without any preamble byte all
        // the bytes are passed on.
        const int start = loop.indexOf(char(hart::kPreambleByte));
        const QByteArray frame = ip::withoutPreambles(start < 0 ? loop : loop.mid(start));
        // A request that came wrapped for the multiplexer gets its answer wrapped as well; a
        // direct one gets the bare frame.
        body = d.wrapped ? mux.wrap(d, frame) : frame;
        break;
    }
    }
    auto deliver = [this, id, sequence, body] {
        const auto it = sessions.find(id);
        if (it == sessions.end())
            return; // the session ended while the answer was due
        // Read at delivery, so a mode change also reaches answers still waiting. The publish
        // message takes the sequence number of the answer that follows it.
        if (opts.modes.publish)
            send(it->second.peer, ip::Publish, ip::TokenPassingPdu, 0, sequence,
                 publishFrame(body));
        send(it->second.peer, ip::Response, ip::TokenPassingPdu, 0, sequence, body);
    };
    if (delayMs <= 0)
        deliver();
    else
        QTimer::singleShot(delayMs, this, deliver);
}

HartIpServer::Session *HartIpServer::sessionOf(const Peer &from)
{
    // An unknown peer yields 0 from either table, and no session has that id, so the result is
    // null. The pointer holds until the session is erased.
    int id = 0;
    if (from.tcp)
        id = connections.value(from.tcp).session;
    else
        id = udpSessions.value(udpKey(from.address, from.port));
    const auto it = sessions.find(id);
    return it == sessions.end() ? nullptr : &it->second;
}

void HartIpServer::touch(Session &session)
{
    // A timeout of 0 does not start the timer. QTimer takes an int, so larger values are capped at
    // INT_MAX: 4294967295 becomes 2147483647.
    if (session.timerMs > 0)
        session.timer->start(int(qMin<quint32>(session.timerMs, INT_MAX)));
}

void HartIpServer::endSession(int id, const QString &why)
{
    const auto it = sessions.find(id);
    if (it == sessions.end())
        return;
    // Copied because the erase destroys the entry while its timer and peer are still needed. An id
    // no longer in the map has returned above, so ending twice does nothing.
    const Session s = it->second;
    sessions.erase(it);
    s.timer->stop();
    s.timer->deleteLater();
    if (s.peer.tcp) {
        const auto c = connections.find(s.peer.tcp);
        if (c != connections.end()) {
            c->session = 0;
            // Makes onTcpReadable() discard whatever the master sends while the connection closes.
            c->closing = true;
        }
        s.peer.tcp->disconnectFromHost(); // after what is still to be written
    } else {
        udpSessions.remove(udpKey(s.peer.address, s.peer.port));
    }
    log(QStringLiteral("session %1 %2 (%3)").arg(id).arg(why, describe(s.peer)));
    // Emitted after all tables are updated, so a slot that asks for sessionCount() gets the new
    // number.
    emit sessionEnded(id, why);
}

void HartIpServer::dropSilently(int id, const QString &why)
{
    const auto it = sessions.find(id);
    if (it == sessions.end())
        return;
    const Session s = it->second;
    sessions.erase(it);
    s.timer->stop();
    s.timer->deleteLater();
    if (s.peer.tcp) {
        const auto c = connections.find(s.peer.tcp);
        if (c != connections.end()) {
            c->session = 0;
            // The connection stays open and its input is still parsed and logged, but handle()
            // answers none of it.
            c->muted = true;
        }
    } else {
        // Found by session id. The key moves to the muted set, and erase() returns the next entry
        // so the walk can go on.
        for (auto key = udpSessions.begin(); key != udpSessions.end();) {
            if (key.value() == id) {
                mutedUdp.insert(key.key());
                key = udpSessions.erase(key);
            } else {
                ++key;
            }
        }
    }
    log(QStringLiteral("session %1 %2, dropped without a word (%3)").arg(id).arg(why, describe(s.peer)));
    emit sessionEnded(id, why);
}

bool HartIpServer::isMuted(const Peer &from) const
{
    // A socket missing from the table yields a default entry, which is not muted.
    if (from.tcp)
        return connections.value(from.tcp).muted;
    return mutedUdp.contains(udpKey(from.address, from.port));
}

void HartIpServer::send(const Peer &to, quint8 type, quint8 id, quint8 status, quint16 sequence,
                        const QByteArray &body)
{
    const QByteArray message = ip::encode(type, id, status, sequence, body);
    if (opts.verbose) {
        // Parsed back only to get a header that ip::describe() can print.
        const ip::ParseResult r = ip::parse(message);
        log(QStringLiteral("%1 out %2 %3").arg(describe(to), ip::describe(r.message.header),
                                               hex(body)));
    }
    if (to.tcp)
        to.tcp->write(message);
    else if (to.udp)
        to.udp->writeDatagram(message, to.address, to.port);
}

QString HartIpServer::describe(const Peer &peer)
{
    return QStringLiteral("%1 %2:%3")
        .arg(peer.tcp ? QStringLiteral("TCP") : QStringLiteral("UDP"), hostText(peer.address))
        .arg(peer.port);
}

QString HartIpServer::udpKey(const QHostAddress &address, quint16 port)
{
    return address.toString() + QLatin1Char('/') + QString::number(port);
}

void HartIpServer::log(const QString &text) const
{
    logLine(QStringLiteral("HART-IP ") + text);
}

QString HartIpServer::controlUsage()
{
    return QStringLiteral("hart-ip [sessions | close | drop | stop | timer [MS] | "
                          "route [CARD:CHANNEL] | mode [MODE]]");
}

QString HartIpServer::execute(const QStringList &args)
{
    // value() and mid() accept an empty list, so a line with no words gives an empty verb and gets
    // the status reply.
    const QString verb = args.value(0);
    const QStringList rest = args.mid(1);
    if (verb.isEmpty() && rest.isEmpty())
        return QStringLiteral("ok %1 sessions=%2 timer=%3 route=%4:%5 mode=%6")
            .arg(target()).arg(sessionCount()).arg(opts.timerMs)
            .arg(opts.card).arg(opts.channel).arg(opts.modes.toString());
    if (verb == QLatin1String("sessions") && rest.isEmpty())
        return QStringLiteral("ok sessions=%1 tcp=%2 udp=%3")
            .arg(sessionCount()).arg(sessionCount(false)).arg(sessionCount(true));
    if (verb == QLatin1String("close") && rest.isEmpty())
        return QStringLiteral("ok closed=%1").arg(closeAll());
    if (verb == QLatin1String("drop") && rest.isEmpty())
        return QStringLiteral("ok dropped=%1").arg(dropAll());
    if (verb == QLatin1String("stop") && rest.isEmpty()) {
        stop();
        return QStringLiteral("ok stopped");
    }
    if (verb == QLatin1String("timer") && rest.size() <= 1) {
        if (!rest.isEmpty()) {
            bool ok = false;
            const uint ms = rest.first().toUInt(&ok, 10);
            if (!ok)
                return QStringLiteral("error: hart-ip timer MS (0: the master's)");
            // Used by the next Session Initiate; sessions already open keep the timeout they were
            // given.
            setTimer(ms);
        }
        return QStringLiteral("ok timer=%1").arg(opts.timerMs);
    }
    if (verb == QLatin1String("route") && rest.size() <= 1) {
        if (!rest.isEmpty()) {
            quint8 card = 0, channel = 0;
            if (!HartIpOptions::parseRoute(rest.first(), &card, &channel))
                return QStringLiteral("error: hart-ip route CARD:CHANNEL (0 ... 255 each)");
            setRoute(card, channel);
        }
        return QStringLiteral("ok route=%1:%2").arg(opts.card).arg(opts.channel);
    }
    if (verb == QLatin1String("mode") && rest.size() <= 1) {
        if (!rest.isEmpty()) {
            const auto modes = HartIpModes::parse(rest.first());
            if (!modes)
                return QStringLiteral("error: hart-ip mode MODE; MODE is ") + HartIpModes::usage();
            // Replaces the whole set, so modes not named are switched off.
            setModes(*modes);
        }
        return QStringLiteral("ok mode=%1").arg(opts.modes.toString());
    }
    // Reached by an unknown verb and also by a known one with too many words.
    return QStringLiteral("error: ") + controlUsage();
}

} // namespace sim

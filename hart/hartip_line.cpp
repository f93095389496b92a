#include "hartip_line.h"

#include "hart_frame.h"
#include "hartip_mux.h"

#include <QHostInfo>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <climits>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/socket.h>

#include <cerrno>
#endif

namespace hart {

namespace {

// A socket let go with a Session Close still in it gets this long to send it.
constexpr int kGoodbyeMs = 1000;
// A NAK's status for a message that comes without a session (access restricted).
constexpr quint8 kNoSessionStatus = 16;

QString statusWords(quint8 type, quint8 status)
{
    const QString words = ip::statusText(type, status);
    if (words.isEmpty() || words.startsWith(QLatin1String("status ")))
        return QStringLiteral("status %1").arg(status);
    return QStringLiteral("status %1 (%2)").arg(status).arg(words);
}

bool isRefusal(quint8 type)
{
    return type == ip::Error || type == ip::Nak;
}

// A connected datagram socket readable without a datagram holds the error an ICMP message left:
// port unreachable, where no server listens.
bool refusedByPeer(QUdpSocket *socket)
{
#ifdef Q_OS_UNIX
    int pending = 0;
    socklen_t size = sizeof pending;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_ERROR, &pending, &size) == 0)
        return pending == ECONNREFUSED;
#endif
    return !socket->hasPendingDatagrams();
}

} // namespace

HartIpLine::HartIpLine(QObject *parent) : Line(parent)
{
    openTimer = new QTimer(this);
    openTimer->setObjectName(QStringLiteral("hartipOpenTimer"));
    openTimer->setSingleShot(true);
    openTimer->setInterval(kOpenTimeoutMs);
    connect(openTimer, &QTimer::timeout, this, &HartIpLine::openTimedOut);
    keepAliveTimer = new QTimer(this);
    keepAliveTimer->setObjectName(QStringLiteral("hartipKeepAliveTimer"));
    keepAliveTimer->setSingleShot(true);
    connect(keepAliveTimer, &QTimer::timeout, this, &HartIpLine::keepAliveDue);
    keepAliveAnswerTimer = new QTimer(this);
    keepAliveAnswerTimer->setObjectName(QStringLiteral("hartipKeepAliveAnswerTimer"));
    keepAliveAnswerTimer->setSingleShot(true);
    keepAliveAnswerTimer->setInterval(kKeepAliveAnswerMs);
    connect(keepAliveAnswerTimer, &QTimer::timeout, this, &HartIpLine::keepAliveUnanswered);
}

HartIpLine::~HartIpLine()
{
    blockSignals(true); // those listening may be gone already
    close();
    // The program is about to stop: the Close answers still due are waited for here, bounded.
    for (const auto &waiting : std::as_const(closing)) {
        if (waiting.first && !*waiting.second)
            waiting.first->waitForReadyRead(kCloseAnswerMs);
    }
}

bool HartIpLine::accepts(const QString &name) const
{
    return lineKindOf(name) == LineKind::HartIp;
}

bool HartIpLine::open(const QString &name)
{
    close();
    ++generation;
    error.clear();
    target = ip::parseTarget(name);
    if (!target.valid) {
        error = QStringLiteral("'%1' is not a HART-IP target hart-ip://HOST[:PORT][/CARD:CHANNEL] "
                               "or hart-ip+udp://HOST[:PORT][/CARD:CHANNEL]")
                    .arg(name);
        return false;
    }
    reopening = false;
    startSession();
    return true;
}

// Names only: the window and the CLI list targets as the user named them, without reaching out.
bool HartIpLine::probe(const QString &name)
{
    return ip::parseTarget(name).valid;
}

void HartIpLine::close()
{
    ++generation;
    dropSockets(stage == Stage::Ready || stage == Stage::Polling);
    stage = Stage::Closed;
    reopening = false;
    openTimer->stop();
    keepAliveTimer->stop();
    keepAliveAnswerTimer->stop();
    received.clear();
    muxAddress.clear();
    grantedTimerMs = 0;
    // `error` stays: the engine closes the line before it asks why the opening failed.
}

bool HartIpLine::isOpen() const
{
    return stage != Stage::Closed;
}

bool HartIpLine::isReady() const
{
    return stage == Stage::Ready;
}

void HartIpLine::startSession()
{
    stage = Stage::Connecting;
    stream.clear();
    pduOutstanding = false;
    keepAliveOutstanding = false;
    grantedTimerMs = 0;
    peerFollowed = false;
    udpConnected = false;
    muxAddress.clear();
    openTimer->start(kOpenTimeoutMs);
    // A socket per session: nothing of an earlier session can reach this one.
    if (target.udp) {
        udp = new QUdpSocket(this);
        connect(udp, &QUdpSocket::readyRead, this, &HartIpLine::onUdpReadyRead);
        connect(udp, &QUdpSocket::errorOccurred, this, &HartIpLine::onSocketError);
        QHostAddress literal;
        if (literal.setAddress(target.host)) {
            onHostFound(literal);
            return;
        }
        lookup = new QObject(this); // deleting it cancels the lookup's answer
        QHostInfo::lookupHost(target.host, lookup.data(), [this](const QHostInfo &info) {
            QObject *context = lookup.data();
            lookup.clear();
            if (context)
                context->deleteLater(); // not from within its own delivery
            if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
                failOpening(QStringLiteral("host %1 not found").arg(target.host));
                return;
            }
            onHostFound(info.addresses().constFirst());
        });
        return;
    }
    tcp = new QTcpSocket(this);
    tcp->setReadBufferSize(kReadChunk);
    connect(tcp, &QTcpSocket::connected, this, &HartIpLine::onTcpConnected);
    connect(tcp, &QTcpSocket::readyRead, this, &HartIpLine::onTcpReadyRead);
    connect(tcp, &QTcpSocket::disconnected, this, &HartIpLine::onTcpDisconnected);
    connect(tcp, &QTcpSocket::errorOccurred, this, &HartIpLine::onSocketError);
    tcp->connectToHost(target.host, target.port);
}

void HartIpLine::onHostFound(const QHostAddress &address)
{
    if (!udp || stage != Stage::Connecting)
        return;
    peerAddress = address;
    peerPort = target.port;
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    if (!udp->bind(QHostAddress(v6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4), 0)) {
        failOpening(QStringLiteral("no UDP socket: %1").arg(udp->errorString()));
        return;
    }
    sendInitiate();
}

void HartIpLine::onTcpConnected()
{
    // One small message waits for the other's answer: never held back to fill a segment.
    tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (stage == Stage::Connecting)
        sendInitiate();
}

void HartIpLine::sendInitiate()
{
    stage = Stage::Initiating;
    // The frames' address says secondary master: the session says the same.
    send(ip::SessionInitiate, ip::sessionInitiateBody(ip::kSecondaryMaster, kInactivityTimerMs),
         &initiateSequence);
}

void HartIpLine::send(quint8 id, const QByteArray &body, quint16 *sequenceUsed)
{
    const quint16 sequence = nextSequence++;
    if (sequenceUsed)
        *sequenceUsed = sequence;
    const QByteArray message = ip::encode(ip::Request, id, 0, sequence, body);
    if (tcp)
        tcp->write(message);
    else if (udp && udpConnected)
        udp->write(message);
    else if (udp)
        udp->writeDatagram(message, peerAddress, peerPort);
    else
        return;
    emit messageTraced(true, message);
    restartKeepAlive();
}

void HartIpLine::onTcpReadyRead()
{
    QTcpSocket *const socket = tcp;
    if (!socket)
        return;
    const QByteArray chunk = socket->read(kReadChunk);
    if (!chunk.isEmpty())
        lastBytes.start();
    stream += chunk;
    // One read may hold part of a message or several of them; the ones taken are cut off once,
    // not one by one (a flood of small messages would cost a copy of the rest each).
    int at = 0;
    while (tcp == socket && at < stream.size()) {
        const ip::ParseResult result = ip::parse(stream.constData() + at, int(stream.size()) - at);
        if (result.status == ip::Parse::Incomplete)
            break;
        if (result.status == ip::Parse::Invalid) {
            emit messageTraced(false, stream.mid(at));
            const QString reason = QStringLiteral("HART-IP stream from %1 out of step (%2): "
                                                  "connection dropped")
                                       .arg(place(), QLatin1String(result.problem));
            stream.clear();
            if (stage == Stage::Ready) {
                sessionDropped(reason);
            } else {
                failOpening(reason);
            }
            return;
        }
        const QByteArray whole = stream.mid(at, result.consumed);
        at += result.consumed;
        emit messageTraced(false, whole);
        handleMessage(result.message);
    }
    if (tcp == socket)
        stream.remove(0, at);
    // The socket holds at most a chunk: what it could not take yet is announced again.
    if (tcp == socket && socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HartIpLine::onTcpReadyRead, Qt::QueuedConnection);
}

void HartIpLine::onUdpReadyRead()
{
    QUdpSocket *const socket = udp;
    if (socket && udpConnected && refusedByPeer(socket)) {
        onUdpRefused();
        return;
    }
    int taken = 0;
    while (socket && udp == socket && socket->hasPendingDatagrams()) {
        if (++taken > kDatagramsPerTurn) {
            // The rest on a later turn: timers and the engine go on under a flood.
            QMetaObject::invokeMethod(this, &HartIpLine::onUdpReadyRead, Qt::QueuedConnection);
            return;
        }
        QByteArray datagram(int(qMax<qint64>(0, socket->pendingDatagramSize())), '\0');
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 size = socket->readDatagram(datagram.data(), datagram.size(), &sender,
                                                 &senderPort);
        if (size < 0)
            continue;
        datagram.truncate(int(size));
        // Only the target's host speaks in this session; once it answered Session Initiate,
        // only from the port it answered from.
        if (!sender.isEqual(peerAddress, QHostAddress::TolerantConversion)
            || (peerFollowed && senderPort != peerPort))
            continue;
        emit messageTraced(false, datagram);
        const ip::ParseResult result = ip::parse(datagram);
        if (result.status != ip::Parse::Complete) {
            emit problem(QStringLiteral("HART-IP datagram from %1 dropped: %2")
                             .arg(place(), result.problem ? QLatin1String(result.problem)
                                                          : QLatin1String("shorter than its header says")));
            continue;
        }
        const ip::Header &header = result.message.header;
        if (stage == Stage::Initiating && header.id == ip::SessionInitiate
            && header.type != ip::Request && header.sequence == initiateSequence) {
            // The server may hand the session to another port of its own: follow it. Connected
            // from now on, the socket hears of a server that is gone.
            peerPort = senderPort;
            peerFollowed = true;
            socket->connectToHost(peerAddress, peerPort);
            udpConnected = socket->state() == QAbstractSocket::ConnectedState;
        }
        handleMessage(result.message);
    }
}

void HartIpLine::handleMessage(const ip::Message &message)
{
    const ip::Header &header = message.header;
    if (header.type == ip::Publish) {
        if (pduOutstanding)
            ++publishesIgnored; // not asked for: ignored, but told of if the answer never comes
        return;
    }
    if (header.type == ip::Request) {
        // The server ends the session itself; other requests are not a master's to answer.
        if (header.id == ip::SessionClose) {
            if (stage == Stage::Ready)
                sessionDropped(QStringLiteral("%1 closed the HART-IP session").arg(place()));
            else if (stage != Stage::Closed)
                failOpening(QStringLiteral("%1 closed the HART-IP session while it was being "
                                           "opened")
                                .arg(place()));
        }
        return;
    }
    switch (stage) {
    case Stage::Initiating:
        if (header.id == ip::SessionInitiate && header.sequence == initiateSequence)
            handleInitiateAnswer(message);
        return;
    case Stage::Polling:
        if (header.id == ip::TokenPassingPdu && header.sequence == pollSequence)
            handlePollAnswer(message);
        return;
    case Stage::Ready:
        if (header.id == ip::KeepAlive && header.sequence == keepAliveSequence) {
            keepAliveOutstanding = false;
            keepAliveAnswerTimer->stop();
        }
        if (header.id == ip::TokenPassingPdu)
            handlePduAnswer(message);
        // Over UDP a server that ended the session tells so only by refusing the next message
        // as one without a session (NAK, status 16): a new session then, as when a TCP
        // connection drops.
        if (header.type == ip::Nak && header.status == kNoSessionStatus
            && (header.id == ip::TokenPassingPdu || header.id == ip::KeepAlive) && stage == Stage::Ready)
            sessionDropped(QStringLiteral("%1 no longer holds the HART-IP session: NAK response, %2")
                               .arg(place(), statusWords(header.type, header.status)));
        return; // Keep Alive answers and the rest: taken and done with
    case Stage::Closed:
    case Stage::Connecting:
        return;
    }
}

void HartIpLine::handleInitiateAnswer(const ip::Message &message)
{
    const ip::Header &header = message.header;
    if (header.type == ip::Response
        && (header.status == 0 || header.status == ip::kStatusTimerSet)) {
        // The timer in the answer is the one that holds, whatever the status says.
        quint32 timer = kInactivityTimerMs;
        if (!ip::parseSessionInitiateBody(message.body, nullptr, &timer))
            timer = kInactivityTimerMs;
        grantedTimerMs = timer;
        if (target.routed) {
            stage = Stage::Polling;
            send(ip::TokenPassingPdu, ip::pollFrame(), &pollSequence);
            return;
        }
        becomeReady();
        return;
    }
    const QString how = isRefusal(header.type)
                            ? QStringLiteral("%1 response, ").arg(QLatin1String(ip::typeName(header.type)))
                            : QString();
    failOpening(QStringLiteral("%1 refused the HART-IP session: %2%3")
                    .arg(place(), how, statusWords(header.type, header.status)));
}

void HartIpLine::handlePollAnswer(const ip::Message &message)
{
    const ip::Header &header = message.header;
    if (header.type != ip::Response) {
        failOpening(QStringLiteral("the multiplexer at %1 did not answer command 0: HART-IP %2 "
                                   "response, %3")
                        .arg(place(), QLatin1String(ip::typeName(header.type)),
                             statusWords(header.type, header.status)));
        return;
    }
    const QByteArray address = ip::longAddressFromCommand0(message.body);
    if (address.isEmpty()) {
        failOpening(QStringLiteral("the multiplexer at %1 answered command 0 without a usable "
                                   "long address")
                        .arg(place()));
        return;
    }
    muxAddress = address;
    becomeReady();
}

void HartIpLine::becomeReady()
{
    stage = Stage::Ready;
    reopening = false;
    openTimer->stop();
    restartKeepAlive();
    emit ready();
}

void HartIpLine::handlePduAnswer(const ip::Message &message)
{
    const ip::Header &header = message.header;
    if (header.type != ip::Response && !isRefusal(header.type))
        return;
    // A response answers the request that carried its sequence number. Any send of the frame
    // out counts (a resend is the same frame): the first one's answer may still be arriving.
    if (!pduOutstanding || !frameSequences.contains(header.sequence)) {
        if (pduOutstanding)
            ++staleAnswersIgnored;
        return;
    }
    pduOutstanding = false;
    // Nothing passed up for these: the transaction ends as when no answer comes.
    if (isRefusal(header.type)) {
        emit problem(QStringLiteral("HART-IP %1 response, %2")
                         .arg(QLatin1String(ip::typeName(header.type)),
                              statusWords(header.type, header.status)));
        return;
    }
    if (message.body.isEmpty()) {
        emit problem(QStringLiteral("HART-IP response without a frame, %1")
                         .arg(statusWords(header.type, header.status)));
        return;
    }
    QByteArray frame = message.body;
    if (target.routed) {
        const ip::Unwrapped unwrapped = ip::unwrapCommand77(frame);
        if (!unwrapped.ok) {
            emit problem(QStringLiteral("the multiplexer's answer is no command 77 answer"));
            return;
        }
        if (unwrapped.responseCode != 0) {
            emit problem(QStringLiteral("the multiplexer did not pass the frame on to card %1 "
                                        "channel %2: response code %3")
                             .arg(target.card)
                             .arg(target.channel)
                             .arg(unwrapped.responseCode));
            return;
        }
        if (unwrapped.frame.isEmpty()) {
            emit problem(QStringLiteral("the multiplexer's answer carries no frame from card %1 "
                                        "channel %2")
                             .arg(target.card)
                             .arg(target.channel));
            return;
        }
        frame = unwrapped.frame;
    }
    received += frame;
    emit bytesArrived();
}

void HartIpLine::write(const QByteArray &frame)
{
    // The engine writes once ready() came; until then there is no session to carry a frame.
    if (stage != Stage::Ready)
        return;
    const QByteArray pdu = target.routed
                               ? ip::wrapCommand77(muxAddress, target.card, target.channel, frame,
                                                   quint8(kPreambleLength))
                               : ip::withoutPreambles(frame);
    if (pdu.isEmpty()) {
        emit problem(QStringLiteral("a frame too long for the multiplexer was not sent"));
        return;
    }
    send(ip::TokenPassingPdu, pdu, &pduSequence);
    if (!resending) {
        frameSequences.clear();
        publishesIgnored = 0;
        staleAnswersIgnored = 0;
    }
    resending = false;
    frameSequences << pduSequence;
    pduOutstanding = true;
}

QByteArray HartIpLine::readAll()
{
    const QByteArray frames = received;
    received.clear();
    return frames;
}

void HartIpLine::discardInput()
{
    received.clear();
}

qint64 HartIpLine::bytesToWrite() const
{
    return tcp ? tcp->bytesToWrite() : 0;
}

bool HartIpLine::waitForBytesWritten(int msecs)
{
    if (!tcp || tcp->bytesToWrite() == 0)
        return true;
    return tcp->waitForBytesWritten(msecs);
}

qint64 HartIpLine::bufferedBytes() const
{
    return stream.size() + received.size() + (tcp ? tcp->bytesAvailable() : 0);
}

QString HartIpLine::errorString() const
{
    return error;
}

int HartIpLine::keepAliveIntervalMs() const
{
    if (grantedTimerMs == 0)
        return 0;
    const quint64 ms = quint64(grantedTimerMs) * kKeepAlivePercent / 100;
    return int(qBound<quint64>(1, ms, INT_MAX));
}

void HartIpLine::restartKeepAlive()
{
    const int interval = keepAliveIntervalMs();
    if (interval > 0 && (stage == Stage::Ready || stage == Stage::Polling))
        keepAliveTimer->start(interval);
}

void HartIpLine::keepAliveDue()
{
    if (stage != Stage::Ready)
        return;
    send(ip::KeepAlive, QByteArray(), &keepAliveSequence);
    keepAliveOutstanding = true;
    keepAliveAnswerTimer->start(kKeepAliveAnswerMs);
}

void HartIpLine::keepAliveUnanswered()
{
    if (stage == Stage::Ready && keepAliveOutstanding)
        renewSession();
}

// Not even an error response or a NAK came for the frame: the server has most likely removed
// the session (its timer ran out) and keeps the connection without a word. The resend goes in
// a new session; the engine resends once, so this happens at most once a transaction. A message
// still arriving says the server is there: the resend goes in this session, and the first send's
// answer still counts. One that stopped arriving (nothing for kStalledMs) leaves a stream that
// cannot recover: a new session then.
void HartIpLine::beforeResend()
{
    if (stage != Stage::Ready || !pduOutstanding)
        return;
    const QString instead = unansweredWords();
    if (!instead.isEmpty())
        emit problem(instead);
    if (!stream.isEmpty() && lastBytes.isValid() && lastBytes.elapsed() < kStalledMs) {
        resending = true;
        return;
    }
    renewSession();
}

QString HartIpLine::unansweredWords() const
{
    QStringList what;
    if (publishesIgnored > 0)
        what << QStringLiteral("%1 publish %2 ignored")
                    .arg(publishesIgnored)
                    .arg(publishesIgnored == 1 ? QStringLiteral("message") : QStringLiteral("messages"));
    if (staleAnswersIgnored > 0)
        what << QStringLiteral("%1 %2 to other requests ignored")
                    .arg(staleAnswersIgnored)
                    .arg(staleAnswersIgnored == 1 ? QStringLiteral("response") : QStringLiteral("responses"));
    if (stream.size() >= ip::kHeaderSize) {
        const ip::ParseResult partial = ip::parse(stream);
        what << QStringLiteral("a message incomplete (%1 of %2 bytes)")
                    .arg(stream.size())
                    .arg(partial.message.header.byteCount);
    } else if (!stream.isEmpty()) {
        what << QStringLiteral("a message incomplete (%1 bytes of its header)").arg(stream.size());
    }
    if (what.isEmpty())
        return QString();
    return QStringLiteral("no HART-IP answer from %1 in time: %2")
        .arg(place(), what.join(QLatin1String(", ")));
}

void HartIpLine::renewSession()
{
    dropSockets(true); // if the server still holds the session after all, it ends
    reopening = true;
    startSession();
}

void HartIpLine::onUdpRefused()
{
    const QString reason =
        QStringLiteral("%1 refused the connection (no HART-IP server there)").arg(place());
    if (stage == Stage::Ready && peerFollowed && peerPort != target.port) {
        // Only the session's own port is gone: the server's may still stand.
        sessionDropped(reason);
        return;
    }
    if (stage == Stage::Closed)
        return;
    if (stage == Stage::Ready)
        reopening = true; // as a TCP connection refused on reopening says
    failOpening(reason);
}

void HartIpLine::openTimedOut()
{
    if (stage == Stage::Closed || stage == Stage::Ready)
        return;
    failOpening(QStringLiteral("%1 within %2 s").arg(stageWords()).arg(kOpenTimeoutMs / 1000));
}

QString HartIpLine::stageWords() const
{
    switch (stage) {
    case Stage::Connecting:
        return QStringLiteral("no connection to %1").arg(place());
    case Stage::Initiating:
        return QStringLiteral("no answer to Session Initiate from %1").arg(place());
    case Stage::Polling:
        return QStringLiteral("no answer to command 0 from the multiplexer at %1").arg(place());
    case Stage::Closed:
    case Stage::Ready:
        break;
    }
    return QString();
}

QString HartIpLine::place() const
{
    const QString host = target.host.contains(QLatin1Char(':'))
                             ? QLatin1Char('[') + target.host + QLatin1Char(']')
                             : target.host;
    return QStringLiteral("%1:%2").arg(host).arg(target.port);
}

void HartIpLine::onTcpDisconnected()
{
    if (sender() != tcp)
        return;
    if (stage == Stage::Ready)
        sessionDropped(QStringLiteral("%1 closed the connection").arg(place()));
    else if (stage != Stage::Closed)
        failOpening(QStringLiteral("%1 closed the connection before the session stood")
                        .arg(place()));
}

void HartIpLine::onSocketError(QAbstractSocket::SocketError socketError)
{
    auto *socket = qobject_cast<QAbstractSocket *>(sender());
    if (!socket || (socket != tcp && socket != udp))
        return;
    if (socketError == QAbstractSocket::RemoteHostClosedError && socket == tcp)
        return; // disconnected() follows and says so
    QString reason;
    switch (socketError) {
    case QAbstractSocket::ConnectionRefusedError:
        reason = QStringLiteral("%1 refused the connection (no HART-IP server there)").arg(place());
        break;
    case QAbstractSocket::HostNotFoundError:
        reason = QStringLiteral("host %1 not found").arg(target.host);
        break;
    default:
        reason = QStringLiteral("%1: %2").arg(place(), socket->errorString());
        break;
    }
    if (stage == Stage::Ready) {
        if (socket == tcp) {
            sessionDropped(reason);
        } else {
            emit problem(reason); // a datagram lost: its request goes unanswered
        }
        return;
    }
    if (stage != Stage::Closed)
        failOpening(reason);
}

void HartIpLine::failOpening(const QString &reason)
{
    error = reopening ? QStringLiteral("the HART-IP session ended and a new one did not open: %1")
                            .arg(reason)
                      : reason;
    dropSockets(stage == Stage::Polling);
    stage = Stage::Closed;
    reopening = false;
    openTimer->stop();
    keepAliveTimer->stop();
    grantedTimerMs = 0;
    // Never from within open() or a caller's own call: the engine hears it from the event loop.
    const quint64 failed = generation;
    QMetaObject::invokeMethod(
        this,
        [this, failed] {
            if (failed == generation)
                emit openFailed();
        },
        Qt::QueuedConnection);
}

void HartIpLine::sessionDropped(const QString &reason)
{
    emit problem(reason);
    dropSockets(false);
    // Frames already received stay for the engine to read; the request out is lost with the
    // session and the engine's own rules resend it.
    reopening = true;
    startSession();
}

void HartIpLine::dropSockets(bool sayGoodbye)
{
    delete lookup.data();
    keepAliveTimer->stop();
    keepAliveAnswerTimer->stop();
    keepAliveOutstanding = false;
    if (sayGoodbye && (tcp || udp)) {
        quint16 sequence = 0;
        send(ip::SessionClose, QByteArray(), &sequence);
        keepAliveTimer->stop(); // send() set it again
        QAbstractSocket *socket = tcp ? static_cast<QAbstractSocket *>(tcp) : udp;
        tcp = nullptr;
        udp = nullptr;
        socket->disconnect(this);
        awaitCloseAnswer(socket, sequence);
    }
    if (tcp) {
        QTcpSocket *socket = tcp;
        tcp = nullptr;
        socket->disconnect(this);
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            socket->deleteLater();
        } else {
            connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
            // One that does not go quietly goes anyway.
            QTimer::singleShot(kGoodbyeMs, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
        }
    }
    if (udp) {
        udp->disconnect(this);
        udp->close();
        udp->deleteLater();
        udp = nullptr;
    }
    stream.clear();
    pduOutstanding = false;
    frameSequences.clear();
    resending = false;
    peerFollowed = false;
    udpConnected = false;
}

// Closing at once would make the answer meet a closed socket: a TCP reset, or an ICMP error
// over UDP. Not waited for by anyone: a new session has a socket of its own.
void HartIpLine::awaitCloseAnswer(QAbstractSocket *socket, quint16 sequence)
{
    auto *tcpSocket = qobject_cast<QTcpSocket *>(socket);
    auto *udpSocket = qobject_cast<QUdpSocket *>(socket);
    if (tcpSocket)
        tcpSocket->flush();
    const auto done = std::make_shared<bool>(false);
    const auto letGo = [socket, done] {
        if (*done)
            return;
        *done = true;
        socket->disconnect();
        if (socket->state() == QAbstractSocket::ConnectedState && qobject_cast<QTcpSocket *>(socket)) {
            connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
            QTimer::singleShot(kGoodbyeMs, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
            return;
        }
        socket->abort();
        socket->deleteLater();
    };
    QPointer<HartIpLine> self(this);
    const auto unparsed = std::make_shared<QByteArray>(); // TCP bytes of the answer so far
    connect(socket, &QIODevice::readyRead, socket, [=] {
        QList<QByteArray> messages;
        if (udpSocket) {
            while (udpSocket->hasPendingDatagrams()) {
                QByteArray datagram(int(qMax<qint64>(0, udpSocket->pendingDatagramSize())), '\0');
                const qint64 size = udpSocket->readDatagram(datagram.data(), datagram.size());
                if (size >= 0)
                    messages << datagram.left(int(size));
            }
        } else if (tcpSocket) {
            *unparsed += tcpSocket->readAll();
            for (;;) {
                const ip::ParseResult result = ip::parse(*unparsed);
                if (result.status != ip::Parse::Complete) {
                    if (result.status == ip::Parse::Invalid)
                        unparsed->clear();
                    break;
                }
                messages << unparsed->left(result.consumed);
                unparsed->remove(0, result.consumed);
            }
        }
        for (const QByteArray &whole : std::as_const(messages)) {
            const ip::ParseResult result = ip::parse(whole);
            if (result.status != ip::Parse::Complete)
                continue;
            if (self)
                emit self->messageTraced(false, whole);
            const ip::Header &header = result.message.header;
            if (header.id == ip::SessionClose && header.type != ip::Request
                && header.sequence == sequence) {
                letGo();
                return;
            }
        }
    });
    QTimer::singleShot(kCloseAnswerMs, socket, letGo);
    closing.erase(std::remove_if(closing.begin(), closing.end(),
                                 [](const auto &waiting) { return !waiting.first || *waiting.second; }),
                  closing.end());
    closing << qMakePair(QPointer<QAbstractSocket>(socket), done);
}

} // namespace hart

#pragma once

#include "hartip.h"
#include "line.h"
#include "target_name.h"

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QPointer>

#include <memory>

class QTcpSocket;
class QTimer;
class QUdpSocket;

namespace hart {

// A HART-IP session (TCP or UDP) to a target named hart-ip://HOST[:PORT][/CARD:CHANNEL] or
// hart-ip+udp://... . open() starts connecting and returns at once: the line is open but not
// ready until the session stands (and, through a multiplexer, its long address is known); then
// ready(), or openFailed() with the reason in errorString(). Frames go out as Token-Passing PDUs
// and each answer comes up whole, as its PDU carried it (a message line). A connection the
// server drops while the line is open is opened again at once: isReady() is false meanwhile; so is
// a session the server stopped answering (a Keep Alive or a request without any answer), since
// servers remove a session past its timer without a word. The session is a secondary master's,
// as the frames are. Over UDP the socket is connected to the port the server answers from, so a
// server that is gone shows as one over TCP: it refused the connection.
class HartIpLine : public Line
{
    Q_OBJECT

public:
    // The whole opening (connection, Session Initiate, the multiplexer's command 0) takes no
    // longer than this.
    static constexpr int kOpenTimeoutMs = 4000;
    // The inactivity close timer asked for in Session Initiate; the server's answer decides.
    static constexpr quint32 kInactivityTimerMs = 60000;
    // Keep Alive goes out this share of the granted timer after the last message sent.
    static constexpr int kKeepAlivePercent = 60;
    // A Keep Alive without an answer this long: the session is gone.
    static constexpr int kKeepAliveAnswerMs = 2000;
    // Session Close is answered; the socket waits this long for the answer before it goes.
    static constexpr int kCloseAnswerMs = 500;
    // TCP bytes taken in at a time (the socket holds no more either): a peer that floods the
    // connection costs at most this much beyond the message being put together.
    static constexpr int kReadChunk = 65536;
    // Datagrams taken in one turn of the event loop: a flood does not hold the loop.
    static constexpr int kDatagramsPerTurn = 64;
    // A server sends a message's bytes back to back: a message with none for this long has
    // stopped arriving.
    static constexpr int kStalledMs = 1000;

    explicit HartIpLine(QObject *parent = nullptr);
    ~HartIpLine() override;

    bool accepts(const QString &name) const override;
    Framing framing() const override { return Framing::Messages; }
    bool open(const QString &name) override;
    bool probe(const QString &name) override;
    void close() override;
    bool isOpen() const override;
    bool isReady() const override;
    void write(const QByteArray &frame) override;
    QByteArray readAll() override;
    void discardInput() override;
    qint64 bytesToWrite() const override;
    bool waitForBytesWritten(int msecs) override;
    void beforeResend() override;
    QString errorString() const override;

    // The inactivity timer the server granted, 0 while no session stands.
    quint32 inactivityTimerMs() const { return grantedTimerMs; }
    // How long after the last message sent a Keep Alive goes out; 0: none.
    int keepAliveIntervalMs() const;
    // The multiplexer's long address (routed targets), empty until known.
    QByteArray multiplexerAddress() const { return muxAddress; }
    // Received bytes the line holds: the socket's, a message being put together and frames not
    // read yet.
    qint64 bufferedBytes() const;

public slots:
    // The opening took too long (the timer's slot; tests call it instead of waiting).
    void openTimedOut();
    // Time for a Keep Alive (the timer's slot; tests call it instead of waiting).
    void keepAliveDue();
    // The Keep Alive's answer is overdue (the timer's slot; tests call it instead of waiting).
    void keepAliveUnanswered();

private:
    enum class Stage {
        Closed,
        Connecting, // host lookup and TCP connection
        Initiating, // Session Initiate sent
        Polling,    // command 0 to the multiplexer sent
        Ready,
    };

    void startSession();
    void onTcpConnected();
    void onTcpReadyRead();
    void onTcpDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void onUdpReadyRead();
    void onHostFound(const QHostAddress &address);
    void sendInitiate();
    void send(quint8 id, const QByteArray &body, quint16 *sequenceUsed = nullptr);
    void handleMessage(const ip::Message &message);
    void handleInitiateAnswer(const ip::Message &message);
    void handlePollAnswer(const ip::Message &message);
    void handlePduAnswer(const ip::Message &message);
    void becomeReady();
    // The opening went wrong: the line closes and says so (never from within open()).
    void failOpening(const QString &reason);
    // The connection or the session ended under an open line: a new session at once.
    void sessionDropped(const QString &reason);
    // The server answers no more: a new session, quietly (the trace shows it).
    void renewSession();
    void onUdpRefused();
    // Session Close went out on `socket`: it stays until the answer is in or kCloseAnswerMs.
    void awaitCloseAnswer(QAbstractSocket *socket, quint16 sequence);
    void dropSockets(bool sayGoodbye);
    void restartKeepAlive();
    QString stageWords() const;
    // What came instead of the answer to the frame out, empty when nothing did.
    QString unansweredWords() const;
    QString place() const;

    ip::Target target;
    Stage stage = Stage::Closed;
    bool reopening = false; // the session being opened replaces one the server dropped
    QString error;
    QTcpSocket *tcp = nullptr;
    QUdpSocket *udp = nullptr;
    QPointer<QObject> lookup; // context of a host lookup under way
    QHostAddress peerAddress; // UDP: the target host
    quint16 peerPort = 0;     // UDP: where datagrams go (followed from the Session Initiate answer)
    bool peerFollowed = false;
    QByteArray stream;        // TCP bytes not parsed yet
    QByteArray received;      // frames for readAll()
    QByteArray muxAddress;
    quint16 nextSequence = 0;
    quint16 initiateSequence = 0;
    quint16 pollSequence = 0;
    quint16 pduSequence = 0;
    bool pduOutstanding = false;   // no message at all came for the PDU sent last
    QList<quint16> frameSequences; // the frame out went under these (a resend adds one)
    bool resending = false;        // the next write is the frame out again
    QElapsedTimer lastBytes;       // since TCP bytes last came
    // Messages that came while the frame out waited for its answer, not being it.
    int publishesIgnored = 0;
    int staleAnswersIgnored = 0;
    quint16 keepAliveSequence = 0;
    bool keepAliveOutstanding = false;
    bool udpConnected = false;
    // Sockets let go after Session Close, each with whether it is done waiting for the answer.
    QList<QPair<QPointer<QAbstractSocket>, std::shared_ptr<bool>>> closing;
    quint32 grantedTimerMs = 0;
    QTimer *openTimer = nullptr;
    QTimer *keepAliveTimer = nullptr;
    QTimer *keepAliveAnswerTimer = nullptr;
    quint64 generation = 0; // counts opens and closes: a queued failure of an earlier one is void
};

} // namespace hart

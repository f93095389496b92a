#pragma once

#include "line.h"

#include <QByteArray>
#include <QList>

// A HART-IP line without a network, for trace tests: each open starts a session (Session
// Initiate, 30 s asked, 60 s set by the "server"), each frame written goes out in a
// Token-Passing PDU (wrapped in command 77 when routed), the answer queued for it comes back in a
// response PDU and each close ends the session. Every message is traced as the real line traces
// it: inside write() before the frame is handed on, and on arrival before bytesArrived().
class FakeIpLine : public hart::Line
{
    Q_OBJECT

public:
    explicit FakeIpLine(QObject *parent = nullptr);

    // Through a multiplexer at `muxAddress` (5 bytes), the transmitter on `card` and `channel`.
    void route(const QByteArray &muxAddress, quint8 card, quint8 channel);
    // The next frame written is answered with `frame`, the transmitter's answer (preambles optional).
    void answerNext(const QByteArray &frame);
    // Traces a message of the caller's as if it had gone out or come in.
    void traceMessage(bool outgoing, const QByteArray &message);
    // Every message traced so far, in order.
    QList<QByteArray> messages() const { return traced; }
    // A sequence number of its own for a message of the caller's.
    quint16 takeSequence() { return sequence++; }

    bool accepts(const QString &) const override { return true; }
    hart::Framing framing() const override { return hart::Framing::Messages; }
    bool open(const QString &name) override;
    void close() override;
    bool isOpen() const override { return opened; }
    void write(const QByteArray &frame) override;
    QByteArray readAll() override;
    void discardInput() override { input.clear(); }
    qint64 bytesToWrite() const override { return 0; }
    bool waitForBytesWritten(int) override { return true; }
    QString errorString() const override { return QString(); }

private:
    QByteArray muxAnswer(const QByteArray &answer) const;

    bool opened = false;
    quint16 sequence = 1;
    QByteArray mux;
    quint8 card = 0;
    quint8 channel = 0;
    QList<QByteArray> answers;
    QByteArray input;
    QList<QByteArray> traced;
};

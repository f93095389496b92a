/*
 * Imitates a HART-IP session in memory. write() traces the request and takes the oldest queued
 * answer, which a zero timer later traces, adds to `input` and announces with bytesArrived(), for
 * readAll() to collect. Answers therefore have to be queued before the write they belong to, and
 * the event loop has to run.
 */
#include "fakeipline.h"

#include "hart_frame.h"
#include "hartip.h"
#include "hartip_mux.h"

#include <QTimer>

namespace ip = hart::ip;

FakeIpLine::FakeIpLine(QObject *parent) : Line(parent) {}

void FakeIpLine::route(const QByteArray &muxAddress, quint8 routeCard, quint8 routeChannel)
{
    mux = muxAddress;
    card = routeCard;
    channel = routeChannel;
}

void FakeIpLine::answerNext(const QByteArray &frame)
{
    answers << ip::withoutPreambles(frame);
}

void FakeIpLine::traceMessage(bool outgoing, const QByteArray &message)
{
    traced << message;
    emit messageTraced(outgoing, message);
}

bool FakeIpLine::open(const QString &)
{
    // Opening an open line first traces the end of the old session, so the trace never shows two
    // sessions overlapping.
    close();
    opened = true;
    // A response repeats its request's number, so one is taken per exchange, not per message.
    const quint16 seq = sequence++;
    traceMessage(true, ip::encode(ip::Request, ip::SessionInitiate, 0, seq,
                                  ip::sessionInitiateBody(ip::kPrimaryMaster, 30000)));
    traceMessage(false, ip::encode(ip::Response, ip::SessionInitiate, ip::kStatusTimerSet, seq,
                                   ip::sessionInitiateBody(ip::kPrimaryMaster, 60000)));
    return true;
}

void FakeIpLine::close()
{
    if (!opened)
        return;
    opened = false;
    input.clear();
    const quint16 seq = sequence++;
    traceMessage(true, ip::encode(ip::Request, ip::SessionClose, 0, seq));
    traceMessage(false, ip::encode(ip::Response, ip::SessionClose, 0, seq));
}

// The multiplexer's command-77 answer around the transmitter's.
QByteArray FakeIpLine::muxAnswer(const QByteArray &answer) const
{
    const QByteArray data = ip::command77AnswerData(card, channel, answer);
    QByteArray frame;
    frame.append(char(hart::kAnswerDelimiter));
    // The top bit is set as in a primary master's frame: a first byte of 0x3a is sent as 0xba.
    frame.append(char(quint8(mux[0]) | 0x80));
    frame.append(mux.mid(1));
    frame.append(char(77));
    frame.append(char(data.size() + 2));
    frame.append(char(0)); // response code
    frame.append(char(0)); // device status
    frame.append(data);
    frame.append(char(hart::checkByte(reinterpret_cast<const quint8 *>(frame.constData()),
                                      frame.size())));
    return frame;
}

void FakeIpLine::write(const QByteArray &frame)
{
    if (!opened)
        return;
    // An empty `mux` means no route: the frame travels bare, without preambles.
    const QByteArray carried = mux.isEmpty() ? ip::withoutPreambles(frame)
                                             : ip::wrapCommand77(mux, card, channel, frame);
    const quint16 seq = sequence++;
    // Traced before the queue is looked at, so a request left unanswered still shows.
    traceMessage(true, ip::encode(ip::Request, ip::TokenPassingPdu, 0, seq, carried));
    if (answers.isEmpty())
        return;
    const QByteArray answer = answers.takeFirst();
    // The answer comes on a later turn, never inside write(). The line may be closed by then, in
    // which case nothing is traced or delivered.
    QTimer::singleShot(0, this, [this, seq, answer] {
        if (!opened)
            return;
        const QByteArray body = mux.isEmpty() ? answer : muxAnswer(answer);
        traceMessage(false, ip::encode(ip::Response, ip::TokenPassingPdu, 0, seq, body));
        // The reader gets the transmitter's frame only; the wrapping shows in the trace alone.
        const QByteArray frame =
            mux.isEmpty() ? answer : ip::unwrapCommand77(body).frame;
        input += frame;
        emit bytesArrived();
    });
}

QByteArray FakeIpLine::readAll()
{
    const QByteArray bytes = input;
    input.clear();
    return bytes;
}

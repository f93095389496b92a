// Writes the seed corpora: <dir>/check_answer (answers of every command, a few preamble lengths),
// <dir>/parse_request (every request, alone and in a noisy stream) and <dir>/hartip (HART-IP
// messages alone and back to back, command-77 and command-0 frames, target names).

#include "hart_frame.h"
#include "hartip.h"
#include "hartip_mux.h"
#include "target_name.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Opening for writing truncates, so a second run replaces the seeds of the first. False means the
// file could not be opened or took fewer bytes than given.
bool put(const QString &dir, const QString &name, const QByteArray &bytes)
{
    QFile f(dir + QLatin1Char('/') + name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Consecutive values make a shifted or misplaced copy visible: counting(7, 16) gives 0x10 to 0x16.
// Values past 255 wrap, and a count of 0 gives an empty array.
QByteArray counting(int count, int first)
{
    QByteArray b;
    for (int i = 0; i < count; ++i)
        b.append(char(first + i));
    return b;
}

} // namespace

// Exits with 2 on wrong usage, 1 when a directory or a seed could not be written, 0 otherwise.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_seeds <dir>\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString answers = root + QStringLiteral("/check_answer");
    const QString requests = root + QStringLiteral("/parse_request");
    const QString hartip = root + QStringLiteral("/hartip");
    // Existing directories are fine, and missing parents are created. Nothing is written unless
    // all three are there.
    if (!QDir().mkpath(answers) || !QDir().mkpath(requests) || !QDir().mkpath(hartip))
        return 1;

    // Collected with &=, which does not short-circuit: after a failed write the remaining seeds
    // are still attempted, and the failure shows in the exit code.
    bool ok = true;
    // Bytes that are not part of a request, here and behind each frame below, so the parser has to
    // find the frames among them.
    QByteArray stream = QByteArray::fromHex("00 13 82 11");
    for (int command : {1, 2, 3, 4, 5, 10, 11}) {
        // The byte count includes the two status bytes, which buildAnswer takes separately: 12 for
        // command 2 leaves 10 data bytes.
        const int n = hart::answerByteCount(command) - 2;
        QByteArray data = counting(n, command * 16);
        // Without this the first byte would be 0x30 or 0x40, and the answer would not count as
        // acknowledged.
        if (command == 3 || command == 4)
            data[0] = 1; // acknowledged
        // The number of preambles is the delimiter's index, so these are the three positions the
        // check accepts.
        for (int preambles : {3, 4, 5})
            ok &= put(answers, QStringLiteral("answer_%1_p%2").arg(command).arg(preambles),
                      hart::buildAnswer(command, data, 0, 0, preambles));

        HartCommand c;
        c.command = command;
        // All 32 bytes are set, 0x80 to 0x9F, so whatever part of them a request carries is known
        // and distinct.
        for (int i = 0; i < 32; ++i)
            c.data[i] = quint8(0x80 + i);
        const QByteArray frame = hart::buildRequest(c);
        ok &= put(requests, QStringLiteral("request_%1").arg(command), frame);
        stream += frame + QByteArray::fromHex("FF 82");
    }
    ok &= put(answers, QStringLiteral("unlisted_7"), hart::buildAnswer(7, counting(3, 1)));
    ok &= put(answers, QStringLiteral("response_code"), hart::buildAnswer(1, counting(7, 1), 0x40, 0x80));
    // No data at all: the byte count is 2 and the response code 7, the short form of a refusal.
    ok &= put(answers, QStringLiteral("refused_status_only"), hart::buildAnswer(3, {}, 7));
    // Response code 0 but a first data byte of 0, so the acknowledgement alone makes it a refusal.
    ok &= put(answers, QStringLiteral("not_acknowledged"), hart::buildAnswer(4, QByteArray(5, 0)));
    // With command 5 outstanding, the first answer is stale and the second is the one to find.
    // Together they take 26 + 20 = 46 bytes, well inside the 128-byte buffer.
    ok &= put(answers, QStringLiteral("two_answers"),
              hart::buildAnswer(2, counting(10, 1)) + hart::buildAnswer(5, counting(4, 1)));
    ok &= put(requests, QStringLiteral("stream"), stream);

    namespace ip = hart::ip;
    HartCommand read;
    read.command = 2;
    const QByteArray request = hart::buildRequest(read);
    const QByteArray answer = hart::buildAnswer(2, counting(10, 1));
    const QByteArray mux = QByteArray::fromHex("209A4A2C17");
    const QByteArray initiate =
        ip::encode(ip::Request, ip::SessionInitiate, 0, 1, ip::sessionInitiateBody(1, 30000));
    // Answers the initiate under the same sequence number 1, but with 60000 where the request had
    // 30000.
    const QByteArray timerSet = ip::encode(ip::Response, ip::SessionInitiate, ip::kStatusTimerSet, 1,
                                           ip::sessionInitiateBody(1, 60000));
    // A message carries the frame from its delimiter on, so the preambles come off first.
    const QByteArray pdu = ip::encode(ip::Request, ip::TokenPassingPdu, 0, 2, ip::withoutPreambles(request));
    const QByteArray answerPdu =
        ip::encode(ip::Response, ip::TokenPassingPdu, 0, 2, ip::withoutPreambles(answer));
    const QByteArray keepAlive = ip::encode(ip::Request, ip::KeepAlive, 0, 3);
    const QByteArray close = ip::encode(ip::Request, ip::SessionClose, 0, 4);
    ok &= put(hartip, QStringLiteral("initiate"), initiate);
    ok &= put(hartip, QStringLiteral("timer_set"), timerSet);
    ok &= put(hartip, QStringLiteral("pdu"), pdu);
    // Six messages back to back, giving the stream check several boundaries to cut between or
    // across.
    ok &= put(hartip, QStringLiteral("session"), initiate + timerSet + pdu + answerPdu + keepAlive + close);
    ok &= put(hartip, QStringLiteral("error_nak"),
              ip::encode(ip::Error, ip::TokenPassingPdu, 32, 5) + ip::encode(ip::Nak, ip::SessionInitiate, 15, 6));
    ok &= put(hartip, QStringLiteral("poll_pdu"), ip::encode(ip::Request, ip::TokenPassingPdu, 0, 7, ip::pollFrame()));
    const QByteArray wrapped = ip::wrapCommand77(mux, 2, 7, request);
    ok &= put(hartip, QStringLiteral("command77_request"), wrapped);
    // Byte 7 is the count and the data starts at 8; this bare data is the form
    // parseCommand77Request takes. The cast keeps a count above 127 from turning negative.
    ok &= put(hartip, QStringLiteral("command77_request_data"), wrapped.mid(8, quint8(wrapped[7])));
    ok &= put(hartip, QStringLiteral("command77_answer"),
              hart::buildAnswer(77, ip::command77AnswerData(2, 7, answer)));
    // Command 0 answers: HART 7 identity (22 bytes) in a long frame, HART 5 (12) in a short one.
    const QByteArray identity7 = QByteArray::fromHex("FEE09A050701020300 4A2C17 0502000300006012 3456");
    ok &= put(hartip, QStringLiteral("command0_long"), hart::buildAnswer(0, identity7));
    // The spaces are skipped by fromHex, so their uneven grouping does no harm. The count byte
    // 0x0E is 14: two status bytes and the 12 of the identity.
    QByteArray shortAnswer = QByteArray::fromHex("0680000E0000 FE3E0B0505010103000 0127C");
    // Computed over the 18 bytes present so far, before the append makes it the 19th.
    shortAnswer.append(char(hart::checkByte(reinterpret_cast<const quint8 *>(shortAnswer.constData()),
                                            shortAnswer.size())));
    ok &= put(hartip, QStringLiteral("command0_short"), shortAnswer);
    // Target names: the first byte picks the scheme (0 TCP, 1 UDP), the rest follows it.
    int n = 0;
    for (const char *name : {"mux.plant/2:7", "[::1]:5095", "gw:6000/0:255", "10.0.0.5"})
        ok &= put(hartip, QStringLiteral("target_%1").arg(n), QByteArray(1, char(n++ % 2)) + name);
    return ok ? 0 : 1;
}

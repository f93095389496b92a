// Writes the seed corpora: <dir>/check_answer (answers of every command, a few preamble lengths)
// and <dir>/parse_request (every request, alone and in a noisy stream).

#include "hart_frame.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

bool put(const QString &dir, const QString &name, const QByteArray &bytes)
{
    QFile f(dir + QLatin1Char('/') + name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray counting(int count, int first)
{
    QByteArray b;
    for (int i = 0; i < count; ++i)
        b.append(char(first + i));
    return b;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_seeds <dir>\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString answers = root + QStringLiteral("/check_answer");
    const QString requests = root + QStringLiteral("/parse_request");
    if (!QDir().mkpath(answers) || !QDir().mkpath(requests))
        return 1;

    bool ok = true;
    QByteArray stream = QByteArray::fromHex("00 13 82 11");
    for (int command : {1, 2, 3, 4, 5, 10, 11}) {
        const int n = hart::answerByteCount(command) - 2;
        QByteArray data = counting(n, command * 16);
        if (command == 3 || command == 4)
            data[0] = 1; // acknowledged
        for (int preambles : {3, 4, 5})
            ok &= put(answers, QStringLiteral("answer_%1_p%2").arg(command).arg(preambles),
                      hart::buildAnswer(command, data, 0, 0, preambles));

        HartCommand c;
        c.command = command;
        for (int i = 0; i < 32; ++i)
            c.data[i] = quint8(0x80 + i);
        const QByteArray frame = hart::buildRequest(c);
        ok &= put(requests, QStringLiteral("request_%1").arg(command), frame);
        stream += frame + QByteArray::fromHex("FF 82");
    }
    ok &= put(answers, QStringLiteral("unlisted_7"), hart::buildAnswer(7, counting(3, 1)));
    ok &= put(answers, QStringLiteral("response_code"), hart::buildAnswer(1, counting(7, 1), 0x40, 0x80));
    ok &= put(answers, QStringLiteral("refused_status_only"), hart::buildAnswer(3, {}, 7));
    ok &= put(answers, QStringLiteral("not_acknowledged"), hart::buildAnswer(4, QByteArray(5, 0)));
    ok &= put(answers, QStringLiteral("two_answers"),
              hart::buildAnswer(2, counting(10, 1)) + hart::buildAnswer(5, counting(4, 1)));
    ok &= put(requests, QStringLiteral("stream"), stream);
    return ok ? 0 : 1;
}

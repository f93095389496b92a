#include "hart_frame.h"

namespace hart {

quint8 checkByte(const quint8 *bytes, int length)
{
    quint8 x = 0;
    for (int i = 0; i < length; ++i)
        x ^= bytes[i];
    return x;
}

int requestDataLength(int) { return -1; }
int answerByteCount(int) { return -1; }
int buildRequest(const HartCommand &, quint8 *, int) { return 0; }
QByteArray buildRequest(const HartCommand &) { return {}; }
CheckResult checkAnswer(const quint8 *, int, HartValue &) { return {}; }
CheckResult checkAnswer(const QByteArray &, HartValue &) { return {}; }
QByteArray buildAnswer(int, const QByteArray &, quint8, quint8, int) { return {}; }
ParsedRequest parseRequest(const QByteArray &) { return {}; }

} // namespace hart

// The trace of a HART-IP line: every message of the line in one decoded line above the frame it
// carries, as the real trace writer writes it; and Debian's tshark, fed the messages of such a
// trace, decodes what the trace says.
#include "fakeipline.h"
#include "frametrace.h"
#include "hart_serial.h"
#include "hartip.h"
#include "tracewriter.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Lets frames be written as spaced hex: "01 0D" becomes two bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// In the frames of the tables below the first byte appears as A0, which is 0x20 with the top bit
// 0x80 set.
const char kMuxAddress[] = "20 9A 4A 2C 17";
// The transmitter's configuration answer: Pt100, C, damping 2, -50.0 ... 850.0.
const char kConfigAnswer[] = "FF FF FF FF FF 86 11 C8 4C 80 12 02 0C 00 00 00 01 00 00 00 02 05 DC 29 04 78";

// One trace entry: the arrows giving its direction, the raw bytes and the words of the line
// beneath them.
struct Entry
{
    QString direction;
    QByteArray bytes;
    QString words;
};

// A trace file's entries: "DATE TIME >> HEX" then the words, indented.
QList<Entry> entries(const QString &text)
{
    static const QRegularExpression head(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} (>>|<<) ([0-9A-F ]+)$"));
    QList<Entry> list;
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Stops one line early, because an entry needs a second line with its words.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QRegularExpressionMatch m = head.match(lines[i]);
        if (!m.hasMatch())
            continue;
        Entry e;
        e.direction = m.captured(1);
        e.bytes = QByteArray::fromHex(m.captured(2).toLatin1());
        e.words = lines[i + 1].trimmed();
        // The words line sits under the bytes, past the time stamp.
        if (!lines[i + 1].startsWith(QString(27, QLatin1Char(' '))))
            e.words = QStringLiteral("(words not indented) ") + e.words;
        list << e;
        // Steps over the words line just used; the loop's own increment then moves to the next
        // entry.
        ++i;
    }
    return list;
}

// One command 2 read through the engine on a fake HART-IP line, traced into `path`.
bool readConfiguration(const QString &path, bool routed, QList<QByteArray> *messages,
                       const std::function<void(FakeIpLine *)> &more = {})
{
    // The pointer is kept after the engine gets it, so that the test can script the line's answers
    // and read back the messages that passed.
    auto *line = new FakeIpLine;
    Hart_serial engine(line);
    // Attached before the port is opened; otherwise Session Initiate would be missing from the
    // trace.
    TraceWriter::toFile(&engine, path);
    if (routed)
        line->route(hex(kMuxAddress), 2, 7);
    if (!engine.openPort(QStringLiteral("hart-ip://gw")))
        return false;
    // The answer is queued and the spy connected before the command is sent, so neither the reply
    // nor its signal can be missed.
    line->answerNext(hex(kConfigAnswer));
    QSignalSpy values(&engine, &Hart_serial::ValueUpdate);
    HartCommand read;
    read.command = 2;
    engine.send(read);
    // Runs the event loop for up to five seconds. On a timeout the function returns false and
    // leaves the caller's message list untouched.
    if (!values.wait(5000))
        return false;
    if (more) {
        // By now the first session has been closed again, so the extra messages need a second one.
        // Opening it adds another Session Initiate exchange, and stop() adds another Session
        // Close.
        engine.openPort(QStringLiteral("hart-ip://gw"));
        more(line);
        engine.stop();
    }
    *messages = line->messages();
    return true;
}

QString readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as an empty string, which the callers' comparisons then
    // reject.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Outcome of one script run. The exit code stays -1 unless the process ended normally, so a crash,
// a failed start or a timeout cannot pass for a code returned by the script.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run runScript(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("bash"),
            QStringList{QStringLiteral(TERMIVA_SOURCE_DIR "/scripts/check-hartip-tshark.sh")} + args);
    Run r;
    // Allows five seconds to start and a minute to finish. After a timeout the QProcess destructor
    // kills the process when p goes out of scope.
    if (!p.waitForStarted(5000) || !p.waitForFinished(60000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

// Tests the trace at three levels: the words for a single message, the whole file written while
// the engine reads over a fake line, and the agreement of such a file with tshark, which decodes
// the same bytes independently.
class TestHartIpTrace : public QObject
{
    Q_OBJECT

private slots:
    void messageWords_data();
    void messageWords();
    void headerLinesAboveFrames_data();
    void headerLinesAboveFrames();

    // tshark_check_sample
    void tsharkAgrees_data();
    void tsharkAgrees();
    void tsharkFindsAMismatch();
    void tsharkDecodesNothing();

private:
    static QString missingTools();
    QString sampleTrace(QTemporaryDir &dir, bool routed);
};

void TestHartIpTrace::messageWords_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("words");

    // Eight header bytes hold version, message type, message id, status, then sequence and length
    // in two bytes each. The length counts the header: 0x0D = 13 = 8 + 5. In the body, 01 is the
    // master type and 00 00 75 30 is 30000 ms.
    QTest::newRow("Session Initiate")
        << hex("01 00 00 00 00 01 00 0D 01 00 00 75 30")
        << "HART-IP v1 request Session Initiate status 0 seq 1 length 13, master type 1 (primary), "
           "inactivity timer 30000 ms";
    QTest::newRow("Session Initiate, timer set")
        << hex("01 01 00 08 00 01 00 0D 01 00 00 EA 60")
        << "HART-IP v1 response Session Initiate status 8 (timer set by the server) seq 1 length 13, "
           "master type 1 (primary), inactivity timer 60000 ms";
    // Only the header is present, so the words must end at the length and not reach for a master
    // type or timer.
    QTest::newRow("Session Initiate refused, no body")
        << hex("01 01 00 0F 00 01 00 08")
        << "HART-IP v1 response Session Initiate status 15 (all sessions in use) seq 1 length 8";
    // The carried frame has no preamble. It has a one-byte address, and its last byte is the XOR
    // of the others: 02 ^ 80 ^ 00 ^ 00 = 82.
    QTest::newRow("command 0, short frame")
        << hex("01 00 03 00 00 02 00 0D 02 80 00 00 82")
        << "HART-IP v1 request Token-Passing PDU status 0 seq 2 length 13, carries command 0 "
           "request to poll address 0";
    QTest::newRow("command 1, long frame")
        << hex("01 00 03 00 00 03 00 11 82 11 C8 4C 80 12 01 00 84")
        << "HART-IP v1 request Token-Passing PDU status 0 seq 3 length 17, carries command 1 "
           "request to 11 C8 4C 80 12";
    // 0x1D = 29 is the 8 byte header plus a 21 byte frame: delimiter, 5 address bytes, command,
    // byte count, 12 data bytes and check byte.
    QTest::newRow("answer")
        << hex("01 01 03 00 00 04 00 1D 86 11 C8 4C 80 12 02 0C 00 00 00 01 00 00 00 02 05 DC 29 04 78")
        << "HART-IP v1 response Token-Passing PDU status 0 (success) seq 4 length 29, carries "
           "command 2 answer from 11 C8 4C 80 12, response code 0";
    // The check byte is 79 where 78 would match. The frame is still described, with the fault
    // added at the end, so a damaged answer stays readable in the trace.
    QTest::newRow("answer, wrong check byte")
        << hex("01 01 03 00 00 04 00 1D 86 11 C8 4C 80 12 02 0C 00 00 00 01 00 00 00 02 05 DC 29 04 79")
        << "HART-IP v1 response Token-Passing PDU status 0 (success) seq 4 length 29, carries "
           "command 2 answer from 11 C8 4C 80 12, response code 0, wrong check byte";
    // The message itself is complete, 18 bytes as its header says. It is the frame inside that
    // breaks off: its count 0C promises 12 data bytes and only 2 follow.
    QTest::newRow("answer cut short inside")
        << hex("01 01 03 00 00 04 00 12 86 11 C8 4C 80 12 02 0C 00 00")
        << "HART-IP v1 response Token-Passing PDU status 0 (success) seq 4 length 18, carries "
           "command 2 answer cut short (10 bytes)";
    // 4D is command 77, with 0B = 11 data bytes: card 02, channel 07, 05, and then the inner frame
    // from 82 to 00. The inner frame has no check byte; the closing 08 belongs to the outer one.
    QTest::newRow("command 77 request")
        << hex("01 00 03 00 00 05 00 1C 82 A0 9A 4A 2C 17 4D 0B 02 07 05 82 11 C8 4C 80 12 02 00 08")
        << "HART-IP v1 request Token-Passing PDU status 0 seq 5 length 28, carries command 77 "
           "request to A0 9A 4A 2C 17 for card 2 channel 7: command 2 request to 11 C8 4C 80 12";
    // Here the response code and status of the outer answer (00 00) come before card and channel,
    // so the inner frame starts four bytes into the data instead of three.
    QTest::newRow("command 77 answer")
        << hex("01 01 03 00 00 05 00 29 86 A0 9A 4A 2C 17 4D 18 00 00 02 07 86 11 C8 4C 80 12 02 0C "
               "00 00 00 01 00 00 00 02 05 DC 29 04 E5")
        << "HART-IP v1 response Token-Passing PDU status 0 (success) seq 5 length 41, carries command "
           "77 answer from A0 9A 4A 2C 17, response code 0, from card 2 channel 7: command 2 "
           "answer from 11 C8 4C 80 12, response code 0";
    // A refusal has just the two status bytes, so no card, channel or inner answer may be named.
    QTest::newRow("command 77, multiplexer refuses")
        << hex("01 01 03 00 00 05 00 13 86 A0 9A 4A 2C 17 4D 02 02 00 80")
        << "HART-IP v1 response Token-Passing PDU status 0 (success) seq 5 length 19, carries command "
           "77 answer from A0 9A 4A 2C 17, response code 2";
    QTest::newRow("error") << hex("01 03 03 20 00 06 00 08")
                           << "HART-IP v1 error Token-Passing PDU status 32 (busy) seq 6 length 8";
    QTest::newRow("NAK") << hex("01 0F 03 40 00 06 00 08")
                         << "HART-IP v1 NAK Token-Passing PDU status 64 (message id not supported) "
                            "seq 6 length 8";
    // Status 0 stands bare in a request, while a response spells it out as success.
    QTest::newRow("Keep Alive") << hex("01 00 02 00 00 07 00 08")
                                << "HART-IP v1 request Keep Alive status 0 seq 7 length 8";
    QTest::newRow("unknown message id with a body")
        << hex("01 00 09 00 00 08 00 0A 12 34")
        << "HART-IP v1 request unknown message id 9 status 0 seq 8 length 10, 2 body bytes";
    // Three preamble bytes with no delimiter after them: the body is reported by its size.
    QTest::newRow("PDU without a frame")
        << hex("01 00 03 00 00 09 00 0B FF FF FF")
        << "HART-IP v1 request Token-Passing PDU status 0 seq 9 length 11, carries no frame (3 bytes)";
    QTest::newRow("not a message") << hex("02 00 02 00 00 01 00 08")
                                   << "HART-IP: not a message, unknown version (8 bytes)";
    // The header announces 0x11 = 17 bytes but only 9 are there, so the message is not decoded any
    // further.
    QTest::newRow("cut short") << hex("01 00 03 00 00 03 00 11 82")
                               << "HART-IP: a message cut short (9 bytes)";
}

void TestHartIpTrace::messageWords()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, words);
    QCOMPARE(transmitter::describeMessage(message), words);
}

void TestHartIpTrace::headerLinesAboveFrames_data()
{
    QTest::addColumn<bool>("routed");
    QTest::addColumn<QString>("carriedRequest");
    QTest::addColumn<QString>("carriedAnswer");
    QTest::addColumn<int>("requestLength");
    QTest::addColumn<int>("answerLength");

    // 17 is the 8 byte header plus a 9 byte request, and 29 the header plus the 21 byte answer.
    QTest::newRow("direct") << false << "carries command 2 request to 11 C8 4C 80 12"
                            << "carries command 2 answer from 11 C8 4C 80 12, response code 0" << 17
                            << 29;
    // Wrapping in command 77 adds 11 bytes to the request and 12 to the answer, which gives 28 and
    // 41.
    QTest::newRow("through a multiplexer")
        << true
        << "carries command 77 request to A0 9A 4A 2C 17 for card 2 channel 7: command 2 request to "
           "11 C8 4C 80 12"
        << "carries command 77 answer from A0 9A 4A 2C 17, response code 0, from card 2 channel 7: "
           "command 2 answer from 11 C8 4C 80 12, response code 0"
        << 28 << 41;
}

void TestHartIpTrace::headerLinesAboveFrames()
{
    QFETCH(bool, routed);
    QFETCH(QString, carriedRequest);
    QFETCH(QString, carriedAnswer);
    QFETCH(int, requestLength);
    QFETCH(int, answerLength);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.log"));
    QList<QByteArray> messages;
    QVERIFY(readConfiguration(path, routed, &messages));
    const QString text = readAll(path);
    const QList<Entry> list = entries(text);

    // Six messages and two frames. Each frame comes right after the message that carried it, and a
    // response repeats the sequence number of its request. The frame lines are the same on both
    // routes, because the multiplexer shows only in the message lines.
    const QStringList expected{
        ">> HART-IP v1 request Session Initiate status 0 seq 1 length 13, master type 1 (primary), "
        "inactivity timer 30000 ms",
        "<< HART-IP v1 response Session Initiate status 8 (timer set by the server) seq 1 length 13, "
        "master type 1 (primary), inactivity timer 60000 ms",
        QStringLiteral(">> HART-IP v1 request Token-Passing PDU status 0 seq 2 length %1, %2")
            .arg(requestLength)
            .arg(carriedRequest),
        ">> request command 2 (read configuration), 0 data bytes",
        QStringLiteral("<< HART-IP v1 response Token-Passing PDU status 0 (success) seq 2 length %1, %2")
            .arg(answerLength)
            .arg(carriedAnswer),
        "<< accepted: command 2 (read configuration), byte count 12, status 00 00 (success; device: "
        "no flags): sensor Pt100, unit C, damping 2, lower -50.0 C, upper 850.0 C",
        ">> HART-IP v1 request Session Close status 0 seq 3 length 8",
        "<< HART-IP v1 response Session Close status 0 (success) seq 3 length 8",
    };
    QStringList got;
    for (const Entry &e : list)
        got << e.direction + QLatin1Char(' ') + e.words;
    QCOMPARE(got, expected);

    // Each message's bytes whole in its line, as the line handed them up.
    QList<QByteArray> traced;
    // Frame entries have other words, so this filter leaves only the messages.
    for (const Entry &e : list)
        if (e.words.startsWith(QLatin1String("HART-IP")))
            traced << e.bytes;
    QCOMPARE(traced, messages);
    // Fixed indexes are usable because the comparison of all entries above has already settled
    // their number and order.
    QCOMPARE(list[3].bytes, hex("FF FF FF FF FF 82 11 C8 4C 80 12 02 00 87"));
    // The answer as its PDU carried it: a message line has no preambles to show.
    QCOMPARE(list[5].bytes, hex(kConfigAnswer).mid(hart::kPreambleLength));
}

// tshark and text2pcap come with scripts/install-deps.sh --dev: their absence is a broken
// set-up, which fails the test rather than passing it unseen.
QString TestHartIpTrace::missingTools()
{
    QStringList missing;
    for (const char *tool : {"tshark", "text2pcap"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            missing << QLatin1String(tool);
    // An empty result means both tools were found; the callers use it as their condition and
    // otherwise as the failure text.
    if (missing.isEmpty())
        return QString();
    return missing.join(QStringLiteral(" and "))
           + QStringLiteral(" not installed: run scripts/install-deps.sh --dev");
}

// A session with a read, Keep Alives, an error and a NAK.
QString TestHartIpTrace::sampleTrace(QTemporaryDir &dir, bool routed)
{
    const QString path = dir.filePath(QStringLiteral("sample.log"));
    QList<QByteArray> messages;
    const bool done = readConfiguration(path, routed, &messages, [](FakeIpLine *line) {
        namespace ip = hart::ip;
        // Reserves three sequence numbers in a row. The first serves the Keep Alive pair, and seq
        // + 1 and seq + 2 are used below, so the Session Close that follows cannot take one of
        // them.
        const quint16 seq = line->takeSequence();
        line->takeSequence();
        line->takeSequence();
        line->traceMessage(true, ip::encode(ip::Request, ip::KeepAlive, 0, seq));
        line->traceMessage(false, ip::encode(ip::Response, ip::KeepAlive, 0, seq));
        // The error and the NAK are put straight into the trace with no request before them, as
        // only their decoding matters here.
        line->traceMessage(false, ip::encode(ip::Error, ip::TokenPassingPdu, 32, seq + 1));
        line->traceMessage(false, ip::encode(ip::Nak, ip::TokenPassingPdu, 64, seq + 2));
    });
    // A failed read gives an empty path, which the tests check before they start the script.
    return done ? path : QString();
}

void TestHartIpTrace::tsharkAgrees_data()
{
    QTest::addColumn<bool>("udp");
    QTest::addColumn<bool>("routed");
    QTest::newRow("TCP, direct") << false << false;
    QTest::newRow("UDP, through a multiplexer") << true << true;
}

void TestHartIpTrace::tsharkAgrees()
{
    QFETCH(bool, udp);
    QFETCH(bool, routed);
    QVERIFY2(missingTools().isEmpty(), qPrintable(missingTools()));
    QTemporaryDir dir;
    const QString path = sampleTrace(dir, routed);
    QVERIFY(!path.isEmpty());

    const Run r = runScript(udp ? QStringList{QStringLiteral("--udp"), path} : QStringList{path});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    // Session Initiate and Close twice, the read, Keep Alive both ways, the error and the NAK.
    QVERIFY2(r.out.endsWith(QStringLiteral("tshark agrees on all 14 HART-IP messages\n")),
             qPrintable(r.out));
    // Counts the rows marked ok as well, so the closing sentence alone is not enough to pass.
    QCOMPARE(r.out.count(QStringLiteral(" ok\n")), 14);
    // Expected columns are version, message type, message id, sequence, length and command. The
    // outer command counts, so the routed read shows 77 and not 2.
    const QString pdu = routed ? QStringLiteral("1 0 3 2 28 77") : QStringLiteral("1 0 3 2 17 2");
    // The same columns must appear twice in the row of the third message: first as the trace's
    // words state them, then as tshark decodes the bytes.
    QVERIFY2(r.out.contains(QRegularExpression(QStringLiteral("\\n +3 >> +%1 +%1 +ok\\n").arg(pdu))),
             qPrintable(r.out));
}

void TestHartIpTrace::tsharkFindsAMismatch()
{
    QVERIFY2(missingTools().isEmpty(), qPrintable(missingTools()));
    QTemporaryDir dir;
    const QString path = sampleTrace(dir, false);
    QVERIFY(!path.isEmpty());
    QString text = readAll(path);
    // The trace claims another sequence number than its bytes carry.
    const QString claim = QStringLiteral("Token-Passing PDU status 0 seq 2 length 17");
    // Without this check a change in the wording would make the replacement do nothing, and the
    // failure would show up only later, in the script's result.
    QVERIFY(text.contains(claim));
    text.replace(claim, QStringLiteral("Token-Passing PDU status 0 seq 5 length 17"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
    f.close();

    const Run r = runScript({path});
    // Exit code 1 is the script's own verdict; -1 would mean that it did not finish.
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.out.contains(QRegularExpression(
                 QStringLiteral("\\n +3 >> +1 0 3 5 17 2 +1 0 3 2 17 2 +MISMATCH\\n"))),
             qPrintable(r.out));
    // Just the altered line may differ; the other 13 messages must still agree.
    QVERIFY2(r.err.contains(QStringLiteral("1 of 14 messages differ")), qPrintable(r.err));
}

void TestHartIpTrace::tsharkDecodesNothing()
{
    QVERIFY2(missingTools().isEmpty(), qPrintable(missingTools()));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("serial.log"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // A trace as a serial line leaves it: a bare frame with preambles and no message line, so the
    // script has nothing to compare and must not report success.
    f.write("2026-12-16 17:46:29.200 >> FF FF FF FF FF 82 11 C8 4C 80 12 02 00 87\n"
            "                            request command 2 (read configuration), 0 data bytes\n");
    f.close();
    Run r = runScript({path});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("no HART-IP message in")), qPrintable(r.err));

    // Lines that say HART-IP over bytes tshark does not take for HART-IP.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The entry is well formed for the trace, so the script gets as far as tshark, and the failure
    // must come from tshark's empty result.
    f.write("2026-12-16 17:46:29.200 >> 01 00 09 00 00 08 00 0A 12 34\n"
            "                            HART-IP v1 request unknown message id 9 status 0 seq 8 "
            "length 10, 2 body bytes\n");
    f.close();
    r = runScript({path});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("tshark decoded no HART-IP message")), qPrintable(r.err));
}

// Unlike an appless main, this one creates a QCoreApplication, whose event loop the signal wait in
// readConfiguration needs; no display is required.
QTEST_GUILESS_MAIN(TestHartIpTrace)
#include "tst_hartiptrace.moc"

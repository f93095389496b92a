// Pieces of termiva-cli in process: the port check's seam, and the frame trace's words for
// each verdict the engine can give.
#include "frametrace.h"
#include "portcheck.h"
#include "report.h"
#include "simfixture.h"

#include <QtTest>

using namespace transmitter;
using namespace cli;

// Runs three pieces of the command-line tool inside the test process instead of starting the
// program. The port listing is called with a substitute device check, and its entries then go
// through the text and JSON reports. The other two tests are table driven: each _data slot fills
// rows that QtTest hands one at a time to the slot of the same name, which passes a frame to
// describeBlock or describeRequest and checks the words. Verdicts are built by hand, so the
// wording is tested apart from the engine.
class TestCliPieces : public QObject
{
    Q_OBJECT

private slots:
    void portsWithADeniedDevice();
    void traceWords_data();
    void traceWords();
    void requestWords_data();
    void requestWords();
};

void TestCliPieces::portsWithADeniedDevice()
{
    SimFixture fx(1);
    QVERIFY2(fx.isValid(), qPrintable(fx.error()));
    qputenv("TERMIVA_PORT_DIR", fx.portDir().toLocal8Bit());
    // com2 has to exist as a link like com1; the lambda below then overrides what the real check
    // would say about it.
    QVERIFY(QFile::link(fx.linkPath(), fx.portDir() + "/com2"));
    const QString denied = fx.portDir() + "/com2";
    QStringList checked;
    // root opens anything: the denial comes through the seam, the rest from the real check
    const DeviceCheck check = [&](const QString &path) {
        checked << path;
        if (path == denied) {
            DeviceStatus s;
            s.state = DeviceState::Denied;
            s.group = QStringLiteral("dialout");
            return s;
        }
        return checkDevice(path);
    };
    const QVector<PortEntry> entries = listPorts(check);
    // Unset before the comparisons: a failed QCOMPARE returns at once and would leave the variable
    // set for the tests that follow.
    qunsetenv("TERMIVA_PORT_DIR");

    QCOMPARE(entries.size(), 256);
    // One check for each of the 256 entries, so listing does not probe a device twice.
    QCOMPARE(checked.size(), 256);
    QCOMPARE(entries[0].name, QStringLiteral("COM1"));
    QCOMPARE(entries[0].device, fx.portDir() + "/com1");
    QCOMPARE(entries[0].status.state, DeviceState::Opens);
    QCOMPARE(entries[1].status.state, DeviceState::Denied);
    QCOMPARE(entries[2].status.state, DeviceState::Absent);
    // The index is the port number less one: entries[9] is COM10.
    QCOMPARE(entries[9].device, fx.portDir() + "/com10"); // opened as \\.\COM10, same device

    QString text;
    QTextStream out(&text);
    // The first three entries cover one state each: opens, denied, absent.
    Report(false, out).ports(entries.mid(0, 3), QStringLiteral("1200-8O1"));
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].endsWith(" opens"));
    // leftJustified pads the path to 16 characters but does not cut a longer one, so the expected
    // line holds for a temporary folder of any length.
    QCOMPARE(lines[1], QStringLiteral("COM2    %1 1200-8O1     permission denied: the device belongs to group "
                                      "dialout; add your user to it (sudo usermod -aG dialout "
                                      "$USER) and log in again")
                           .arg(denied.leftJustified(16)));
    QVERIFY(lines[2].contains(" absent: check that the modem is plugged in"));

    // The stream appends to this string; clearing it leaves the JSON report alone in it.
    text.clear();
    Report(true, out).ports(entries.mid(1, 1), QStringLiteral("1200-8O1"));
    QVERIFY2(text.contains("\"group\":\"dialout\"") && text.contains("\"state\":\"denied\"")
                 && text.contains("\"line\":\"1200-8O1\""),
             qPrintable(text));
    // Checking a port may open the device, but must not send the transmitter a request.
    QVERIFY(fx.received().isEmpty());
}

namespace {

QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

// A verdict as a table cell: finding, delimiter index, reason, stale command.
QVector<int> verdict(hart::Finding finding, int delimiter = 5,
                     hart::Reject reason = hart::Reject::None, int stale = -1)
{
    // traceWords reads these cells back by position, so the order here and there must agree. A row
    // may append a fifth cell to mark an echo.
    return {int(finding), delimiter, int(reason), stale};
}

// Takes the frame by value, so the caller's copy stays intact and one good reading can serve
// several rows. The index must lie inside the frame.
QByteArray spoilt(QByteArray frame, int at, char value)
{
    frame[at] = value;
    return frame;
}

} // namespace

void TestCliPieces::traceWords_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QVector<int>>("result");
    QTest::addColumn<QString>("words");

    using hart::Finding;
    using hart::Reject;
    // After the unit byte come 07d0 = 2000, giving (2000 - 2000) / 10 = 0.0 C, then 0fa0 = 4000,
    // giving 4.00 mA, then 08cd = 2253, giving 25.3 C. The byte count is these 7 data bytes plus 2
    // status bytes, 9.
    const QByteArray reading = answerFrame(1, hex("0007d00fa008cd"));
    QTest::newRow("accepted reading")
        << reading << 1 << verdict(Finding::Accepted)
        << "accepted: command 1 (read process values), byte count 9, status 00 00: PV 0.0 C, "
           "current 4.00 mA (0.00 %), CJC 25.3 C";
    // Same numbers with the other unit byte: 25.3 C becomes 25.3 * 1.8 + 32 = 77.54, shown as 77.5
    // F.
    QTest::newRow("accepted in F after a stale one")
        << answerFrame(1, hex("0107d00fa008cd")) << 1 << verdict(Finding::Accepted, 5, Reject::None, 2)
        << "accepted: command 1 (read process values), byte count 9, status 00 00: PV 32.0 F, "
           "current 4.00 mA (0.00 %), CJC 77.5 F (a stale answer to command 2 before it was skipped)";
    // The limits use the same scale: 05dc = 1500 is -50.0 C and 2904 = 10500 is 850.0 C.
    QTest::newRow("configuration")
        << answerFrame(2, hex("00010000000205dc2904")) << 2 << verdict(Finding::Accepted)
        << "accepted: command 2 (read configuration), byte count 12, status 00 00: sensor Pt100, "
           "unit C, damping 2, lower -50.0 C, upper 850.0 C";
    // 0799 = 1945 lies 55 below 2000, hence -5.5 C; 2710 = 10000 is a gain of 1.0000.
    QTest::newRow("offset") << answerFrame(5, hex("07992710")) << 5 << verdict(Finding::Accepted)
                            << "accepted: command 5 (PV offset), byte count 6, status 00 00: zero -5.5 C, gain 1.0000";
    QTest::newRow("trim") << answerFrame(4, hex("010fac000c")) << 4 << verdict(Finding::Accepted)
                          << "accepted: command 4 (output trim), byte count 7, status 00 00: "
                             "acknowledged, output 4.012 mA, trim +0.012 mA";
    QTest::newRow("stale")
        << answerFrame(10, hex("0000")) << 3 << verdict(Finding::Stale)
        << "STALE: command 10 (prepare write), byte count 4, status 00 00, while command 3 is "
           "outstanding: not taken, still waiting";
    // The right check byte is taken from the intact frame's last two hex digits, so the row holds
    // no precomputed checksum.
    QTest::newRow("check byte")
        << spoilt(reading, reading.size() - 1, 0x00) << 1
        << verdict(Finding::Rejected, 5, Reject::CheckByte)
        << QStringLiteral("REJECTED, wrong check byte 00, should be %1: command 1 (read process "
                          "values), byte count 9, status 00 00")
               .arg(QString::fromLatin1(reading.toHex().right(2).toUpper()));
    // The delimiter is at 5 and the address fills bytes 6 to 10, so index 7 is its second byte,
    // printed here as 00.
    QTest::newRow("address") << spoilt(reading, 7, 0x00) << 1
                             << verdict(Finding::Rejected, 5, Reject::Address)
                             << "REJECTED, from another address (11 00 4C 80 12): command 1";
    QTest::newRow("byte count") << answerFrame(2, hex("0000")) << 2
                                << verdict(Finding::Rejected, 5, Reject::ByteCount)
                                << "REJECTED, byte count 4, command 2 needs 12: command 2";
    QTest::newRow("acknowledgement")
        << answerFrame(3, hex("00")) << 3 << verdict(Finding::Rejected, 5, Reject::Acknowledgement)
        << "REJECTED, acknowledgement 00, not 01: the transmitter refused: command 3";
    // Twelve bytes end just after the command byte, before the byte count.
    QTest::newRow("cut short") << reading.left(12) << 1 << verdict(Finding::Rejected, 5, Reject::Truncated)
                               << "REJECTED, frame cut short";
    QTest::newRow("unlisted") << answerFrame(7, hex("00")) << 1 << verdict(Finding::Unlisted)
                              << "answer to command 7, outside the command set: transaction ended";
    QTest::newRow("no frame") << QByteArray(10, '\x01') << 1 << verdict(Finding::NoFrame, -1)
                              << "no frame: no delimiter at byte 3, 4 or 5; read again";
    QTest::newRow("discarded") << QByteArray(3, '\xff') << 1 << verdict(Finding::Discarded, -1)
                               << "discarded: 3 bytes, too short or not a long frame";
    const QByteArray echo = requestFrame(1);
    QTest::newRow("echo") << echo << 1 << verdict(Finding::Echo) << "echo of the request frame, not an answer";
    // The parentheses append the 1 to the vector as its fifth cell; without them it would go into
    // the row as a column of its own. The delimiter index counts from the start of the block, so
    // the echo's length is added.
    QTest::newRow("accepted behind the echo")
        << echo + reading << 1 << (verdict(Finding::Accepted, echo.size() + 5) << 1)
        << "accepted: command 1 (read process values), byte count 9, status 00 00: PV 0.0 C, "
           "current 4.00 mA (0.00 %), CJC 25.3 C (behind the echo of the request, skipped)";
}

void TestCliPieces::traceWords()
{
    QFETCH(QByteArray, block);
    QFETCH(int, expected);
    QFETCH(QVector<int>, result);
    QFETCH(QString, words);

    hart::CheckResult verdict;
    verdict.finding = hart::Finding(result[0]);
    verdict.delimiterIndex = result[1];
    verdict.reason = hart::Reject(result[2]);
    verdict.staleCommand = result[3];
    // Rows with four cells have no echo; the size test keeps the read inside the vector.
    verdict.echo = result.size() > 4 && result[4];

    const QString line = describeBlock(block, expected, verdict);
    // Only the start of the line is compared; whatever follows the expected words is free, except
    // that it must not break the line.
    QVERIFY2(line.startsWith(words), qPrintable(line));
    QVERIFY(!line.contains('\n'));
}

void TestCliPieces::requestWords_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("words");

    QTest::newRow("monitoring") << requestFrame(1) << "request command 1 (read process values), 0 data bytes";
    // Requests carry no status bytes, so the count is the data alone: 10 here, against 12 in the
    // answer with the same configuration.
    QTest::newRow("write")
        << requestFrame(3, hex("00010000000205dc2904"))
        << "request command 3 (write configuration), 10 data bytes: sensor Pt100, unit C, "
           "damping 2, lower -50.0 C, upper 850.0 C";
    QTest::newRow("offset read") << requestFrame(11, hex("0000000000"))
                                 << "request command 11 (CJC offset), 5 data bytes: read";
    // The leading 01 makes this a write; the row above, all zeros, is worded as a read.
    QTest::newRow("offset write") << requestFrame(5, hex("0107992710"))
                                  << "request command 5 (PV offset), 5 data bytes: write zero -5.5 C, gain 1.0000";
    QTest::newRow("enter 20") << requestFrame(4, hex("aa000000000000"))
                              << "request command 4 (output trim), 7 data bytes: enter calibration "
                                 "mode at, or pick, the 20 mA point";
    // Against the row above, the first byte selects the 4 mA point instead of 20 mA, and the two
    // 01 bytes turn entering into a step down.
    QTest::newRow("step down 4") << requestFrame(4, hex("55010100000000"))
                                 << "request command 4 (output trim), 7 data bytes: one step down at the 4 mA point";
    QTest::newRow("leave") << requestFrame(4, hex("00000000000000"))
                           << "request command 4 (output trim), 7 data bytes: leave calibration mode";
    QTest::newRow("not a frame") << hex("ffff82") << "request: 3 bytes, not a whole request frame";
}

void TestCliPieces::requestWords()
{
    QFETCH(QByteArray, frame);
    QFETCH(QString, words);
    // Whole text, unlike traceWords: nothing may follow the expected words.
    QCOMPARE(describeRequest(frame), words);
}

QTEST_GUILESS_MAIN(TestCliPieces)
#include "tst_clipieces.moc"

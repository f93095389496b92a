/*
 * Checks the wording of the two status bytes of an answer, the response code and the device
 * status. Tables of byte values and expected words drive the functions under test, first with each
 * byte alone and then with both joined into one line. The top bit of the first byte decides how it
 * is read: below 0x80 it is a code, from 0x80 up a set of communication error flags, and then the
 * second byte is left out of the words. Languages are numbered 0 to 3, and English is the default.
 */
#include "devicestatus.h"

#include <QtTest>

using namespace transmitter;

class TestDeviceStatus : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot ending in _data with the slot of the same name without the suffix and
    // runs that one once per row, so both must be renamed together.
    void deviceStatus_data();
    void deviceStatus();
    void responseCode_data();
    void responseCode();
    void bothBytes_data();
    void bothBytes();
    void everyLanguageNamesEveryBit();
};

void TestDeviceStatus::deviceStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("portuguese");

    QTest::newRow("none") << 0x00 << "no flags" << "sem sinalizações";
    QTest::newRow("80") << 0x80 << "device malfunction" << "falha do dispositivo";
    QTest::newRow("40") << 0x40 << "configuration changed" << "configuração alterada";
    QTest::newRow("20") << 0x20 << "cold start" << "partida a frio";
    QTest::newRow("10") << 0x10 << "more status available" << "mais status disponível";
    QTest::newRow("08") << 0x08 << "loop current fixed" << "corrente de malha fixa";
    QTest::newRow("04") << 0x04 << "loop current saturated" << "corrente de malha saturada";
    QTest::newRow("02") << 0x02 << "non-primary variable out of limits"
                        << "variável não primária fora dos limites";
    QTest::newRow("01") << 0x01 << "primary variable out of limits"
                        << "variável primária fora dos limites";
    // 0x81 is 0x80 + 0x01. Names are joined by a comma from the highest bit down, the same order
    // as the single-bit rows above.
    QTest::newRow("sensor break 81") << 0x81
                                     << "device malfunction, primary variable out of limits"
                                     << "falha do dispositivo, variável primária fora dos limites";
    QTest::newRow("start-up 60") << 0x60 << "configuration changed, cold start"
                                 << "configuração alterada, partida a frio";
    QTest::newRow("all FF") << 0xFF
                            << "device malfunction, configuration changed, cold start, more status "
                               "available, loop current fixed, loop current saturated, "
                               "non-primary variable out of limits, primary variable out of limits"
                            << "falha do dispositivo, configuração alterada, partida a frio, mais "
                               "status disponível, corrente de malha fixa, corrente de malha "
                               "saturada, variável não primária fora dos limites, variável "
                               "primária fora dos limites";
}

void TestDeviceStatus::deviceStatus()
{
    QFETCH(int, status);
    QFETCH(QString, english);
    QFETCH(QString, portuguese);
    QCOMPARE(deviceStatusWords(quint8(status)), english);
    // Language 3 is Portuguese. The line before leaves the argument out, which pins English as the
    // default.
    QCOMPARE(deviceStatusWords(quint8(status), 3), portuguese);
    QCOMPARE(deviceStatusWords(quint8(status), 7), english); // unknown language reads as English
    // One name per set bit: 0x60 has two bits and gives two names. 0x00 gives an empty list, so
    // "no flags" exists only in the joined words and not as a name.
    QCOMPARE(deviceStatusNames(quint8(status)).size(), qPopulationCount(quint8(status)));
}

void TestDeviceStatus::responseCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("english");
    QTest::addColumn<bool>("communication");
    QTest::addColumn<bool>("warning");

    QTest::newRow("0 success") << 0 << "success" << false << false;
    QTest::newRow("2") << 2 << "invalid selection" << false << false;
    QTest::newRow("5") << 5 << "too few data bytes received" << false << false;
    QTest::newRow("7") << 7 << "in write-protect mode" << false << false;
    // Warnings do not form one range: 8 and 127 are warnings, while 9, which lies between them, is
    // an error.
    QTest::newRow("8 warning") << 8 << "command-specific warning 8" << false << true;
    QTest::newRow("9 error") << 9 << "command-specific error 9" << false << false;
    QTest::newRow("16") << 16 << "access restricted" << false << false;
    QTest::newRow("32 busy") << 32 << "busy" << false << false;
    QTest::newRow("33") << 33 << "delayed response initiated" << false << false;
    QTest::newRow("64") << 64 << "command not implemented" << false << false;
    QTest::newRow("127 warning") << 127 << "command-specific warning 127" << false << true;
    // Bit 0x80 marks the communication error and adds no detail of its own, so alone it gives the
    // bare words. The other bits are named after a colon.
    QTest::newRow("80 alone") << 0x80 << "communication error" << true << false;
    QTest::newRow("C0 vertical parity") << 0xC0 << "communication error: vertical parity error"
                                        << true << false;
    QTest::newRow("A0 overrun") << 0xA0 << "communication error: overrun error" << true << false;
    QTest::newRow("90 framing") << 0x90 << "communication error: framing error" << true << false;
    QTest::newRow("88 longitudinal") << 0x88 << "communication error: longitudinal parity error"
                                     << true << false;
    QTest::newRow("82 overflow") << 0x82 << "communication error: buffer overflow" << true << false;
    // 0xD8 is 0x80 + 0x40 + 0x10 + 0x08, so three errors are named, highest bit first.
    QTest::newRow("D8 several") << 0xD8
                                << "communication error: vertical parity error, framing error, "
                                   "longitudinal parity error"
                                << true << false;
    // 0x85 is 0x80 + 0x04 + 0x01. Bits without a name must still show up, as hex, rather than
    // vanish from the text.
    QTest::newRow("85 reserved bits") << 0x85
                                      << "communication error: reserved bit 0x04, reserved bit 0x01"
                                      << true << false;
}

void TestDeviceStatus::responseCode()
{
    QFETCH(int, code);
    QFETCH(QString, english);
    QFETCH(bool, communication);
    QFETCH(bool, warning);
    QCOMPARE(responseCodeWords(quint8(code)), english);
    QCOMPARE(isCommunicationError(quint8(code)), communication);
    // For every code in the table the two predicates are exact opposites: the second byte is a
    // device status unless the first reports a communication error.
    QCOMPARE(carriesDeviceStatus(quint8(code)), !communication);
    QCOMPARE(isWarning(quint8(code)), warning);
    // A name in every interface language, never the English one passed off as another.
    for (int language = 1; language <= 3; ++language) {
        const QString words = responseCodeWords(quint8(code), language);
        QVERIFY(!words.isEmpty());
        QVERIFY2(words != english, qPrintable(words));
    }
}

void TestDeviceStatus::bothBytes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("words");

    QTest::newRow("all well") << 0 << 0 << "success; device: no flags";
    // 32 and 0x20 are the same number, read as a busy code in the first byte and as the cold start
    // flag in the second. This row cannot notice swapped arguments; the next one, with 0 and 0x81,
    // does.
    QTest::newRow("busy, cold start") << 32 << 0x20 << "busy; device: cold start";
    QTest::newRow("sensor break") << 0 << 0x81
                                  << "success; device: device malfunction, primary variable out of "
                                     "limits";
    // A communication error's second byte is no device status.
    QTest::newRow("framing error") << 0x90 << 0x81 << "communication error: framing error";
}

void TestDeviceStatus::bothBytes()
{
    QFETCH(int, code);
    QFETCH(int, status);
    QFETCH(QString, words);
    QCOMPARE(statusWords(quint8(code), quint8(status)), words);
}

void TestDeviceStatus::everyLanguageNamesEveryBit()
{
    for (int bit = 0; bit < 8; ++bit) {
        // A set, so that equal names in two languages count once and its size is the number of
        // different names.
        QSet<QString> names;
        for (int language = 0; language <= 3; ++language) {
            const char *name = deviceStatusBitName(quint8(1 << bit), language);
            // The null test comes first, since the second half reads through the pointer; an empty
            // name fails as well.
            QVERIFY(name && *name);
            names << QString::fromUtf8(name);
        }
        QVERIFY(names.size() >= 3); // the two Chinese may agree, the rest differ
    }
    // Only a value with exactly one bit set has a name: 0x03 has two bits and 0x00 has none, and
    // both give a null pointer.
    QCOMPARE(deviceStatusBitName(0x03), nullptr);
    QCOMPARE(deviceStatusBitName(0x00), nullptr);
    // Chinese joins the names with its own enumeration mark instead of a comma and a blank.
    QCOMPARE(deviceStatusWords(0x81, 1), QStringLiteral("设备故障、主变量超限"));
    QCOMPARE(hexStatus(0x0A), QStringLiteral("0x0A"));
}

QTEST_APPLESS_MAIN(TestDeviceStatus)
#include "tst_devicestatus.moc"

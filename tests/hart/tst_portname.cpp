/*
 * Checks how hart::resolvePortName() turns a Windows port name into a Linux path. Each row carries
 * a folder for TERMIVA_PORT_DIR, a name and the expected path; resolve() sets or clears the
 * variable before the call, because it is process-wide, and cleanup() removes it. An empty
 * expected path means that the name is refused.
 */
#include "port_name.h"

#include <QtTest>

class TestPortName : public QObject
{
    Q_OBJECT
private slots:
    void resolve_data();
    void resolve();
    // Qt Test runs this after each row, also when a failed QCOMPARE has left resolve() early.
    void cleanup() { qunsetenv("TERMIVA_PORT_DIR"); }
};

void TestPortName::resolve_data()
{
    QTest::addColumn<QString>("dir"); // TERMIVA_PORT_DIR; null: unset
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    // Default-constructed and so null; a literal "" arrives empty but not null, and resolve()
    // tells the two apart with isNull().
    const QString unset;
    QTest::newRow("COM1") << unset << "COM1" << "/dev/ttyS0";
    QTest::newRow("COM32") << unset << "COM32" << "/dev/ttyS31";
    // The numbers run in blocks of 32: COM33 opens the second block, so its index is 33 - 33 = 0.
    QTest::newRow("COM33") << unset << "COM33" << "/dev/ttyUSB0";
    QTest::newRow("COM64") << unset << "COM64" << "/dev/ttyUSB31";
    QTest::newRow("COM65") << unset << "COM65" << "/dev/ttyACM0";
    QTest::newRow("COM96") << unset << "COM96" << "/dev/ttyACM31";
    QTest::newRow("COM97") << unset << "COM97" << "";
    QTest::newRow("COM256") << unset << "COM256" << "";
    QTest::newRow("device namespace") << unset << "\\\\.\\COM12" << "/dev/ttyS11";
    QTest::newRow("device namespace COM40") << unset << "\\\\.\\COM40" << "/dev/ttyUSB7";

    QTest::newRow("dir COM1") << "/tmp/ports" << "COM1" << "/tmp/ports/com1";
    QTest::newRow("dir COM97") << "/tmp/ports" << "COM97" << "/tmp/ports/com97";
    QTest::newRow("dir COM256") << "/tmp/ports" << "COM256" << "/tmp/ports/com256";
    QTest::newRow("dir namespace") << "/tmp/ports" << "\\\\.\\COM200" << "/tmp/ports/com200";
    QTest::newRow("dir trailing slash") << "/home/u/.wine/dosdevices/" << "COM3"
                                        << "/home/u/.wine/dosdevices/com3";
    QTest::newRow("dir set but empty") << "" << "COM2" << "/dev/ttyS1";

    // Near misses in number, spelling and prefix; the last ends in a full-width digit, which a
    // Unicode digit test would accept.
    for (const char *bad : {"COM0", "COM257", "COM1000", "COM", "COM01", "COM-1", "COM+1", "COM1 ",
                            " COM1", "com1", "Com1", "COMx", "COM1a", "LPT1", "", "\\\\.\\",
                            "\\\\.\\COM0", "\\\\.\\\\\\.\\COM1", "\\\\?\\COM1", "/dev/ttyS0",
                            "COM１"}) {
        QTest::addRow("never opens '%s'", bad) << unset << QString::fromUtf8(bad) << "";
        QTest::addRow("never opens '%s' with dir", bad) << "/tmp/ports" << QString::fromUtf8(bad) << "";
    }
}

void TestPortName::resolve()
{
    QFETCH(QString, dir);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    if (dir.isNull())
        qunsetenv("TERMIVA_PORT_DIR");
    else
        qputenv("TERMIVA_PORT_DIR", dir.toLocal8Bit());
    QCOMPARE(hart::resolvePortName(name), expected);
}

QTEST_GUILESS_MAIN(TestPortName)
#include "tst_portname.moc"

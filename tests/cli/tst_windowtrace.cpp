// The window's frame trace: with TERMIVA_TRACE naming a file, every frame of an operation is
// appended to it, and the window works as it always does.
#include "mainwindow.h"

#include "boxcatcher.h"
#include "simfixture.h"
#include "testenvironment.h"

#include <QtTest>
#include <QtWidgets>

// Clicks the window's read button against a simulated transmitter while the trace variable names a
// file, then checks that file. The file starts with a line of its own, which must survive, and the
// request and its answer must follow it. The simulator must have received that one request only,
// and no message box may appear.
class TestWindowTrace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(env.isValid()); }
    void init() { QVERIFY(env.freshPorts()); }
    void appendsEveryFrame();

private:
    TestEnvironment env;
};

void TestWindowTrace::appendsEveryFrame()
{
    SimFixture fx(1);
    QVERIFY2(fx.isValid(), qPrintable(fx.error()));
    qputenv("TERMIVA_PORT_DIR", fx.portDir().toLocal8Bit());
    QTemporaryDir dir;
    const QString path = dir.filePath("trace.log");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("earlier run\n");
    // Closing writes the line out before the window appends to the file.
    file.close();
    qputenv("TERMIVA_TRACE", path.toLocal8Bit());

    BoxCatcher catcher;
    {
        MainWindow window;
        window.findChild<QPushButton *>("pushButton_ReadConfigure")->click();
        // The click may return before the answer is in; this runs the event loop until the value
        // shows, for up to 5 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(window.findChild<QComboBox *>("comboBox_SensorType")->currentText(),
                                  QStringLiteral("K"), 5000);
    }
    qunsetenv("TERMIVA_TRACE");
    QVERIFY(catcher.boxes.isEmpty());

    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString trace = QString::fromUtf8(file.readAll());
    QVERIFY2(trace.startsWith("earlier run\n"), qPrintable(trace));
    // Five FF, delimiter, five address bytes, command 02, byte count 00.
    QVERIFY2(trace.contains(" >> FF FF FF FF FF 82 11 C8 4C 80 12 02 00 "), qPrintable(trace));
    QVERIFY2(trace.contains("request command 2 (read configuration), 0 data bytes\n"), qPrintable(trace));
    QVERIFY2(trace.contains("accepted: command 2 (read configuration), byte count 12"), qPrintable(trace));
    QCOMPARE(fx.received(), QList<int>{2});
}

QTEST_MAIN(TestWindowTrace)
#include "tst_windowtrace.moc"

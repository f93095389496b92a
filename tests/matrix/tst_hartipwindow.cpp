// The window's operations over HART-IP: the virtual transmitter served by termiva-sim's HART-IP
// server, over TCP and UDP, directly and through its multiplexer, picked in the port list like a
// COM port. The same transaction rules hold, so the same results show.
#include "hart_serial.h"
#include "hartipserver.h"
#include "mainwindow.h"
#include "operations.h"
#include "windowrig.h"

#include <QAction>
#include <QComboBox>
#include <QtTest>

class TestHartIpWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void operations_data();
    void operations();
    void sessionClosedDuringMonitoring_data();
    void sessionClosedDuringMonitoring();
    void targetNotReached();

private:
    QScopedPointer<TestEnvironment> environment;
    RigHealth health;
};

void TestHartIpWindow::initTestCase()
{
    environment.reset(new TestEnvironment);
    QVERIFY(environment->isValid());
}

void TestHartIpWindow::cleanupTestCase()
{
    qInfo("longest the GUI thread went without its event loop: %lld ms", health.longestGapMs());
}

void TestHartIpWindow::operations_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("route");
    QTest::addColumn<Operation>("op");

    const QString tcp = QStringLiteral("hart-ip");
    const QString udp = QStringLiteral("hart-ip+udp");
    const QString direct;
    const QString mux = QStringLiteral("/1:1");

    QTest::newRow("TCP direct: monitoring") << tcp << direct << Operation::Monitoring;
    QTest::newRow("TCP direct: configuration write") << tcp << direct << Operation::ConfigWrite;
    QTest::newRow("UDP direct: configuration read") << udp << direct << Operation::ConfigRead;
    QTest::newRow("UDP direct: CJC write") << udp << direct << Operation::CjcWrite;
    QTest::newRow("TCP multiplexer: PV read") << tcp << mux << Operation::PvRead;
    QTest::newRow("TCP multiplexer: calibration mode") << tcp << mux << Operation::CurrentTrim;
    QTest::newRow("UDP multiplexer: PV write") << udp << mux << Operation::PvWrite;
    QTest::newRow("UDP multiplexer: CJC read") << udp << mux << Operation::CjcRead;
}

// Each request answered the first time: the same requests, fields and boxes as on a COM port,
// and the port-list entry is the target.
void TestHartIpWindow::operations()
{
    QFETCH(QString, scheme);
    QFETCH(QString, route);
    QFETCH(Operation, op);

    WindowRig rig(scheme, route);
    QVERIFY(rig.isValid());
    QCOMPARE(rig.text(QStringLiteral("comboBox_SerialPort")), rig.target());
    arrange(rig, op, Round::A);
    const sim::NvState before = rig.device().state();
    rig.startOver();

    launch(rig, op, Round::A);
    QString why;
    if (op == Operation::Monitoring) {
        QTRY_VERIFY2_WITH_TIMEOUT(rig.sim().handled().size() >= 3 && rig.status() == texts::monitoring
                                      && showsResult(rig, op, Round::A, &why),
                                  qPrintable(why), 15000);
        rig.click(QStringLiteral("pushButton_MonitoringStop"));
        QVERIFY(rig.idle());
        for (int c : rig.sim().received())
            QCOMPARE(c, int(transmitter::command::Monitoring));
        QVERIFY2(rig.sim().received().size() <= rig.sim().handled().size() + 1,
                 "monitoring requests were resent");
        QVERIFY(rig.boxLog().isEmpty());
    } else {
        const QList<int> chain = commandChain(op);
        const QStringList boxes =
            confirmation(op).isEmpty() ? QStringList() : QStringList{confirmation(op)};
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && rig.sim().received().size() >= chain.size()
                                     && rig.catcher().boxes.size() >= boxes.size(),
                                 15000);
        QCOMPARE(rig.sim().received(), chain);
        QCOMPARE(rig.boxLog(), boxes);
        QVERIFY2(showsResult(rig, op, Round::A, &why), qPrintable(why));
        QVERIFY(rig.device().state() == memoryAfter(op, Round::A, before));
    }
    QCOMPARE(rig.status(), texts::wait);
    // The session ends with the operation.
    QTRY_COMPARE(rig.sim().hartIp()->sessionCount(scheme.endsWith(QLatin1String("udp"))), 0);
    health.check(rig);
}

void TestHartIpWindow::sessionClosedDuringMonitoring_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::newRow("TCP") << QStringLiteral("hart-ip");
    QTest::newRow("UDP") << QStringLiteral("hart-ip+udp");
}

// The server ends every session while monitoring runs: a new session is opened and the readings
// go on, without a box.
void TestHartIpWindow::sessionClosedDuringMonitoring()
{
    QFETCH(QString, scheme);
    const bool udp = scheme.endsWith(QLatin1String("udp"));

    WindowRig rig(scheme, QString());
    QVERIFY(rig.isValid());
    sim::HartIpServer *server = rig.sim().hartIp();
    QSignalSpy opened(server, &sim::HartIpServer::sessionOpened);
    rig.sim().hold(150.5f, 25.5f);
    rig.click(QStringLiteral("pushButton_MonitoringStart"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.sim().handled().size() >= 2, 10000);
    QCOMPARE(opened.count(), 1);

    QVERIFY(server->execute({QStringLiteral("close")}).startsWith(QLatin1String("ok")));
    const int answered = rig.sim().handled().size();
    QTRY_VERIFY_WITH_TIMEOUT(rig.sim().handled().size() >= answered + 3, 15000);
    QCOMPARE(opened.count(), 2);
    QCOMPARE(rig.status(), texts::monitoring);
    QVERIFY(rig.boxLog().isEmpty());
    QCOMPARE(server->sessionCount(udp), 1);

    rig.click(QStringLiteral("pushButton_MonitoringStop"));
    QVERIFY(rig.idle());
    health.check(rig);
}

// A target nobody listens on is a port that cannot be opened: the window's warning, and the
// window goes on (the next entry works).
void TestHartIpWindow::targetNotReached()
{
    // Port 1 on loopback: nothing listens there, the connection is refused at once.
    const QString nowhere = QStringLiteral("hart-ip://127.0.0.1:1");
    WindowRig rig(QStringLiteral("hart-ip"), QString(), {nowhere});
    QVERIFY(rig.isValid());
    auto *ports = qobject_cast<QComboBox *>(rig.widget(QStringLiteral("comboBox_SerialPort")));
    const int reachable = ports->findText(rig.target());
    const int unreachable = ports->findText(nowhere);
    QVERIFY(reachable >= 0 && unreachable > reachable);

    rig.select(QStringLiteral("comboBox_SerialPort"), unreachable);
    rig.startOver();
    rig.click(QStringLiteral("pushButton_ReadConfigure"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && !rig.catcher().boxes.isEmpty(), 10000);
    QCOMPARE(rig.boxLog(), QStringList{warningBox(texts::portNotOpen)});
    QVERIFY(rig.sim().received().isEmpty());

    rig.select(QStringLiteral("comboBox_SerialPort"), reachable);
    rig.startOver();
    launch(rig, Operation::ConfigRead, Round::A);
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && rig.sim().received().size() >= 1, 10000);
    QCOMPARE(rig.sim().received(), commandChain(Operation::ConfigRead));
    QVERIFY(rig.boxLog().isEmpty());
    health.check(rig);
}

QTEST_MAIN(TestHartIpWindow)
#include "tst_hartipwindow.moc"

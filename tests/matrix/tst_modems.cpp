// The window's operations through the HART modems termiva-sim plays: one that echoes each request,
// a standard one at the loop's 1200 bit/s 8O1 forwarding each character as it comes off the loop,
// both at once, and a modem whose line setting the window does not use.
#include "hart_serial.h"
#include "mainwindow.h"
#include "operations.h"
#include "windowrig.h"

#include <QAction>
#include <QtTest>

namespace {

// The window's line setting, picked from the port list's context menu.
void useLine(WindowRig &rig, const QString &name)
{
    // The menu action is looked up by object name, so the text after lineSetting_ must equal the
    // setting's name exactly: 1200-8O1 needs an action called lineSetting_1200-8O1.
    auto *action = rig.window().findChild<QAction *>(QStringLiteral("lineSetting_") + name);
    // A failed QVERIFY2 returns from this helper only, not from the test that called it, so each
    // caller checks QTest::currentTestFailed() afterwards.
    QVERIFY2(action, qPrintable(name));
    action->trigger();
    // Read back from the engine rather than from the menu, which shows that the choice reached the
    // side that does the talking.
    QCOMPARE(QLatin1String(rig.engine().lineSetting().name), name);
}

} // namespace

class TestModems : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void operations_data();
    void operations();
    void wrongLineSetting_data();
    void wrongLineSetting();

private:

    // Created once in initTestCase() and kept until the test object is destroyed, so it outlives
    // the WindowRig each row builds on its stack.
    QScopedPointer<TestEnvironment> environment;
    // Shared by all rows: each one that runs to its end passes its rig to check(), and
    // cleanupTestCase() prints the longest gap.
    RigHealth health;
};

void TestModems::initTestCase()
{
    environment.reset(new TestEnvironment);
    // A failure here makes QtTest skip the test functions, so no row runs without a valid
    // environment.
    QVERIFY(environment->isValid());
}

void TestModems::cleanupTestCase()
{
    qInfo("longest the GUI thread went without its event loop: %lld ms", health.longestGapMs());
}

void TestModems::operations_data()
{
    QTest::addColumn<QString>("modem"); // as termiva-sim --modem takes it
    QTest::addColumn<QString>("line");  // the window's line setting
    QTest::addColumn<Operation>("op");

    const QString echo = QStringLiteral("echo");
    const QString paced = QStringLiteral("paced,line=1200-8O1");
    const QString both = QStringLiteral("echo,paced,line=1200-8O1");
    const QString specified = QStringLiteral("9600-8N1");
    const QString standard = QStringLiteral("1200-8O1");

    // Here the modem and the window agree on the line. The echo-only rows name no line for the
    // modem and pair it with 9600-8N1.
    QTest::newRow("echo: monitoring") << echo << specified << Operation::Monitoring;
    QTest::newRow("echo: configuration write") << echo << specified << Operation::ConfigWrite;
    QTest::newRow("echo: CJC read") << echo << specified << Operation::CjcRead;
    QTest::newRow("1200-8O1 paced: configuration read") << paced << standard << Operation::ConfigRead;
    QTest::newRow("1200-8O1 paced: PV write") << paced << standard << Operation::PvWrite;
    QTest::newRow("1200-8O1 paced: calibration mode") << paced << standard << Operation::CurrentTrim;
    QTest::newRow("echo, 1200-8O1 paced: monitoring") << both << standard << Operation::Monitoring;
    QTest::newRow("echo, 1200-8O1 paced: configuration write") << both << standard
                                                              << Operation::ConfigWrite;
    QTest::newRow("echo, 1200-8O1-rts paced: CJC write")
        << QStringLiteral("echo,paced,line=1200-8O1-rts") << QStringLiteral("1200-8O1-rts")
        << Operation::CjcWrite;
}

// Each request is answered the first time: nothing resent, no box but the confirmation.
void TestModems::operations()
{
    QFETCH(QString, modem);
    QFETCH(QString, line);
    QFETCH(Operation, op);

    WindowRig rig;
    QVERIFY(rig.isValid());
    useLine(rig, line);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(rig.sim().setModem(modem));
    arrange(rig, op, Round::A);
    // Taken after arrange(), so whatever that step stores counts as the starting point and only
    // the launched operation can make a difference.
    const sim::NvState before = rig.device().state();
    rig.startOver();

    launch(rig, op, Round::A);
    QString why;
    if (op == Operation::Monitoring) {
        // Monitoring has no last request, so three handled ones, the status line and the shown
        // readings together stand for success.
        QTRY_VERIFY2_WITH_TIMEOUT(rig.sim().handled().size() >= 3 && rig.status() == texts::monitoring
                                      && showsResult(rig, op, Round::A, &why),
                                  qPrintable(why), 15000);
        rig.click(QStringLiteral("pushButton_MonitoringStop"));
        QVERIFY(rig.idle());
        const QList<int> received = rig.sim().received();
        for (int c : received)
            QCOMPARE(c, int(transmitter::command::Monitoring));
        // Stopping can catch one request received but not yet handled, hence the allowance of one:
        // with 3 handled, 4 received pass and 5 fail.
        QVERIFY2(received.size() <= rig.sim().handled().size() + 1, "monitoring requests were resent");
        QVERIFY(rig.boxLog().isEmpty());
    } else {
        const QList<int> chain = commandChain(op);
        const QStringList boxes =
            confirmation(op).isEmpty() ? QStringList() : QStringList{confirmation(op)};
        // The counts are lower bounds because idle alone could hold too early. A surplus request
        // or box also ends the wait, and the exact comparisons below then fail.
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && rig.sim().received().size() >= chain.size()
                                     && rig.catcher().boxes.size() >= boxes.size(),
                                 15000);
        QCOMPARE(rig.sim().received(), chain);
        QCOMPARE(rig.boxLog(), boxes);
        QVERIFY2(showsResult(rig, op, Round::A, &why), qPrintable(why));
        QVERIFY(rig.device().state() == memoryAfter(op, Round::A, before));
    }
    QCOMPARE(rig.status(), texts::wait);
    // The modem's own report must end with a zero noise count, the opposite of what
    // wrongLineSetting() expects.
    QVERIFY(rig.sim().sim().execute(QStringLiteral("modem")).endsWith(QLatin1String(" noise=0")));
    health.check(rig);
}

// The window's line comes before the modem here, the reverse of operations_data(), and the row
// values must follow that order.
void TestModems::wrongLineSetting_data()
{
    QTest::addColumn<QString>("line"); // the window's
    QTest::addColumn<QString>("modem");
    QTest::addColumn<Operation>("op");
    QTest::addColumn<QString>("box");

    // The first line of the box depends on the operation, while the second is the same hint in
    // each row.
    QTest::newRow("standard modem at 9600-8N1: PV write")
        << "9600-8N1" << "echo,paced,line=1200-8O1" << Operation::PvWrite
        << warningBox(texts::writeUnanswered + QLatin1Char('\n') + texts::lineSettingMaybeWrong);
    QTest::newRow("specified modem at 1200-8O1: monitoring")
        << "1200-8O1" << "line=9600-8N1" << Operation::Monitoring
        << warningBox(texts::monitoringTimeout + QLatin1Char('\n') + texts::lineSettingMaybeWrong);
    QTest::newRow("specified modem at 1200-8O1: configuration read")
        << "1200-8O1" << "line=9600-8N1" << Operation::ConfigRead
        << warningBox(texts::readingError + QLatin1Char('\n') + texts::lineSettingMaybeWrong);
}

// Only noise comes back: the request and its one resend, then the window's own give-up message,
// with a second line pointing at the line setting.
// Nothing reaches the transmitter.
void TestModems::wrongLineSetting()
{
    QFETCH(QString, line);
    QFETCH(QString, modem);
    QFETCH(Operation, op);
    QFETCH(QString, box);

    WindowRig rig;
    QVERIFY(rig.isValid());
    useLine(rig, line);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(rig.sim().setModem(modem));
    arrange(rig, op, Round::A);
    const sim::NvState before = rig.device().state();
    // Captured once arrange() has filled the form, so the later comparison also covers values
    // typed but never stored.
    const QStringList fields = visibleFields(rig, op);
    rig.startOver();

    launch(rig, op, Round::A);
    // The wait hangs on the box, since the transmitter's request list stays empty and cannot show
    // progress.
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && !rig.catcher().boxes.isEmpty(), 10000);
    QCOMPARE(rig.boxLog(), QStringList{box});
    QCOMPARE(rig.status(), texts::wait);
    QVERIFY(rig.sim().received().isEmpty());
    QVERIFY(rig.device().state() == before);
    QCOMPARE(visibleFields(rig, op), fields);
    const QString reply = rig.sim().sim().execute(QStringLiteral("modem"));
    // Both settings used here are eight characters long, so left(8) keeps them whole; a name such
    // as 1200-8O1-rts would lose its suffix. The spaces around the field make the match exact.
    QVERIFY2(reply.contains(QStringLiteral(" heard=%1 ").arg(line.left(8))) && !reply.endsWith(" noise=0"),
             qPrintable(reply));
    health.check(rig);
}

// The class carries Q_OBJECT inside a .cpp file, so the moc output has to be included below it for
// the test to link.
QTEST_MAIN(TestModems)
#include "tst_modems.moc"

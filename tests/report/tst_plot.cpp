// The plot's ticks: values on 1, 2, 5 steps that cover the data, clock times on whole local
// seconds, minutes and hours. Run with TZ=Asia/Kolkata (UTC+05:30), where a whole local hour is
// no whole UTC hour.
#include "plot.h"

#include <QDateTime>
#include <QtTest>

// Feeds table rows to the report's tick functions and compares the result as text. The value test
// lets niceRange widen the data's ends and hands the step it returns to ticksEvery. The clock test
// gets instants and their step from timeTicks and passes both to timeTickLabel. Each row is one
// case with its expected text beside it.
class TestPlot : public QObject
{
    Q_OBJECT

private slots:
    void valueTicks_data();
    void valueTicks();
    void clockTicks_data();
    void clockTicks();
};

void TestPlot::valueTicks_data()
{
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<int>("most");
    QTest::addColumn<QString>("range"); // widened to whole steps
    QTest::addColumn<QString>("ticks"); // at most `most`, on both ends

    QTest::newRow("a PV swing") << 212.3 << 287.9 << 6 << "200 300" << "200 220 240 260 280 300";
    // A step of 5 would need six ticks, 0 to 25, and only five are allowed, so the step goes up to
    // 10 and the range to 0 ... 30.
    QTest::newRow("loop current") << 3.6 << 20.5 << 5 << "0 30" << "0 10 20 30";
    QTest::newRow("small noise") << 250.01 << 250.07 << 5 << "250 250.08" << "250 250.02 250.04 250.06 250.08";
    QTest::newRow("a steady value gets a span") << 250.0 << 250.0 << 5 << "249.5 250.5"
                                                << "249.5 250 250.5";
    QTest::newRow("below zero") << -41.0 << -3.0 << 5 << "-60 0" << "-60 -40 -20 0";
}

void TestPlot::valueTicks()
{
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(int, most);
    QFETCH(QString, range);
    QFETCH(QString, ticks);

    // niceRange rewrites lo and hi in place, so both checks below see the widened ends, not the
    // row's data.
    const double step = report::niceRange(&lo, &hi, most);
    QCOMPARE(QStringLiteral("%1 %2").arg(lo).arg(hi), range);
    QStringList seen;
    for (double t : report::ticksEvery(lo, hi, step))
        seen << QString::number(t);
    QCOMPARE(seen.join(QLatin1Char(' ')), ticks);
}

void TestPlot::clockTicks_data()
{
    QTest::addColumn<QString>("from"); // local time
    QTest::addColumn<int>("seconds");  // span
    QTest::addColumn<int>("most");
    QTest::addColumn<QString>("labels");

    QTest::newRow("a minute, 15 s apart") << "2026-12-17T10:00:07" << 60 << 5 << "10:00:15 10:00:30 10:00:45 10:01:00";
    QTest::newRow("an hour, 15 min apart") << "2026-12-17T09:58:00" << 3600 << 6 << "10:00 10:15 10:30 10:45";
    // A step of 3 h would put eight ticks in this day, so 6 h is taken. 06:00 local is 00:30 UTC:
    // rounding in UTC would miss it.
    QTest::newRow("a day, 6 h apart, the date at midnight")
        << "2026-12-17T05:10:00" << 86400 << 5 << "06:00 12:00 18:00 12-18 00:00";
}

void TestPlot::clockTicks()
{
    QFETCH(QString, from);
    QFETCH(int, seconds);
    QFETCH(int, most);
    QFETCH(QString, labels);

    // The text has no offset, so Qt reads it as local time.
    const qint64 start = QDateTime::fromString(from, Qt::ISODate).toMSecsSinceEpoch();
    qint64 step = 0;
    QStringList seen;
    // The step comes back through the pointer, and the label needs it: 15 s steps show seconds,
    // longer ones do not.
    for (qint64 t : report::timeTicks(start, start + qint64(seconds) * 1000, most, &step))
        seen << report::timeTickLabel(t, step);
    QCOMPARE(seen.join(QLatin1Char(' ')), labels);
}

QTEST_APPLESS_MAIN(TestPlot)
#include "tst_plot.moc"

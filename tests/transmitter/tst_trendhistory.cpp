// The trend's history: what it keeps when it is full, what a column of a drawing makes of many
// readings, and where the line breaks.
#include "devicestatus.h"
#include "encodings.h"
#include "readingcsv.h"
#include "trendhistory.h"

#include <QtTest>

using namespace transmitter;

namespace {

// The temperature goes in as °C even when unit names another; unit is only stored beside it. The
// raw current counts thousandths of a mA, so the default 12000 is 12 mA, the middle of 4 ... 20.
MonitorReading reading(float pvCelsius, quint16 currentRaw = 12000, quint8 unit = Celsius)
{
    MonitorReading r;
    r.unit = unit;
    r.pv = encodeTemperature(pvCelsius);
    r.current = currentRaw;
    r.cjc = encodeTemperature(25.0f);
    return r;
}

// "min..max" per column, "-" for an empty one.
QString extremes(const QVector<TrendColumn> &columns)
{
    // One text per column lets a single comparison check the extremes and the empty columns
    // together.
    QStringList out;
    for (const TrendColumn &c : columns)
        out << (c.readings ? QStringLiteral("%1..%2").arg(double(c.pvMin)).arg(double(c.pvMax))
                           : QStringLiteral("-"));
    return out.join(QLatin1Char(' '));
}

} // namespace

// Qt Test runs a slot once per row of the slot with the same name and "_data"; QFETCH picks the
// row's values by column name, so names and types must match on both sides.
class TestTrendHistory : public QObject
{
    Q_OBJECT

private slots:
    void bounds_data();
    void bounds();
    void reductionKeepsExtremes_data();
    void reductionKeepsExtremes();
    void gapsAndPauses_data();
    void gapsAndPauses();
    void currentAndFlagsPerColumn();
    void clockSetBackStaysInOrder();
    void gapRowQuotesItsReason();
};

void TestTrendHistory::bounds_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("oldest"); // second of the oldest reading kept

    QTest::newRow("under the bound") << 10 << 5 << 5 << 0;
    QTest::newRow("exactly full") << 10 << 10 << 10 << 0;
    QTest::newRow("one over: the oldest goes") << 10 << 11 << 10 << 1;
    // Seconds 0 ... 1233 go in and the last ten stay, so the oldest is 1234 - 10 = 1224.
    QTest::newRow("wrapped many times") << 10 << 1234 << 10 << 1224;
    QTest::newRow("a bound of one") << 1 << 3 << 1 << 2;
    QTest::newRow("a day at one a second, default bound")
        << int(TrendHistory::kDefaultCapacity) << 24 * 3600 << 24 * 3600 << 0;
    // 97200 readings go in and the oldest left is second 3600, so this row holds only for a
    // default bound of 93600, which is 26 h.
    QTest::newRow("27 h into the default bound")
        << int(TrendHistory::kDefaultCapacity) << 27 * 3600 << int(TrendHistory::kDefaultCapacity)
        << 3600;
}

void TestTrendHistory::bounds()
{
    QFETCH(int, capacity);
    QFETCH(int, added);
    QFETCH(int, kept);
    QFETCH(int, oldest);

    TrendHistory h(capacity);
    // -1 means the history has not been full yet; the loop takes the figure once, at the first
    // reading that fills it.
    qint64 memoryWhenFull = -1;
    for (int s = 0; s < added; ++s) {
        h.addReading(qint64(s) * 1000, reading(float(s % 500)), 0);
        if (h.size() == capacity && memoryWhenFull < 0)
            memoryWhenFull = h.memoryBytes();
    }
    QCOMPARE(h.size(), kept);
    QCOMPARE(h.at(0).ms, qint64(oldest) * 1000);
    QCOMPARE(h.last().ms, qint64(added - 1) * 1000);
    // In order, oldest first, with no hole.
    for (int i = 1; i < h.size(); ++i)
        QCOMPARE(h.at(i).ms - h.at(i - 1).ms, qint64(1000));
    // Full, it holds no more memory however long it runs.
    if (memoryWhenFull >= 0)
        QCOMPARE(h.memoryBytes(), memoryWhenFull);
    // The budget is 32 bytes an entry plus 4096 for everything else, so a larger entry fails here
    // first with the big capacities.
    QVERIFY(h.memoryBytes() <= qint64(capacity) * 32 + 4096);
}

void TestTrendHistory::reductionKeepsExtremes_data()
{
    QTest::addColumn<QVector<float>>("pv"); // one reading a second from 0 s
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("expected");

    QVector<float> flat(100, 100.0f);
    QVector<float> spike = flat;
    // 100 s in 10 columns makes 10 s each, so second 57 lands in the sixth; the peak must survive
    // there and not leak into its neighbours.
    spike[57] = 300.0f;
    QTest::newRow("one spike among 100 in 10 columns")
        << spike << 10 << "100..100 100..100 100..100 100..100 100..100 100..300 100..100 100..100 100..100 100..100";
    QVector<float> dip = flat;
    // Columns are 25 s wide here: second 0 belongs to the first and second 99 to the last, which
    // tests both edges of the window.
    dip[0] = 20.0f;
    dip[99] = 5.5f;
    QTest::newRow("dips at both ends") << dip << 4 << "20..100 100..100 100..100 5.5..100";
    QVector<float> ramp;
    for (int i = 0; i < 8; ++i)
        ramp << float(i);
    QTest::newRow("ramp into 2 columns") << ramp << 2 << "0..3 4..7";
    // Three seconds in six columns makes half a second each, so the readings fall in columns 0, 2
    // and 4 and the others stay empty.
    QTest::newRow("fewer readings than columns") << QVector<float>{1, 2, 3} << 6 << "1..1 - 2..2 - 3..3 -";
    QTest::newRow("one column takes all") << spike << 1 << "100..300";
}

void TestTrendHistory::reductionKeepsExtremes()
{
    QFETCH(QVector<float>, pv);
    QFETCH(int, columns);
    QFETCH(QString, expected);

    TrendHistory h;
    for (int s = 0; s < pv.size(); ++s)
        h.addReading(qint64(s) * 1000, reading(pv[s]), 0);
    // The window ends one second after the last reading, so that reading lies inside it even if
    // the end is exclusive.
    const QVector<TrendColumn> reduced = h.reduce(0, qint64(pv.size()) * 1000, columns, Celsius);
    QCOMPARE(reduced.size(), columns);
    QCOMPARE(extremes(reduced), expected);
    int readings = 0;
    for (const TrendColumn &c : reduced)
        readings += c.readings;
    QCOMPARE(readings, pv.size()); // none lost, none counted twice
}

void TestTrendHistory::gapsAndPauses_data()
{
    // Entries as "R<second>" (a reading) and "G<second>" (a give-up); columns of one second.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("columns"); // per column: "." empty, "r" joined, "b" broken, "g" gap

    // The very first reading is "b": there is nothing before it to join the line to.
    QTest::newRow("steady") << QStringList{"R0", "R1", "R2", "R3"} << "brrr";
    QTest::newRow("a give-up between readings")
        << QStringList{"R0", "R1", "G4", "R6", "R7"} << "br..g.br";
    // Eight seconds without an entry break the line but mark no gap; the row below shows that four
    // seconds do not break it.
    QTest::newRow("monitoring stopped and started again: no gap, a break")
        << QStringList{"R0", "R1", "R9", "R10"} << "br.......br";
    QTest::newRow("a short pause stays joined") << QStringList{"R0", "R4"} << "b...r";
    QTest::newRow("a give-up first") << QStringList{"G0", "R2", "R3"} << "g.br";
}

void TestTrendHistory::gapsAndPauses()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, columns);

    TrendHistory h;
    for (const QString &e : entries) {
        const qint64 ms = e.mid(1).toLongLong() * 1000;
        if (e.startsWith(QLatin1Char('G')))
            h.addGap(ms, QStringLiteral("no answer"));
        else
            h.addReading(ms, reading(100.0f), 0);
    }
    const QVector<TrendColumn> reduced = h.reduce(0, qint64(columns.size()) * 1000, columns.size(), Celsius);
    QString seen;
    // The order decides: a give-up wins over the rest, and broken only counts in a column that has
    // readings.
    for (const TrendColumn &c : reduced)
        seen += c.gap ? 'g' : c.readings == 0 ? '.' : c.broken ? 'b' : 'r';
    QCOMPARE(seen, columns);
    for (int i = 0; i < h.size(); ++i)
        QCOMPARE(h.reason(h.at(i)), h.at(i).isGap() ? QStringLiteral("no answer") : QString());
}

void TestTrendHistory::currentAndFlagsPerColumn()
{
    TrendHistory h;
    h.addReading(0, reading(100.0f, 4000), 0);
    h.addReading(1000, reading(100.0f, 20500), devicestatus::CurrentSaturated);
    h.addReading(2000, reading(100.0f, 12000), 0);
    h.addReading(3000, reading(-200.0f, 3600), devicestatus::Malfunction);
    // Two columns of 2 s: the readings at 0 and 1000 ms share the first, those at 2000 and 3000 ms
    // the second. Drawing in °F also checks that the conversion happens in the reduction.
    const QVector<TrendColumn> c = h.reduce(0, 4000, 2, Fahrenheit);
    QCOMPARE(c[0].currentMin, 4.0f);
    QCOMPARE(c[0].currentMax, 20.5f);
    QCOMPARE(c[0].currentFirst, 4.0f);
    QCOMPARE(c[0].currentLast, 20.5f);
    // Only one of the column's two readings carries the flag, and it must still show.
    QCOMPARE(c[0].deviceStatus, devicestatus::CurrentSaturated);
    QCOMPARE(c[1].deviceStatus, devicestatus::Malfunction);
    // In the unit asked for: 100 °C is 212 °F, -200 °C is -328 °F.
    QCOMPARE(c[0].pvMax, 212.0f);
    QCOMPARE(c[1].pvMin, -328.0f);
    // The unit of the latest reading stays what was stored, whatever unit a drawing asked for.
    QCOMPARE(h.latestUnit(), quint8(Celsius));
}

void TestTrendHistory::clockSetBackStaysInOrder()
{
    TrendHistory h(4);
    h.addReading(10000, reading(1), 0);
    h.addReading(5000, reading(2), 0); // the clock went back
    h.addReading(11000, reading(3), 0);
    // The second reading takes the time of the one before it, giving 10000, 10000, 11000, because
    // a search by time needs times that never fall.
    QCOMPARE(h.at(1).ms, qint64(10000));
    // The answer is the index of the first entry at or after the time, or the size when there is
    // none, as with 20000 below.
    QCOMPARE(h.lowerBound(10500), 2);
    QCOMPARE(h.lowerBound(0), 0);
    QCOMPARE(h.lowerBound(20000), 3);
}

void TestTrendHistory::gapRowQuotesItsReason()
{
    // The epoch in UTC gives a fixed time text, whatever the time zone of the machine running the
    // test.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    QCOMPARE(gapCsvRow(t, QStringLiteral("no accepted answer, \"busy\"")),
             QStringLiteral("1970-01-01T00:00:00.000Z,,,,,,,\"gap: no accepted answer, \"\"busy\"\"\""));
    // As many columns as the header, the reason's commas inside its quotes.
    QCOMPARE(readingCsvHeader().count(QLatin1Char(',')), 7);
    // Raw 6667 is 6.667 mA, and (6.667 - 4) / 16 makes 16.67 % of the range; both are written with
    // two decimals.
    QCOMPARE(readingCsvRow(t, reading(100.0f, 6667), devicestatus::ColdStart),
             QStringLiteral("1970-01-01T00:00:00.000Z,100.0,25.0,C,6.67,16.67,0x20,cold start"));
}

// No application object is created, since nothing here needs an event loop. The moc include must
// follow because the class with Q_OBJECT is declared in this source file.
QTEST_APPLESS_MAIN(TestTrendHistory)
#include "tst_trendhistory.moc"

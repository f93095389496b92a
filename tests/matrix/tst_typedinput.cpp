// Whatever is typed into the six editable fields, the value the transmitter stores is the one the
// rules give: C-locale reading (anything else, NaN and inf included, is refused with a warning
// and nothing is written; blanks only are an empty field), the range clamp in the
// chosen unit and then what the 16-bit field holds, zero raw 0 ... 34000, gain raw 0 ... 20000.
// Checked in the transmitter's memory, after a real write through the window.
#include "payloads.h"
#include "windowrig.h"

#include <QtTest>

using namespace transmitter;

namespace {

const QString kHuge(60, QLatin1Char('9'));
constexpr int kNothing = -1; // nothing written: a warning instead

// Unit entries of comboBox_TempUnit.
constexpr int kC = 1, kF = 2, kR = 3, kK = 4;
// Sensor "K" (entry 5, code 4) and damping 1 for every range write.
constexpr int kSensorEntry = 5, kSensorCode = 4, kDamping = 1;

} // namespace

class TestTypedInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        environment.reset(new TestEnvironment);
        QVERIFY(environment->isValid());
    }
    void init();
    void cleanup();
    void cleanupTestCase() { rig.reset(); }

    void rangeFields_data();
    void rangeFields();
    void offsetFields_data();
    void offsetFields();

private:
    QScopedPointer<TestEnvironment> environment;
    // One window and transmitter for the rows of a function: every row types all it needs, and
    // each write's outcome is complete before the next row. Rebuilt after a failed row.
    QScopedPointer<WindowRig> rig;
};

void TestTypedInput::init()
{
    if (!rig)
        rig.reset(new WindowRig);
    QVERIFY(rig->isValid());
    rig->startOver();
}

void TestTypedInput::cleanup()
{
    if (QTest::currentTestFailed())
        rig.reset();
}

void TestTypedInput::rangeFields_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<int>("lowerRaw");
    QTest::addColumn<int>("upperRaw");
    QTest::addColumn<QString>("warning");

    QTest::newRow("lower empty") << kC << "" << "100" << kNothing << kNothing << texts::lowerEmpty;
    QTest::newRow("upper empty") << kC << "0" << "" << kNothing << kNothing << texts::upperEmpty;
    QTest::newRow("both empty") << kC << "" << "" << kNothing << kNothing << texts::lowerEmpty;
    // Blanks only: an empty field.
    QTest::newRow("blanks") << kC << "   " << " " << kNothing << kNothing << texts::lowerEmpty;
    QTest::newRow("blanks in upper") << kC << "0" << "  " << kNothing << kNothing
                                     << texts::upperEmpty;
    // Not a number: refused, nothing written.
    QTest::newRow("letters") << kC << "abc" << "x1" << kNothing << kNothing
                             << texts::lowerNotNumber;
    QTest::newRow("nan") << kC << "nan" << "NaN" << kNothing << kNothing << texts::lowerNotNumber;
    QTest::newRow("comma as decimal separator") << kC << "-12,5" << "12,5" << kNothing << kNothing
                                                << texts::lowerNotNumber;
    QTest::newRow("comma in upper") << kC << "-12.5" << "12,5" << kNothing << kNothing
                                    << texts::upperNotNumber;
    QTest::newRow("two numbers in upper") << kC << "0" << "100 200" << kNothing << kNothing
                                          << texts::upperNotNumber;
    QTest::newRow("inf") << kC << "-inf" << "inf" << kNothing << kNothing << texts::lowerNotNumber;
    QTest::newRow("inf in upper") << kC << "0" << "inf" << kNothing << kNothing
                                  << texts::upperNotNumber;
    // An empty field is still told before text that is not a number.
    QTest::newRow("letters, upper empty") << kC << "abc" << "" << kNothing << kNothing
                                          << texts::upperEmpty;
    // Numbers too large for single precision: the clamps take them to the field's ends.
    QTest::newRow("1e40") << kC << "-1e40" << "1e40" << 0 << 65535 << QString();
    QTest::newRow("huge digit strings") << kC << "-" + kHuge << kHuge << 0 << 65535 << QString();
    QTest::newRow("blanks around") << kC << " -50 " << "  850 " << 1500 << 10500 << QString();
    QTest::newRow("truncated, not rounded") << kC << "-199.9" << "25.37" << 1 << 2253 << QString();
    QTest::newRow("field ends") << kC << "-200" << "6353.5" << 0 << 65535 << QString();
    QTest::newRow("just inside the field") << kC << "-199.9" << "6353.4" << 1 << 65534 << QString();
    // Would wrap around the 16-bit field without the limit after the clamp.
    QTest::newRow("just past the field") << kC << "-200.1" << "6353.6" << 0 << 65535 << QString();
    QTest::newRow("typed limits") << kC << "-1999.9" << "9999.9" << 0 << 65535 << QString();
    QTest::newRow("past the typed limits") << kC << "-2000" << "10000" << 0 << 65535 << QString();
    QTest::newRow("F: -328 and 212") << kF << "-328" << "212" << 0 << 3000 << QString();
    // 9999.9 °F is 5537.7 °C: the typed limit binds before the field's.
    QTest::newRow("F: typed limits") << kF << "-1999.9" << "9999.9" << 0 << 57377 << QString();
    QTest::newRow("F: past the typed limits") << kF << "-99999" << "99999" << 0 << 57377
                                              << QString();
    QTest::newRow("R: zero and typed top") << kR << "0" << "9999.9" << 0 << 54823 << QString();
    QTest::newRow("K: zero and typed top") << kK << "0" << "9999.9" << 0 << 65535 << QString();
    QTest::newRow("K: -200 °C") << kK << "73.15" << "1e40" << 0 << 65535 << QString();
}

void TestTypedInput::rangeFields()
{
    QFETCH(int, unit);
    QFETCH(QString, lower);
    QFETCH(QString, upper);
    QFETCH(int, lowerRaw);
    QFETCH(int, upperRaw);
    QFETCH(QString, warning);

    WindowRig &rig = *this->rig;
    rig.select(QStringLiteral("comboBox_SensorType"), kSensorEntry);
    rig.select(QStringLiteral("comboBox_TempUnit"), unit);
    rig.select(QStringLiteral("comboBox_Damp"), kDamping);
    rig.setText(QStringLiteral("lineEdit_Lsp"), lower);
    rig.setText(QStringLiteral("lineEdit_Usp"), upper);
    const sim::NvState before = rig.device().state();

    rig.click(QStringLiteral("pushButton_WriteConfigure"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && !rig.catcher().boxes.isEmpty(), 10000);

    if (!warning.isEmpty()) {
        QCOMPARE(rig.boxLog(), QStringList{warningBox(warning)});
        QCOMPARE(rig.sim().received(), QList<int>{command::PrepareWrite}); // validated after it
        QVERIFY(rig.device().state() == before);
        QCOMPARE(rig.text(QStringLiteral("lineEdit_Lsp")), lower); // as typed
        QCOMPARE(rig.text(QStringLiteral("lineEdit_Usp")), upper);
    } else {
        QCOMPARE(rig.boxLog(), QStringList{informationBox(texts::configWritten)});
        QCOMPARE(rig.sim().received(),
                 (QList<int>{command::PrepareWrite, command::WriteConfiguration,
                             command::ReadConfiguration}));
        const ConfigRecord stored = rig.device().state().config;
        QCOMPARE(int(stored.sensorType), kSensorCode);
        QCOMPARE(int(stored.unit), unit - 1);
        QCOMPARE(int(stored.damping), kDamping);
        QCOMPARE(int(stored.lower), lowerRaw);
        QCOMPARE(int(stored.upper), upperRaw);
    }
    QString why;
    QVERIFY2(rig.boxesWellFormed(&why), qPrintable(why));
    QVERIFY(rig.watchdog().longestGapMs() < GuiWatchdog::kHangMs);
}

void TestTypedInput::offsetFields_data()
{
    QTest::addColumn<QString>("zero");
    QTest::addColumn<QString>("gain");
    QTest::addColumn<int>("zeroRaw");
    QTest::addColumn<int>("gainRaw");
    QTest::addColumn<QString>("warning");

    QTest::newRow("zero empty") << "" << "1" << kNothing << kNothing << texts::zeroEmpty;
    QTest::newRow("gain empty") << "1" << "" << kNothing << kNothing << texts::gainEmpty;
    QTest::newRow("both empty") << "" << "" << kNothing << kNothing << texts::zeroEmpty;
    // Blanks only: an empty field.
    QTest::newRow("blanks") << "   " << " " << kNothing << kNothing << texts::zeroEmpty;
    QTest::newRow("blanks in gain") << "1" << " " << kNothing << kNothing << texts::gainEmpty;
    // Not a number: refused, nothing written.
    QTest::newRow("letters") << "abc" << "x1" << kNothing << kNothing << texts::zeroNotNumber;
    QTest::newRow("nan") << "nan" << "NaN" << kNothing << kNothing << texts::zeroNotNumber;
    QTest::newRow("comma as decimal separator") << "12,5" << "1,5" << kNothing << kNothing
                                                << texts::zeroNotNumber;
    QTest::newRow("comma in gain") << "12.5" << "1,5" << kNothing << kNothing
                                   << texts::gainNotNumber;
    QTest::newRow("inf") << "inf" << "inf" << kNothing << kNothing << texts::zeroNotNumber;
    QTest::newRow("-inf in gain") << "1" << "-inf" << kNothing << kNothing << texts::gainNotNumber;
    // An empty field is still told before text that is not a number.
    QTest::newRow("letters, gain empty") << "abc" << "" << kNothing << kNothing
                                         << texts::gainEmpty;
    QTest::newRow("1e40") << "1e40" << "1e40" << 34000 << 20000 << QString();
    QTest::newRow("-1e40") << "-1e40" << "-1e40" << 0 << 0 << QString();
    QTest::newRow("huge digit strings") << kHuge << kHuge << 34000 << 20000 << QString();
    QTest::newRow("negative huge digit strings") << "-" + kHuge << "-" + kHuge << 0 << 0
                                                 << QString();
    QTest::newRow("blanks around") << " 1.5 " << "  1.5 " << 2015 << 15000 << QString();
    QTest::newRow("zero floor, gain top") << "-200" << "2" << 0 << 20000 << QString();
    QTest::newRow("just past zero floor and gain top") << "-200.1" << "2.0001" << 0 << 20000
                                                       << QString();
    QTest::newRow("zero top, gain floor") << "3200" << "0" << 34000 << 0 << QString();
    QTest::newRow("just past zero top and gain floor") << "3200.1" << "-0.0001" << 34000 << 0
                                                       << QString();
    QTest::newRow("just inside, low zero") << "-199.9" << "1.9999" << 1 << 19999 << QString();
    QTest::newRow("just inside, high zero") << "3199.9" << "0.0001" << 33999 << 1 << QString();
}

// The same text into the PV group and then into the CJC group.
void TestTypedInput::offsetFields()
{
    QFETCH(QString, zero);
    QFETCH(QString, gain);
    QFETCH(int, zeroRaw);
    QFETCH(int, gainRaw);
    QFETCH(QString, warning);

    struct Group
    {
        const char *zero;
        const char *gain;
        const char *write;
        int command;
    };
    const Group groups[] = {
        {"lineEdit_PvZero", "lineEdit_PvGain", "pushButton_PvWrite", command::PvOffset},
        {"lineEdit_TmpZero", "lineEdit_TmpGain", "pushButton_TmpWrite", command::CjcOffset},
    };

    WindowRig &rig = *this->rig;
    for (const Group &g : groups) {
        const sim::NvState before = rig.device().state();
        rig.sim().clearRequests();
        rig.catcher().clear();
        rig.setText(QLatin1String(g.zero), zero);
        rig.setText(QLatin1String(g.gain), gain);
        rig.click(QLatin1String(g.write));

        if (!warning.isEmpty()) {
            // Checked before anything is sent: the box comes inside the click.
            QCOMPARE(rig.boxLog(), QStringList{warningBox(warning)});
            QVERIFY(rig.idle());
            QVERIFY(rig.sim().received().isEmpty());
            QVERIFY(rig.device().state() == before);
            QCOMPARE(rig.text(QLatin1String(g.zero)), zero);
            QCOMPARE(rig.text(QLatin1String(g.gain)), gain);
            continue;
        }
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && !rig.catcher().boxes.isEmpty(), 10000);
        QCOMPARE(rig.boxLog(), QStringList{informationBox(texts::offsetWritten)});
        QCOMPARE(rig.sim().received(), QList<int>{g.command});
        const sim::NvState after = rig.device().state();
        const OffsetAnswer &stored = g.command == command::PvOffset ? after.pvOffset
                                                                    : after.cjcOffset;
        QCOMPARE(int(stored.zero), zeroRaw);
        QCOMPARE(int(stored.gain), gainRaw);
        const OffsetAnswer &other = g.command == command::PvOffset ? after.cjcOffset
                                                                   : after.pvOffset;
        const OffsetAnswer &otherBefore = g.command == command::PvOffset ? before.cjcOffset
                                                                         : before.pvOffset;
        QCOMPARE(other.encode(), otherBefore.encode());
    }
    QString why;
    QVERIFY2(rig.boxesWellFormed(&why), qPrintable(why));
    QVERIFY(rig.watchdog().longestGapMs() < GuiWatchdog::kHangMs);
}

QTEST_MAIN(TestTypedInput)
#include "tst_typedinput.moc"

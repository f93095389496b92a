// What the transmitter says about itself, on the fields it concerns: the virtual transmitter's
// status bits through the real window.
#include "windowrig.h"

#include <QImage>
#include <QLineEdit>
#include <QtTest>

namespace {

// The device status names of this edition, typed out.
const QString malfunction = QStringLiteral("falha do dispositivo");
const QString pvOut = QStringLiteral("variável primária fora dos limites");
const QString cjcOut = QStringLiteral("variável não primária fora dos limites");
const QString currentFixed = QStringLiteral("corrente de malha fixa");
const QString saturated = QStringLiteral("corrente de malha saturada");
// This flag and the cold start are expected in the tooltip of label_Status; the flags above belong
// to the read-outs.
const QString changed = QStringLiteral("configuração alterada");
const QString coldStart = QStringLiteral("partida a frio");

const QString pvField = QStringLiteral("lineEdit_DisPv");
const QString currentField = QStringLiteral("lineEdit_DisOut");
const QString cjcField = QStringLiteral("lineEdit_Dis_Temp");

} // namespace

class TestDeviceStatusMarks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { rig.cleanup(); }
    void cleanupTestCase() { rig.release(); }

    void sensorBreakMarksPvAndCurrent_data();
    void sensorBreakMarksPvAndCurrent();
    void calibrationMarksTheCurrentField();
    void outOfLimitsMarksItsField_data();
    void outOfLimitsMarksItsField();
    void informationIsNeverAnAlarm();

private:
    bool monitorOnce();
    bool run(const QString &button);
    bool marked(const QString &field);
    QString tip(const QString &field);
    // The three read-outs that can carry a mark, as "PV CUR CJC" with the marked ones named.
    QString marks();

    TestEnvironment environment;
    RigSeat rig{WindowRig::Line::Simulator, WindowRig::Input::Calls};
};

// 250.0 and 23.0 lie within the limits, so each row starts with no mark due. The values are held
// after rig.init because they go to the transmitter that this row has just been given.
void TestDeviceStatusMarks::init()
{
    rig.init(false);
    rig->sim().hold(250.0f, 23.0f);
}

// True means only that the status line is back at its waiting text, not that the operation
// succeeded; callers check marks, tooltips or boxes for that. The predicate is tested at once, so
// the click must already have changed the status when it returns.
bool TestDeviceStatusMarks::run(const QString &button)
{
    rig->click(button);
    return QTest::qWaitFor([this] { return rig->status() == texts::wait; }, 12000);
}

bool TestDeviceStatusMarks::monitorOnce()
{
    rig->click("pushButton_MonitoringStart");
    const bool answered =
        QTest::qWaitFor([this] { return rig->status() == texts::monitoring; }, 5000);
    // Stop is clicked even when no answer came, so a failed pass does not leave monitoring
    // running. The status is then compared without a wait, so stopping has to take effect within
    // the click.
    rig->click("pushButton_MonitoringStop");
    return answered && rig->status() == texts::wait;
}

// The name must be that of a QLineEdit, since the cast result is used unchecked.
bool TestDeviceStatusMarks::marked(const QString &field)
{
    // The mark shows (a tinted, framed field) and names its flags when pointed at.
    const auto *e = qobject_cast<QLineEdit *>(rig->widget(field));
    const bool styled = !e->styleSheet().isEmpty();
    const bool named = !e->toolTip().isEmpty();
    // A field with only one of the two signs counts as unmarked; the warning tells it apart from a
    // plain field in the test log.
    if (styled != named)
        qWarning("%s: style and tooltip disagree", qPrintable(field));
    return styled && named;
}

QString TestDeviceStatusMarks::tip(const QString &field)
{
    return rig->widget(field)->toolTip();
}

QString TestDeviceStatusMarks::marks()
{
    // Position tells the field: "marked marked -" means the primary variable and the current are
    // marked and the cold junction is not.
    QStringList out;
    for (const QString &f : {pvField, currentField, cjcField})
        out << (marked(f) ? QStringLiteral("marked") : QStringLiteral("-"));
    return out.join(QLatin1Char(' '));
}

// The two currents lie on either side of the 4 to 20 mA range. The window must show the same
// figure with two decimals.
void TestDeviceStatusMarks::sensorBreakMarksPvAndCurrent_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("current");
    QTest::newRow("downscale") << "sensor-break=3.6" << "3.60";
    QTest::newRow("upscale") << "sensor-break=21.0" << "21.00";
}

void TestDeviceStatusMarks::sensorBreakMarksPvAndCurrent()
{
    QFETCH(QString, fault);
    QFETCH(QString, current);

    // A pass without the fault comes first, so the marks seen later can only stem from it.
    QVERIFY(monitorOnce());
    QCOMPARE(marks(), QStringLiteral("- - -"));

    QVERIFY(rig->sim().setFault(fault));
    QVERIFY(monitorOnce());
    QCOMPARE(rig->text(currentField), current);
    QCOMPARE(marks(), QStringLiteral("marked marked -"));
    // The whole tooltip is compared: one flag per line, malfunction first. An extra flag or
    // another order fails. The current field names the malfunction alone, not saturation, even at
    // 3.60 or 21.00.
    QCOMPARE(tip(pvField), malfunction + '\n' + pvOut);
    QCOMPARE(tip(currentField), malfunction);
    QVERIFY(rig->boxes().isEmpty()); // a mark, not a box
    // It shows: a red frame around a pink field.
    const QImage pv = rig->widget(pvField)->grab().toImage();
    QVERIFY(!pv.isNull());
    // Column 0 falls on the frame, and four pixels in from the right edge falls on the background.
    const QColor frame = pv.pixelColor(0, pv.height() / 2);
    const QColor inside = pv.pixelColor(pv.width() - 4, pv.height() / 2);
    QVERIFY2(frame.red() > 180 && frame.green() < 60 && frame.blue() < 60, qPrintable(frame.name()));
    // Green between 181 and 234 tells pink from both white (255) and the frame's red (below 60).
    QVERIFY2(inside.red() > 240 && inside.green() < 235 && inside.green() > 180,
             qPrintable(inside.name()));

    // Mended: the marks go with the flags.
    QVERIFY(rig->sim().setFault("none"));
    QVERIFY(monitorOnce());
    QCOMPARE(rig->text(pvField), QStringLiteral("250.0"));
    QCOMPARE(marks(), QStringLiteral("- - -"));
    QVERIFY(tip(pvField).isEmpty());
}

void TestDeviceStatusMarks::calibrationMarksTheCurrentField()
{
    QVERIFY(run("pushButton_Current_In")); // enter at 4 mA: the trim answer says it is fixed
    QCOMPARE(marks(), QStringLiteral("- marked -"));
    QCOMPARE(tip(currentField), currentFixed);

    QVERIFY(monitorOnce()); // monitoring in calibration mode: still fixed
    QCOMPARE(rig->text(currentField), QStringLiteral("4.00"));
    QCOMPARE(marks(), QStringLiteral("- marked -"));

    // The same button enters and leaves. The mark must go with the leaving itself, before any new
    // monitoring, and the pass after it must not bring it back.
    QVERIFY(run("pushButton_Current_In")); // leave
    QCOMPARE(marks(), QStringLiteral("- - -"));
    QVERIFY(monitorOnce());
    QCOMPARE(marks(), QStringLiteral("- - -"));
    QVERIFY(rig->boxes().isEmpty());
}

void TestDeviceStatusMarks::outOfLimitsMarksItsField_data()
{
    QTest::addColumn<float>("pv");
    QTest::addColumn<float>("cjc");
    QTest::addColumn<QString>("marks");
    QTest::addColumn<QString>("pvTip");
    QTest::addColumn<QString>("currentTip");
    QTest::addColumn<QString>("cjcTip");

    // K thermocouple over 0 ... 600 °C, measuring -180 ... 1372 °C.
    QTest::newRow("cold junction too hot") << 250.0f << 100.0f << "- - marked" << "" << ""
                                           << cjcOut;
    // 1400 is above both 1372 and the span's 600, so both fields are marked.
    QTest::newRow("beyond the K range") << 1400.0f << 23.0f << "marked marked -" << pvOut
                                        << saturated << "";
    // 700 is still measurable, but on a linear scale it asks for 4 + 16 × 700 / 600 = 22.67 mA, so
    // only the current is marked.
    QTest::newRow("above the span, within the K range") << 700.0f << 23.0f << "- marked -" << ""
                                                        << saturated << "";
    // Here the linear scale gives 4 - 16 × 10 / 600 = 3.73 mA, below the 4 mA end.
    QTest::newRow("below zero of the span") << -10.0f << 23.0f << "- marked -" << "" << saturated
                                            << "";
}

void TestDeviceStatusMarks::outOfLimitsMarksItsField()
{
    QFETCH(float, pv);
    QFETCH(float, cjc);
    QFETCH(QString, marks);
    QFETCH(QString, pvTip);
    QFETCH(QString, currentTip);
    QFETCH(QString, cjcTip);

    rig->sim().hold(pv, cjc);
    QVERIFY(monitorOnce());
    // The fetched column hides the method of the same name, hence this->.
    QCOMPARE(this->marks(), marks);
    QCOMPARE(tip(pvField), pvTip);
    QCOMPARE(tip(currentField), currentTip);
    QCOMPARE(tip(cjcField), cjcTip);

    // Back to the values from init: the mark must not outlast its cause.
    rig->sim().hold(250.0f, 23.0f);
    QVERIFY(monitorOnce());
    QCOMPARE(this->marks(), QStringLiteral("- - -"));
}

// The order of steps matters: the configuration read has to be the first exchange with the fresh
// transmitter, because the cold start is gone from the later answers.
void TestDeviceStatusMarks::informationIsNeverAnAlarm()
{
    // The first answer after power-up tells of the cold start: named, not marked.
    QVERIFY(run("pushButton_ReadConfigure"));
    QCOMPARE(marks(), QStringLiteral("- - -"));
    QCOMPARE(rig->widget("label_Status")->toolTip(), coldStart);

    // A write that changes something: the device says so until told to forget it.
    rig->select("comboBox_SensorType", 2); // Pt100
    rig->setText("lineEdit_Lsp", "0");
    rig->setText("lineEdit_Usp", "500");
    QVERIFY(run("pushButton_WriteConfigure"));
    QCOMPARE(rig->boxLog(), QStringList{informationBox(texts::configWritten)});
    QCOMPARE(marks(), QStringLiteral("- - -"));
    QCOMPARE(rig->widget("label_Status")->toolTip(), changed);
    QCOMPARE(rig->status(), texts::wait);

    // Monitoring answers must go on carrying the changed flag, still without marking a read-out.
    QVERIFY(monitorOnce());
    QCOMPARE(marks(), QStringLiteral("- - -"));
    QCOMPARE(rig->widget("label_Status")->toolTip(), changed);

    // The command goes straight to the simulator, so the window learns of it only from the next
    // monitoring answer.
    QCOMPARE(rig->sim().sim().execute("clear-changed"), QStringLiteral("ok"));
    QVERIFY(monitorOnce());
    QVERIFY(rig->widget("label_Status")->toolTip().isEmpty());
    // Still the one box from the write: neither flag has opened another.
    QCOMPARE(rig->boxLog(), QStringList{informationBox(texts::configWritten)});
}

QTEST_MAIN(TestDeviceStatusMarks)
#include "tst_statusmarks.moc"

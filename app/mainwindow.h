#pragma once

#include "configfile.h"
#include "hart_types.h"
#include "line_settings.h"
#include "operation.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QMessageBox>
#include <QScopedPointer>
#include <QString>
#include <QStringList>

#include <optional>

namespace Ui {
class MainWindow;
}
class Hart_serial;
class QAction;
class QActionGroup;
class CalibrationDialog;
class TrendKeeper;
class TrendWindow;
namespace op {
class Operator;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The line setting of the table by that name for the next port open (and remembered at
    // the end); false for a name the table does not know.
    bool useLineSetting(const QString &name);

protected:
    void closeEvent(QCloseEvent *event) override; // readings.cpp

private slots:
    void on_pushButton_ReadConfigure_clicked();
    void on_pushButton_WriteConfigure_clicked();
    void on_pushButton_MonitoringStart_clicked();
    void on_pushButton_MonitoringStop_clicked();
    void on_pushButton_Current_In_clicked();
    void on_radioButton_4mA_clicked();
    void on_radioButton_20mA_clicked();
    void on_pushButton_Current_Add_clicked();
    void on_pushButton_Current_Sub_clicked();
    void StatusDisplay(int status);
    void ValueUpdate(HartValue value);
    void on_comboBox_SensorType_currentIndexChanged(int index);
    void on_pushButton_PvRead_clicked();
    void on_pushButton_PvWrite_clicked();
    void on_pushButton_TmpRead_clicked();
    void on_pushButton_TmpWrite_clicked();

private:
    // start-up and shutdown (mainwindow.cpp)
    void loadSavedPort();
    void saveSelectedPort();
    void applyLanguage();
    void buildPortList();
    void selectSavedPort();
    // The window's one path to the transmitter: the operation as asked at the click.
    void SendCommand(const op::Request &request);
    void fitToContents();
    void reserveCaptionRoom(); // captions.cpp

    // message boxes: window as parent, titleText as title, one default OK button; nothing new
    // goes out while one is open
    void showWarning(const QString &text);
    void showInformation(const QString &text);
    void showBox(QMessageBox::Icon icon, const QString &text);

    // how an operation ended, told in its boxes (mainwindow.cpp)
    void showResult(const op::Result &result);
    QString failureText(const op::Result &result) const;

    // answers, one per operation group
    void showMonitoring(const HartValue &value);     // monitoring.cpp
    void showConfiguration(const HartValue &value);  // configuration.cpp
    void showConfigRecord(const transmitter::ConfigRecord &record); // configuration.cpp
    void showConfigWrite(const op::Result &result);  // configuration.cpp
    void showOffset(const HartValue &value);         // offsets.cpp
    void showOffsetWrite(const op::Result &result);  // offsets.cpp
    void sendOffsetWrite(int command);               // offsets.cpp
    void showCalibration(bool inCalibration);        // currenttrim.cpp
    void showDeviceStatus(const HartValue &value);   // statusmarks.cpp

    // the readings' truth: whose, how old, in which unit (readings.cpp)
    void clearReadings();
    void showReadingsOld(bool old);
    void convertRangeUnit(int unitEntry);
    void portPicked();
    // What to do with a held output before closing or leaving the port: true to go on.
    enum class HeldOutput { Leave, KeepFixed, Stay };
    HeldOutput askHeldOutput();
    void leaveFinished(const op::Result &result);
    QDateTime lastReadingAt;  // the last accepted monitoring answer
    bool readingsOld = false; // monitoring gave up: the readings shown are that old
    int rangeUnitEntry = 0;   // the unit the range fields hold now
    QString pickedPort;       // the port or target the operations go to
    // After a leave asked on the way out: close, or pick this port, once it is taken.
    enum class AfterLeave { Nothing, Close, PickPort };
    AfterLeave afterLeave = AfterLeave::Nothing;
    QString portAfterLeave;

    // the modem's line setting (linesettings.cpp)
    void buildLineSettingMenu();
    void loadLineSetting();
    void saveLineSetting();
    void showLineSetting(const hart::LineSetting &setting);
    QHash<QString, QString> lineChoices; // COM port -> line setting chosen in this session

    // HART-IP targets in the port list (hartiptargets.cpp)
    void buildTargetMenu();
    void listTargets();
    void reserveTargetRoom();
    QStringList listedTargets() const;
    void addTarget();
    void removeTarget();
    void portSelectionChanged();

    // probing the ports again, and the offset zero's unit (portrefresh.cpp)
    void buildPortRefresh();
    void refreshPorts();
    void showOffsetUnits();

    // configuration files and the change log (configfiles.cpp)
    void buildConfigFileMenu();
    void saveConfigurationFile();
    void openConfigurationFile();
    void compareWithTransmitter();
    void showComparison(const transmitter::ConfigRecord &read);
    std::optional<transmitter::configfile::Contents> comparing; // the next read is compared
    QString comparingFile;

    // the trend of PV and loop current (trendmenu.cpp)
    void buildTrendMenu();
    void openTrend();
    void recordTrendReading(const HartValue &value);
    void recordTrendGap();

    // the calibration round's dialog (calibrationmenu.cpp)
    void buildCalibrationMenu();
    void openCalibration();
    void writeSuggestedOffsets(double zero, double gain);

    QString titleText;
    int language = 3;
    QScopedPointer<Ui::MainWindow> ui;
    Hart_serial *hartSerial = nullptr;
    QString savedPort;
    // The selected entry is stored at the end when the remembered one was listed at start-up or
    // the user picked an entry; a remembered one missing from this start is kept otherwise.
    bool storeSelectedPort = true;
    bool savedPortRemoved = false; // the user removed the remembered target
    // The range as the last read showed it: written back unchanged, the raw values read go out.
    struct ShownRange
    {
        int unit = -1; // -1: nothing read
        QString lower, upper;
        quint16 lowerRaw = 0, upperRaw = 0;
    } shownRange;
    op::Operator *operations = nullptr; // runs and judges what the buttons ask
    bool logFailureShown = false;       // the change log could not be written: told once
    QActionGroup *lineSettingActions = nullptr;
    QAction *removeTargetAction = nullptr;
    TrendKeeper *trendKeeper = nullptr;
    TrendWindow *trendWindow = nullptr;
    CalibrationDialog *calibrationDialog = nullptr;
};

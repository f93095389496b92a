#pragma once

#include "hart_types.h"

#include <QList>
#include <QMainWindow>
#include <QScopedPointer>
#include <QString>
#include <QStringList>

namespace Ui {
class MainWindow;
}
class Hart_serial;
class QAction;
class QActionGroup;
class TrendKeeper;
class TrendWindow;
namespace transmitter {
struct TrimRequest;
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
    void WriteRefused(HartValue value);

private:
    // start-up and shutdown (mainwindow.cpp)
    void loadSavedPort();
    void saveSelectedPort();
    void applyLanguage();
    void buildPortList();
    void selectSavedPort();
    void SendCommand(HartCommand command);
    void fitToContents();
    void reserveCaptionRoom(); // captions.cpp

    // Clicks reach the line one after another, in click order. A calibration mode change
    // travels with its request so that its answer can settle the mode.
    enum class ModeChange { None, Enter, Leave };
    struct Pending
    {
        HartCommand command;
        ModeChange change = ModeChange::None;
    };
    bool operationRunning() const; // a request other than monitoring is on its way
    void handOver(const Pending &request);
    void operationEnded();
    void postDispatch();
    void dispatchQueued();
    void modeChangeFailed(const QString &failure);
    void settleModeChange(const HartValue &value); // currenttrim.cpp

    // message boxes: window as parent, titleText as title, one default OK button
    void showWarning(const QString &text);
    void showInformation(const QString &text);

    // answer handling, one per operation group
    void showMonitoring(const HartValue &value);     // monitoring.cpp
    void showConfiguration(const HartValue &value);  // configuration.cpp
    void continueConfigWrite();                      // configuration.cpp
    void showOffset(const HartValue &value);         // offsets.cpp
    void sendOffsetRead(int command);                // offsets.cpp
    void sendOffsetWrite(int command);               // offsets.cpp
    void sendTrim(const transmitter::TrimRequest &request,
                  ModeChange change = ModeChange::None);  // currenttrim.cpp
    void showDeviceStatus(const HartValue &value);           // statusmarks.cpp

    // the modem's line setting (linesettings.cpp)
    void buildLineSettingMenu();
    void loadLineSetting();
    void saveLineSetting();

    // HART-IP targets in the port list (hartiptargets.cpp)
    void buildTargetMenu();
    void listTargets();
    void reserveTargetRoom();
    QStringList listedTargets() const;
    void addTarget();
    void removeTarget();
    void portSelectionChanged();

    // the trend of PV and loop current (trendmenu.cpp)
    void buildTrendMenu();
    void openTrend();
    void recordTrendReading(const HartValue &value);
    void recordTrendGap();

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
    bool calibrationMode = false;   // as the transmitter accepted it; the caption follows
    bool calibrationAsked = false;  // as the last click asked; later clicks are judged by it
    QList<Pending> queue;           // clicks waiting for the running operation to end
    int runningCommand = -1;        // handed to the engine and not ended; -1 none
    ModeChange runningChange = ModeChange::None;
    ModeChange endedChange = ModeChange::None; // ended, its answer not yet seen
    ModeChange nextChange = ModeChange::None;  // for the request SendCommand gets next
    bool continuing = false;        // a chain's own next request, not a click
    bool dispatchPosted = false;
    int openBoxes = 0;
    bool modifyPending = false;
    quint8 followUp = 0;
    bool configWriteReady = false;
    HartCommand writeSent; // the last offset or configuration write handed over
    QActionGroup *lineSettingActions = nullptr;
    QAction *removeTargetAction = nullptr;
    TrendKeeper *trendKeeper = nullptr;
    TrendWindow *trendWindow = nullptr;
};

#pragma once

#include "hart_types.h"

#include <QMainWindow>
#include <QScopedPointer>
#include <QString>

namespace Ui {
class MainWindow;
}
class Hart_serial;
class QActionGroup;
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

private:
    // start-up and shutdown (mainwindow.cpp)
    void loadSavedPort();
    void saveSelectedPort();
    void applyLanguage();
    void buildPortList();
    void selectSavedPort();
    void SendCommand(HartCommand command);
    void fitToContents();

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
    void sendTrim(const transmitter::TrimRequest &request);  // currenttrim.cpp

    // the modem's line setting (linesettings.cpp)
    void buildLineSettingMenu();
    void loadLineSetting();
    void saveLineSetting();

    QString titleText;
    int language = 3;
    QScopedPointer<Ui::MainWindow> ui;
    Hart_serial *hartSerial = nullptr;
    QString savedPort;
    bool calibrationMode = false;
    bool modifyPending = false;
    quint8 followUp = 0;
    bool configWriteReady = false;
    QActionGroup *lineSettingActions = nullptr;
};

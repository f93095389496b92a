// Process monitoring and the answer dispatch.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "hart_serial.h"
#include "operations.h"
#include "requests.h"

using namespace transmitter;

void MainWindow::on_pushButton_MonitoringStart_clicked()
{
    SendCommand(makeRequest(command::Monitoring));
}

// Stops monitoring and nothing else: a running operation and the clicks behind it go on.
void MainWindow::on_pushButton_MonitoringStop_clicked()
{
    if (operationRunning())
        return;
    hartSerial->stop();
}

void MainWindow::ValueUpdate(HartValue value)
{
    // Answers the window acts on; any other command changes nothing.
    struct Route
    {
        qint32 command;
        void (*handle)(MainWindow *, const HartValue &);
    };
    // Every accepted answer says how the device is; the fields it concerns show it.
    if (value.command >= 0)
        showDeviceStatus(value);
    static const Route routes[] = {
        {command::Monitoring, [](MainWindow *w, const HartValue &v) { w->showMonitoring(v); }},
        {command::ReadConfiguration,
         [](MainWindow *w, const HartValue &v) { w->showConfiguration(v); }},
        {command::PvOffset, [](MainWindow *w, const HartValue &v) { w->showOffset(v); }},
        {command::PrepareWrite, [](MainWindow *w, const HartValue &) { w->continueConfigWrite(); }},
        {command::CjcOffset, [](MainWindow *w, const HartValue &v) { w->showOffset(v); }},
        {command::CurrentTrim, [](MainWindow *w, const HartValue &v) { w->settleModeChange(v); }},
    };
    for (const Route &route : routes) {
        if (route.command == value.command) {
            route.handle(this, value);
            return;
        }
    }
}

void MainWindow::showMonitoring(const HartValue &value)
{
    const ReadingText text = readingText(MonitorReading::decode(value.data));
    ui->lineEdit_DisPv->setText(text.pv);
    ui->lineEdit_DisOut->setText(text.current);
    ui->lineEdit_DisPer->setText(text.percent);
    ui->lineEdit_Dis_Temp->setText(text.cjc);
    ui->label_21->setText(unitSign(text.unit));
    ui->label_23->setText(unitSign(text.unit));
    recordTrendReading(value);
}

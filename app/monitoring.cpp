// Process monitoring and the answer dispatch.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "hart_serial.h"
#include "payloads.h"
#include "requests.h"

using namespace transmitter;

void MainWindow::on_pushButton_MonitoringStart_clicked()
{
    SendCommand(makeRequest(command::Monitoring));
}

void MainWindow::on_pushButton_MonitoringStop_clicked()
{
    hartSerial->stop();
}

void MainWindow::ValueUpdate(HartValue value)
{
    // Answers the window acts on; any other command (4 included) changes nothing.
    struct Route
    {
        qint32 command;
        void (*handle)(MainWindow *, const HartValue &);
    };
    static const Route routes[] = {
        {command::Monitoring, [](MainWindow *w, const HartValue &v) { w->showMonitoring(v); }},
        {command::ReadConfiguration,
         [](MainWindow *w, const HartValue &v) { w->showConfiguration(v); }},
        {command::PvOffset, [](MainWindow *w, const HartValue &v) { w->showOffset(v); }},
        {command::PrepareWrite, [](MainWindow *w, const HartValue &) { w->continueConfigWrite(); }},
        {command::CjcOffset, [](MainWindow *w, const HartValue &v) { w->showOffset(v); }},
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
    const MonitorReading reading = MonitorReading::decode(value.data);
    const auto celsius = [](quint16 raw) { return decodeTemperature(highByte(raw), lowByte(raw)); };
    const float current = decodeCurrent(highByte(reading.current), lowByte(reading.current));

    ui->lineEdit_DisPv->setText(formatFixed(celsiusToUnit(reading.unit, celsius(reading.pv)), 1));
    ui->lineEdit_DisOut->setText(formatFixed(current, 2));
    ui->lineEdit_DisPer->setText(formatFixed(percentOfRange(current), 2));
    ui->lineEdit_Dis_Temp->setText(formatFixed(celsiusToUnit(reading.unit, celsius(reading.cjc)), 1));
}

// Process monitoring and the answer dispatch.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "operations.h"
#include "operator.h"

using namespace transmitter;

void MainWindow::on_pushButton_MonitoringStart_clicked()
{
    SendCommand(op::Request::monitor());
}

// Ends monitoring and drops every click not yet sent; an operation on the line finishes.
void MainWindow::on_pushButton_MonitoringStop_clicked()
{
    operations->stop();
}

// Every accepted answer says how the device is; the fields it concerns show it. What each
// operation's answer fills comes with its result.
void MainWindow::ValueUpdate(HartValue value)
{
    if (value.command >= 0)
        showDeviceStatus(value);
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
    showReadingsOld(false);
    lastReadingAt = QDateTime::currentDateTime();
    recordTrendReading(value);
}

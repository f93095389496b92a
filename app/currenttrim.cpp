// 4/20 mA output trim in calibration mode.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "messages.h"
#include "operations.h"
#include "requests.h"

using namespace transmitter;

void MainWindow::on_pushButton_Current_In_clicked()
{
    // Mode and caption change before the request goes out, whatever becomes of it.
    if (!calibrationMode) {
        const QString caption = messageText(Message::ExitCheck, language);
        calibrationMode = true;
        ui->pushButton_Current_In->setText(caption);
        sendTrim(trimSelect(ui->radioButton_4mA->isChecked()));
    } else {
        const QString caption = messageText(Message::InCheck, language);
        calibrationMode = false;
        ui->pushButton_Current_In->setText(caption);
        sendTrim(trimLeave());
    }
}

void MainWindow::on_radioButton_4mA_clicked()
{
    if (calibrationMode)
        sendTrim(trimSelect(true));
}

void MainWindow::on_radioButton_20mA_clicked()
{
    if (calibrationMode)
        sendTrim(trimSelect(false));
}

// The point of a step is the check mark now, not the last point request sent.
void MainWindow::on_pushButton_Current_Add_clicked()
{
    if (!calibrationMode)
        return;
    sendTrim(trimStep(ui->radioButton_4mA->isChecked(), true));
}

void MainWindow::on_pushButton_Current_Sub_clicked()
{
    if (!calibrationMode)
        return;
    sendTrim(trimStep(ui->radioButton_4mA->isChecked(), false));
}

void MainWindow::sendTrim(const TrimRequest &request)
{
    SendCommand(makeRequest(command::CurrentTrim, request.encode()));
}

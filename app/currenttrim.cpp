// 4/20 mA output trim in calibration mode.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "messages.h"
#include "operation.h"
#include "operator.h"

using namespace transmitter;

// The caption changes when the transmitter takes the change; the clicks after this one are
// judged by the mode asked for here.
void MainWindow::on_pushButton_Current_In_clicked()
{
    if (!operations->calibrationAsked())
        SendCommand(op::Request::trimEnter(ui->radioButton_4mA->isChecked()));
    else
        SendCommand(op::Request::trimLeave());
}

void MainWindow::showCalibration(bool inCalibration)
{
    // The current shown was read before the output was fixed: it is not what the loop carries.
    if (inCalibration)
        ui->lineEdit_DisOut->clear();
    ui->pushButton_Current_In->setText(
        messageText(inCalibration ? Message::ExitCheck : Message::InCheck, language));
}

void MainWindow::on_radioButton_4mA_clicked()
{
    if (operations->calibrationAsked())
        SendCommand(op::Request::trimPoint(true));
}

void MainWindow::on_radioButton_20mA_clicked()
{
    if (operations->calibrationAsked())
        SendCommand(op::Request::trimPoint(false));
}

// The point of a step is the check mark now, not the last point request sent.
void MainWindow::on_pushButton_Current_Add_clicked()
{
    if (operations->calibrationAsked())
        SendCommand(op::Request::trimStep(ui->radioButton_4mA->isChecked(), true));
}

void MainWindow::on_pushButton_Current_Sub_clicked()
{
    if (operations->calibrationAsked())
        SendCommand(op::Request::trimStep(ui->radioButton_4mA->isChecked(), false));
}

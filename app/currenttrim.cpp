// 4/20 mA output trim in calibration mode.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "messages.h"
#include "operations.h"
#include "requests.h"

using namespace transmitter;

void MainWindow::on_pushButton_Current_In_clicked()
{
    // The caption and the mode change when the transmitter accepts the change; the clicks
    // after this one are judged by the mode asked for here.
    if (!calibrationAsked) {
        calibrationAsked = true;
        sendTrim(trimSelect(ui->radioButton_4mA->isChecked()), ModeChange::Enter);
    } else {
        calibrationAsked = false;
        sendTrim(trimLeave(), ModeChange::Leave);
    }
}

void MainWindow::settleModeChange(const HartValue &)
{
    const ModeChange change = endedChange;
    endedChange = ModeChange::None;
    if (change == ModeChange::None)
        return;
    calibrationMode = change == ModeChange::Enter;
    ui->pushButton_Current_In->setText(
        messageText(calibrationMode ? Message::ExitCheck : Message::InCheck, language));
}

void MainWindow::on_radioButton_4mA_clicked()
{
    if (calibrationAsked)
        sendTrim(trimSelect(true));
}

void MainWindow::on_radioButton_20mA_clicked()
{
    if (calibrationAsked)
        sendTrim(trimSelect(false));
}

// The point of a step is the check mark now, not the last point request sent.
void MainWindow::on_pushButton_Current_Add_clicked()
{
    if (!calibrationAsked)
        return;
    sendTrim(trimStep(ui->radioButton_4mA->isChecked(), true));
}

void MainWindow::on_pushButton_Current_Sub_clicked()
{
    if (!calibrationAsked)
        return;
    sendTrim(trimStep(ui->radioButton_4mA->isChecked(), false));
}

void MainWindow::sendTrim(const TrimRequest &request, ModeChange change)
{
    nextChange = change;
    SendCommand(makeRequest(command::CurrentTrim, request.encode()));
}

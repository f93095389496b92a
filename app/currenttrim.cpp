// 4/20 mA output trim in calibration mode.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "messages.h"
#include "payloads.h"
#include "requests.h"

using namespace transmitter;

namespace {
constexpr quint8 kNoStep = 0x00; // step byte of enter, leave and point requests
}

void MainWindow::on_pushButton_Current_In_clicked()
{
    // Mode and caption change before the request goes out, whatever becomes of it.
    if (!calibrationMode) {
        const QString caption = messageText(Message::ExitCheck, language);
        calibrationMode = true;
        ui->pushButton_Current_In->setText(caption);
        sendTrim(ui->radioButton_4mA->isChecked() ? Point4mA : Point20mA, SelectPoint, kNoStep);
    } else {
        const QString caption = messageText(Message::InCheck, language);
        calibrationMode = false;
        ui->pushButton_Current_In->setText(caption);
        sendTrim(LeaveCalibration, SelectPoint, kNoStep);
    }
}

void MainWindow::on_radioButton_4mA_clicked()
{
    if (calibrationMode)
        sendTrim(Point4mA, SelectPoint, kNoStep);
}

void MainWindow::on_radioButton_20mA_clicked()
{
    if (calibrationMode)
        sendTrim(Point20mA, SelectPoint, kNoStep);
}

// The point of a step is the check mark now, not the last point request sent.
void MainWindow::on_pushButton_Current_Add_clicked()
{
    if (!calibrationMode)
        return;
    if (ui->radioButton_4mA->isChecked())
        sendTrim(Point4mA, Step, Up4mA);
    else
        sendTrim(Point20mA, Step, Up20mA);
}

void MainWindow::on_pushButton_Current_Sub_clicked()
{
    if (!calibrationMode)
        return;
    if (ui->radioButton_4mA->isChecked())
        sendTrim(Point4mA, Step, Down4mA);
    else
        sendTrim(Point20mA, Step, Down20mA);
}

void MainWindow::sendTrim(quint8 point, quint8 action, quint8 step)
{
    TrimRequest request;
    request.point = point;
    request.action = action;
    request.step = step;
    SendCommand(makeRequest(command::CurrentTrim, request.encode()));
}

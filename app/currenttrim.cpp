// 4/20 mA output trim in calibration mode.
#include "mainwindow.h"

void MainWindow::on_pushButton_Current_In_clicked() {}
void MainWindow::on_radioButton_4mA_clicked() {}
void MainWindow::on_radioButton_20mA_clicked() {}
void MainWindow::on_pushButton_Current_Add_clicked() {}
void MainWindow::on_pushButton_Current_Sub_clicked() {}
void MainWindow::sendTrim(quint8, quint8, quint8) {}

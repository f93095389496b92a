// PV and CJC offsets (zero and gain).
#include "mainwindow.h"

void MainWindow::on_pushButton_PvRead_clicked() {}
void MainWindow::on_pushButton_PvWrite_clicked() {}
void MainWindow::on_pushButton_TmpRead_clicked() {}
void MainWindow::on_pushButton_TmpWrite_clicked() {}
void MainWindow::showOffset(const HartValue &) {}
void MainWindow::sendOffsetRead(int) {}
void MainWindow::sendOffsetWrite(int) {}

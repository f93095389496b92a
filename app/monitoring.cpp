// Process monitoring and the answer dispatch.
#include "mainwindow.h"

void MainWindow::on_pushButton_MonitoringStart_clicked() {}
void MainWindow::on_pushButton_MonitoringStop_clicked() {}
void MainWindow::ValueUpdate(HartValue) {}
void MainWindow::showMonitoring(const HartValue &) {}

// Configuration read and the command-10 / command-3 / read-back write chain.
#include "mainwindow.h"

void MainWindow::on_pushButton_ReadConfigure_clicked() {}
void MainWindow::on_pushButton_WriteConfigure_clicked() {}
void MainWindow::on_comboBox_SensorType_currentIndexChanged(int) {}
void MainWindow::showConfiguration(const HartValue &) {}
void MainWindow::continueConfigWrite() {}

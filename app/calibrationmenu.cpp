// The calibration round: a context menu on the 4-20 mA group opens its dialog; the offsets it
// suggests go through the window's own offset write.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "calibrationdialog.h"
#include "encodings.h"
#include "operations.h"

#include <QAction>

using namespace transmitter;

void MainWindow::buildCalibrationMenu()
{
    QGroupBox *group = ui->groupBox_CurrentSetp;
    group->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *open = new QAction(calText(CalText::MenuEntry, language), group);
    open->setObjectName(QStringLiteral("calibrationAction"));
    connect(open, &QAction::triggered, this, &MainWindow::openCalibration);
    group->addAction(open);
}

void MainWindow::openCalibration()
{
    if (!calibrationDialog) {
        calibrationDialog = new CalibrationDialog(
            operations, [this] { return ui->comboBox_SerialPort->currentText(); }, language, this);
        connect(calibrationDialog, &CalibrationDialog::offsetsAsked, this,
                &MainWindow::writeSuggestedOffsets);
    }
    calibrationDialog->show();
    calibrationDialog->raise();
    calibrationDialog->activateWindow();
}

// Shown in the PV offset fields first, so the write and its checks are the usual ones.
void MainWindow::writeSuggestedOffsets(double zero, double gain)
{
    ui->lineEdit_PvZero->setText(formatFixed(float(zero), 1));
    ui->lineEdit_PvGain->setText(formatFixed(float(gain), 4));
    sendOffsetWrite(command::PvOffset);
}

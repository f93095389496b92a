// Configuration read and the command-10 / command-3 / read-back write chain.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "messages.h"
#include "operation.h"
#include "operations.h"
#include "requests.h"
#include "sensors.h"

using namespace transmitter;

void MainWindow::on_pushButton_ReadConfigure_clicked()
{
    SendCommand(op::Request::readConfig());
}

// The form as it is now goes with the write; it is judged once the transmitter has answered
// command 10, so what a read answering meanwhile puts into the fields changes nothing.
void MainWindow::on_pushButton_WriteConfigure_clicked()
{
    op::ConfigForm form;
    form.sensorEntry = ui->comboBox_SensorType->currentIndex();
    form.unitEntry = ui->comboBox_TempUnit->currentIndex();
    form.damping = parseInteger(ui->comboBox_Damp->currentText());
    form.lower = ui->lineEdit_Lsp->text();
    form.upper = ui->lineEdit_Usp->text();
    form.shownLower = {shownRange.unit, shownRange.lower, shownRange.lowerRaw};
    form.shownUpper = {shownRange.unit, shownRange.upper, shownRange.upperRaw};
    SendCommand(op::Request::writeConfig(form));
}

void MainWindow::showConfiguration(const HartValue &value)
{
    showConfigRecord(ConfigRecord::decode(value.data));
}

// As a read fills the form: written back unchanged, the raw values go out again.
void MainWindow::showConfigRecord(const ConfigRecord &record)
{
    const ConfigText text = configText(record);

    // Sensor first: its handler fills defaults that the values below then overwrite.
    ui->comboBox_SensorType->setCurrentIndex(text.sensorEntry);
    ui->comboBox_TempUnit->setCurrentIndex(text.unitEntry);
    ui->comboBox_Damp->setCurrentIndex(text.dampingEntry);
    ui->lineEdit_Lsp->setText(text.lower);
    ui->lineEdit_Usp->setText(text.upper);
    shownRange = {text.unitEntry > 0 ? int(text.shownUnit) : -1, text.lower, text.upper,
                  record.lower, record.upper};
}

// The read-back shows what the transmitter holds; confirmed only when that is what was sent.
void MainWindow::showConfigWrite(const op::Result &result)
{
    showConfiguration(result.answer);
    if (result.outcome == op::Outcome::Done)
        showInformation(messageText(Message::ModifyCompleteConfig, language));
    else
        showWarning(messageText(Message::WriteRefused, language));
}

void MainWindow::on_comboBox_SensorType_currentIndexChanged(int index)
{
    const int unitEntry = ui->comboBox_TempUnit->currentIndex();
    const quint8 unit = unitEntry > 0 ? quint8(unitEntry - 1) : quint8(Celsius);

    const std::optional<Range> range = rangeDefaults(index - 1);
    if (!range) {
        ui->lineEdit_Lsp->clear();
        ui->lineEdit_Usp->clear();
        return;
    }
    ui->lineEdit_Lsp->setText(formatFixed(celsiusToUnit(unit, range->lower), 2));
    ui->lineEdit_Usp->setText(formatFixed(celsiusToUnit(unit, range->upper), 2));
    ui->comboBox_Damp->setCurrentIndex(defaultDamping(index - 1));
}

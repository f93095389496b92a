// Configuration read and the command-10 / command-3 / read-back write chain.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "messages.h"
#include "payloads.h"
#include "requests.h"
#include "sensors.h"

using namespace transmitter;

namespace {

constexpr int kMaxDampingEntry = 4;

float celsius(quint16 raw)
{
    return decodeTemperature(highByte(raw), lowByte(raw));
}

} // namespace

void MainWindow::on_pushButton_ReadConfigure_clicked()
{
    modifyPending = false;
    SendCommand(makeRequest(command::ReadConfiguration));
}

void MainWindow::on_pushButton_WriteConfigure_clicked()
{
    if (!configWriteReady) {
        // Phase 1: the transmitter must answer command 10 before a write may go out.
        followUp = command::WriteConfiguration;
        SendCommand(makeRequest(command::PrepareWrite));
        return;
    }

    // Phase 2, run from the command-10 answer. Whatever happens, the next click starts over.
    configWriteReady = false;

    const int sensorEntry = ui->comboBox_SensorType->currentIndex();
    if (sensorEntry <= 0) {
        showWarning(messageText(Message::SensorTypeError, language));
        return;
    }
    const int unitEntry = ui->comboBox_TempUnit->currentIndex();
    if (unitEntry <= 0) {
        showWarning(messageText(Message::TemperatureUnitError, language));
        return;
    }

    ConfigRecord record;
    record.sensorType = quint8(sensorEntry - 1);
    record.unit = quint8(unitEntry - 1);
    record.damping = quint8(parseInteger(ui->comboBox_Damp->currentText()));

    const QString lower = ui->lineEdit_Lsp->text();
    if (lower.isEmpty()) {
        showWarning(messageText(Message::LowerRangeEmpty, language));
        return;
    }
    record.lower = encodeRangeValue(record.unit, parseNumber(lower));

    const QString upper = ui->lineEdit_Usp->text();
    if (upper.isEmpty()) {
        showWarning(messageText(Message::UpperRangeEmpty, language));
        return;
    }
    record.upper = encodeRangeValue(record.unit, parseNumber(upper));

    // The engine follows an accepted command 3 with its own command 2; that read-back confirms.
    modifyPending = true;
    SendCommand(makeRequest(command::WriteConfiguration, record.encode()));
}

void MainWindow::continueConfigWrite()
{
    // Only the answer to the write's own command 10 may let the form go out: a stray one (a
    // noisy line, a late answer after another request) must not write the configuration.
    if (followUp != command::WriteConfiguration)
        return;
    followUp = 0;
    configWriteReady = true;
    on_pushButton_WriteConfigure_clicked();
}

void MainWindow::showConfiguration(const HartValue &value)
{
    const ConfigRecord record = ConfigRecord::decode(value.data);

    // Sensor first: its handler fills defaults that the values below then overwrite.
    ui->comboBox_SensorType->setCurrentIndex(record.sensorType < kSensorTypeCount
                                                 ? record.sensorType + 1
                                                 : 0);

    quint8 unit = record.unit;
    if (unit > Kelvin) {
        ui->comboBox_TempUnit->setCurrentIndex(0);
        unit = Celsius;
    } else {
        ui->comboBox_TempUnit->setCurrentIndex(unit + 1);
    }

    ui->comboBox_Damp->setCurrentIndex(qMin(int(record.damping), kMaxDampingEntry));
    ui->lineEdit_Lsp->setText(formatFixed(celsiusToUnit(unit, celsius(record.lower)), 1));
    ui->lineEdit_Usp->setText(formatFixed(celsiusToUnit(unit, celsius(record.upper)), 1));

    if (modifyPending)
        showInformation(messageText(Message::ModifyCompleteConfig, language));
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

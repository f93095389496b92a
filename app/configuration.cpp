// Configuration read and the command-10 / command-3 / read-back write chain.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "messages.h"
#include "operations.h"
#include "requests.h"
#include "sensors.h"

using namespace transmitter;

void MainWindow::on_pushButton_ReadConfigure_clicked()
{
    SendCommand(makeRequest(command::ReadConfiguration));
}

void MainWindow::on_pushButton_WriteConfigure_clicked()
{
    if (!configWriteReady) {
        // Phase 1: the transmitter must answer command 10 before a write may go out.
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

    const QString lower = ui->lineEdit_Lsp->text();
    if (isBlank(lower)) {
        showWarning(messageText(Message::LowerRangeEmpty, language));
        return;
    }
    const QString upper = ui->lineEdit_Usp->text();
    if (isBlank(upper)) {
        showWarning(messageText(Message::UpperRangeEmpty, language));
        return;
    }
    // Empty fields are told first, as they always were; then text that is no number.
    const std::optional<float> lowerValue = parseNumber(lower);
    if (!lowerValue) {
        showWarning(messageText(Message::LowerRangeNotNumber, language));
        return;
    }
    const std::optional<float> upperValue = parseNumber(upper);
    if (!upperValue) {
        showWarning(messageText(Message::UpperRangeNotNumber, language));
        return;
    }
    const quint8 unit = quint8(unitEntry - 1);
    ConfigRecord record =
        configWriteRecord(quint8(sensorEntry - 1), unit,
                          quint8(parseInteger(ui->comboBox_Damp->currentText())),
                          *lowerValue, *upperValue);
    record.lower = rangeValueToWrite(
        unit, lower, *lowerValue, {shownRange.unit, shownRange.lower, shownRange.lowerRaw});
    record.upper = rangeValueToWrite(
        unit, upper, *upperValue, {shownRange.unit, shownRange.upper, shownRange.upperRaw});
    // Equal bounds give the output no span; a lower above the upper is a reverse-acting one.
    if (record.lower == record.upper) {
        showWarning(messageText(Message::ZeroSpan, language));
        return;
    }

    // The engine follows an accepted command 3 with its own command 2; that read-back confirms.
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
    continuing = true; // the write is part of this click, not a new one
    on_pushButton_WriteConfigure_clicked();
    continuing = false;
}

void MainWindow::showConfiguration(const HartValue &value)
{
    const ConfigRecord record = ConfigRecord::decode(value.data);
    const ConfigText text = configText(record);

    // Sensor first: its handler fills defaults that the values below then overwrite.
    ui->comboBox_SensorType->setCurrentIndex(text.sensorEntry);
    ui->comboBox_TempUnit->setCurrentIndex(text.unitEntry);
    ui->comboBox_Damp->setCurrentIndex(text.dampingEntry);
    ui->lineEdit_Lsp->setText(text.lower);
    ui->lineEdit_Usp->setText(text.upper);
    shownRange = {text.unitEntry > 0 ? int(text.shownUnit) : -1, text.lower, text.upper,
                  record.lower, record.upper};
    showComparison(record);

    if (!modifyPending)
        return;
    // Confirmed only when the read-back is what was sent (bytes 0, 2 and 4 are not interpreted).
    const ConfigRecord stored = ConfigRecord::decode(value.data);
    const ConfigRecord sent = ConfigRecord::decode(writeSent.data);
    const bool same = writeSent.command == command::WriteConfiguration
                      && stored.sensorType == sent.sensorType && stored.unit == sent.unit
                      && stored.damping == sent.damping && stored.lower == sent.lower
                      && stored.upper == sent.upper;
    if (same)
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

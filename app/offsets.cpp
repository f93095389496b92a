// PV and CJC offsets (zero and gain).
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "messages.h"
#include "operations.h"
#include "requests.h"

#include <algorithm>

using namespace transmitter;

namespace {

struct OffsetFields
{
    QLineEdit *zero;
    QLineEdit *gain;
};

// Commands 5 and 11 differ only in the group they fill.
OffsetFields fieldsFor(Ui::MainWindow *ui, int command)
{
    if (command == command::CjcOffset)
        return {ui->lineEdit_TmpZero, ui->lineEdit_TmpGain};
    return {ui->lineEdit_PvZero, ui->lineEdit_PvGain};
}

} // namespace

void MainWindow::on_pushButton_PvRead_clicked() { sendOffsetRead(command::PvOffset); }
void MainWindow::on_pushButton_PvWrite_clicked() { sendOffsetWrite(command::PvOffset); }
void MainWindow::on_pushButton_TmpRead_clicked() { sendOffsetRead(command::CjcOffset); }
void MainWindow::on_pushButton_TmpWrite_clicked() { sendOffsetWrite(command::CjcOffset); }

void MainWindow::sendOffsetRead(int command)
{
    SendCommand(makeRequest(command, OffsetRequest().encode()));
}

void MainWindow::sendOffsetWrite(int command)
{
    const OffsetFields fields = fieldsFor(ui.data(), command);

    const QString zero = fields.zero->text();
    if (isBlank(zero)) {
        showWarning(messageText(Message::ZeroEmpty, language));
        return;
    }
    const QString gain = fields.gain->text();
    if (isBlank(gain)) {
        showWarning(messageText(Message::GainEmpty, language));
        return;
    }
    // Empty fields are told first, as they always were; then text that is no number.
    const std::optional<float> zeroValue = parseNumber(zero);
    if (!zeroValue) {
        showWarning(messageText(Message::ZeroNotNumber, language));
        return;
    }
    OffsetRequest request;
    request.write = true;
    request.zero = encodeOffsetZero(*zeroValue);

    const std::optional<float> gainValue = parseNumber(gain);
    if (!gainValue) {
        showWarning(messageText(Message::GainNotNumber, language));
        return;
    }
    request.gain = encodeOffsetGain(*gainValue);

    SendCommand(makeRequest(command, request.encode()));
}

void MainWindow::showOffset(const HartValue &value)
{
    const OffsetFields fields = fieldsFor(ui.data(), value.command);
    const OffsetText text = offsetText(OffsetAnswer::decode(value.data));
    fields.zero->setText(text.zero);
    fields.gain->setText(text.gain);

    if (!modifyPending)
        return;
    // Confirmed only when the transmitter reports holding exactly what was sent.
    const bool stored = writeSent.command == value.command
                        && std::equal(value.data, value.data + OffsetAnswer::kSize, writeSent.data + 1);
    if (stored)
        showInformation(messageText(Message::ModifyCompleteOffset, language));
    else
        showWarning(messageText(Message::WriteRefused, language));
}

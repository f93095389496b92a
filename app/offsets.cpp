// PV and CJC offsets (zero and gain).
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "messages.h"
#include "operations.h"
#include "operation.h"

using namespace transmitter;

namespace {

// Borrowed pointers into the form: the form owns the line edits, and this pair only lives for one
// call.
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
    // Any command other than CjcOffset lands here, so callers must pass one of the two offset
    // commands.
    return {ui->lineEdit_PvZero, ui->lineEdit_PvGain};
}

} // namespace

void MainWindow::on_pushButton_PvRead_clicked()
{
    SendCommand(op::Request::readOffset(command::PvOffset));
}
void MainWindow::on_pushButton_PvWrite_clicked() { sendOffsetWrite(command::PvOffset); }
void MainWindow::on_pushButton_TmpRead_clicked()
{
    SendCommand(op::Request::readOffset(command::CjcOffset));
}
void MainWindow::on_pushButton_TmpWrite_clicked() { sendOffsetWrite(command::CjcOffset); }

// Sends nothing unless both fields parse. The first failed check warns and returns, so the user
// sees one message at a time: with "abc" as zero and a blank gain, the blank gain is what gets
// reported.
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

    // Both values go out together in their encoded form; the fields stay as typed until an answer
    // is shown.
    SendCommand(op::Request::writeOffset(command, request.zero, request.gain));
}

// The command in the answer picks the fields, not the button last clicked, so an answer fills its
// own group even if the other group was asked for meanwhile.
void MainWindow::showOffset(const HartValue &value)
{
    const OffsetFields fields = fieldsFor(ui.data(), value.command);
    const OffsetText text = offsetText(OffsetAnswer::decode(value.data));
    fields.zero->setText(text.zero);
    fields.gain->setText(text.gain);

}

// Confirmed only when the transmitter reports holding exactly what was sent.
void MainWindow::showOffsetWrite(const op::Result &result)
{
    // Runs for either outcome, so after a refusal the typed text gives way to the values in the
    // answer.
    showOffset(result.answer);
    if (result.outcome == op::Outcome::Done)
        showInformation(messageText(Message::ModifyCompleteOffset, language));
    else
        showWarning(messageText(Message::WriteRefused, language));
}

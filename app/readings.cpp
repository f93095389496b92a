// Whose readings are shown, how old they are, which unit the range fields hold, and what
// becomes of a fixed output when the window goes.
#include "mainwindow.h"
#include "messages.h"
#include "ui_mainwindow.h"

#include "encodings.h"
#include "operator.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>

using namespace transmitter;

namespace {

// Added after whatever style a field has (a status mark included) and taken off again.
const char kOldRule[] = " QLineEdit { color: #9a9a9a; }";

QList<QLineEdit *> readingFields(Ui::MainWindow *ui)
{
    return {ui->lineEdit_DisPv, ui->lineEdit_DisOut, ui->lineEdit_DisPer, ui->lineEdit_Dis_Temp};
}

int decimalsOf(const QString &text)
{
    const QString t = text.trimmed();
    const int point = t.indexOf(QLatin1Char('.'));
    if (point < 0)
        return 0;
    int digits = 0;
    while (point + 1 + digits < t.size() && t.at(point + 1 + digits).isDigit())
        ++digits;
    return qMin(digits, 4);
}

} // namespace

// A reading belongs to the transmitter that gave it: another port or target starts empty, and
// monitoring does not go on under the new name.
void MainWindow::portPicked()
{
    QComboBox *ports = ui->comboBox_SerialPort;
    const QString now = ports->currentText();
    if (now == pickedPort)
        return;
    if (pickedPort.isEmpty() || ports->findText(pickedPort) < 0) {
        pickedPort = now; // the first pick, or the old entry is gone (a removed target)
        clearReadings();
        return;
    }
    if (afterLeave == AfterLeave::PickPort) {
        ports->setCurrentIndex(ports->findText(pickedPort)); // a leave is on its way
        return;
    }
    if (operations->calibrationMode() || operations->calibrationAsked()) {
        const HeldOutput choice = askHeldOutput();
        if (choice != HeldOutput::KeepFixed) {
            // The leave goes to the transmitter whose output is held: the old pick.
            ports->setCurrentIndex(ports->findText(pickedPort));
            if (choice == HeldOutput::Leave) {
                afterLeave = AfterLeave::PickPort;
                portAfterLeave = now;
                if (operations->calibrationAsked())
                    SendCommand(op::Request::trimLeave());
            }
            return;
        }
        operations->resetCalibration();
        showCalibration(false);
    }
    pickedPort = now;
    if (operations->monitoring()) {
        operations->stop();
        recordTrendGap();
        ui->label_Status->setText(messageText(Message::MonitoringStopped, language));
    }
    clearReadings();
}

void MainWindow::clearReadings()
{
    readingsOld = false;
    for (QLineEdit *field : readingFields(ui.data())) {
        field->clear();
        field->setStyleSheet(QString());
        field->setToolTip(QString());
    }
}

// Readings kept after monitoring gave up are greyed and say when they were answered, until a
// new answer comes.
void MainWindow::showReadingsOld(bool old)
{
    if (old == readingsOld || !lastReadingAt.isValid())
        return;
    readingsOld = old;
    const QString rule = QString::fromLatin1(kOldRule);
    const QString line = messageText(Message::ReadingsOld, language)
                             .arg(lastReadingAt.toString(QStringLiteral("HH:mm:ss")));
    for (QLineEdit *field : readingFields(ui.data())) {
        QString style = field->styleSheet();
        QString tip = field->toolTip();
        if (old) {
            style += rule;
            tip = tip.isEmpty() ? line : tip + QLatin1Char('\n') + line;
        } else {
            if (style.endsWith(rule))
                style.chop(rule.size());
            if (tip.endsWith(line))
                tip.chop(line.size());
            if (tip.endsWith(QLatin1Char('\n')))
                tip.chop(1);
        }
        field->setStyleSheet(style);
        field->setToolTip(tip);
    }
}

// The range fields keep the temperatures they hold: a unit change converts them, so a write
// does not rescale the output.
void MainWindow::convertRangeUnit(int unitEntry)
{
    const int from = rangeUnitEntry;
    rangeUnitEntry = unitEntry;
    if (from <= 0 || unitEntry <= 0 || from == unitEntry)
        return;
    for (QLineEdit *field : {ui->lineEdit_Lsp, ui->lineEdit_Usp}) {
        const std::optional<float> value = parseNumber(field->text());
        if (!value)
            continue;
        const float celsius = unitToCelsius(quint8(from - 1), *value);
        field->setText(formatFixed(celsiusToUnit(quint8(unitEntry - 1), celsius),
                                   decimalsOf(field->text())));
    }
}

MainWindow::HeldOutput MainWindow::askHeldOutput()
{
    QMessageBox box(QMessageBox::Question, titleText,
                    messageText(Message::LeaveCalibrationAsk, language),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box.button(QMessageBox::Yes)->setText(messageText(Message::LeaveAndClose, language));
    box.button(QMessageBox::No)->setText(messageText(Message::KeepFixedAndClose, language));
    box.button(QMessageBox::Cancel)->setText(messageText(Message::StayOpen, language));
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    operations->hold();
    const int answer = box.exec();
    operations->release();
    switch (answer) {
    case QMessageBox::Yes:
        return HeldOutput::Leave;
    case QMessageBox::No:
        return HeldOutput::KeepFixed;
    default:
        return HeldOutput::Stay;
    }
}

// A fixed output is not left behind without a word: the window asks, and closes once the leave
// is taken.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (afterLeave != AfterLeave::Nothing) {
        event->ignore(); // a leave is on its way; its end decides
        return;
    }
    if (operations->calibrationMode() || operations->calibrationAsked()) {
        switch (askHeldOutput()) {
        case HeldOutput::Stay:
            event->ignore();
            return;
        case HeldOutput::Leave:
            event->ignore();
            afterLeave = AfterLeave::Close;
            if (operations->calibrationAsked())
                SendCommand(op::Request::trimLeave());
            return;
        case HeldOutput::KeepFixed:
            break;
        }
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::leaveFinished(const op::Result &result)
{
    const AfterLeave after = afterLeave;
    afterLeave = AfterLeave::Nothing;
    if (result.outcome == op::Outcome::Done && !operations->calibrationMode()) {
        if (after == AfterLeave::Close) {
            close();
        } else {
            QComboBox *ports = ui->comboBox_SerialPort;
            const int index = ports->findText(portAfterLeave);
            if (index >= 0)
                ports->setCurrentIndex(index);
        }
        return;
    }
    const QString why = failureText(result);
    const QString failed = messageText(Message::LeaveFailed, language);
    showWarning(why.isEmpty() ? failed : why + QLatin1Char('\n') + failed);
}

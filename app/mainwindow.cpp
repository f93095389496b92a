// Start-up, shutdown, the port list, the status line, message boxes and the one path to the link.
#include "mainwindow.h"
#include "messages.h"
#include "ui_mainwindow.h"

#include "devicestatus.h"
#include "hart_serial.h"
#include "operator.h"
#include "port_name.h"
#include "storedsettings.h"
#include "target_name.h"
#include "tracewriter.h"

// The images live in a static library, whose resource initialiser the linker drops unless
// something references it. Must sit at global scope for Q_INIT_RESOURCE.
static void registerTermivaResources()
{
    Q_INIT_RESOURCE(termiva);
}

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    registerTermivaResources();

    ui.reset(new Ui::MainWindow);
    ui->setupUi(this);
    rangeUnitEntry = ui->comboBox_TempUnit->currentIndex();
    connect(ui->comboBox_TempUnit, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &MainWindow::convertRangeUnit);

    loadSavedPort();
    language = 3;
    applyLanguage();
    showOffsetUnits();

    hartSerial = new Hart_serial(this);
    connect(hartSerial, &Hart_serial::ValueUpdate, this, &MainWindow::ValueUpdate);
    connect(hartSerial, &Hart_serial::SendStatus, this, &MainWindow::StatusDisplay);
    operations = new op::Operator(
        hartSerial, [this] { return ui->comboBox_SerialPort->currentText(); }, this);
    connect(operations, &op::Operator::sending, this, [this] {
        ui->label_Status->setText(messageText(Message::SystemBusy, language));
    });
    connect(operations, &op::Operator::reading, this, &MainWindow::showMonitoring);
    connect(operations, &op::Operator::finished, this, &MainWindow::showResult);
    connect(operations, &op::Operator::calibrationChanged, this, &MainWindow::showCalibration);
    // Said once: the writes go on, unrecorded, and every write would say it again.
    connect(operations, &op::Operator::logFailed, this, [this](const QString &error) {
        if (logFailureShown)
            return;
        logFailureShown = true;
        showWarning(messageText(Message::ChangeLogFailed, language).arg(error));
    });
    traceFromEnvironment(hartSerial);
    loadLineSetting();
    buildLineSettingMenu();
    buildTargetMenu();
    buildPortRefresh();
    buildConfigFileMenu();
    buildTrendMenu();
    buildCalibrationMenu();

    buildPortList();
    selectSavedPort();
    reserveCaptionRoom();
    reserveTargetRoom();
    fitToContents();
}

MainWindow::~MainWindow()
{
    saveSelectedPort();
    saveLineSetting();
    ui.reset();
}

// The form is laid out for 621 x 416, which is too small for the Portuguese captions under the
// default fonts and styles of many desktops: there, open at (and never go below) the size the
// rows need instead of squeezing fields and cutting captions. The banner is left out: its
// 600 px image may lose a pixel column in a 621 px window, which is no reason to widen it.
void MainWindow::fitToContents()
{
    int width = 0;
    for (QLayout *row : {ui->horizontalLayout_6, ui->horizontalLayout_8, ui->horizontalLayout_10})
        width = qMax(width, row->minimumSize().width());
    const QMargins margins = ui->verticalLayout_6->contentsMargins();
    const QSize rows(width + margins.left() + margins.right(),
                     ui->verticalLayout_6->minimumSize().height());
    const QSize fit = minimumSize().expandedTo(rows);
    setMinimumSize(fit);
    resize(size().expandedTo(fit));
}

void MainWindow::loadSavedPort()
{
    savedPort = transmitter::storedsettings::rememberedPort();
}

void MainWindow::saveSelectedPort()
{
    // A start without the modem plugged in must not forget the port it is usually on: a
    // remembered entry this start did not list is kept unless the user picked another, and a
    // start with nothing listed keeps it too.
    if (!storeSelectedPort)
        return;
    if (ui->comboBox_SerialPort->count() == 0 && !savedPortRemoved)
        return;
    transmitter::storedsettings::rememberPort(ui->comboBox_SerialPort->currentText());
}

void MainWindow::buildPortList()
{
    ui->comboBox_SerialPort->clear();
    for (int number = 1; number <= hart::kPortCount; ++number) {
        const QString name = hart::portDisplayName(number);
        if (hartSerial->probePort(hart::portOpenName(name)))
            ui->comboBox_SerialPort->addItem(name);
    }
    listTargets();
}

void MainWindow::selectSavedPort()
{
    QComboBox *ports = ui->comboBox_SerialPort;
    int saved = -1;
    for (int i = 0; i < ports->count() && !savedPort.isEmpty(); ++i) {
        if (ports->itemText(i) == savedPort) {
            saved = i;
            break;
        }
    }
    storeSelectedPort = savedPort.isEmpty() || saved >= 0;
    // Targets are not serial ports: no COM port opened, whatever else is listed.
    if (listedTargets().size() == ports->count())
        showWarning(messageText(Message::NoPortAvailable, language));
    if (ports->count() > 0)
        ports->setCurrentIndex(qMax(saved, 0));
}

void MainWindow::SendCommand(const op::Request &request)
{
    operations->ask(request);
}

// The engine's word on the line, for the status line; how each operation ended comes with its
// result.
void MainWindow::StatusDisplay(int status)
{
    switch (status) {
    case 2:
        ui->label_Status->setText(messageText(Message::WaitOperation, language));
        break;
    case 3:
        ui->label_Status->setText(messageText(Message::Monitoring, language));
        break;
    default:
        break;
    }
}

namespace {

Message formMessage(op::FormProblem problem)
{
    switch (problem) {
    case op::FormProblem::SensorType:
        return Message::SensorTypeError;
    case op::FormProblem::TemperatureUnit:
        return Message::TemperatureUnitError;
    case op::FormProblem::LowerEmpty:
        return Message::LowerRangeEmpty;
    case op::FormProblem::UpperEmpty:
        return Message::UpperRangeEmpty;
    case op::FormProblem::LowerNotNumber:
        return Message::LowerRangeNotNumber;
    case op::FormProblem::UpperNotNumber:
        return Message::UpperRangeNotNumber;
    default:
        return Message::ZeroSpan;
    }
}

} // namespace

void MainWindow::showResult(const op::Result &result)
{
    using op::Outcome;
    if (result.request.kind == op::Kind::TrimLeave && afterLeave != AfterLeave::Nothing) {
        leaveFinished(result);
        return;
    }
    // A comparison waits for the next configuration read, whatever becomes of it.
    if (result.request.kind == op::Kind::ReadConfig && result.outcome != Outcome::Done)
        comparing.reset();
    switch (result.outcome) {
    case Outcome::Done:
    case Outcome::NotStored:
        switch (result.request.kind) {
        case op::Kind::ReadConfig:
            showConfiguration(result.answer);
            showComparison(transmitter::ConfigRecord::decode(result.answer.data));
            return;
        case op::Kind::WriteConfig:
            showConfigWrite(result);
            return;
        case op::Kind::ReadOffset:
            showOffset(result.answer);
            return;
        case op::Kind::WriteOffset:
            showOffsetWrite(result);
            return;
        default:
            return; // a mode change shows in the caption
        }
    case Outcome::Stopped:
    case Outcome::Dropped:
    case Outcome::Interrupted:
        return;
    default:
        break;
    }
    if (result.request.kind == op::Kind::Monitor && result.outcome != Outcome::PortFailed)
        recordTrendGap(); // the trend shows where monitoring gave up
    if (result.request.kind == op::Kind::Monitor)
        showReadingsOld(true);
    const QString text = failureText(result);
    if (!text.isEmpty())
        showWarning(text);
}

QString MainWindow::failureText(const op::Result &result) const
{
    using op::Outcome;
    // A line setting is a COM port's; a target's give-up says only what came back.
    const bool onTarget
        = hart::lineKindOf(ui->comboBox_SerialPort->currentText()) == hart::LineKind::HartIp;
    const auto giveUp = [&](Message message) {
        return onTarget ? giveUpText(message, result.heard, language)
                        : serialGiveUpText(message, result.heard, language);
    };
    QString text;
    switch (result.outcome) {
    case Outcome::Invalid:
        text = messageText(formMessage(result.problem), language);
        break;
    case Outcome::Refused:
        text = result.responseCode > 0
                   ? messageText(Message::WriteRefusedCode, language).arg(result.responseCode)
                   : messageText(Message::WriteRefused, language);
        break;
    case Outcome::NoAnswer:
        if (result.request.kind == op::Kind::Monitor)
            text = giveUp(Message::MonitoringTimeout);
        else if (result.responseCode > 0)
            // A well-formed answer without data: the transmitter said why.
            text = messageText(Message::ReadRefusedCode, language)
                       .arg(transmitter::responseCodeWords(quint8(result.responseCode), language))
                       .arg(result.responseCode);
        else
            text = giveUp(Message::ReadingError);
        break;
    case Outcome::WriteUnanswered:
        text = giveUp(Message::WriteUnanswered);
        break;
    case Outcome::ReadBackLost:
        text = messageText(Message::ReadBackLost, language);
        break;
    case Outcome::StepUnanswered:
        text = messageText(Message::StepUnanswered, language);
        break;
    case Outcome::PortFailed: {
        text = messageText(Message::PortNotOpen, language);
        const QString why = portFailureReason(ui->comboBox_SerialPort->currentText(), language);
        if (!why.isEmpty())
            text += QLatin1Char('\n') + why;
        break;
    }
    default:
        break; // Ended: an answer outside the set; nothing to tell but what was dropped
    }
    if (result.droppedBehind > 0) {
        const QString note = messageText(result.outcome == Outcome::StepUnanswered
                                             ? Message::StepsDropped
                                             : Message::QueuedDropped,
                                         language);
        text = text.isEmpty() ? note : text + QLatin1Char('\n') + note;
    }
    return text;
}

void MainWindow::showWarning(const QString &text)
{
    showBox(QMessageBox::Warning, text);
}

void MainWindow::showInformation(const QString &text)
{
    showBox(QMessageBox::Information, text);
}

// While a box is open nothing new goes out; its closing lets the next click go.
void MainWindow::showBox(QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, titleText, text, QMessageBox::Ok, this);
    box.setDefaultButton(QMessageBox::Ok);
    operations->hold();
    box.exec();
    operations->release();
}

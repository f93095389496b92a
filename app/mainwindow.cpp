// Start-up, shutdown, the port list, the status line, message boxes and the one path to the link.
#include "mainwindow.h"
#include "messages.h"
#include "ui_mainwindow.h"

#include "com_ports.h"
#include "hart_serial.h"
#include "tracewriter.h"

#include <QMessageBox>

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

    loadSavedPort();
    language = 3;
    applyLanguage();

    hartSerial = new Hart_serial(this);
    connect(hartSerial, &Hart_serial::ValueUpdate, this, &MainWindow::ValueUpdate);
    connect(hartSerial, &Hart_serial::SendStatus, this, &MainWindow::StatusDisplay);
    connect(hartSerial, &Hart_serial::Refused, this, &MainWindow::WriteRefused);
    traceFromEnvironment(hartSerial);
    loadLineSetting();
    buildLineSettingMenu();
    buildTargetMenu();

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
    savedPort = rememberedPort();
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
    rememberPort(ui->comboBox_SerialPort->currentText());
}

void MainWindow::buildPortList()
{
    ui->comboBox_SerialPort->clear();
    for (int number = 1; number <= kPortCount; ++number) {
        const QString name = portDisplayName(number);
        if (hartSerial->probePort(portOpenName(name)))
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

void MainWindow::SendCommand(HartCommand command)
{
    const Pending request{command, nextChange};
    nextChange = ModeChange::None;
    // A request not yet on the line is never replaced: while another operation runs (or
    // clicks before this one still wait), this one waits its turn. Monitoring yields at once.
    if (!continuing && (operationRunning() || !queue.isEmpty())) {
        queue.append(request);
        return;
    }
    handOver(request);
}

bool MainWindow::operationRunning() const
{
    return runningCommand >= 0 && runningCommand != 1;
}

void MainWindow::handOver(const Pending &request)
{
    // Only the answer to a configuration write's own command 10 lets the form go out.
    followUp = request.command.command == 10 ? quint8(3) : quint8(0);
    if (hartSerial->isAwaitingAnswer())
        hartSerial->stop();
    if (!hartSerial->isOpen()) {
        const QString name = portOpenName(ui->comboBox_SerialPort->currentText());
        if (!hartSerial->openPort(name)) {
            const QString failure = messageText(Message::PortNotOpen, language);
            if (request.change != ModeChange::None)
                modeChangeFailed(failure);
            else
                showWarning(failure);
            postDispatch();
            return;
        }
    }
    // Set by every write and cleared by every read as it goes out, not at the click: a read
    // clicked during a write must not take that write's confirmation away.
    switch (request.command.command) {
    case 2:
        modifyPending = false;
        break;
    case 3:
        modifyPending = true;
        writeSent = request.command; // what its confirmation is checked against
        break;
    case 5:
    case 11:
        modifyPending = request.command.data[0] == 1;
        if (modifyPending)
            writeSent = request.command;
        break;
    default:
        break;
    }
    ui->label_Status->setText(messageText(Message::SystemBusy, language));
    runningCommand = request.command.command;
    runningChange = request.change;
    hartSerial->send(request.command);
}

// The engine closed the transaction. Its answer (or give-up) is told right after, in the same
// call of the engine; the next click goes out once that has been handled.
void MainWindow::operationEnded()
{
    if (runningCommand < 0)
        return;
    endedChange = runningChange;
    runningCommand = -1;
    runningChange = ModeChange::None;
    postDispatch();
}

void MainWindow::postDispatch()
{
    if (dispatchPosted)
        return;
    dispatchPosted = true;
    QMetaObject::invokeMethod(this, &MainWindow::dispatchQueued, Qt::QueuedConnection);
}

void MainWindow::dispatchQueued()
{
    dispatchPosted = false;
    if (openBoxes > 0)
        return; // the box's closing posts it again
    if (endedChange != ModeChange::None) // ended without an accepted answer
        modeChangeFailed(QString());
    while (!queue.isEmpty() && !operationRunning() && openBoxes == 0)
        handOver(queue.takeFirst());
}

// The transmitter did not take the change: the window stays in the mode it was in, and what
// was clicked behind the change, judged by the mode asked for, is dropped.
void MainWindow::modeChangeFailed(const QString &failure)
{
    endedChange = ModeChange::None;
    calibrationAsked = calibrationMode;
    const bool dropped = !queue.isEmpty();
    queue.clear();
    QString text = failure;
    if (dropped) {
        const QString note = messageText(Message::QueuedDropped, language);
        text = text.isEmpty() ? note : text + QLatin1Char('\n') + note;
    }
    if (!text.isEmpty())
        showWarning(text);
}

void MainWindow::StatusDisplay(int status)
{
    switch (status) {
    case 1:
        showWarning(giveUpText(Message::MonitoringTimeout, hartSerial->lastHeard(), language));
        break;
    case 2:
        ui->label_Status->setText(messageText(Message::WaitOperation, language));
        operationEnded();
        break;
    case 3:
        ui->label_Status->setText(messageText(Message::Monitoring, language));
        break;
    case 10: {
        const QString text = giveUpText(Message::ReadingError, hartSerial->lastHeard(), language);
        if (endedChange != ModeChange::None)
            modeChangeFailed(text);
        else
            showWarning(text);
        break;
    }
    case Hart_serial::kPortNotOpened: // a HART-IP target not reached or its session refused
        if (endedChange != ModeChange::None)
            modeChangeFailed(messageText(Message::PortNotOpen, language));
        else
            showWarning(messageText(Message::PortNotOpen, language));
        break;
    case Hart_serial::kStepGivenUp:
        showWarning(messageText(Message::StepUnanswered, language));
        break;
    case Hart_serial::kReadBackGivenUp:
        // The new configuration is stored; what the form shows is not confirmed either way.
        modifyPending = false;
        showWarning(messageText(Message::ReadBackLost, language));
        break;
    default:
        break;
    }
}

void MainWindow::WriteRefused(HartValue value)
{
    if (value.responseCode != 0)
        showWarning(messageText(Message::WriteRefusedCode, language).arg(value.responseCode));
    else
        showWarning(messageText(Message::WriteRefused, language));
}

// While a box is open nothing new goes out; its closing lets the next click go.
void MainWindow::showWarning(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, titleText, text, QMessageBox::Ok, this);
    box.setDefaultButton(QMessageBox::Ok);
    ++openBoxes;
    box.exec();
    --openBoxes;
    if (!queue.isEmpty() || endedChange != ModeChange::None)
        postDispatch();
}

void MainWindow::showInformation(const QString &text)
{
    QMessageBox box(QMessageBox::Information, titleText, text, QMessageBox::Ok, this);
    box.setDefaultButton(QMessageBox::Ok);
    ++openBoxes;
    box.exec();
    --openBoxes;
    if (!queue.isEmpty() || endedChange != ModeChange::None)
        postDispatch();
}

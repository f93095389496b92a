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
    traceFromEnvironment(hartSerial);
    loadLineSetting();
    buildLineSettingMenu();

    buildPortList();
    selectSavedPort();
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
}

void MainWindow::selectSavedPort()
{
    QComboBox *ports = ui->comboBox_SerialPort;
    if (ports->count() == 0) {
        showWarning(messageText(Message::NoPortAvailable, language));
        return;
    }
    int index = 0;
    for (int i = 0; i < ports->count(); ++i) {
        if (ports->itemText(i) == savedPort) {
            index = i;
            break;
        }
    }
    ports->setCurrentIndex(index);
}

void MainWindow::SendCommand(HartCommand command)
{
    // Any other request ends a configuration write still waiting for its command-10 answer.
    if (command.command != 10)
        followUp = 0;
    if (hartSerial->isAwaitingAnswer())
        hartSerial->stop();
    if (!hartSerial->isOpen()) {
        const QString name = portOpenName(ui->comboBox_SerialPort->currentText());
        if (!hartSerial->openPort(name))
            showWarning(messageText(Message::PortNotOpen, language));
    }
    if (hartSerial->isOpen()) {
        ui->label_Status->setText(messageText(Message::SystemBusy, language));
        hartSerial->send(command);
    }
}

void MainWindow::StatusDisplay(int status)
{
    switch (status) {
    case 1:
        showWarning(messageText(Message::MonitoringTimeout, language));
        break;
    case 2:
        ui->label_Status->setText(messageText(Message::WaitOperation, language));
        break;
    case 3:
        ui->label_Status->setText(messageText(Message::Monitoring, language));
        break;
    case 10:
        showWarning(messageText(Message::ReadingError, language));
        break;
    default:
        break;
    }
}

void MainWindow::showWarning(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, titleText, text, QMessageBox::Ok, this);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

void MainWindow::showInformation(const QString &text)
{
    QMessageBox box(QMessageBox::Information, titleText, text, QMessageBox::Ok, this);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

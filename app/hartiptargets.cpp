// HART-IP targets in the port list: listed after the COM ports, added and removed from the port
// list's context menu, kept in the settings apart from the remembered port.
#include "captions.h"
#include "hartiptargets.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "storedsettings.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QColor>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QHash<QString, QString> targetCaptions(int language)
{
    QHash<QString, QString> texts;
    for (const Caption &caption : targetCaptionsFor(language))
        texts.insert(caption.object, caption.text);
    return texts;
}

// The longest name the resolver takes.
constexpr int kMaxHostLength = 253;

bool dottedNumber(const QString &host)
{
    for (const QChar c : host) {
        if (!c.isDigit() && c != QLatin1Char('.'))
            return false;
    }
    return true;
}

} // namespace

QString hartIpTargetName(const hart::ip::Target &fields, Message *problem)
{
    const auto refuse = [problem](Message why) {
        if (problem)
            *problem = why;
        return QString();
    };
    QString host = fields.host.trimmed();
    if (host.isEmpty())
        return refuse(Message::TargetHostEmpty);
    if (host.size() > 2 && host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (host.size() > kMaxHostLength)
        return refuse(Message::TargetHostInvalid);
    // Any of these would turn the rest of the host into a port, path, query or user name.
    const QString notInHost = QStringLiteral("/?#@[]\\");
    for (const QChar c : host) {
        if (c.isSpace() || notInHost.contains(c))
            return refuse(Message::TargetHostInvalid);
    }
    hart::ip::Target target = fields;
    target.host = host;
    const hart::ip::Target parsed = hart::ip::parseTarget(hart::ip::targetName(target));
    // Dotted numbers that resolve as another address (010.0.0.5 as 8.0.0.5, 10.1 as 10.0.0.1)
    // are refused rather than listed under that other address.
    if (!parsed.valid || parsed.udp != target.udp || parsed.port != target.port
        || parsed.routed != target.routed || parsed.card != target.card
        || parsed.channel != target.channel || (dottedNumber(host) && parsed.host != host))
        return refuse(Message::TargetHostInvalid);
    return hart::ip::targetName(parsed);
}

HartIpTargetDialog::HartIpTargetDialog(int language, QWidget *parent)
    : QDialog(parent), language(language)
{
    setObjectName(QStringLiteral("hartIpTargetDialog"));
    const QHash<QString, QString> caption = targetCaptions(language);
    setWindowTitle(caption.value(objectName()));
    const auto label = [&caption](const char *object) {
        auto *l = new QLabel(caption.value(QLatin1String(object)));
        l->setObjectName(QLatin1String(object));
        return l;
    };

    host = new QLineEdit;
    host->setObjectName(QStringLiteral("hartIpHost"));
    host->setPlaceholderText(QStringLiteral("10.0.0.5"));
    host->setMinimumWidth(host->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 28);
    port = new QSpinBox;
    port->setObjectName(QStringLiteral("hartIpPort"));
    port->setRange(1, 65535);
    port->setValue(hart::ip::kDefaultPort);
    auto *tcp = new QRadioButton(QStringLiteral("TCP"));
    tcp->setObjectName(QStringLiteral("hartIpTcp"));
    tcp->setChecked(true);
    udp = new QRadioButton(QStringLiteral("UDP"));
    udp->setObjectName(QStringLiteral("hartIpUdp"));
    routed = new QCheckBox(caption.value(QStringLiteral("hartIpRouted")));
    routed->setObjectName(QStringLiteral("hartIpRouted"));
    card = new QSpinBox;
    card->setObjectName(QStringLiteral("hartIpCard"));
    card->setRange(0, 255);
    channel = new QSpinBox;
    channel->setObjectName(QStringLiteral("hartIpChannel"));
    channel->setRange(0, 255);
    problem = new QLabel;
    problem->setObjectName(QStringLiteral("hartIpProblem"));
    problem->setWordWrap(true);
    QPalette alarm = problem->palette();
    alarm.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x20));
    problem->setPalette(alarm);
    problem->hide();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QPushButton *add = buttons->button(QDialogButtonBox::Ok);
    add->setObjectName(QStringLiteral("hartIpAdd"));
    add->setText(caption.value(add->objectName()));
    QPushButton *cancel = buttons->button(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("hartIpCancel"));
    cancel->setText(caption.value(cancel->objectName()));
    connect(buttons, &QDialogButtonBox::accepted, this, &HartIpTargetDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &HartIpTargetDialog::reject);

    auto *protocol = new QHBoxLayout;
    protocol->addWidget(tcp);
    protocol->addWidget(udp);
    protocol->addStretch();
    QLabel *cardLabel = label("label_hartIpCard");
    QLabel *channelLabel = label("label_hartIpChannel");
    auto *form = new QFormLayout;
    form->addRow(label("label_hartIpHost"), host);
    form->addRow(label("label_hartIpPort"), port);
    form->addRow(label("label_hartIpProtocol"), protocol);
    form->addRow(routed);
    form->addRow(cardLabel, card);
    form->addRow(channelLabel, channel);
    for (QWidget *w : {static_cast<QWidget *>(cardLabel), static_cast<QWidget *>(card),
                       static_cast<QWidget *>(channelLabel), static_cast<QWidget *>(channel)}) {
        w->setEnabled(false);
        connect(routed, &QCheckBox::toggled, w, &QWidget::setEnabled);
    }
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(problem);
    layout->addWidget(buttons);

    connect(host, &QLineEdit::textEdited, problem, &QWidget::hide);
}

void HartIpTargetDialog::accept()
{
    hart::ip::Target fields;
    fields.host = host->text();
    fields.port = quint16(port->value());
    fields.udp = udp->isChecked();
    fields.routed = routed->isChecked();
    fields.card = quint8(card->value());
    fields.channel = quint8(channel->value());
    Message refused = Message::TargetHostInvalid;
    const QString made = hartIpTargetName(fields, &refused);
    if (made.isEmpty()) {
        problem->setText(messageText(refused, language));
        problem->show();
        host->setFocus();
        host->selectAll();
        return;
    }
    name = made;
    QDialog::accept();
}

// After the line settings: a separator, then adding and removing targets.
void MainWindow::buildTargetMenu()
{
    QComboBox *ports = ui->comboBox_SerialPort;
    const QHash<QString, QString> caption = targetCaptions(language);
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    ports->addAction(separator);
    auto *addTargetAction = new QAction(caption.value(QStringLiteral("addHartIpTarget")), this);
    addTargetAction->setObjectName(QStringLiteral("addHartIpTarget"));
    connect(addTargetAction, &QAction::triggered, this, &MainWindow::addTarget);
    ports->addAction(addTargetAction);
    removeTargetAction = new QAction(caption.value(QStringLiteral("removeHartIpTarget")), this);
    removeTargetAction->setObjectName(QStringLiteral("removeHartIpTarget"));
    connect(removeTargetAction, &QAction::triggered, this, &MainWindow::removeTarget);
    ports->addAction(removeTargetAction);

    // The list's size follows its entries, a target added later included.
    ports->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(ports, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &MainWindow::portSelectionChanged);
    connect(ports, QOverload<int>::of(&QComboBox::activated), this,
            [this] { storeSelectedPort = true; });
    portSelectionChanged();
}

// Targets are listed, never probed: a network lookup has no place in start-up.
void MainWindow::listTargets()
{
    for (const QString &name : transmitter::storedsettings::rememberedTargets())
        ui->comboBox_SerialPort->addItem(name);
}

// A target's name is longer than a COM name: the list keeps the room of the longest one listed,
// up to about 72 characters, and the window grows to hold it. A longer name is shown whole in
// the tooltip.
void MainWindow::reserveTargetRoom()
{
    QComboBox *ports = ui->comboBox_SerialPort;
    if (listedTargets().isEmpty())
        return;
    const int room = ports->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 72;
    ports->setMinimumWidth(qMax(ports->minimumWidth(), qMin(ports->sizeHint().width(), room)));
}

QStringList MainWindow::listedTargets() const
{
    QStringList names;
    for (int i = 0; i < ui->comboBox_SerialPort->count(); ++i) {
        const QString name = ui->comboBox_SerialPort->itemText(i);
        if (hart::lineKindOf(name) == hart::LineKind::HartIp)
            names << name;
    }
    return names;
}

void MainWindow::addTarget()
{
    HartIpTargetDialog dialog(language, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QComboBox *ports = ui->comboBox_SerialPort;
    const QString name = dialog.targetName();
    int index = listedTargets().contains(name) ? ports->findText(name) : -1;
    if (index < 0) {
        ports->addItem(name);
        index = ports->count() - 1;
        transmitter::storedsettings::rememberTargets(listedTargets());
        reserveTargetRoom();
        ui->verticalLayout_6->activate(); // the rows' minimum with the new entry
        fitToContents();
    }
    ports->setCurrentIndex(index);
    storeSelectedPort = true;
}

// COM ports are never removed; the selection moves to the entry that takes the target's place.
void MainWindow::removeTarget()
{
    QComboBox *ports = ui->comboBox_SerialPort;
    const int index = ports->currentIndex();
    const QString name = ports->currentText();
    if (index < 0 || hart::lineKindOf(name) != hart::LineKind::HartIp)
        return;
    if (name == savedPort) {
        // Remembering a target that is gone would keep termiva-cli going to it.
        storeSelectedPort = true;
        savedPortRemoved = true;
    }
    ports->removeItem(index);
    if (ports->count() > 0)
        ports->setCurrentIndex(qMin(index, ports->count() - 1));
    transmitter::storedsettings::rememberTargets(listedTargets());
}

// A line setting is the modem's: it means nothing to a HART-IP target.
void MainWindow::portSelectionChanged()
{
    QComboBox *ports = ui->comboBox_SerialPort;
    const bool target = hart::lineKindOf(ports->currentText()) == hart::LineKind::HartIp;
    if (lineSettingActions)
        lineSettingActions->setEnabled(!target);
    if (removeTargetAction)
        removeTargetAction->setEnabled(target);
    // The whole name, also where the window is too narrow for it.
    ports->setToolTip(target ? ports->currentText() : QString());
    if (operations)
        portPicked();
}

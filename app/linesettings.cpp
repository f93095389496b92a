// The line setting of the modem: a context menu on the port list, remembered for each port.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "hart_serial.h"
#include "line_settings.h"
#include "port_name.h"
#include "storedsettings.h"
#include "target_name.h"

#include <QAction>
#include <QActionGroup>

// One checkable entry per setting; the form itself does not change.
void MainWindow::buildLineSettingMenu()
{
    QComboBox *ports = ui->comboBox_SerialPort;
    ports->setContextMenuPolicy(Qt::ActionsContextMenu);
    lineSettingActions = new QActionGroup(this);
    lineSettingActions->setExclusive(true);
    int count = 0;
    const hart::LineSetting *table = hart::lineSettings(&count);
    for (int i = 0; i < count; ++i) {
        const QString name = QLatin1String(table[i].name);
        QAction *action = lineSettingActions->addAction(name);
        action->setObjectName(QStringLiteral("lineSetting_") + name);
        action->setCheckable(true);
        action->setChecked(name == QLatin1String(hartSerial->lineSetting().name));
        connect(action, &QAction::triggered, this, [this, name] { useLineSetting(name); });
        ports->addAction(action);
    }
    connect(ports, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { loadLineSetting(); });
}

bool MainWindow::useLineSetting(const QString &name)
{
    const hart::LineSetting *setting = hart::findLineSetting(name);
    if (!setting)
        return false;
    showLineSetting(*setting);
    const QString port = ui->comboBox_SerialPort->currentText();
    if (!port.isEmpty() && hart::lineKindOf(port) != hart::LineKind::HartIp)
        lineChoices.insert(port, QLatin1String(setting->name));
    return true;
}

// A transaction under way keeps its port as opened; the next open takes the new setting.
void MainWindow::showLineSetting(const hart::LineSetting &setting)
{
    hartSerial->setLineSetting(setting);
    if (lineSettingActions) {
        for (QAction *action : lineSettingActions->actions())
            action->setChecked(action->text() == QLatin1String(setting.name));
    }
}

// Each COM port has its own: chosen in this session, else remembered, else the default. A
// target keeps whatever is set; it has no line setting.
void MainWindow::loadLineSetting()
{
    const QString port = ui->comboBox_SerialPort->currentText();
    if (hart::lineKindOf(port) == hart::LineKind::HartIp)
        return;
    const QString name
        = lineChoices.value(port, transmitter::storedsettings::rememberedLineSetting(port));
    const hart::LineSetting *setting = hart::findLineSetting(name);
    showLineSetting(setting ? *setting : hart::defaultLineSetting());
}

void MainWindow::saveLineSetting()
{
    for (auto choice = lineChoices.cbegin(); choice != lineChoices.cend(); ++choice)
        transmitter::storedsettings::rememberLineSetting(choice.value(), choice.key());
}

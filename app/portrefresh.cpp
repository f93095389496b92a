// Probing the COM ports again: a modem plugged in after start-up, and the offset zero's unit.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "messages.h"

#include "hart_serial.h"
#include "line.h"
#include "port_name.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>

namespace {

// Opening an empty list probes first: a list with nothing selected has nothing to lose.
class EmptyListOpening : public QObject
{
public:
    EmptyListOpening(QComboBox *ports, std::function<void()> refresh)
        : QObject(ports), ports(ports), refresh(std::move(refresh))
    {
        ports->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == ports && ports->currentIndex() < 0 && opens(event))
            refresh();
        return false;
    }

private:
    static bool opens(QEvent *event)
    {
        if (event->type() == QEvent::MouseButtonPress)
            return true;
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        return key->key() == Qt::Key_F4 || key->key() == Qt::Key_Space
               || (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier));
    }

    QComboBox *ports;
    std::function<void()> refresh;
};

} // namespace

void MainWindow::buildPortRefresh()
{
    QComboBox *ports = ui->comboBox_SerialPort;
    auto *refresh = new QAction(messageText(Message::RefreshPorts, language), this);
    refresh->setObjectName(QStringLiteral("refreshPorts"));
    connect(refresh, &QAction::triggered, this, &MainWindow::refreshPorts);
    ports->addAction(refresh);
    new EmptyListOpening(ports, [this] { refreshPorts(); });
}

// Probed on a line of its own: the engine's may hold the selected port open, mid-operation,
// and that port stays listed. A user's pick stays selected while it is listed; the remembered
// port, newly listed and not overridden by a pick, is selected; a selection that went away is
// kept as the remembered one rather than replaced by whatever is listed first.
void MainWindow::refreshPorts()
{
    QComboBox *ports = ui->comboBox_SerialPort;
    const QString selected = ports->currentText();
    const bool inUse = hartSerial->isOpen() && !selected.isEmpty();
    QScopedPointer<QObject> owner(new QObject);
    {
        const QSignalBlocker quiet(ports);
        ports->clear();
        for (int number = 1; number <= hart::kPortCount; ++number) {
            const QString name = hart::portDisplayName(number);
            const QString openName = hart::portOpenName(name);
            if ((inUse && name == selected) || hart::createLine(openName, owner.data())->probe(openName))
                ports->addItem(name);
        }
        listTargets();
        int index = -1;
        if (!storeSelectedPort && !savedPort.isEmpty())
            index = ports->findText(savedPort);
        if (index >= 0)
            storeSelectedPort = true;
        else if (!selected.isEmpty())
            index = ports->findText(selected);
        if (index < 0 && !selected.isEmpty() && storeSelectedPort) {
            savedPort = selected;
            storeSelectedPort = false;
        }
        if (index < 0 && ports->count() > 0)
            index = 0;
        ports->setCurrentIndex(index);
    }
    reserveTargetRoom();
    if (ports->currentText() != selected)
        emit ports->currentIndexChanged(ports->currentIndex());
}

void MainWindow::showOffsetUnits()
{
    const QString celsius = messageText(Message::OffsetZeroInCelsius, language);
    ui->lineEdit_PvZero->setToolTip(celsius);
    ui->lineEdit_TmpZero->setToolTip(celsius);
}

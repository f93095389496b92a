// The trend: a context menu on the Monitor group opens it; monitoring's answers feed it.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "devicestatus.h"
#include "trendwindow.h"

#include <QAction>
#include <QDateTime>

using namespace transmitter;

void MainWindow::buildTrendMenu()
{
    trendKeeper = new TrendKeeper(this);
    QGroupBox *group = ui->groupBox_Monitor;
    group->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *open = new QAction(trendText(TrendText::MenuEntry, language), group);
    open->setObjectName(QStringLiteral("trendAction"));
    connect(open, &QAction::triggered, this, &MainWindow::openTrend);
    group->addAction(open);
}

void MainWindow::openTrend()
{
    if (!trendWindow)
        trendWindow = new TrendWindow(trendKeeper, language, titleText, this);
    trendWindow->show();
    trendWindow->raise();
    trendWindow->activateWindow();
}

void MainWindow::recordTrendReading(const HartValue &value)
{
    // In an answer reporting a communication error the second byte is no device status.
    const quint8 status = carriesDeviceStatus(value.responseCode) ? value.deviceStatus : quint8(0);
    trendKeeper->addReading(QDateTime::currentMSecsSinceEpoch(), MonitorReading::decode(value.data),
                            status);
}

void MainWindow::recordTrendGap()
{
    trendKeeper->addGap(QDateTime::currentMSecsSinceEpoch(),
                        trendText(TrendText::NoAnswer, language));
}

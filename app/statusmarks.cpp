// What the transmitter says about itself, shown on the fields it concerns.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "devicestatus.h"

#include <QCoreApplication>
#include <QLineEdit>

using namespace transmitter;

namespace {

// A field the device flags: tinted and framed, so it stands out among the read-outs at a glance.
const char kMarkStyle[] =
    "QLineEdit { background-color: #ffd7d7; color: #8b0000; border: 2px solid #d40000; }";

QString flagLines(quint8 flags, int language)
{
    QStringList lines;
    for (int bit = 7; bit >= 0; --bit) {
        if (const char *name = deviceStatusBitName(quint8(flags & (1 << bit)), language))
            lines << QCoreApplication::translate("MainWindow", name);
    }
    return lines.join(QLatin1Char('\n'));
}

// Marks `field` while `flags` is not empty; leaves a style set by anyone else alone.
void markField(QLineEdit *field, quint8 flags, int language)
{
    const QString mark = QString::fromLatin1(kMarkStyle);
    const bool ours = field->styleSheet().isEmpty() || field->styleSheet() == mark;
    if (flags) {
        if (ours)
            field->setStyleSheet(mark);
        field->setToolTip(flagLines(flags, language));
    } else {
        if (ours)
            field->setStyleSheet(QString());
        field->setToolTip(QString());
    }
}

} // namespace

void MainWindow::showDeviceStatus(const HartValue &value)
{
    // In an answer reporting a communication error the second byte is no device status.
    if (!carriesDeviceStatus(value.responseCode))
        return;
    const quint8 s = value.deviceStatus;
    using namespace devicestatus;
    // Marked under the greying of old readings, which stays on top.
    const bool old = readingsOld;
    showReadingsOld(false);
    markField(ui->lineEdit_DisPv, s & (Malfunction | PrimaryOutOfLimits), language);
    markField(ui->lineEdit_DisOut, s & (Malfunction | CurrentFixed | CurrentSaturated), language);
    // A broken sensor makes the percent as meaningless as the current it drives.
    markField(ui->lineEdit_DisPer, s & (Malfunction | CurrentSaturated), language);
    markField(ui->lineEdit_Dis_Temp, s & NonPrimaryOutOfLimits, language);
    showReadingsOld(old);
    // Configuration changed and cold start are news, not alarms: named, never marked.
    ui->label_Status->setToolTip(flagLines(s, language));
}

/*
 * A 10 ms timer looks for the named modal dialog, since it keeps firing inside that dialog's own
 * exec() loop, and hands it to `work`.
 */
#include "dialogdriver.h"

#include <QApplication>

#include <utility>

DialogDriver::DialogDriver(const QString &objectName, std::function<void(QDialog *)> work,
                           QObject *parent)
    : QObject(parent), name(objectName), work(std::move(work))
{
    connect(&timer, &QTimer::timeout, this, &DialogDriver::poll);
    timer.start(10);
}

void DialogDriver::poll()
{
    if (busy) // `work` waits for something and the event loop brought us here again
        return;
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!dialog || dialog->objectName() != name || !dialog->isVisible())
        return;
    // Still open on a poll after `work` returned: reject it instead of working it twice.
    if (dialog == worked) {
        dialog->reject();
        return;
    }
    worked = dialog;
    ++runs;
    busy = true;
    work(dialog);
    busy = false;
}

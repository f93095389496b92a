/*
 * Looks every 10 ms for an active modal message box, records what it shows and closes it, so that
 * a blocking exec() returns to the test. The timer still fires then because the box runs its own
 * event loop.
 */
#include "boxcatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

BoxCatcher::BoxCatcher(QObject *parent) : QObject(parent)
{
    connect(&timer, &QTimer::timeout, this, &BoxCatcher::poll);
    timer.start(10);
}

void BoxCatcher::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    Box b;
    b.title = box->windowTitle();
    b.text = box->text();
    b.icon = box->icon();
    b.buttonCount = box->buttons().size();
    b.okIsDefault = box->defaultButton() && box->defaultButton() == box->button(QMessageBox::Ok);
    b.defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton())
                                           : QMessageBox::NoButton;
    boxes.append(b);
    if (onBox)
        onBox(b);
    // OK wins over choose; reject() closes the box when neither yields a button on it.
    if (QAbstractButton *ok = box->button(QMessageBox::Ok))
        ok->click();
    else if (QAbstractButton *chosen = choose ? box->button(choose(box)) : nullptr)
        chosen->click();
    else
        box->reject();
}

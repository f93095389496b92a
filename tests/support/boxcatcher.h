#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// Records and closes every modal message box that opens while it is alive.
class BoxCatcher : public QObject
{
    Q_OBJECT

public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttonCount = 0;
        bool okIsDefault = false;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    };

    explicit BoxCatcher(QObject *parent = nullptr);

    QList<Box> boxes;
    // Called with each box while it is still open, before it is closed.
    std::function<void(const Box &)> onBox;
    // For a box without OK: the button to click (it may look at the box first).
    std::function<QMessageBox::StandardButton(QMessageBox *)> choose;
    void clear() { boxes.clear(); }

private:
    void poll();
    QTimer timer;
};

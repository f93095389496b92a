#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

// Works each modal dialog of that object name once it is open: `work` fills it in and clicks as
// a user would. A dialog `work` left open (a check in it failed) is rejected, so the exec()
// that opened it always returns.
class DialogDriver : public QObject
{
    Q_OBJECT

public:
    DialogDriver(const QString &objectName, std::function<void(QDialog *)> work,
                 QObject *parent = nullptr);

    int runs = 0; // dialogs worked

private:
    void poll();

    QString name;
    std::function<void(QDialog *)> work;
    QPointer<QDialog> worked;
    bool busy = false;
    QTimer timer;
};

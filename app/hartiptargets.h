#pragma once

#include "target_name.h"
#include "messages.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

// The name (hart::ip::targetName form) of the target the dialog's fields describe; `fields.host`
// is the host as typed. Empty, with `problem` set, when the host is not a name or an address:
// blanks around it are dropped, an IPv6 address may come with or without its brackets.
QString hartIpTargetName(const hart::ip::Target &fields, Message *problem = nullptr);

// Asks for one HART-IP target: host, port, TCP or UDP, and the I/O card and channel when the
// transmitter sits behind a multiplexer. A refused host is named in the dialog, which stays open.
class HartIpTargetDialog : public QDialog
{
    Q_OBJECT

public:
    explicit HartIpTargetDialog(int language, QWidget *parent = nullptr);

    // The target's name once the dialog is accepted.
    QString targetName() const { return name; }

    void accept() override;

private:
    int language;
    QLineEdit *host = nullptr;
    QSpinBox *port = nullptr;
    QRadioButton *udp = nullptr;
    QCheckBox *routed = nullptr;
    QSpinBox *card = nullptr;
    QSpinBox *channel = nullptr;
    QLabel *problem = nullptr;
    QString name;
};

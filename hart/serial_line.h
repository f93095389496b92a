#pragma once

#include "line.h"

#include <QSerialPort>

namespace hart {

// A COM port, named as port_name.h resolves it, at 9600 8N1 without flow control.
class SerialLine : public Line
{
    Q_OBJECT

public:
    explicit SerialLine(QObject *parent = nullptr);
    ~SerialLine() override;

    bool accepts(const QString &name) const override;
    bool open(const QString &name) override;
    bool probe(const QString &name) override;
    void close() override;
    bool isOpen() const override;
    void write(const QByteArray &frame) override;
    QByteArray readAll() override;
    void discardInput() override;
    qint64 bytesToWrite() const override;
    bool waitForBytesWritten(int msecs) override;
    QString errorString() const override;

private:
    bool openDevice(const QString &name);
    void onError(QSerialPort::SerialPortError error);
    void dropVanishedPort();

    QSerialPort *port = nullptr;
};

} // namespace hart

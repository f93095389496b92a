#pragma once

#include "line.h"

#include <QSerialPort>

namespace hart {

// A COM port, named as port_name.h resolves it, with a line setting of the table and no flow control.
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
    void setLineSetting(const LineSetting &setting) override;
    int characterMicroseconds() const override;
    const LineSetting &lineSetting() const { return *setting; }

private:
    bool openDevice(const QString &name);
    void onError(QSerialPort::SerialPortError error);
    void dropVanishedPort();

    QSerialPort *port = nullptr;
    const LineSetting *setting = &defaultLineSetting();
};

} // namespace hart

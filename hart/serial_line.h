#pragma once

#include "line.h"

#include <QSerialPort>

class QTimer;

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
    void collectInput() override;
    qint64 bytesToWrite() const override;
    bool waitForBytesWritten(int msecs) override;
    QString errorString() const override;
    void setLineSetting(const LineSetting &setting) override;
    int characterMicroseconds() const override;
    const LineSetting &lineSetting() const { return *setting; }

protected:
    // The one place RTS is set: a test puts a recorder here (a pseudo-terminal has no RTS).
    virtual void setRequestToSend(bool on);

private:
    bool openDevice(const QString &name);
    void onBytesWritten();
    void dropRequestToSend();
    void onError(QSerialPort::SerialPortError error);
    void dropVanishedPort();

    QSerialPort *port = nullptr;
    const LineSetting *setting = &defaultLineSetting();
    QTimer *rtsTimer = nullptr; // drops RTS once the last byte of a request has left the wire
    int lastFrameLength = 0;
};

} // namespace hart

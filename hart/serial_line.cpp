#include "serial_line.h"

#include "port_name.h"
#include "target_name.h"

#include <QFileInfo>
#include <QTimer>

namespace hart {

namespace {

// Where the port would open, or empty. A device file that is not there is turned down before
// QSerialPort takes its lock file for it: the start-up probe tries 256 names.
QString portLocation(const QString &name)
{
    const QString location = resolvePortName(name);
#ifndef Q_OS_WIN
    if (!location.isEmpty() && !QFileInfo::exists(location))
        return QString();
#endif
    return location;
}

} // namespace

SerialLine::SerialLine(QObject *parent) : Line(parent)
{
    port = new QSerialPort(this);
    connect(port, &QSerialPort::readyRead, this, &Line::bytesArrived);
    connect(port, &QSerialPort::errorOccurred, this, &SerialLine::onError);
    connect(port, &QSerialPort::bytesWritten, this, &SerialLine::onBytesWritten);
    rtsTimer = new QTimer(this);
    rtsTimer->setTimerType(Qt::PreciseTimer);
    rtsTimer->setSingleShot(true);
    connect(rtsTimer, &QTimer::timeout, this, &SerialLine::dropRequestToSend);
}

SerialLine::~SerialLine()
{
    port->close();
}

bool SerialLine::accepts(const QString &name) const
{
    return lineKindOf(name) != LineKind::HartIp;
}

bool SerialLine::openDevice(const QString &name)
{
    if (port->isOpen())
        port->close();
    const QString location = portLocation(name);
    if (location.isEmpty())
        return false;
    port->setPortName(location);
    port->clearError();
    return port->open(QIODevice::ReadWrite);
}

bool SerialLine::open(const QString &name)
{
    if (!openDevice(name))
        return false;
    port->setBaudRate(setting->baudRate);
    port->setParity(setting->parity == LineSetting::OddParity ? QSerialPort::OddParity
                                                               : QSerialPort::NoParity);
    port->setDataBits(QSerialPort::DataBits(setting->dataBits));
    port->setStopBits(setting->stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (setting->rtsKeyed)
        setRequestToSend(false); // the modem listens to the loop until a request goes out
    // Bytes that reached the line while the port was closed (a late answer to a stopped
    // transaction) must not pass for the answer to the next request.
    port->clear(QSerialPort::Input);
    return port->isOpen();
}

bool SerialLine::probe(const QString &name)
{
    const bool opened = openDevice(name);
    if (opened)
        port->close();
    return opened;
}

void SerialLine::close()
{
    rtsTimer->stop();
    port->close();
}

bool SerialLine::isOpen() const
{
    return port->isOpen();
}

void SerialLine::write(const QByteArray &frame)
{
    if (setting->rtsKeyed) {
        rtsTimer->stop();
        setRequestToSend(true); // keys the modem's carrier before the first byte
        lastFrameLength = frame.size();
    }
    port->write(frame);
}

// The driver has taken the whole frame but does not say when the wire is done with it: the
// frame takes its length in character times from here at most, and one more is the margin.
void SerialLine::onBytesWritten()
{
    if (!setting->rtsKeyed || port->bytesToWrite() > 0 || lastFrameLength <= 0)
        return;
    const qint64 us = qint64(lastFrameLength + 1) * setting->characterMicroseconds();
    lastFrameLength = 0;
    rtsTimer->start(int((us + 999) / 1000));
}

void SerialLine::dropRequestToSend()
{
    if (port->isOpen())
        setRequestToSend(false);
}

void SerialLine::setRequestToSend(bool on)
{
    // Fails on a port without modem lines (a pseudo-terminal): never fatal, the error is ignored.
    port->setRequestToSend(on);
}

QByteArray SerialLine::readAll()
{
    return port->isOpen() ? port->readAll() : QByteArray();
}

void SerialLine::collectInput()
{
    if (port->isOpen())
        port->waitForReadyRead(0);
}

void SerialLine::discardInput()
{
    port->clear(QSerialPort::Input);
}

qint64 SerialLine::bytesToWrite() const
{
    return port->bytesToWrite();
}

bool SerialLine::waitForBytesWritten(int msecs)
{
    return port->waitForBytesWritten(msecs);
}

QString SerialLine::errorString() const
{
    return port->errorString();
}

void SerialLine::setLineSetting(const LineSetting &newSetting)
{
    setting = &newSetting;
}

int SerialLine::characterMicroseconds() const
{
    return setting->characterMicroseconds();
}

// A vanished device (USB modem pulled) reports ResourceError, possibly over and over while the
// descriptor stays open. The port is dropped quietly, outside QSerialPort's own notification.
void SerialLine::onError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::ResourceError)
        QMetaObject::invokeMethod(this, &SerialLine::dropVanishedPort, Qt::QueuedConnection);
    // Anything else (DTR/RTS unsupported on a pty, a failed write) shows as a missing answer.
}

void SerialLine::dropVanishedPort()
{
    if (port->isOpen() && port->error() == QSerialPort::ResourceError) {
        port->close();
        emit lost();
    }
}

} // namespace hart

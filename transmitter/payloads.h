#pragma once

// The data bytes of the transmitter's commands, both ways: what the window sends in a request
// and what the transmitter returns in its answer (status bytes excluded). Raw values are the
// 16-bit scaled integers of encodings.h, high byte first on the wire.
//
// encode() gives exactly kSize bytes. decode() reads kSize bytes; the QByteArray form reads a
// missing byte as 0.

#include "encodings.h"

#include <QByteArray>
#include <QtGlobal>

namespace transmitter {

namespace command {
constexpr int Monitoring = 1;
constexpr int ReadConfiguration = 2;
constexpr int WriteConfiguration = 3;
constexpr int CurrentTrim = 4;
constexpr int PvOffset = 5;
constexpr int PrepareWrite = 10; // must be answered before a configuration write goes out
constexpr int CjcOffset = 11;
} // namespace command

// First answer byte of commands 3 and 4: anything else is a refusal.
constexpr quint8 kAcknowledged = 1;

// Command 1 answer.
struct MonitorReading
{
    static constexpr int kSize = 7;
    quint8 unit = Celsius;      // unit code of the PV and CJC the window shows
    quint16 pv = 0;             // temperature raw, °C
    quint16 current = 0;        // current raw
    quint16 cjc = 0;            // temperature raw, °C

    QByteArray encode() const;
    static MonitorReading decode(const quint8 *bytes);
    static MonitorReading decode(const QByteArray &bytes);
};

// Command 2 answer and command 3 request. Bytes 0, 2 and 4 are not interpreted on a read and
// are sent as 0.
struct ConfigRecord
{
    static constexpr int kSize = 10;
    quint8 sensorType = 0;
    quint8 unit = 0;
    quint8 damping = 0;
    quint16 lower = 0;  // temperature raw, °C
    quint16 upper = 0;  // temperature raw, °C

    QByteArray encode() const;
    static ConfigRecord decode(const quint8 *bytes);
    static ConfigRecord decode(const QByteArray &bytes);
};

// Command 3 answer.
struct ConfigWriteAnswer
{
    static constexpr int kSize = 1;
    quint8 ack = kAcknowledged;

    QByteArray encode() const;
    static ConfigWriteAnswer decode(const quint8 *bytes);
    static ConfigWriteAnswer decode(const QByteArray &bytes);
};

// Command 10 answer: two bytes nobody interprets.
struct PrepareWriteAnswer
{
    static constexpr int kSize = 2;
    quint8 bytes[kSize] = {0, 0};

    QByteArray encode() const;
    static PrepareWriteAnswer decode(const quint8 *bytes);
    static PrepareWriteAnswer decode(const QByteArray &bytes);
};

// Command 4 request: calibration mode and the 4/20 mA output trim.
enum TrimPoint : quint8 {
    LeaveCalibration = 0x00,
    Point4mA = 0x55,
    Point20mA = 0xAA,
};
enum TrimAction : quint8 {
    SelectPoint = 0x00, // enter calibration mode at the point, pick it, or leave
    Step = 0x01,
};
enum TrimStep : quint8 {
    Up4mA = 0x00,
    Down4mA = 0x01,
    Up20mA = 0x02,
    Down20mA = 0x03,
};

struct TrimRequest
{
    static constexpr int kSize = 7; // bytes 3 ... 6 are 0
    quint8 point = LeaveCalibration;
    quint8 action = SelectPoint;
    quint8 step = Up4mA;

    QByteArray encode() const;
    static TrimRequest decode(const quint8 *bytes);
    static TrimRequest decode(const QByteArray &bytes);
};

// Command 4 answer: the acknowledgement, then the output current and the trim of the point
// just addressed (signed, in current raw steps of 0.001 mA; 0 when leaving calibration mode).
// The window looks at none of it beyond the acknowledgement.
struct TrimAnswer
{
    static constexpr int kSize = 5;
    quint8 ack = kAcknowledged;
    quint16 current = 0; // current raw
    qint16 trim = 0;

    QByteArray encode() const;
    static TrimAnswer decode(const quint8 *bytes);
    static TrimAnswer decode(const QByteArray &bytes);
};

// Command 5 (PV) and 11 (CJC) request. A read carries five zero bytes.
struct OffsetRequest
{
    static constexpr int kSize = 5;
    bool write = false;  // byte 0: 1 write, 0 read
    quint16 zero = 0;    // temperature raw, °C
    quint16 gain = 0;    // gain raw

    QByteArray encode() const;
    static OffsetRequest decode(const quint8 *bytes);
    static OffsetRequest decode(const QByteArray &bytes);
};

// Command 5 and 11 answer, to a read and to a write alike: the stored values.
struct OffsetAnswer
{
    static constexpr int kSize = 4;
    quint16 zero = 0;
    quint16 gain = 0;

    QByteArray encode() const;
    static OffsetAnswer decode(const quint8 *bytes);
    static OffsetAnswer decode(const QByteArray &bytes);
};

} // namespace transmitter

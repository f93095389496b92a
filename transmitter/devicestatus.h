#pragma once

// The two status bytes every answer carries before its data: the response code and the field
// device status. Names in English for the command line, traces and logs, and in the window's
// four interface languages (0 English, 1 Simplified Chinese, 2 Traditional Chinese,
// 3 Portuguese; any other value reads as English).

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace transmitter {

// Field device status bits.
namespace devicestatus {
constexpr quint8 Malfunction = 0x80;
constexpr quint8 ConfigurationChanged = 0x40;
constexpr quint8 ColdStart = 0x20;
constexpr quint8 MoreStatus = 0x10;
constexpr quint8 CurrentFixed = 0x08;
constexpr quint8 CurrentSaturated = 0x04;
constexpr quint8 NonPrimaryOutOfLimits = 0x02;
constexpr quint8 PrimaryOutOfLimits = 0x01;

// Bits that tell about the device rather than warn of a wrong value.
constexpr quint8 Information = ConfigurationChanged | ColdStart | MoreStatus;
} // namespace devicestatus

// Response code bits when bit 7 is set: a communication error the transmitter saw.
namespace commerror {
constexpr quint8 Flag = 0x80;
constexpr quint8 VerticalParity = 0x40;
constexpr quint8 Overrun = 0x20;
constexpr quint8 Framing = 0x10;
constexpr quint8 LongitudinalParity = 0x08;
constexpr quint8 BufferOverflow = 0x02;
} // namespace commerror

// Response codes with a name of their own (bit 7 clear).
namespace responsecode {
constexpr quint8 Success = 0;
constexpr quint8 Busy = 32;
constexpr quint8 NotImplemented = 64;
} // namespace responsecode

// UTF-8 name of one device status bit (exactly one bit set in `bit`), nullptr otherwise.
const char *deviceStatusBitName(quint8 bit, int language = 0);

// Names of the bits set in `status`, highest bit first.
QStringList deviceStatusNames(quint8 status, int language = 0);

// "device malfunction, primary variable out of limits"; "no flags" when none is set.
QString deviceStatusWords(quint8 status, int language = 0);

inline bool isCommunicationError(quint8 responseCode) { return responseCode & commerror::Flag; }

// A code the transmitter uses to say the command was carried out with a remark, not refused.
bool isWarning(quint8 responseCode);

// "success", "busy", "command not implemented", "command-specific error 9",
// "communication error: framing error, buffer overflow".
QString responseCodeWords(quint8 responseCode, int language = 0);

// Whether the second byte is a device status at all: in an answer reporting a communication
// error it is not.
inline bool carriesDeviceStatus(quint8 responseCode) { return !isCommunicationError(responseCode); }

// Both bytes in one English phrase for traces and logs:
// "success; device: configuration changed, cold start".
QString statusWords(quint8 responseCode, quint8 deviceStatus);

// "0x81".
QString hexStatus(quint8 byte);

} // namespace transmitter

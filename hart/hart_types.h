#pragma once

#include <QMetaType>
#include <QtGlobal>

// Request record a window operation hands to the link engine. Only the first n bytes of
// `data` reach the wire (n fixed per command).
struct HartCommand
{
    qint32 command = -1;
    quint8 data[32] = {};
};

// Answer record delivered with ValueUpdate. Which bytes of `data` are defined depends on
// `command`; the rest keep whatever earlier answers left there.
struct HartValue
{
    qint32 command = 0;
    quint8 data[64] = {};
    quint8 responseCode = 0; // first status byte of the answer
    quint8 deviceStatus = 0; // second status byte: field device status
};

Q_DECLARE_METATYPE(HartCommand)
Q_DECLARE_METATYPE(HartValue)

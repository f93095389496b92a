#pragma once

// Everything a HART frame or a HART-IP message says, one field a line, for a person who asks
// what some bytes mean (termiva-cli decode).

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace transmitter {

struct Decoded
{
    QStringList lines;
    QString error; // why the bytes are not decoded whole (what is missing); empty when they are
};

// A frame (preambles optional) or one or more HART-IP messages back to back: bytes that start
// with version 1 and a known message type are taken as HART-IP.
Decoded decodeBytes(const QByteArray &bytes);

} // namespace transmitter

#pragma once

// Request records for the operation groups: command number plus the payload bytes the
// transmitter library lays out.

#include "hart_types.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

inline HartCommand makeRequest(int command, const QByteArray &payload = QByteArray())
{
    HartCommand request;
    request.command = command;
    std::memcpy(request.data, payload.constData(),
                std::min<size_t>(size_t(payload.size()), sizeof request.data));
    return request;
}

#pragma once

// termiva-cli's configuration files and change log: config save, config write --from, config
// diff and log. The requests go through the runner's own request path, lent as a LinkUse.

#include "arguments.h"

#include "hart_types.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QTextStream;

namespace cli {

constexpr int kDiffers = 1; // config diff: the transmitter holds something else

// What the runner lends: one request and its answer (on failure the exit status is set and the
// failure told), a failure line on stderr, and the port's name.
struct LinkUse
{
    std::function<bool(int command, const QByteArray &payload, int answerCommand, HartValue *answer,
                       int *status)>
        ask;
    std::function<int(int status, const QString &line)> fail;
    QString port;
};

int configSave(const Invocation &inv, QTextStream &out, const LinkUse &link);
int configWriteFrom(const Invocation &inv, QTextStream &out, const LinkUse &link);
int configDiff(const Invocation &inv, QTextStream &out, const LinkUse &link);
// No port: the log as kept on this machine.
int showLog(const Invocation &inv, QTextStream &out, QTextStream &err);

} // namespace cli

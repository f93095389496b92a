#pragma once

// termiva-cli's configuration files and change log: config save, config write --from, config
// diff and log. The requests go through the runner's own request path, lent as a LinkUse.

#include "arguments.h"

#include "hart_types.h"
#include "operation.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QTextStream;

namespace cli {

constexpr int kDiffers = 1; // config diff: the transmitter holds something else

// What the runner lends: one operation and its result, the exit status and failure line of a
// result that is not Done, a failure line on stderr, and the port's name.
struct LinkUse
{
    std::function<op::Result(const op::Request &request)> perform;
    std::function<int(const op::Result &result)> failure;
    std::function<int(int status, const QString &line)> fail;
    QString port;

    // One operation; on failure `status` holds the exit status and the failure was told.
    bool ask(const op::Request &request, op::Result *result, int *status) const
    {
        *result = perform(request);
        if (result->outcome == op::Outcome::Done)
            return true;
        *status = failure(*result);
        return false;
    }
};

int configSave(const Invocation &inv, QTextStream &out, const LinkUse &link);
int configWriteFrom(const Invocation &inv, QTextStream &out, const LinkUse &link);
int configDiff(const Invocation &inv, QTextStream &out, const LinkUse &link);
// No port: the log as kept on this machine.
int showLog(const Invocation &inv, QTextStream &out, QTextStream &err);

} // namespace cli

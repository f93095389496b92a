/*
 * Runs the simulator as a child process and tells the caller when its serial link is usable.
 * start() stops an earlier child, launches a new one and reads its standard output in a fixed
 * order: the pty line, then the target line if HART-IP was asked for. The signal handlers only
 * wake the shared nap; waitForLine() and stop() then look at the process itself to learn what
 * happened.
 */
#include "simprocess.h"

#include <QFileInfo>

namespace {
constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 5000;
} // namespace

SimProcess::SimProcess(const QString &p, const QString &link) : program(p), linkPath(link)
{
    // Its own noise (warnings) goes to our stderr; standard output carries only the pty line.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
        if (process.canReadLine())
            nap.wake();
    });
    // Without this a failure reported while waiting would hold start() up for the full timeout.
    QObject::connect(&process, &QProcess::errorOccurred, [this](QProcess::ProcessError) { nap.wake(); });
    QObject::connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished),
                     [this] { nap.wake(); });
}

SimProcess::~SimProcess()
{
    // Must come before the members go: nap is destroyed ahead of process, whose handlers use it.
    stop();
}

bool SimProcess::start(const QString &fault, QString *error, const QString &modem, bool hartIp)
{
    stop();
    // No --state: the transmitter's memory lives and dies with the process.
    QStringList args{QStringLiteral("--link"), linkPath, QStringLiteral("--fault"), fault,
                     QStringLiteral("--modem"), modem};
    if (hartIp)
        args << QStringLiteral("--hart-ip") << QStringLiteral("127.0.0.1:0");
    process.start(program, args);
    if (!waitForLine()) {
        *error = process.state() == QProcess::Running
                     ? QStringLiteral("%1 printed no pty line").arg(program)
                     : QStringLiteral("%1 did not start or ended at once (%2)")
                           .arg(program, process.errorString());
        stop();
        return false;
    }
    // Reading also takes the line out of the buffer, or the HART-IP target below would be read
    // from it.
    process.readLine(); // the pty; the link is made before it is printed
    if (!QFileInfo::exists(linkPath)) {
        *error = QStringLiteral("%1 made no link at %2").arg(program, linkPath);
        stop();
        return false;
    }
    if (hartIp) {
        if (!waitForLine()) {
            *error = QStringLiteral("%1 printed no HART-IP target").arg(program);
            stop();
            return false;
        }
        target = QString::fromUtf8(process.readLine()).trimmed();
    }
    return true;
}

bool SimProcess::waitForLine()
{
    // Both lines may arrive in one chunk, with no further signal for the second, so the buffer is
    // checked before sleeping.
    if (!process.canReadLine() && process.state() != QProcess::NotRunning)
        nap.sleep(kStartTimeoutMs);
    // A line left behind by a process that has since ended counts as failure.
    return process.canReadLine() && process.state() == QProcess::Running;
}

void SimProcess::stop()
{
    target.clear();
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate(); // removes its link on SIGTERM
    if (process.state() != QProcess::NotRunning)
        nap.sleep(kStopTimeoutMs);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(kStopTimeoutMs);
    }
}

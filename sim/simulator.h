#pragma once

// A running virtual transmitter: pseudo-terminal, request framing, device, faults, state file.
// Everything runs on the thread's event loop; usable inside a test process or from main().

#include "faults.h"
#include "ptytransport.h"
#include "requestreader.h"
#include "statefile.h"
#include "virtualtransmitter.h"

#include <QElapsedTimer>
#include <QObject>

#include <memory>
#include <optional>

namespace sim {

struct Options
{
    QString linkPath;  // e.g. <dir>/com1; empty for none
    QString statePath; // empty: nothing survives the process
    Fault fault;
    quint32 seed = 1;
    bool hold = false; // pin the process at holdPv / holdCjc (°C)
    float holdPv = 0.0f;
    float holdCjc = 0.0f;
    bool verbose = false; // one line per request and answer on stderr
};

class Simulator : public QObject
{
    Q_OBJECT

public:
    explicit Simulator(const Options &options, QObject *parent = nullptr);
    ~Simulator() override;

    // Loads the state file and opens the line. A state file that cannot be used is reported in
    // `warning` and replaced by factory settings; failing to open the line fails.
    bool start(QString *error = nullptr, QString *warning = nullptr);

    QString slavePath() const { return transport.slavePath(); }
    QString linkPath() const { return transport.linkPath(); }
    bool isPlugged() const { return transport.isOpen(); }

    bool setFault(const QString &text);
    void setFault(const Fault &fault) { transmitter.faults().setFault(fault); }
    Fault fault() const { return transmitter.faults().fault(); }

    // The line drops (the link disappears) and comes back as a new pty at the same link.
    void unplug();
    bool plug(QString *error = nullptr);

    // One control line, e.g. "fault drop=30"; returns the reply line ("ok ..." or "error: ...").
    QString execute(const QString &line);

    VirtualTransmitter &device() { return transmitter; }

signals:
    void quitRequested();
    void requestHandled(int command);
    void unplugged();
    void plugged(const QString &slavePath);

private:
    void onReceived(const QByteArray &bytes);
    void emitAnswer(const QList<Emission> &emissions);
    void persist();

    Options options;
    PtyTransport transport;
    RequestReader reader;
    VirtualTransmitter transmitter;
    std::unique_ptr<StateFile> stateFile;
    QElapsedTimer clock;
    quint64 line = 0; // counts pty generations: answers due after a hang-up are lost with it
};

} // namespace sim

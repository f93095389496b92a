#pragma once

// A running virtual transmitter: pseudo-terminal, request framing, device, faults, state file.
// Everything runs on the thread's event loop; usable inside a test process or from main().

#include "faults.h"
#include "hartipserver.h"
#include "modem.h"
#include "ptytransport.h"
#include "requestreader.h"
#include "statefile.h"
#include "virtualtransmitter.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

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
    double sensorZero = 0.0; // the sensor reads sensorZero + sensorGain x the true PV (°C)
    double sensorGain = 1.0;
    bool verbose = false; // one line per request and answer on stderr
    ModemMode modem;      // plain: whole answers, no echo, any line setting
    HartIpOptions hartIp; // also served over HART-IP when enabled
};

class Simulator : public QObject
{
    Q_OBJECT

public:
    explicit Simulator(const Options &options, QObject *parent = nullptr);
    ~Simulator() override;

    // Loads the state file and opens the line, and the HART-IP server when asked for. A state
    // file that cannot be used is reported in `warning` and replaced by factory settings;
    // failing to open the line or to listen fails.
    bool start(QString *error = nullptr, QString *warning = nullptr);

    QString slavePath() const { return transport.slavePath(); }
    QString linkPath() const { return transport.linkPath(); }
    bool isPlugged() const { return transport.isOpen(); }

    bool setFault(const QString &text);
    void setFault(const Fault &fault) { transmitter.faults().setFault(fault); }
    Fault fault() const { return transmitter.faults().fault(); }

    void setModem(const ModemMode &mode);
    ModemMode modem() const { return options.modem; }
    // The line setting the program has put on the port now.
    std::optional<PortSetting> portSetting() const { return PortSetting::of(transport.slaveFd()); }

    // The line drops (the link disappears) and comes back as a new pty at the same link.
    void unplug();
    bool plug(QString *error = nullptr);

    // One control line, e.g. "fault drop=30"; returns the reply line ("ok ..." or "error: ...").
    QString execute(const QString &line);

    VirtualTransmitter &device() { return transmitter; }
    // Null unless HART-IP is served.
    HartIpServer *hartIpServer() const { return hartIp.get(); }

    // One whole request for the transmitter, from whichever line it came: counted, carried out
    // as the fault mode says, the state file kept. The caller sends the answer and hangs up.
    VirtualTransmitter::Outcome serve(int command, const QByteArray &data);

signals:
    void quitRequested();
    void requestReceived(int command); // any whole frame for our address, lost ones included
    void requestHandled(int command);  // carried out or refused
    void noiseSent(int bytes);         // heard at a line setting the modem does not speak
    void unplugged();
    void plugged(const QString &slavePath);

private:
    void onReceived(const QByteArray &bytes);
    void emitAnswer(const QList<Emission> &emissions);
    // Everything for the program goes out here: at once, or paced as the loop delivers it.
    void toLine(const QByteArray &bytes);
    void onPace();
    void persist();

    Options options;
    PtyTransport transport;
    RequestReader reader;
    VirtualTransmitter transmitter;
    std::unique_ptr<StateFile> stateFile;
    std::unique_ptr<HartIpServer> hartIp;
    QElapsedTimer clock;
    quint64 line = 0; // counts pty generations: answers due after a hang-up are lost with it
    int receivedCount = 0;
    int handledCount = 0;
    int noiseCount = 0;
    QString heard; // line setting of the port when bytes last came, "9600-8N1"
    QByteArray paced;     // characters still to come off the loop
    double nextCharMs = 0; // on `clock`, when the next of them is due
    QTimer pacer;
};

} // namespace sim

#pragma once

// Monitoring in the real window, timed at the serial port, whatever drives the engine: each
// request frame is stamped when its bytes go to the line. QSerialPort writes them when its
// write notifier fires and says bytesWritten only one notifier pass later, after a repaint
// perhaps, or after the answer has come in; so the notifier is watched too and the earlier wins.
// Over HART-IP a request frame is stamped when the line hands its Token-Passing PDU to the
// socket, and an answer is its PDU response.

#include "probes.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <vector>

class MainWindow;
class QAbstractButton;
class QLineEdit;
class QSerialPort;

struct RunPlan
{
    int clicks = 5;       // click → first byte samples, monitoring stopped between them
    int readClicks = 0;   // Pare → Leitura samples
    int seconds = 60;     // monitoring time
    int idleSeconds = 0;  // then idle with no transaction; 0 for none
    bool busy = false;    // type into a field, move and repaint the window every 30 ms meanwhile
};

struct RunFigures
{
    std::vector<double> clickMs;   // click → first request byte, per sample
    // Pare right after monitoring's first request, then at once Leitura of the configuration:
    // that click → the read's first request byte, per sample.
    std::vector<double> readAfterStopMs;
    std::vector<double> periodsMs; // between successive request frames while monitoring
    int frames = 0;                // request frames while monitoring
    int answered = 0;              // of those, frames followed by answer bytes
    int boxes = 0;                 // message boxes closed (give-ups)
    Cost monitoring;
    bool idleMeasured = false;
    Cost idle;
};

class MonitorBench : public QObject
{
    Q_OBJECT

public:
    // `boxes` closes the window's message boxes; it must exist before the window, whose
    // constructor may open one.
    MonitorBench(MainWindow *window, const BoxCloser &boxes, QObject *parent = nullptr);

    // False with `error` when the window lacks what the bench drives.
    bool ready(QString *error) const;
    RunFigures run(const RunPlan &plan);

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void onLineWrite();
    void onReadyRead();
    void onLineMessage(bool outgoing, const QByteArray &message);
    bool startMonitoring(qint64 *clickNs); // false when no request came
    bool readRightAfterStop(double *ms);   // false when no request came
    void stopMonitoring();
    void busyStep();

    MainWindow *window;
    QPointer<QSerialPort> port;
    QPointer<QAbstractButton> startButton;
    QPointer<QAbstractButton> stopButton;
    QPointer<QAbstractButton> readButton;
    QPointer<QLineEdit> typing;
    const BoxCloser &boxes;
    QElapsedTimer clock;
    Nap nap;
    std::vector<qint64> frames; // ns on `clock`
    qint64 lastWriteNs = -1;
    bool answerSeen = false;
    int answered = 0;
    QTimer busyTimer;
    int busyStepCount = 0;
};

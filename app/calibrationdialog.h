#pragma once

// A calibration round in a dialog of its own: as found, adjustments in the window, as left,
// then the record and the certificate. The run itself is transmitter::calibration's; the
// dialog asks for the reference and shows what comes. Non-modal, and it holds the operation
// layer only while a run or its opening reads are under way.

#include "calibration.h"
#include "calibrationrun.h"
#include "calibrationtexts.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
namespace op {
class Operator;
struct Result;
}

class CalibrationDialog : public QDialog
{
    Q_OBJECT

public:
    // `layer` is the window's and is not owned; `portName` names the port the round is on.
    CalibrationDialog(op::Operator *layer, std::function<QString()> portName, int language,
                      QWidget *parent = nullptr);
    ~CalibrationDialog() override;

    enum class Stage {
        Idle,    // between runs: the window has the transmitter to itself
        Reading, // the configuration and PV offsets the round starts from
        Running, // a run takes its points
    };
    Stage stage() const { return current; }
    // What was recorded so far, a run under way included (marked incomplete).
    transmitter::calibration::Record record() const;
    // The settling rule for the next runs (tests make it quick).
    void setSettleRule(const transmitter::calibration::SettleRule &rule) { settleRule = rule; }

protected:
    void hideEvent(QHideEvent *event) override;

signals:
    // The suggested PV zero (°C) and gain, for the window's own offset write.
    void offsetsAsked(double zero, double gain);

private:
    void build();
    void startRun();
    void readDone(const op::Result &result);
    void beginRun();
    void stopRun();
    void takeReference();
    void pointAsked(int index, double percent, double nominal);
    void showReading(const transmitter::calibration::Reading &reading);
    void runFinished(const transmitter::calibration::Run &run);
    void noteAdjustment(const op::Result &result);
    void applySuggestion();
    void saveRecord();
    void saveCertificate();
    QString askFile(const QString &objectName, CalText filter, const QString &suffix);
    void showTable();
    void fitTable();
    void showSuggestion();
    void setStage(Stage stage);
    void say(const QString &text, bool problem);
    QString temperature(double value) const; // with the range's unit sign

    op::Operator *layer;
    std::function<QString()> portName;
    int language;
    Stage current = Stage::Idle;
    bool asLeftAsked = false;
    int readsPending = 0;
    bool readFailed = false;
    transmitter::calibration::Record kept;
    QString noSuggestion; // why the last as-found run gave no suggestion
    transmitter::calibration::SettleRule settleRule;
    QPointer<transmitter::calibration::CalibrationRun> run;

    QLineEdit *tag = nullptr;
    QLineEdit *technician = nullptr;
    QLineEdit *instrument = nullptr;
    QLineEdit *points = nullptr;
    QLineEdit *tolerance = nullptr;
    QRadioButton *asFound = nullptr;
    QRadioButton *asLeft = nullptr;
    QPushButton *start = nullptr;
    QPushButton *stop = nullptr;
    QLabel *apply = nullptr;
    QLabel *live = nullptr;
    QLineEdit *reference = nullptr;
    QPushButton *take = nullptr;
    QTableWidget *table = nullptr;
    QLabel *suggestion = nullptr;
    QPushButton *applyOffsets = nullptr;
    QLabel *message = nullptr;
    QPushButton *saveRecordButton = nullptr;
    QPushButton *saveCertificateButton = nullptr;
};

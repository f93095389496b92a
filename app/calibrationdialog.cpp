// The calibration round's dialog.
#include "calibrationdialog.h"

#include "calibrationrun.h"
#include "certificate.h"
#include "changelog.h"
#include "configfile.h"
#include "encodings.h"
#include "filedialog.h"
#include "messages.h"
#include "operation.h"
#include "operations.h"
#include "operator.h"
#include "payloads.h"

#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace transmitter;
using namespace transmitter::calibration;

namespace {

// Rows are coloured by a point's pass flag alone, so a point that never settled and did not pass
// is as red as one outside tolerance; the verdict column tells the two apart.
const QColor kPass(205, 240, 205);
const QColor kFail(250, 205, 205);

// Narrows to float for formatFixed, which leaves about seven significant digits. The callers here
// use the result only as text on the dialog, never for further arithmetic.
QString number(double value, int decimals)
{
    return formatFixed(float(value), decimals);
}

// Builds the text of the points field, for example "0, 12.5, 100". A fresh start parses that field
// again, so the separator has to be one parsePoints takes.
QString pointsText(const QVector<double> &points)
{
    QStringList parts;
    for (double p : points)
        parts << QString::number(p);
    return parts.join(QStringLiteral(", "));
}

// The result is in °C: readDone converts it to the shown unit for the range limits but keeps it as
// it is for the PV zero.
double rawTemperature(quint16 raw)
{
    return decodeTemperature(highByte(raw), lowByte(raw));
}

} // namespace

// The language is fixed for the dialog's lifetime, while portName is only stored here and called
// at each start, so a port chosen later is the one recorded.
CalibrationDialog::CalibrationDialog(op::Operator *layer, std::function<QString()> portName,
                                     int language, QWidget *parent)
    : QDialog(parent), layer(layer), portName(std::move(portName)), language(language)
{
    setObjectName(QStringLiteral("calibrationDialog"));
    setWindowTitle(calText(CalText::WindowTitle, language));
    setModal(false);
    // Comes before anything else that touches the widgets: setStage and say below dereference
    // pointers that only build fills.
    build();
    // Offset and configuration writes between the runs are the round's adjustments; the reads
    // the round starts from come back the same way.
    connect(layer, &op::Operator::finished, this, [this](const op::Result &result) {
        // The layer reports the window's operations here too, so the stage decides where a result
        // goes. During Running the second branch is taken as well, and noteAdjustment drops the
        // result because the stage is not Idle.
        if (current == Stage::Reading)
            readDone(result);
        else
            noteAdjustment(result);
    });
    setStage(Stage::Idle);
    say(calText(CalText::Waiting, language), false);
}

CalibrationDialog::~CalibrationDialog()
{
    // The run is a child of the dialog, and QObject would delete it only after the dialog's own
    // members are gone. Deleting it here, with its signals cut first, keeps a last signal from
    // reaching a half-destroyed dialog.
    if (run) {
        run->disconnect(this);
        delete run.data(); // ends its monitoring
    }
}

// A round nobody can see is not left waiting for a reference: what was taken stays.
void CalibrationDialog::hideEvent(QHideEvent *event)
{
    // Only a run is aborted. Opening reads still under way are left to finish, and readDone then
    // gives up the round because the dialog is hidden.
    if (run)
        run->abort(calText(CalText::StoppedByUser, language));
    QDialog::hideEvent(event);
}

void CalibrationDialog::build()
{
    auto *round = new QGroupBox(this);
    auto *form = new QFormLayout(round);
    // Makes one captioned line of the form and returns its edit, so the members below are set in
    // the order the rows appear.
    const auto field = [&](const QString &name, CalText caption, const QString &text = {}) {
        auto *edit = new QLineEdit(text, round);
        edit->setObjectName(name);
        form->addRow(calText(caption, language), edit);
        return edit;
    };
    tag = field(QStringLiteral("calTag"), CalText::Tag);
    technician = field(QStringLiteral("calTechnician"), CalText::Technician);
    instrument = field(QStringLiteral("calInstrument"), CalText::Instrument);
    // The defaults are only prefilled text: startRun parses whatever the two fields hold when
    // Start is clicked.
    points = field(QStringLiteral("calPoints"), CalText::Points, pointsText(defaultPoints()));
    tolerance = field(QStringLiteral("calTolerance"), CalText::Tolerance, Tolerance().text());

    // Both radio buttons have the dialog as parent, which is what makes Qt treat them as
    // exclusive. Moving one to another parent would let both be checked at once.
    asFound = new QRadioButton(calText(CalText::AsFound, language), this);
    asFound->setObjectName(QStringLiteral("calAsFound"));
    asFound->setChecked(true);
    asLeft = new QRadioButton(calText(CalText::AsLeft, language), this);
    asLeft->setObjectName(QStringLiteral("calAsLeft"));
    start = new QPushButton(calText(CalText::Start, language), this);
    start->setObjectName(QStringLiteral("calStart"));
    stop = new QPushButton(calText(CalText::Stop, language), this);
    stop->setObjectName(QStringLiteral("calStop"));
    auto *runRow = new QHBoxLayout;
    runRow->addWidget(asFound);
    runRow->addWidget(asLeft);
    runRow->addStretch();
    runRow->addWidget(start);
    runRow->addWidget(stop);

    apply = new QLabel(this);
    apply->setObjectName(QStringLiteral("calApply"));
    QFont big = apply->font();
    big.setBold(true);
    // Scaled from the label's own font rather than set outright, so 10 pt becomes 13 pt and a
    // larger default grows with it.
    big.setPointSizeF(big.pointSizeF() * 1.3);
    apply->setFont(big);
    live = new QLabel(this);
    live->setObjectName(QStringLiteral("calLive"));
    reference = new QLineEdit(this);
    reference->setObjectName(QStringLiteral("calReference"));
    take = new QPushButton(calText(CalText::Take, language), this);
    take->setObjectName(QStringLiteral("calTake"));
    auto *point = new QGroupBox(this);
    auto *pointLayout = new QVBoxLayout(point);
    auto *referenceRow = new QHBoxLayout;
    referenceRow->addWidget(new QLabel(calText(CalText::Reference, language), this));
    referenceRow->addWidget(reference, 1);
    referenceRow->addWidget(take);
    pointLayout->addWidget(apply);
    pointLayout->addWidget(live);
    pointLayout->addLayout(referenceRow);

    // The 11 columns, the header list below and the cells in showTable go by position: a column
    // added or moved in one has to change in the others.
    table = new QTableWidget(0, 11, this);
    table->setObjectName(QStringLiteral("calTable"));
    QStringList headers;
    for (CalText c : {CalText::ColumnRun, CalText::ColumnPercent, CalText::ColumnNominal,
                      CalText::ColumnReference, CalText::ColumnPv, CalText::ColumnCurrent,
                      CalText::ColumnPvError, CalText::ColumnPvErrorPercent,
                      CalText::ColumnCurrentError, CalText::ColumnCurrentErrorPercent,
                      CalText::ColumnVerdict})
        headers << calText(c, language);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->setMinimumHeight(200);
    // With no rows yet this sizes the columns to their headers, which differ in length by
    // language.
    fitTable();

    suggestion = new QLabel(this);
    suggestion->setObjectName(QStringLiteral("calSuggestion"));
    applyOffsets = new QPushButton(calText(CalText::ApplyOffsets, language), this);
    applyOffsets->setObjectName(QStringLiteral("calApplyOffsets"));
    auto *suggestionRow = new QHBoxLayout;
    suggestionRow->addWidget(suggestion, 1);
    suggestionRow->addWidget(applyOffsets);

    message = new QLabel(this);
    message->setObjectName(QStringLiteral("calMessage"));
    message->setWordWrap(true);

    saveRecordButton = new QPushButton(calText(CalText::SaveRecord, language), this);
    saveRecordButton->setObjectName(QStringLiteral("calSaveRecord"));
    saveCertificateButton = new QPushButton(calText(CalText::SaveCertificate, language), this);
    saveCertificateButton->setObjectName(QStringLiteral("calSaveCertificate"));
    auto *close = new QPushButton(calText(CalText::Close, language), this);
    close->setObjectName(QStringLiteral("calClose"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(saveRecordButton);
    buttons->addWidget(saveCertificateButton);
    buttons->addStretch();
    buttons->addWidget(close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(round);
    layout->addLayout(runRow);
    layout->addWidget(point);
    layout->addWidget(table, 1);
    layout->addLayout(suggestionRow);
    layout->addWidget(message);
    layout->addLayout(buttons);
    resize(820, 640);

    connect(start, &QPushButton::clicked, this, &CalibrationDialog::startRun);
    connect(stop, &QPushButton::clicked, this, &CalibrationDialog::stopRun);
    connect(take, &QPushButton::clicked, this, &CalibrationDialog::takeReference);
    // Return in the field does the same as the button, so takeReference checks for itself that a
    // point is waiting.
    connect(reference, &QLineEdit::returnPressed, this, &CalibrationDialog::takeReference);
    connect(applyOffsets, &QPushButton::clicked, this, &CalibrationDialog::applySuggestion);
    connect(saveRecordButton, &QPushButton::clicked, this, &CalibrationDialog::saveRecord);
    connect(saveCertificateButton, &QPushButton::clicked, this, &CalibrationDialog::saveCertificate);
    // Closing only hides the dialog, as no delete-on-close is set here. hideEvent then ends a run,
    // and the record in kept is still there when the dialog is shown again.
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

Record CalibrationDialog::record() const
{
    // Works on a copy: a run under way is laid over its slot in the copy, while kept gets the run
    // only in runFinished.
    Record r = kept;
    if (run) {
        Run partial = run->run();
        // Set whatever the run itself reports, so a record saved in the middle of a run cannot
        // pass for a finished one.
        partial.complete = false;
        (asLeftAsked ? r.asLeft : r.asFound) = partial;
    }
    return r;
}

// There is one message line and the latest text wins. An empty text clears it, and the empty style
// sheet takes the red off again after a problem.
void CalibrationDialog::say(const QString &text, bool problem)
{
    message->setText(text);
    message->setStyleSheet(problem ? QStringLiteral("color: #b00000; font-weight: bold;")
                                   : QString());
}

// Doubles as a refresh: it is called with Running again after a point is asked or taken, because
// the reference controls follow the run's phase and not the stage.
void CalibrationDialog::setStage(Stage stage)
{
    current = stage;
    const bool idle = stage == Stage::Idle;
    for (QWidget *w : {static_cast<QWidget *>(tag), static_cast<QWidget *>(technician),
                       static_cast<QWidget *>(instrument), static_cast<QWidget *>(points),
                       static_cast<QWidget *>(tolerance), static_cast<QWidget *>(asFound),
                       static_cast<QWidget *>(asLeft), static_cast<QWidget *>(start)})
        w->setEnabled(idle);
    // Off during Reading, since stopRun acts through the run and beginRun creates that only once
    // the reads are in.
    stop->setEnabled(stage == Stage::Running);
    const bool asking = run && run->phase() == CalibrationRun::Phase::AwaitingReference;
    reference->setEnabled(asking);
    take->setEnabled(asking);
    // showSuggestion applies the same condition, because the suggestion can change without a
    // change of stage.
    applyOffsets->setEnabled(idle && kept.suggestion.has_value());
    if (idle) {
        apply->clear();
        live->clear();
    }
}

// Adds the sign but converts nothing: the value must already be in the range's unit, which
// readDone stores.
QString CalibrationDialog::temperature(double value) const
{
    return number(value, 2) + QLatin1Char(' ') + unitSign(quint8(kept.range.unit));
}

// Checks come first and changes last: a start refused for its points, its tolerance or a busy
// layer leaves the kept record and the window's monitoring as they were. A fresh round then goes
// through two reads and readDone to beginRun, while an as-left repeat goes there directly.
void CalibrationDialog::startRun()
{
    if (current != Stage::Idle)
        return;
    // Noted once at the start, because the radio button is switched when an as-found run ends,
    // while record, beginRun and runFinished need the choice this run began with.
    asLeftAsked = asLeft->isChecked();
    // As left repeats the as-found points against the same tolerance.
    const bool fresh = !asLeftAsked || !kept.asFound;
    // As left chosen with no as-found run kept counts as fresh too: the fields are parsed, the
    // transmitter is read, and the run is stored as as-left alone.
    QVector<double> pointList = kept.points;
    std::optional<Tolerance> band = kept.tolerance;
    if (fresh) {
        QString error;
        pointList = parsePoints(points->text(), &error);
        // An empty list is the sign of failure, with the reason in error.
        if (pointList.isEmpty()) {
            say(calText(CalText::PointsWrong, language).arg(error), true);
            return;
        }
        band = Tolerance::parse(tolerance->text(), &error);
        if (!band) {
            say(calText(CalText::ToleranceWrong, language).arg(error), true);
            return;
        }
    }
    // The window's own operation goes first; its monitoring gives way to the round's.
    if ((layer->busy() && !layer->monitoring()) || layer->waiting() > 0) {
        // Monitoring alone does not lead here, but a request waiting behind it does.
        say(calText(CalText::TransmitterBusy, language), true);
        return;
    }
    // A fixed output says nothing about the loop current the temperature gives.
    if (layer->calibrationMode() || layer->calibrationAsked()) {
        say(calText(CalText::OutputHeld, language), true);
        return;
    }
    if (layer->monitoring())
        layer->stop();

    if (fresh) {
        // A fresh round replaces the whole record, earlier runs, adjustments and suggestion
        // included. Its range and offsets stay at their defaults until readDone fills them.
        Record r;
        r.points = pointList;
        r.tolerance = *band;
        // The version macro has to expand to a string literal, as it is joined to the prefix at
        // compile time.
        r.program = QStringLiteral("termiva " TERMIVA_VERSION);
        kept = r;
        noSuggestion.clear();
    } else {
        // Text edited since the as-found run is put back to what the record holds, so the fields
        // show the points and tolerance this run really uses. Only the previous as-left run is
        // dropped; the as-found run and the adjustments stay.
        points->setText(pointsText(kept.points));
        tolerance->setText(kept.tolerance.text());
        kept.asLeft.reset();
    }
    // Taken from the fields at each start, so an as-left start also updates them for the whole
    // round. The reference kept here is the instrument's name, not a reading.
    kept.tag = tag->text().trimmed();
    kept.technician = technician->text().trimmed();
    kept.reference = instrument->text().trimmed();
    kept.port = portName ? portName() : QString();
    showTable();
    showSuggestion();

    if (!fresh) {
        beginRun();
        return;
    }
    // The round starts from what the transmitter holds: its range and its PV offsets.
    readsPending = 2;
    readFailed = false;
    setStage(Stage::Reading);
    say(calText(CalText::ReadingTransmitter, language), false);
    layer->ask(op::Request::readConfig());
    layer->ask(op::Request::readOffset(command::PvOffset));
}

// The two answers may come in either order, and other operations' results are passed over without
// being counted. The last of the two decides whether the run begins.
void CalibrationDialog::readDone(const op::Result &result)
{
    const bool config = result.request.kind == op::Kind::ReadConfig;
    const bool offset = result.request.kind == op::Kind::ReadOffset
                        && result.request.offsetCommand == command::PvOffset;
    if (!config && !offset)
        return;
    --readsPending;
    if (result.outcome != op::Outcome::Done) {
        // A failed read is only noted. The stage stays Reading until the other answer is in, so
        // that answer cannot arrive during Idle.
        readFailed = true;
    } else if (config) {
        // A read is Done only with an answer of the command's full length.
        const ConfigRecord c = ConfigRecord::decode(result.answer.data);
        // The range is kept in the unit the transmitter shows, so both limits are converted from
        // °C; the PV zero below is not and stays in °C.
        const quint8 unit = configText(c).shownUnit;
        kept.sensor = c.sensorType;
        kept.damping = c.damping;
        kept.range.unit = unit;
        kept.range.lower = celsiusToUnit(unit, float(rawTemperature(c.lower)));
        kept.range.upper = celsiusToUnit(unit, float(rawTemperature(c.upper)));
    } else {
        const OffsetAnswer o = OffsetAnswer::decode(result.answer.data);
        kept.pvZero = rawTemperature(o.zero);
        kept.pvGain = decodeGain(highByte(o.gain), lowByte(o.gain));
    }
    if (readsPending > 0)
        return;
    if (!isVisible()) { // closed meanwhile
        setStage(Stage::Idle);
        return;
    }
    // With equal ends, say 50 and 50, each percentage names the same temperature and an error in
    // percent of span would divide by zero. A failed read is named first, since the range may then
    // never have been filled in.
    if (readFailed || kept.range.span() == 0) {
        setStage(Stage::Idle);
        say(calText(readFailed ? CalText::NoAnswer : CalText::NoSpan, language), true);
        return;
    }
    beginRun();
}

// Rule, stage, words and connections are all in place before start(), so nothing the run reports
// can be missed.
void CalibrationDialog::beginRun()
{
    run = new CalibrationRun(layer, kept, this);
    run->setSettleRule(settleRule);
    run->setStage(asLeftAsked ? CalibrationRun::Stage::AsLeft : CalibrationRun::Stage::AsFound);
    // Why a run ended early is told in the window's words for a monitoring give-up.
    run->setGaveUpWords([language = language](const op::Result &result) {
        // The language is captured by value and the dialog not at all, so the run can ask for
        // these words without touching the dialog.
        switch (result.outcome) {
        case op::Outcome::PortFailed:
            return messageText(Message::PortNotOpen, language).trimmed();
        case op::Outcome::Stopped:
        case op::Outcome::Dropped:
        case op::Outcome::Interrupted:
            return calText(CalText::EndedByOther, language);
        default:
            break;
        }
        // What is left, such as no answer in time, is told with what was heard from the
        // transmitter.
        return giveUpText(Message::MonitoringTimeout, result.heard, language).trimmed();
    });
    connect(run, &CalibrationRun::logFailed, this, [this](const QString &error) {
        say(messageText(Message::ChangeLogFailed, language).arg(error), true);
    });
    connect(run, &CalibrationRun::pointAsked, this, &CalibrationDialog::pointAsked);
    connect(run, &CalibrationRun::reading, this, &CalibrationDialog::showReading);
    connect(run, &CalibrationRun::pointTaken, this, [this] {
        // showTable goes through record(), which includes the run under way, so the new point's
        // row appears before the run has ended.
        showTable();
        setStage(Stage::Running);
    });
    connect(run, &CalibrationRun::finished, this, &CalibrationDialog::runFinished);
    // Set before start(): if the run reports something at once, the stage its handler sets has to
    // be the last one.
    setStage(Stage::Running);
    say(QString(), false);
    run->start();
}

void CalibrationDialog::stopRun()
{
    // Only asks the run to end. The record and the stage change when its finished signal reaches
    // runFinished.
    if (run)
        run->abort(calText(CalText::StoppedByUser, language));
}

void CalibrationDialog::pointAsked(int, double percent, double nominal)
{
    // Both values go into one arg call, so the second is never matched against text the first has
    // brought in.
    apply->setText(calText(CalText::Apply, language)
                       .arg(temperature(nominal), QString::number(percent)));
    live->clear();
    reference->clear();
    // Enables the reference field, which must happen before setFocus because a disabled widget
    // cannot take the focus.
    setStage(Stage::Running);
    reference->setFocus();
}

void CalibrationDialog::takeReference()
{
    if (!run || run->phase() != CalibrationRun::Phase::AwaitingReference)
        return;
    const QString typed = reference->text();
    const std::optional<float> value = parseNumber(typed);
    // Infinity and NaN are refused like text that is no number, since no error could be worked out
    // from them.
    if (!value || !qIsFinite(*value)) {
        // The point waits for a reference that is a number; nothing is recorded from this one.
        say(calText(CalText::ReferenceNotNumber, language).arg(typed.trimmed()), true);
        reference->selectAll();
        reference->setFocus();
        return;
    }
    // Cleared before the point is taken, so a message the run causes meanwhile, such as a change
    // log failure, is not wiped.
    say(QString(), false);
    run->takeReference(double(*value));
    setStage(Stage::Running);
}

void CalibrationDialog::showReading(const Reading &reading)
{
    live->setText(calText(CalText::Settling, language)
                      .arg(temperature(reading.pv), number(reading.current, 3)));
}

void CalibrationDialog::runFinished(const Run &taken)
{
    (asLeftAsked ? kept.asLeft : kept.asFound) = taken;
    // Deletion waits for the event loop because this slot runs inside the run's own signal.
    if (run)
        run->deleteLater();
    // Cleared by hand, since the pointer would stay set until the deferred deletion. Until then
    // record() would lay the ended run over the kept one and mark it incomplete.
    run = nullptr;
    if (!asLeftAsked) {
        noSuggestion.clear();
        // Only an as-found run renews the suggestion. Resetting first means a run that ended with
        // no points leaves none, while one stopped after some points is still evaluated.
        kept.suggestion.reset();
        if (!taken.points.isEmpty())
            kept.suggestion = suggestOffsets(taken, kept.range, kept.pvZero, kept.pvGain,
                                             &noSuggestion);
    }
    // Comes before showSuggestion, which enables the write button only in Idle.
    setStage(Stage::Idle);
    showTable();
    showSuggestion();
    if (!taken.complete)
        say(calText(CalText::RunStopped, language).arg(taken.stopped), true);
    else
        say(calText(taken.passed() ? CalText::RunPassed : CalText::RunFailed, language),
            !taken.passed());
    // Preselects the usual next step. Choosing as found again instead starts a new record.
    if (!asLeftAsked)
        asLeft->setChecked(true);
}

void CalibrationDialog::showTable()
{
    const Record r = record();
    // The table is rebuilt from the record each time, which also drops the rows of runs the record
    // no longer holds.
    table->setRowCount(0);
    const auto add = [&](const Run &taken, CalText name) {
        for (const Point &p : taken.points) {
            const int row = table->rowCount();
            table->insertRow(row);
            // Pass is looked at first; the settled flag only chooses between the two kinds of
            // failure.
            const CalText verdict = p.pass ? CalText::Pass
                                    : p.settled ? CalText::Fail
                                                : CalText::Unsettled;
            // Currents get three decimals because small errors matter: 0.016 mA is 0.1 % of the 16
            // mA span and would read 0.02 with two.
            const QStringList cells{
                calText(name, language),      number(p.percent, 1),
                number(p.nominal, 2),         number(p.reference, 2),
                number(p.pv, 2),              number(p.current, 3),
                number(p.pvError, 2),         number(p.pvErrorPercent, 3),
                number(p.currentError, 3),    number(p.currentErrorPercent, 3),
                calText(verdict, language)};
            for (int c = 0; c < cells.size(); ++c) {
                auto *item = new QTableWidgetItem(cells.at(c));
                item->setBackground(p.pass ? kPass : kFail);
                // Columns 1 to 9 are numbers and line up on the right; the run name and the
                // verdict keep the default alignment.
                if (c > 0 && c < cells.size() - 1)
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                table->setItem(row, c, item);
            }
        }
    };
    if (r.asFound)
        add(*r.asFound, CalText::AsFound);
    if (r.asLeft)
        add(*r.asLeft, CalText::AsLeft);
    if (table->rowCount() > 0)
        table->scrollToBottom();
    fitTable();
}

// Every column in sight: the dialog widens rather than hiding the verdict behind a scroll bar.
void CalibrationDialog::fitTable()
{
    // The scroll bar's width is added whether it shows or not, so its later appearance does not
    // cover the last column. The minimum only grows: columns that need 650 after 700 leave it at
    // 700.
    table->resizeColumnsToContents();
    const int width = table->horizontalHeader()->length() + 2 * table->frameWidth()
                      + table->verticalScrollBar()->sizeHint().width();
    table->setMinimumWidth(qMax(table->minimumWidth(), width));
}

void CalibrationDialog::showSuggestion()
{
    if (kept.suggestion) {
        const Suggestion &s = *kept.suggestion;
        // One decimal for the zero and four for the gain are also what the window's offset fields
        // receive, so the text shows the values as they will be written. The zero is in °C, the
        // residual in the range's unit.
        suggestion->setText(calText(CalText::Suggestion, language)
                                .arg(number(s.zero, 1), number(s.gain, 4),
                                     temperature(s.residual)));
    } else if (!noSuggestion.isEmpty()) {
        suggestion->setText(calText(CalText::NoSuggestion, language).arg(noSuggestion));
    } else {
        suggestion->clear();
    }
    applyOffsets->setEnabled(current == Stage::Idle && kept.suggestion.has_value());
}

// Writes nothing itself: the signal hands the values to the main window, and the outcome of its
// write comes back through the layer's finished signal to noteAdjustment.
void CalibrationDialog::applySuggestion()
{
    if (current != Stage::Idle || !kept.suggestion)
        return;
    say(calText(CalText::OffsetsAsked, language), false);
    emit offsetsAsked(kept.suggestion->zero, kept.suggestion->gain);
}

// Writes between the runs are the round's adjustments, kept in the record with the outcome
// the change log gives them.
void CalibrationDialog::noteAdjustment(const op::Result &result)
{
    // Writes made before an as-found run exists are not adjustments of this round and leave no
    // entry.
    if (current != Stage::Idle || !kept.asFound)
        return;
    if (result.outcome == op::Outcome::Dropped || result.outcome == op::Outcome::Stopped)
        return;
    Adjustment a;
    const QDateTime now = QDateTime::currentDateTime();
    // Qt's ISO text of a plain local time has no offset. Converted to its own offset it reads like
    // 10:00:00+02:00 and stays clear on a computer in another zone.
    a.time = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate);
    switch (result.request.kind) {
    case op::Kind::WriteOffset: {
        a.what = result.request.offsetCommand == command::CjcOffset ? QStringLiteral("cjc offset")
                                                                   : QStringLiteral("pv offset");
        // The answer type is borrowed to reach offsetJson. It carries the values that were sent,
        // not values read back, so a refused write lists them too.
        OffsetAnswer sent;
        sent.zero = result.request.offset.zero;
        sent.gain = result.request.offset.gain;
        a.after = configfile::offsetJson(sent);
        break;
    }
    case op::Kind::TrimStep: {
        const bool up = result.request.trim.step == Up4mA || result.request.trim.step == Up20mA;
        const bool at20 = result.request.trim.point == Point20mA;
        // Gives "trim up 20" or "trim down 4", for example; each step is an entry of its own.
        a.what = QStringLiteral("trim %1 %2").arg(up ? QStringLiteral("up") : QStringLiteral("down"),
                                                 at20 ? QStringLiteral("20") : QStringLiteral("4"));
        break;
    }
    case op::Kind::WriteConfig:
        a.what = QStringLiteral("config write");
        break;
    // Reads and other requests change nothing the record tracks.
    default:
        return;
    }
    using changelog::Outcome;
    switch (result.outcome) {
    case op::Outcome::Done:
        a.outcome = changelog::outcomeName(Outcome::Confirmed);
        break;
    case op::Outcome::Refused:
    case op::Outcome::NotStored:
        a.outcome = changelog::outcomeName(Outcome::Refused);
        break;
    // Dropped and Stopped have already returned above, so this takes the rest, a failed port and
    // an interrupted operation among them.
    default:
        a.outcome = changelog::outcomeName(Outcome::NoAnswer);
        break;
    }
    kept.adjustments.append(a);
}

QString CalibrationDialog::askFile(const QString &objectName, CalText filter, const QString &suffix)
{
    const QString stem = kept.tag.isEmpty() ? QStringLiteral("calibration") : kept.tag;
    // The leading :: is needed, as the member of the same name hides the free function. A tag of
    // TT-101 offers "TT-101-", today's date and the suffix; the callers take an empty result as
    // cancelled.
    return ::askFile(this, {objectName, windowTitle(),
                            QStringLiteral("%1-%2.%3")
                                .arg(stem, QDate::currentDate().toString(Qt::ISODate), suffix),
                            calText(filter, language), suffix});
}

void CalibrationDialog::saveRecord()
{
    // A copy taken before the file dialog opens: points taken while it is open are not in the
    // file.
    const Record r = record();
    if (!r.asFound && !r.asLeft) {
        say(calText(CalText::NothingToSave, language), true);
        return;
    }
    const QString path = askFile(QStringLiteral("calRecordDialog"), CalText::RecordFiles,
                                 QStringLiteral("json"));
    if (path.isEmpty())
        return;
    QString error;
    if (!save(path, r, &error))
        say(calText(CalText::CannotWrite, language).arg(path, error), true);
    else
        say(calText(r.complete() ? CalText::Saved : CalText::SavedIncomplete, language).arg(path),
            false);
}

void CalibrationDialog::saveCertificate()
{
    // Works as saveRecord does, from its own snapshot, so a certificate and a record saved at
    // different moments of a run can hold different points.
    const Record r = record();
    if (!r.asFound && !r.asLeft) {
        say(calText(CalText::NothingToSave, language), true);
        return;
    }
    const QString path = askFile(QStringLiteral("calCertificateDialog"), CalText::PdfFiles,
                                 QStringLiteral("pdf"));
    if (path.isEmpty())
        return;
    QString error;
    if (!report::writeCertificate(path, r, &error))
        say(calText(CalText::CannotWrite, language).arg(path, error), true);
    else
        say(calText(r.complete() ? CalText::Saved : CalText::SavedIncomplete, language).arg(path),
            false);
}

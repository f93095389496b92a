/*
 * Takes calibration points one by one through an operator: each waits for a reference value,
 * collects monitoring readings until they settle or time out, and is then judged, logged and kept.
 * start() asks the first point, takeReference() begins monitoring, onReading() feeds the settler
 * and requests the stop, and onFinished() takes the point, which asks the next. The phase and the
 * flags monitoring and stopAsked decide whether a signal belongs to the current step. A run that
 * fails or is aborted goes through end(), which keeps the points already taken.
 */
#include "calibrationrun.h"

#include "changelog.h"
#include "configfile.h"
#include "devicestatus.h"
#include "encodings.h"
#include "operator.h"
#include "payloads.h"

#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace transmitter::calibration {

// A count below 1 becomes 1: an empty window would leave add() dereferencing the end iterator and
// value() dividing by zero.
Settler::Settler(double band, int count, qint64 limitMs)
    : band(band), count(qMax(1, count)), limitMs(limitMs)
{
}

Settler::State Settler::add(const Reading &reading)
{
    // The first verdict is final. Later readings are not appended, so value() still averages the
    // window that settled.
    if (current != State::Waiting)
        return current;
    seen.append(reading);
    // The window slides over the newest readings. With a count of 3 and a band of 0.1, the values
    // 25.0, 25.3, 25.3 spread 0.3 and keep waiting; a further 25.4 leaves 25.3, 25.3, 25.4, which
    // settles.
    if (seen.size() >= count) {
        const auto last = seen.cend() - count;
        const auto [low, high] = std::minmax_element(
            last, seen.cend(), [](const Reading &a, const Reading &b) { return a.pv < b.pv; });
        // Readings come in 0.1 °C steps, converted: a band met exactly must count.
        if (high->pv - low->pv <= band + 1e-6) {
            current = State::Settled;
            return current;
        }
    }
    // Looked at after the band, so a reading that meets the band at the very limit still counts as
    // settled.
    if (reading.ms - seen.first().ms >= limitMs)
        current = State::TimedOut;
    return current;
}

Reading Settler::value() const
{
    // Without readings this gives zeros, not an error.
    if (seen.isEmpty())
        return Reading();
    if (current != State::Settled)
        return seen.last();
    Reading mean;
    for (auto it = seen.cend() - count; it != seen.cend(); ++it) {
        mean.pv += it->pv;
        mean.current += it->current;
    }
    mean.pv /= count;
    mean.current /= count;
    mean.ms = seen.last().ms;
    return mean;
}

QString monitoringGaveUpWords(const op::Result &result)
{
    switch (result.outcome) {
    case op::Outcome::PortFailed:
        return QStringLiteral("the port would not open");
    case op::Outcome::Interrupted:
    case op::Outcome::Stopped:
    case op::Outcome::Dropped:
        return QStringLiteral("monitoring was stopped before the reading settled");
    default:
        break;
    }
    QString reason = QStringLiteral("the transmitter stopped answering: no accepted answer, also "
                                    "not to the resend");
    // A response code takes precedence over an unlisted command; the silent-line wording above
    // stands only when neither is present.
    if (result.responseCode > 0)
        reason = QStringLiteral("no accepted answer, also not to the resend: the transmitter "
                                "answered %1 (response code %2)")
                     .arg(responseCodeWords(quint8(result.responseCode)))
                     .arg(result.responseCode);
    else if (result.unlistedCommand >= 0)
        reason = QStringLiteral("no accepted answer, also not to the resend: the answer came with "
                                "command %1, outside the transmitter's set")
                     .arg(result.unlistedCommand);
    if (!result.lineProblem.isEmpty())
        reason += QStringLiteral("; ") + result.lineProblem;
    return reason;
}

namespace {

// Digits a technician would read: the float's own, not its binary tail.
double shown(float value)
{
    // 25.3 held as a float widens to 25.29999924; seven significant digits turn it back into 25.3.
    return QString::number(value, 'g', 7).toDouble();
}

} // namespace

CalibrationRun::CalibrationRun(op::Operator *layer, const Record &record, QObject *parent,
                               std::function<qint64()> clock)
    : QObject(parent), layer(layer), record(record), clock(std::move(clock))
{
    elapsed.start();
    if (!this->clock)
        this->clock = [this] { return elapsed.elapsed(); };
}

CalibrationRun::~CalibrationRun()
{
    // Signals are cut before the stop, so a finish it raises cannot reach a run that is being
    // destroyed.
    const bool ours = monitoring && layer && layer->monitoring();
    detach();
    if (ours)
        layer->stop();
}

void CalibrationRun::setSettleRule(const SettleRule &r)
{
    rule = r;
}

void CalibrationRun::setGaveUpWords(std::function<QString(const op::Result &)> words)
{
    gaveUpWords = std::move(words);
}

double CalibrationRun::band() const
{
    if (rule.band > 0)
        return rule.band;
    // The floor is 0.1 °C as a width, hence 0.18 in Fahrenheit or Rankine. A 0.25% tolerance on 0
    // to 100 °C is 0.25 degrees, a quarter is 0.0625, so 0.1 is used; on 0 to 800 °C the band is
    // 0.5.
    const double unitStep = record.range.unit == Fahrenheit || record.range.unit == Rankine ? 0.18 : 0.1;
    return std::max(toleranceDegrees(record.tolerance, record.range) / 4.0, unitStep);
}

void CalibrationRun::start()
{
    // No path leads back to Idle, so an object serves one run.
    if (current != Phase::Idle)
        return;
    taken = Run();
    taken.started = configfile::isoNow();
    failure.reset();
    if (record.points.isEmpty()) {
        end(QStringLiteral("no points to take"));
        return;
    }
    if (!layer) {
        end(QStringLiteral("no transmitter to take the points from"));
        return;
    }
    links << connect(layer, &op::Operator::reading, this, &CalibrationRun::onReading);
    links << connect(layer, &op::Operator::finished, this, &CalibrationRun::onFinished);
    index = 0;
    askPoint();
}

void CalibrationRun::askPoint()
{
    current = Phase::AwaitingReference;
    pending = Point();
    pending.percent = record.points.at(index);
    pending.nominal = record.range.at(pending.percent);
    // Emitted last, with phase and pending point in place, so a slot may call takeReference() or
    // abort() directly.
    emit pointAsked(index, pending.percent, pending.nominal);
}

void CalibrationRun::takeReference(double value)
{
    if (current != Phase::AwaitingReference)
        return;
    if (!std::isfinite(value)) {
        end(QStringLiteral("the reference value is not a number"));
        return;
    }
    if (!layer) {
        end(QStringLiteral("no transmitter to take the points from"));
        return;
    }
    pending.reference = value;
    settler.emplace(band(), rule.count, rule.limitMs);
    current = Phase::Settling;
    stopAsked = false;
    // Monitoring someone left running would end as ours starts and be taken for ours.
    if (layer->monitoring())
        layer->stop();
    // Set after the stop above, so a finish raised there is ignored by onFinished(), and before
    // ask(), so one raised inside that call is recognised.
    monitoring = true;
    layer->ask(op::Request::monitor());
}

void CalibrationRun::onReading(const HartValue &value)
{
    if (current != Phase::Settling || !monitoring || stopAsked || !settler)
        return;
    const MonitorReading m = MonitorReading::decode(value.data);
    Reading r;
    r.pv = shown(celsiusToUnit(quint8(record.range.unit), decodeTemperature(highByte(m.pv), lowByte(m.pv))));
    r.current = shown(decodeCurrent(highByte(m.current), lowByte(m.current)));
    r.ms = clock();
    emit reading(r);
    // An abort from the slot has already reset the settler, which is dereferenced next.
    if (current != Phase::Settling) // ended from a slot of reading
        return;
    // Settled and timed out both go on to the stop; takePoint() tells them apart by the settler's
    // state.
    if (settler->add(r) == Settler::State::Waiting)
        return;
    // Stopped once the engine's call is over: it is still handling this answer. The point is
    // taken when monitoring has ended, so the next one starts on a quiet line.
    stopAsked = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Monitoring may have ended meanwhile: a stop now would end another's work.
            if (monitoring && stopAsked && layer && layer->monitoring())
                layer->stop();
        },
        Qt::QueuedConnection);
}

void CalibrationRun::onFinished(const op::Result &result)
{
    if (result.request.kind != op::Kind::Monitor || !monitoring)
        return;
    monitoring = false;
    if (current != Phase::Settling)
        return;
    if (stopAsked) {
        takePoint();
        // If monitoring ended for another reason after the stop was requested, the settled point
        // is still kept. With a further point now asked, the run then ends as failed; after the
        // last point it is already Done and stays complete.
        if (result.outcome == op::Outcome::Stopped || current != Phase::AwaitingReference)
            return;
    }
    // Monitoring ended without being asked to: the transmitter, the port or another operation.
    failure = result;
    // The failure is stored first because end() emits finished, and a listener may read gaveUp()
    // there.
    end(gaveUpWords ? gaveUpWords(result) : monitoringGaveUpWords(result));
}

void CalibrationRun::takePoint()
{
    const Reading r = settler->value();
    pending.pv = r.pv;
    pending.current = r.current;
    pending.settled = settler->state() == Settler::State::Settled;
    pending.time = configfile::isoNow();
    // A point that fails its tolerance does not end the run: reference 25.02 and pv 25.3 on 0 to
    // 100 °C differ by 0.28, beyond 0.25%, yet the next point is asked.
    const Point point = judge(pending, record.range, record.tolerance);
    taken.points.append(point);
    settler.reset();
    logPoint(point);
    emit pointTaken(point);
    if (current != Phase::Settling) // ended from a slot of pointTaken
        return;
    if (++index < record.points.size()) {
        askPoint();
        return;
    }
    taken.complete = true;
    // Set before finished is emitted, so an abort() from a slot cannot turn a complete run into a
    // failed one.
    current = Phase::Done;
    detach();
    emit finished(taken);
}

void CalibrationRun::logPoint(const Point &point)
{
    namespace log = changelog;
    QString percent = QString::number(point.percent, 'g', 10);
    log::Entry e = op::logEntry(record.port,
                              QStringLiteral("calibration point %1 %2%")
                                  .arg(stage_ == Stage::AsLeft ? QStringLiteral("as-left")
                                                               : QStringLiteral("as-found"),
                                       percent));
    const QString unit = unitName(record.range.unit);
    e.sent = QJsonObject{{QStringLiteral("reference"), point.reference},
                         {QStringLiteral("unit"), unit}};
    e.stored = QJsonObject{{QStringLiteral("pv"), point.pv},
                           {QStringLiteral("current_mA"), point.current},
                           {QStringLiteral("unit"), unit},
                           {QStringLiteral("settled"), point.settled},
                           {QStringLiteral("pass"), point.pass}};
    // Confirmed even for a point out of tolerance; the verdict is in the stored "pass" field.
    e.outcome = log::Outcome::Confirmed;
    QString error;
    if (!log::append(e, &error))
        emit logFailed(error);
}

void CalibrationRun::abort(const QString &why)
{
    if (current == Phase::Done || current == Phase::Failed)
        return;
    end(why);
}

void CalibrationRun::end(const QString &why)
{
    // Ownership must be read before the flag is cleared, and monitoring that is not the run's own
    // is left running.
    const bool ours = monitoring && layer && layer->monitoring();
    monitoring = false;
    settler.reset();
    detach();
    if (ours)
        layer->stop();
    // Still empty when abort() comes before start().
    if (taken.started.isEmpty())
        taken.started = configfile::isoNow();
    taken.complete = false;
    taken.stopped = why;
    current = Phase::Failed;
    emit finished(taken);
}

void CalibrationRun::detach()
{
    for (const QMetaObject::Connection &c : links)
        disconnect(c);
    links.clear();
}

} // namespace transmitter::calibration

/*
 * Takes a transmitter through one calibration round, as found or as left, and keeps the result in
 * a record file. Round::run() reads the configuration and PV offset, saves the record once before
 * measuring, lets takePoints() run an event loop, then judges the run and may write an offset. In
 * that loop the calibration run asks for a point, LineSource fetches one line as its reference
 * value, and the run answers with a finished point or its end. The shared state is `record`, saved
 * after each point and after each offset write, so what was measured survives an early end. Once
 * measuring has begun, run() leaves through finish(), which saves the record, draws any
 * certificate and calls link.end.
 */
#include "calibrate.h"

#include "runner.h"
#include "signalwatch.h"

#include "calibrationrun.h"
#include "changelog.h"
#include "configfile.h"
#include "encodings.h"
#include "operations.h"
#include "operator.h"
#include "payloads.h"
#include "requests.h"
#include "sensors.h"
#include "certificate.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTextStream>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace cli {

namespace cal = transmitter::calibration;
using namespace transmitter;

namespace {

// Lines from a file descriptor as the event loop sees them come, one when asked: stdin stays
// readable by a technician and by a script alike, and Ctrl-C is heard while waiting.
class LineSource : public QObject
{
    Q_OBJECT

public:
    // With `owned` set the destructor closes `fd`; otherwise it stays open for the rest of the
    // process, as standard input must.
    LineSource(int fd, bool owned) : fd(fd), owned(owned), notifier(fd, QSocketNotifier::Read)
    {
        // A QSocketNotifier is enabled when constructed. It stays off until a line is wanted,
        // otherwise unread input would wake the loop again and again.
        notifier.setEnabled(false);
        connect(&notifier, &QSocketNotifier::activated, this, [this] { readSome(); });
    }
    ~LineSource() override
    {
        // Switched off before the close, so that the event loop does not go on watching a closed
        // descriptor.
        notifier.setEnabled(false);
        if (owned)
            ::close(fd);
    }

    // The next line: line() or, with none left, ended().
    void want()
    {
        // Each call is good for one signal. A line already buffered is emitted from within this
        // call, before it returns.
        wanting = true;
        deliver();
    }

signals:
    // The text comes without its newline, decoded as UTF-8.
    void line(const QString &text);
    // `why` is empty at a plain end of input and holds the system's message after a read error.
    void ended(const QString &why);

private:
    void readSome()
    {
        // One read per activation: the descriptor is known to be readable then, and a second read
        // could block the event loop.
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            pending.append(buffer, int(n));
        } else if (n == 0) {
            eof = true;
        } else if (errno != EAGAIN && errno != EINTR) {
            // EAGAIN and EINTR mean no data yet, so they fall through to deliver(), which waits
            // again. Other errors count as the end of input, with the cause kept for ended().
            eof = true;
            error = QString::fromLocal8Bit(strerror(errno));
        }
        deliver();
    }

    // Emits at most one line per want() and leaves the rest in `pending`. Input "25.02\n50.1"
    // followed by end of file gives "25.02", then "50.1", then ended(), for three calls of want().
    void deliver()
    {
        if (!wanting)
            return;
        const int newline = pending.indexOf('\n');
        // A last line without a newline still counts once the input has ended.
        if (newline >= 0 || (eof && !pending.isEmpty())) {
            const int cut = newline >= 0 ? newline : pending.size();
            const QString text = QString::fromUtf8(pending.left(cut));
            pending.remove(0, newline >= 0 ? cut + 1 : cut);
            // Cleared before the signal, because the receiver may call want() from inside it, as
            // takePoints() does for a blank line. Clearing it afterwards would drop that new
            // request.
            wanting = false;
            notifier.setEnabled(false);
            emit line(text);
            return;
        }
        if (eof) {
            wanting = false;
            notifier.setEnabled(false);
            emit ended(error);
            return;
        }
        // Nothing complete is buffered, so wait for more bytes; they arrive through readSome(),
        // which comes back here.
        notifier.setEnabled(true);
    }

    int fd;
    bool owned;
    QSocketNotifier notifier;
    // Raw bytes, decoded a whole line at a time, so a multi-byte character split between two reads
    // comes out intact.
    QByteArray pending;
    bool wanting = false;
    bool eof = false;
    QString error;
};

// Falls back to °C for a code without a name; kelvin is written without a degree sign.
QString unitText(int unit)
{
    const QString name = unitName(unit);
    if (name.isEmpty())
        return QStringLiteral("°C");
    return name == QLatin1String("K") ? name : QStringLiteral("°") + name;
}

QString fixed(double value, int decimals)
{
    // With 2 decimals, -0.004 scales to -0.4 and rounds to zero, so it prints as "0.00"; -0.006
    // rounds to -1 and prints as "-0.01".
    if (std::round(value * std::pow(10.0, decimals)) == 0.0)
        value = 0.0; // no "-0.00"
    return QString::number(value, 'f', decimals);
}

// Zero gets a plus sign too, since fixed() has already removed a negative zero.
QString signedFixed(double value, int decimals)
{
    const QString text = fixed(value, decimals);
    return text.startsWith(QLatin1Char('-')) ? text : QStringLiteral("+") + text;
}

// Up to ten significant digits without trailing zeros: 50 gives "50", 12.5 gives "12.5".
QString percentText(double percent) { return QString::number(percent, 'g', 10); }

// readTransmitter() rounds limits to two decimals, so a real change is at least 0.01 and is seen,
// while floating-point noise below 0.001 is not.
bool sameRange(const cal::Range &a, const cal::Range &b)
{
    return a.unit == b.unit && std::fabs(a.lower - b.lower) < 1e-3 && std::fabs(a.upper - b.upper) < 1e-3;
}

QString rangeText(const cal::Range &r)
{
    return QStringLiteral("%1 ... %2 %3").arg(fixed(r.lower, 1), fixed(r.upper, 1), unitText(r.unit));
}

// One round from start to exit status. It holds references to the invocation, streams and link,
// which must outlive it; calibrate() keeps it on the stack for one call.
class Round
{
public:
    Round(const Invocation &inv, QTextStream &out, QTextStream &err, const CalibrationLink &link)
        : inv(inv), out(out), err(err), link(link)
    {
    }

    int run();

private:
    // Why takePoints() returned; run() turns each value into an exit status.
    enum class Ending { Complete, BadReference, InputEnded, Interrupted, GaveUp, Other };

    // Hands `status` back, so that a caller can report and return in one statement.
    int say(int status, const QString &line)
    {
        err << "termiva-cli: " << line << '\n';
        err.flush();
        return status;
    }
    void note(const QString &line)
    {
        err << line << '\n';
        err.flush();
    }
    bool readTransmitter(int *status);
    bool saveRecord(QString *error);
    int applySuggestion(const cal::Suggestion &s);
    Ending takePoints(cal::Run *taken);
    void printPoint(const cal::Point &p);
    void printVerdict(const cal::Run &run);
    int finish(int status);

    const Invocation &inv;
    QTextStream &out;
    QTextStream &err;
    const CalibrationLink &link;

    cal::Record record;
    cal::Range range;    // the transmitter's now
    int sensor = 0;
    int damping = 0;
    // Offset now in the transmitter: set by readTransmitter() and changed after a confirmed write.
    // It serves as the starting point of the suggestion and as the "before" of an adjustment.
    double pvZero = 0;   // °C
    double pvGain = 1;
    QString reason;      // why the run ended early, as told
    // Filled when the run ended by itself because the transmitter gave up; run() dereferences it
    // for Ending::GaveUp alone.
    std::optional<op::Result> gaveUp;
    bool logFailureTold = false;
};

// Two requests, configuration first and then the PV offset. When one fails, `status` goes to
// link.use.ask() for the exit status and run() returns it as it is, without finish().
bool Round::readTransmitter(int *status)
{
    op::Result result;
    if (!link.use.ask(op::Request::readConfig(), &result, status))
        return false;
    const ConfigRecord config = ConfigRecord::decode(result.answer.data);
    sensor = config.sensorType;
    damping = config.damping;
    range.unit = config.unit;
    // The limits come as raw 16-bit values; they are decoded to °C first and then converted to the
    // configured unit.
    const auto inUnit = [&](quint16 raw) {
        return double(celsiusToUnit(config.unit, decodeTemperature(highByte(raw), lowByte(raw))));
    };
    // Going through text with two decimals removes conversion noise: 211.99998 becomes 212.
    // sameRange() relies on both sides having been rounded this way.
    range.lower = QString::number(inUnit(config.lower), 'f', 2).toDouble();
    range.upper = QString::number(inUnit(config.upper), 'f', 2).toDouble();
    if (!link.use.ask(op::Request::readOffset(command::PvOffset), &result, status))
        return false;
    const OffsetAnswer offset = OffsetAnswer::decode(result.answer.data);
    pvZero = decodeTemperature(highByte(offset.zero), lowByte(offset.zero));
    pvGain = decodeGain(highByte(offset.gain), lowByte(offset.gain));
    return true;
}

bool Round::saveRecord(QString *error)
{
    return cal::save(inv.record, record, error);
}

int Round::run()
{
    // Everything that can be refused from the record file alone is checked before the first
    // request, which is what lets these messages say that nothing was sent.
    if (inv.asLeft) {
        QString error;
        const auto loaded = cal::load(inv.record, &error);
        if (!loaded)
            return say(kUsage, QStringLiteral("--record: %1; nothing was sent").arg(error));
        record = *loaded;
        if (!record.asFound)
            return say(kUsage, QStringLiteral("--as-left: %1 holds no as-found run to add it to; "
                                              "nothing was sent")
                                   .arg(inv.record));
        if (inv.applyOffsets && !record.suggestion)
            return say(kUsage, QStringLiteral("--apply-offsets: %1 holds no suggested offset (the "
                                              "as-found run was not complete, or no offset fits "
                                              "it); nothing was sent")
                                   .arg(inv.record));
    }

    int status = kDone;
    if (!readTransmitter(&status))
        return status;
    // Points are percentages of the range and errors are given in percent of span, so a range such
    // as 0 ... 0 leaves nothing to measure against.
    if (!(range.span() != 0))
        return say(kUsage, QStringLiteral("the transmitter's range %1 has no span: no point of it "
                                          "can be judged; nothing was measured")
                               .arg(rangeText(range)));

    if (inv.asLeft) {
        if (!sameRange(record.range, range) || record.sensor != sensor)
            return say(kUsage,
                       QStringLiteral("the transmitter on %1 now holds %2 %3, the as-found run in %4 "
                                      "was taken on %5 %6: an as-left run must be judged on the "
                                      "same configuration; start a new record instead")
                           .arg(link.use.port, sensorName(sensor), rangeText(range), inv.record,
                                sensorName(record.sensor), rangeText(record.range)));
        // The as-left run may be done by someone else or with another instrument; an option left
        // empty keeps what the record says.
        if (!inv.technician.isEmpty())
            record.technician = inv.technician;
        if (!inv.referenceInstrument.isEmpty())
            record.reference = inv.referenceInstrument;
        // Written before measuring, so that the as-left run judges the transmitter with the new
        // offset in place. If the write fails, the round ends here, before an earlier as-left run
        // is dropped.
        if (inv.applyOffsets) {
            const int applied = applySuggestion(*record.suggestion);
            if (applied != kDone)
                return finish(applied);
        }
        // An earlier as-left run goes now; the save below then puts a record without it on disk,
        // and an interrupted round cannot be taken for the old result.
        record.asLeft.reset();
    } else {
        record.tag = inv.tag;
        record.technician = inv.technician;
        record.reference = inv.referenceInstrument;
        record.port = link.use.port;
        record.program = QStringLiteral("termiva-cli ") + QCoreApplication::applicationVersion();
        record.sensor = sensor;
        record.range = range;
        record.damping = damping;
        record.pvZero = pvZero;
        record.pvGain = pvGain;
        record.tolerance = inv.tolerance;
        record.points = inv.points;
    }
    // Set for as-left rounds too, which may use another port than the as-found run did.
    record.port = link.use.port;
    // Made now, so that a file that cannot be written is known before anything is measured.
    QString error;
    if (!saveRecord(&error))
        return say(kUsage, QStringLiteral("--record: %1; nothing was measured").arg(error));

    const QString stage = inv.asLeft ? QStringLiteral("as left") : QStringLiteral("as found");
    note(QStringLiteral("%1 on %2: %3 %4, tolerance %5, points %6 % of the range")
             .arg(stage, link.use.port, sensorName(sensor), rangeText(range),
                  record.tolerance.text(),
                  [&] {
                      QStringList p;
                      for (double x : record.points)
                          p << percentText(x);
                      return p.join(QLatin1Char(','));
                  }()));

    cal::Run taken;
    const Ending ending = takePoints(&taken);
    (inv.asLeft ? record.asLeft : record.asFound) = taken;
    // Only a complete as-found run yields a suggestion. The fit starts from the offset read before
    // the run, since the measured PV already contains it.
    if (!inv.asLeft && taken.complete) {
        QString why;
        record.suggestion = cal::suggestOffsets(taken, range, pvZero, pvGain, &why);
        if (!record.suggestion)
            note(QStringLiteral("no PV offset suggested: %1").arg(why));
    }
    // The round goes on after this failure. kUsage stands if the run was complete; for another
    // ending the switch below sets the status from that ending.
    if (!saveRecord(&error)) {
        say(kUsage, QStringLiteral("--record: %1: the points of this run are lost").arg(error));
        status = kUsage;
    }

    // Trouble with the typed or read values is a usage error; an interruption or another early end
    // counts as no answer; a give-up is translated by the link from its result.
    switch (ending) {
    case Ending::Complete:
        break;
    case Ending::BadReference:
    case Ending::InputEnded:
        status = say(kUsage, reason);
        break;
    case Ending::Interrupted:
        status = say(kNoAnswer, reason);
        break;
    case Ending::GaveUp:
        status = link.use.failure(*gaveUp);
        break;
    case Ending::Other:
        status = say(kNoAnswer, reason);
        break;
    }
    if (ending != Ending::Complete) {
        // The point that was under way is the one after those taken: with 2 of 5 taken, the run
        // stopped at point 3.
        note(QStringLiteral("termiva-cli: the %1 run stopped at point %2 of %3; the %4 taken are "
                            "kept in %5, marked incomplete")
                 .arg(stage)
                 .arg(taken.points.size() + 1)
                 .arg(record.points.size())
                 .arg(taken.points.size() == 1 ? QStringLiteral("1 point")
                                               : QStringLiteral("%1 points").arg(taken.points.size()))
                 .arg(inv.record));
        // An incomplete run gets no verdict and no offset is written from it; finish() still saves
        // the record and draws the certificate.
        return finish(status);
    }

    printVerdict(taken);
    if (!inv.asLeft && record.suggestion) {
        const cal::Suggestion &s = *record.suggestion;
        if (!inv.json)
            out << QStringLiteral("suggested PV offset: zero %1 °C, gain %2 (now zero %3 °C, gain %4); "
                                  "largest residual %5 %6; rule: PV = raw x gain + zero (°C)\n")
                       .arg(fixed(s.zero, 1), QString::number(s.gain, 'f', 4), fixed(s.zeroBefore, 1),
                            QString::number(s.gainBefore, 'f', 4), fixed(s.residual, 3),
                            unitText(range.unit));
        // With the option the suggestion is written even when the run passed. Without it, the hint
        // appears for a failed run alone.
        if (inv.applyOffsets) {
            const int applied = applySuggestion(s);
            if (applied != kDone)
                return finish(applied);
        } else if (!taken.passed()) {
            note(QStringLiteral("termiva-cli: the suggested offset was not written: write it with "
                                "'termiva-cli calibrate --as-left --apply-offsets --record %1', or "
                                "adjust as you see fit, then run --as-left")
                     .arg(inv.record));
        }
    }
    // The verdict is on the run as measured, so a failed as-found run gives kOutOfTolerance even
    // if the offset has just been written. An earlier failure status is kept.
    if (status == kDone && !taken.passed())
        status = kOutOfTolerance;
    return finish(status);
}

// Writes the offset, appends an adjustment to the record whatever the outcome, and saves. Returns
// kDone only when the transmitter confirmed the write.
int Round::applySuggestion(const cal::Suggestion &s)
{
    // Encoding to 16 bits can round the suggested numbers, so the values reported below are
    // decoded from the transmitter's answer.
    const quint16 zero = encodeOffsetZero(float(s.zero));
    const quint16 gain = encodeOffsetGain(float(s.gain));
    const op::Result result = link.use.perform(op::Request::writeOffset(command::PvOffset, zero, gain));
    cal::Adjustment a;
    a.time = configfile::isoNow();
    a.what = QStringLiteral("pv offset");
    a.before = QJsonObject{{QStringLiteral("zero"), pvZero}, {QStringLiteral("gain"), pvGain}};
    int status = kDone;
    // Both outcomes carry an answer with the offset, so "after" shows the values in it. NotStored
    // is still recorded as refused and returned as a failure.
    if (result.outcome == op::Outcome::Done || result.outcome == op::Outcome::NotStored) {
        const OffsetAnswer stored = OffsetAnswer::decode(result.answer.data);
        const double zeroNow = decodeTemperature(highByte(stored.zero), lowByte(stored.zero));
        const double gainNow = decodeGain(highByte(stored.gain), lowByte(stored.gain));
        a.after = QJsonObject{{QStringLiteral("zero"), zeroNow}, {QStringLiteral("gain"), gainNow}};
        if (result.outcome == op::Outcome::Done) {
            a.outcome = changelog::outcomeName(changelog::Outcome::Confirmed);
            out << QStringLiteral("PV offset written: zero %1 °C, gain %2 (was zero %3 °C, gain %4)\n")
                       .arg(fixed(zeroNow, 1), QString::number(gainNow, 'f', 4), fixed(pvZero, 1),
                            QString::number(pvGain, 'f', 4));
            out.flush();
            pvZero = zeroNow;
            pvGain = gainNow;
        } else {
            a.outcome = changelog::outcomeName(changelog::Outcome::Refused);
            status = link.use.failure(result);
        }
    } else {
        // No values are taken from the answer here, so "after" holds what was asked for; the
        // outcome beside it tells that it was not confirmed.
        a.after = QJsonObject{{QStringLiteral("zero"), s.zero}, {QStringLiteral("gain"), s.gain}};
        a.outcome = changelog::outcomeName(result.outcome == op::Outcome::Refused
                                               ? changelog::Outcome::Refused
                                               : changelog::Outcome::NoAnswer);
        status = link.use.failure(result);
    }
    // A failed save is reported but leaves `status` alone, so the result of the write itself
    // reaches the caller.
    record.adjustments << a;
    QString error;
    if (!saveRecord(&error))
        say(kUsage, QStringLiteral("--record: %1").arg(error));
    return status;
}

// Runs the points in a local event loop and returns why it ended. The cycle is pointAsked, want(),
// line, takeReference(), pointTaken, repeated until the run finishes or stop() aborts it.
Round::Ending Round::takePoints(cal::Run *taken)
{
    cal::Record asked = record;
    asked.range = range;
    cal::CalibrationRun run(link.layer, asked);
    run.setStage(inv.asLeft ? cal::CalibrationRun::Stage::AsLeft : cal::CalibrationRun::Stage::AsFound);
    cal::SettleRule rule;
    rule.band = inv.settleBand;
    rule.count = inv.settleCount;
    // Widened before the multiplication so that a large number of seconds does not overflow an
    // int; 60 becomes 60000 ms.
    rule.limitMs = qint64(inv.settleSeconds) * 1000;
    run.setSettleRule(rule);

    std::unique_ptr<LineSource> source;
    QString sourceName = QStringLiteral("standard input");
    if (!inv.readings.isEmpty()) {
        const int fd = ::open(QFile::encodeName(inv.readings).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            reason = QStringLiteral("--readings: %1 cannot be read: %2")
                         .arg(inv.readings, QString::fromLocal8Bit(strerror(errno)));
            // The run was not started, so time and reason are filled in here; the record then
            // shows an incomplete run without points.
            taken->started = configfile::isoNow();
            taken->stopped = reason;
            return Ending::InputEnded;
        }
        source = std::make_unique<LineSource>(fd, true);
        sourceName = inv.readings;
    } else {
        source = std::make_unique<LineSource>(STDIN_FILENO, false);
    }

    const QString unit = unitText(range.unit);
    const int total = record.points.size();
    Ending ending = Ending::Complete;
    // Index of the point last asked, counted from 0; messages add 1.
    int asking = -1;
    QString prompt;
    // The first cause wins: whatever follows an abort, such as the input ending, does not replace
    // the ending and reason already set.
    const auto stop = [&](Ending why, const QString &text) {
        if (ending == Ending::Complete) {
            ending = why;
            reason = text;
        }
        run.abort(text);
    };

    // Context object of the connections below. Being declared after the run, the source and the
    // variables the lambdas refer to, it is destroyed first and disconnects them while all of
    // those still exist.
    QEventLoop loop;
    QObject::connect(&run, &cal::CalibrationRun::pointAsked, &loop,
                     [&](int index, double percent, double nominal) {
                         asking = index;
                         prompt = QStringLiteral("point %1 of %2, %3 % of the range: apply %4 %5; "
                                                 "reference value in %5: ")
                                      .arg(index + 1)
                                      .arg(total)
                                      .arg(percentText(percent), fixed(nominal, 2), unit);
                         // Prompts and readings go to `err`, which leaves `out` to results.
                         err << prompt;
                         err.flush();
                         // Asked once the run is done with this signal.
                         QMetaObject::invokeMethod(source.get(), &LineSource::want, Qt::QueuedConnection);
                     });
    QObject::connect(source.get(), &LineSource::line, &loop, [&](const QString &typed) {
        const QString text = typed.trimmed();
        // Blank lines carry no value, and in a readings file lines starting with # are comments.
        // Typed at the prompt, a # line is treated as a wrong number.
        if (text.isEmpty() || (!inv.readings.isEmpty() && text.startsWith(QLatin1Char('#')))) {
            if (inv.readings.isEmpty()) {
                err << prompt; // asked again: Enter alone is no value
                err.flush();
            }
            // The skipped line used up the request, so another is needed or the run would wait
            // without end.
            source->want();
            return;
        }
        if (!inv.readings.isEmpty()) {
            err << text << '\n'; // the prompt's answer, as a typed one would show
            err.flush();
        }
        const std::optional<float> value = parseNumber(text);
        if (!value || !std::isfinite(*value)) {
            // A wrong value ends the run instead of being asked again; the points already taken
            // stay in the record.
            stop(Ending::BadReference,
                 QStringLiteral("the reference value %1 for point %2 (%3 %) is not a number: write "
                                "it in %4 with a point, for example 25.02")
                     .arg(QLatin1Char('\'') + text + QLatin1Char('\''))
                     .arg(asking + 1)
                     .arg(percentText(record.points.value(asking)), unit));
            return;
        }
        run.takeReference(double(*value));
    });
    QObject::connect(source.get(), &LineSource::ended, &loop, [&](const QString &why) {
        // Closes the prompt line, which is still waiting for its answer.
        err << '\n';
        stop(Ending::InputEnded,
             QStringLiteral("no reference value for point %1 (%2 %): %3 ended%4")
                 .arg(asking + 1)
                 .arg(percentText(record.points.value(asking)), sourceName,
                      why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why)));
    });
    QObject::connect(&run, &cal::CalibrationRun::reading, &loop, [&](const cal::Reading &r) {
        err << QStringLiteral("  PV %1 %2  %3 mA\n").arg(fixed(r.pv, 2), unit, fixed(r.current, 3));
        err.flush();
    });
    QObject::connect(&run, &cal::CalibrationRun::pointTaken, &loop, [&](const cal::Point &p) {
        // Saved after each point and marked incomplete, so that the file is truthful if the
        // program dies now. run() replaces this copy with the final run.
        cal::Run sofar = run.run();
        sofar.complete = false;
        sofar.stopped = QStringLiteral("the run was still going when this was written");
        (inv.asLeft ? record.asLeft : record.asFound) = sofar;
        QString error;
        // Going on would measure points that cannot be kept, so a failed save stops the run.
        if (!saveRecord(&error))
            stop(Ending::Other, QStringLiteral("--record: %1").arg(error));
        printPoint(p);
    });
    QObject::connect(&run, &cal::CalibrationRun::logFailed, &loop, [&](const QString &error) {
        // Told once per round, though the signal may come for many requests.
        if (logFailureTold)
            return;
        logFailureTold = true;
        note(QStringLiteral("termiva-cli: the change log cannot be written (%1); the round goes on, "
                            "unrecorded there")
                 .arg(error));
    });
    QObject::connect(&run, &cal::CalibrationRun::finished, &loop, [&] { loop.quit(); });
    // Without a watch there is no interruption to listen for.
    if (link.watch)
        QObject::connect(link.watch, &SignalWatch::interrupted, &loop, [&] {
            stop(Ending::Interrupted, QStringLiteral("interrupted during point %1 of %2")
                                          .arg(asking + 1)
                                          .arg(total));
        });

    run.start();
    // start() may end the run at once. The quit() from `finished` has no effect on a loop that is
    // not running yet, and exec() would then not return.
    if (run.phase() != cal::CalibrationRun::Phase::Done && run.phase() != cal::CalibrationRun::Phase::Failed)
        loop.exec();
    *taken = run.run();
    // Incomplete although stop() was not called: the run ended by itself, either with the result
    // the transmitter gave up on or for the reason it recorded.
    if (!taken->complete && ending == Ending::Complete) {
        gaveUp = run.gaveUp();
        ending = gaveUp ? Ending::GaveUp : Ending::Other;
        reason = taken->stopped;
    }
    return ending;
}

void Round::printPoint(const cal::Point &p)
{
    if (inv.json)
        return;
    const QString unit = unitText(range.unit);
    // One arg() call takes nine strings, so %1 to %9 are filled first and %10 to %13 by the second
    // call. %3, the unit, appears more than once and is replaced everywhere. The 16 mA is the span
    // of the 4 ... 20 mA output.
    out << QStringLiteral("%1 % nominal %2 %3 reference %4 PV %5 error %6 %3 (%7 % of span) "
                          "current %8 mA expected %9 error %10 mA (%11 % of 16 mA) %12%13\n")
               .arg(percentText(p.percent), fixed(p.nominal, 2), unit, fixed(p.reference, 3),
                    fixed(p.pv, 2), signedFixed(p.pvError, 3), signedFixed(p.pvErrorPercent, 3),
                    fixed(p.current, 3), fixed(p.expectedCurrent, 3))
               .arg(signedFixed(p.currentError, 3), signedFixed(p.currentErrorPercent, 3),
                    p.pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"),
                    p.settled ? QString() : QStringLiteral(" (not settled)"));
    out.flush();
}

// Called for complete runs. One point outside the tolerance fails the run; with 1 of 5 outside,
// the line reads "FAIL, 1 of 5 points outside".
void Round::printVerdict(const cal::Run &run)
{
    if (inv.json)
        return;
    int failed = 0;
    for (const cal::Point &p : run.points)
        failed += p.pass ? 0 : 1;
    const QString stage = inv.asLeft ? QStringLiteral("as left") : QStringLiteral("as found");
    if (failed == 0)
        out << QStringLiteral("%1: PASS, %2 of %2 points within %3\n")
                   .arg(stage)
                   .arg(run.points.size())
                   .arg(record.tolerance.text());
    else
        out << QStringLiteral("%1: FAIL, %2 of %3 points outside %4\n")
                   .arg(stage)
                   .arg(failed)
                   .arg(run.points.size())
                   .arg(record.tolerance.text());
    out.flush();
}

// The record saved, the certificate drawn, the line ended; `status` unless these fail.
int Round::finish(int status)
{
    QString error;
    if (!saveRecord(&error)) {
        say(kUsage, QStringLiteral("--record: %1").arg(error));
        // An earlier failure is the more telling one, so only kDone is replaced; kOutOfTolerance,
        // for example, stays.
        status = status == kDone ? kUsage : status;
    }
    if (!inv.certificate.isEmpty()) {
        if (report::writeCertificate(inv.certificate, record, &error)) {
            if (!inv.json)
                out << QStringLiteral("certificate: %1\n").arg(inv.certificate);
        } else {
            // The record is already saved by now; a certificate that cannot be written costs the
            // exit status, not the measurements.
            say(kUsage, QStringLiteral("--certificate: %1").arg(error));
            status = status == kDone ? kUsage : status;
        }
    }
    // Compact JSON puts the whole record on one line, for a script to read. printPoint() and
    // printVerdict() stay silent in this mode because their numbers are in it.
    if (inv.json)
        out << QString::fromUtf8(QJsonDocument(cal::toJson(record)).toJson(QJsonDocument::Compact))
            << '\n';
    else
        out << QStringLiteral("record: %1%2\n")
                   .arg(inv.record, record.complete() ? QString() : QStringLiteral(" (incomplete)"));
    out.flush();
    // Optional, and called after the output is flushed.
    if (link.end)
        link.end();
    return status;
}

} // namespace

int calibrate(const Invocation &inv, QTextStream &out, QTextStream &err, const CalibrationLink &link)
{
    Round round(inv, out, err, link);
    return round.run();
}

} // namespace cli

#include "calibrate.moc"

/*
 * Saves a transmitter's configuration and offsets to a file, writes such a file back, compares the
 * two, and prints the local change log. Transmitter commands send each request through the
 * borrowed LinkUse, decode the answer into records, and hand those to the configfile functions or
 * to Report. Each entry point returns the exit status, and the failure line has been told by the
 * time a failing status comes back. The configuration is dealt with before the offsets, so a
 * failure there leaves the offsets untouched. The log command needs no LinkUse.
 */
#include "configfiles.h"

#include "report.h"
#include "runner.h"

#include "changelog.h"
#include "configfile.h"
#include "operations.h"
#include "payloads.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace cli {

using namespace transmitter;

namespace {

// Shares the status of invalid input because the fault lies in the argument; scripts can thus tell
// it from status 1, which the help text ties to the transmitter's answers.
constexpr int kFileFailed = kUsage;  // FILE cannot be written: nothing about the transmitter
// The same number as kDiffers, so a 1 has to be read together with the command that returned it.
constexpr int kLogUnreadable = 1;

// Compact JSON holds no line breaks, so each call yields exactly one line, which is what lets the
// log be read object by object. The flush hands a reader at the other end of a pipe each object as
// soon as it is complete.
void emitObject(QTextStream &out, const QJsonObject &o)
{
    out << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) << '\n';
    out.flush();
}

// On false the record is left as it was and status carries what ask() put there; on true status is
// not touched.
bool readConfiguration(const LinkUse &link, ConfigRecord *record, int *status)
{
    op::Result result;
    if (!link.ask(op::Request::readConfig(), &result, status))
        return false;
    *record = ConfigRecord::decode(result.answer.data);
    return true;
}

// Asks for PV first, then CJC. If the second request fails, pv has already been overwritten, so
// callers have to drop the whole struct on false.
bool readOffsets(const LinkUse &link, configfile::Offsets *offsets, int *status)
{
    for (const int command : {command::PvOffset, command::CjcOffset}) {
        op::Result result;
        if (!link.ask(op::Request::readOffset(command), &result, status))
            return false;
        (command == command::PvOffset ? offsets->pv : offsets->cjc) =
            OffsetAnswer::decode(result.answer.data);
    }
    return true;
}

// "before: sensor=Pt100 lower=-50.0" from a logged value object; nested keys dotted.
QString flatten(const QJsonObject &o, const QString &prefix = QString())
{
    // Parts follow QJsonObject's own iteration, which is sorted by key. For
    // {"pv":{"zero":{"shown":"0.5","wire":5}}} the outer object has no "shown", so the call
    // recurses with the prefix "pv." and returns "pv.zero=0.5".
    QStringList parts;
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString key = prefix + it.key();
        const QJsonValue v = it.value();
        // Has to come before the general object case, which would otherwise descend into the pair
        // and print key.shown and key.wire as separate parts.
        if (v.isObject() && v.toObject().contains(QStringLiteral("shown"))) {
            const QJsonValue shown = v.toObject().value(QStringLiteral("shown"));
            parts << key + QLatin1Char('=')
                         + (shown.isString() ? shown.toString() : QString::number(shown.toDouble()));
        } else if (v.isObject()) {
            const QString inner = flatten(v.toObject(), key + QLatin1Char('.'));
            // An empty nested object adds nothing; appending its empty text would leave a double
            // blank in the joined line.
            if (!inner.isEmpty())
                parts << inner;
        } else if (v.isString()) {
            parts << key + QLatin1Char('=') + v.toString();
        } else if (v.isDouble() || v.isBool()) {
            // Booleans come out as true or false. Null and array values match no branch and are
            // skipped.
            parts << key + QLatin1Char('=') + v.toVariant().toString();
        }
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

int configSave(const Invocation &inv, QTextStream &out, const LinkUse &link)
{
    // Found before the transmitter is asked anything.
    const QFileInfo file(inv.file);
    // For a bare name such as a.json this is the current directory, so relative and absolute paths
    // take the same check.
    const QFileInfo folder(file.absolutePath());
    // Tested first because an existing folder inside a writable parent would pass the next check.
    if (file.isDir())
        return link.fail(kFileFailed, QStringLiteral("cannot write %1: it is a folder").arg(inv.file));
    if (!folder.isDir() || !folder.isWritable())
        return link.fail(kFileFailed, QStringLiteral("cannot write %1: the folder %2 %3")
                                          .arg(inv.file, folder.filePath(),
                                               folder.isDir() ? QStringLiteral("is not writable")
                                                              : QStringLiteral("does not exist")));
    ConfigRecord record;
    configfile::Offsets offsets;
    int status = kDone;
    // The || stops at the first failure, so no offset is requested after a failed configuration
    // read, and status belongs to the request that failed. The file is not touched until all three
    // answers are in.
    if (!readConfiguration(link, &record, &status) || !readOffsets(link, &offsets, &status))
        return status;
    const configfile::Contents contents = configfile::make(link.port, record, offsets);
    QString error;
    if (!configfile::save(inv.file, contents, &error))
        return link.fail(kFileFailed, error);

    if (inv.json) {
        emitObject(out, QJsonObject{
                            {QStringLiteral("saved"), inv.file},
                            {QStringLiteral("port"), link.port},
                            {QStringLiteral("configuration"), configfile::configurationJson(record)},
                            {QStringLiteral("offsets"),
                             QJsonObject{{QStringLiteral("pv"), configfile::offsetJson(offsets.pv)},
                                         {QStringLiteral("cjc"), configfile::offsetJson(offsets.cjc)}}},
                        });
        return kDone;
    }
    out << "saved to " << inv.file << ":\n";
    Report report(false, out);
    // No wish is passed, as nothing was asked for that the values could be compared with.
    report.configuration(record, nullptr);
    out << "PV offset:\n";
    report.offset(false, offsets.pv, nullptr);
    out << "CJC offset:\n";
    report.offset(true, offsets.cjc, nullptr);
    out.flush();
    return kDone;
}

int configWriteFrom(const Invocation &inv, QTextStream &out, const LinkUse &link)
{
    const configfile::Contents &file = inv.fromFile;
    const ConfigRecord &record = file.configuration;
    Report report(inv.json, out);
    // The wire values go out as they are: the form holds the texts they show, and those texts
    // unchanged mean the raw values read.
    const ConfigText shownText = configText(record);
    op::ConfigForm form;
    // Form entries count from one while the wire values count from zero: sensorType 0 becomes
    // entry 1.
    form.sensorEntry = record.sensorType + 1;
    form.unitEntry = record.unit + 1;
    form.damping = record.damping;
    form.lower = shownText.lower;
    form.upper = shownText.upper;
    form.shownLower = {int(record.unit), shownText.lower, record.lower};
    form.shownUpper = {int(record.unit), shownText.upper, record.upper};
    const op::Result written = link.perform(op::Request::writeConfig(form));
    // NotStored is let through on purpose: its answer is still decoded and reported beside what
    // was asked, and the run then ends as not taken. Other outcomes end here.
    if (written.outcome != op::Outcome::Done && written.outcome != op::Outcome::NotStored)
        return link.failure(written);
    const ConfigRecord stored = ConfigRecord::decode(written.answer.data);
    // What was asked is the wire value itself: its text in F, R or K does not convert back.
    const ConfigText shown = configText(record);
    // Turns a raw word into a number in the record's unit, for the report only; nothing computed
    // here is sent.
    const auto asked = [&](quint16 raw) {
        return celsiusToUnit(record.unit, decodeTemperature(highByte(raw), lowByte(raw)));
    };
    ConfigWish wish{record.sensorType, record.unit,  record.damping, asked(record.lower),
                    asked(record.upper), record,      shown.lower,    shown.upper};
    // Both halves are needed: the outcome speaks for the transmitter, while comparing the
    // encodings makes sure that the request carried the file's own bytes.
    wish.taken = written.outcome == op::Outcome::Done && written.sent.encode() == record.encode();
    // Reported before the check below, so the user sees the values held even when the command
    // fails.
    report.configuration(stored, &wish);
    if (!wish.taken)
        return link.fail(kNotTaken, QStringLiteral("the transmitter on %1 did not take the "
                                                   "configuration of %2: what it reports holding "
                                                   "is not what was sent")
                                        .arg(link.port, inv.file));
    // Reached only after the configuration was taken, so offsets are not written on top of a
    // configuration that was refused.
    if (!inv.withOffsets || !file.offsets)
        return kDone;
    // PV goes first. A failure returns at once, so CJC is not sent after a failed PV write, while
    // a PV offset already taken stays written if CJC fails.
    for (const bool cjc : {false, true}) {
        const OffsetAnswer &offset = cjc ? file.offsets->cjc : file.offsets->pv;
        const int command = cjc ? command::CjcOffset : command::PvOffset;
        const op::Request asked = op::Request::writeOffset(command, offset.zero, offset.gain);
        const OffsetRequest &request = asked.offset;
        const op::Result result = link.perform(asked);
        if (result.outcome != op::Outcome::Done && result.outcome != op::Outcome::NotStored)
            return link.failure(result);
        const OffsetAnswer answer = OffsetAnswer::decode(result.answer.data);
        const OffsetText text = offsetText(offset);
        OffsetWish offsetWish{parseNumber(text.zero).value_or(0.0f),
                              parseNumber(text.gain).value_or(0.0f), request, text.zero, text.gain};
        // Compares raw values exactly, with no allowance for truncation, since the file already
        // holds wire values.
        offsetWish.taken = answer.zero == offset.zero && answer.gain == offset.gain;
        // The label is for text output only; in front of a JSON object it would make the line
        // unparsable.
        if (!inv.json)
            out << (cjc ? "CJC offset " : "PV offset ");
        report.offset(cjc, answer, &offsetWish);
        if (!offsetWish.taken)
            return link.fail(kNotTaken, QStringLiteral("the transmitter on %1 did not take the %2 "
                                                       "offset of %3: what it reports holding is "
                                                       "not what was sent")
                                            .arg(link.port, cjc ? QStringLiteral("CJC") : QStringLiteral("PV"),
                                                 inv.file));
    }
    return kDone;
}

int configDiff(const Invocation &inv, QTextStream &out, const LinkUse &link)
{
    ConfigRecord record;
    // Stays empty without --with-offsets, which is how differences() is told that no offsets were
    // read.
    std::optional<configfile::Offsets> offsets;
    int status = kDone;
    if (!readConfiguration(link, &record, &status))
        return status;
    if (inv.withOffsets) {
        // Read into a local first, so the optional is filled only when both offsets were answered.
        configfile::Offsets read;
        if (!readOffsets(link, &read, &status))
            return status;
        offsets = read;
    }
    const QVector<configfile::Difference> differences =
        configfile::differences(inv.fromFile, record, offsets);

    if (inv.json) {
        QJsonArray rows;
        for (const configfile::Difference &d : differences)
            rows.append(QJsonObject{
                {QStringLiteral("key"), d.key},
                {QStringLiteral("file"), QJsonObject{{QStringLiteral("shown"), d.fileShown},
                                                     {QStringLiteral("wire"), d.fileWire}}},
                {QStringLiteral("transmitter"), QJsonObject{{QStringLiteral("shown"), d.deviceShown},
                                                            {QStringLiteral("wire"), d.deviceWire}}},
            });
        // Sent even when nothing differs: "same" is then true and "differences" an empty array, so
        // a script can parse the output either way.
        emitObject(out, QJsonObject{{QStringLiteral("file"), inv.file},
                                    {QStringLiteral("port"), link.port},
                                    {QStringLiteral("same"), differences.isEmpty()},
                                    {QStringLiteral("differences"), rows}});
    } else if (differences.isEmpty()) {
        out << "same: the transmitter on " << link.port << " holds the configuration"
            << (inv.withOffsets ? " and offsets" : "") << " of " << inv.file << '\n';
    } else {
        out << "DIFFERS: the transmitter on " << link.port << " and " << inv.file << ":\n";
        for (const configfile::Difference &d : differences)
            out << "  " << d.key.leftJustified(22) << "  file " << d.fileShown.leftJustified(8)
                << "  transmitter " << d.deviceShown << '\n';
    }
    out.flush();
    return differences.isEmpty() ? kDone : kDiffers;
}

int showLog(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    changelog::Filter filter;
    filter.since = inv.since;
    filter.port = inv.port;
    const QString path = changelog::currentPath();
    const changelog::Contents log = changelog::read(path, filter);
    // Skipped parts are told on stderr and do not stop the listing. They come before the error
    // check, so they are shown even when the log as a whole fails.
    for (const QString &problem : log.problems)
        err << "termiva-cli: " << problem << ", left out\n";
    if (!log.error.isEmpty()) {
        err << "termiva-cli: " << log.error << '\n';
        err.flush();
        return kLogUnreadable;
    }
    for (const QJsonObject &e : log.entries) {
        if (inv.json) {
            emitObject(out, e);
            continue;
        }
        // A missing key gives an empty string, so an incomplete entry still prints its line with
        // that place blank.
        const auto text = [&](const char *key) { return e.value(QLatin1String(key)).toString(); };
        QString outcome = text("outcome");
        // Tests for the key and not its value, so a code of 0 is shown too.
        if (e.contains(QStringLiteral("code")))
            outcome += QStringLiteral(" (code %1)").arg(e.value(QStringLiteral("code")).toInt());
        out << text("time") << "  " << text("port") << "  " << text("operation") << "  " << outcome
            << "  " << text("user") << '@' << text("host") << "  " << text("program") << ' '
            << text("version") << '\n';
        // A group the entry lacks becomes an empty object, flattens to nothing and prints no line.
        // Padding to 7 lines the values up: "before" gets one blank, "sent" three.
        for (const char *values : {"before", "sent", "stored"}) {
            const QString line = flatten(e.value(QLatin1String(values)).toObject());
            if (!line.isEmpty())
                out << "    " << QString::fromLatin1(values).leftJustified(7) << line << '\n';
        }
    }
    // Goes to stderr so that stdout stays empty for scripts, and is left out with --json. An empty
    // log still ends with kDone. The words "that match" appear only when a filter was given.
    if (log.entries.isEmpty() && !inv.json)
        err << "termiva-cli: no entries in the change log " << path
            << (inv.since.isValid() || !inv.port.isEmpty() ? QStringLiteral(" that match") : QString())
            << '\n';
    out.flush();
    err.flush();
    return kDone;
}

} // namespace cli

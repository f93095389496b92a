/*
 * Turns the words of a command line into one checked Invocation, or into a single line of error
 * text. A first pass sorts the words into options and positional words; the command shape that
 * leads the positional words then decides which options and which argument word are accepted.
 * Requests for help or version leave before those checks. Port, route and line follow in that
 * order, because the other two depend on the kind of port, and a switch on the command fills in
 * the rest. The first failure ends the parsing, so a caller gets a complete invocation or none.
 * Files named for a configuration are loaded here too.
 */
#include "arguments.h"

#include "changelog.h"
#include "line_settings.h"
#include "operations.h"
#include "port_name.h"
#include "sensors.h"
#include "target_name.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>

namespace cli {

namespace {

// Options that take a value; every other option is a switch.
const QStringList kValueOptions = {"port",  "count", "sensor", "unit", "lower", "upper",
                                   "damping", "zero", "gain", "steps", "line", "route",
                                   "from", "since", "points", "tolerance", "technician",
                                   "reference-instrument", "tag", "record", "certificate",
                                   "readings", "settle-band", "settle-count", "settle-time"};
// Accepted with every command. Those that are also in kValueOptions (port, line, route) take a
// value; the other four are switches.
const QStringList kGlobalOptions = {"port", "json", "trace", "help", "version", "line", "route"};

// One row of the command table. A new command needs a row here; a new option that takes a value
// must also go into kValueOptions, and a new switch into the list in parseArguments that tells a
// misplaced option from an unknown one.
struct CommandShape
{
    const char *words;   // command words as typed
    Command command;
    // Names without the leading dashes. Global options are not repeated here.
    const char *options; // command options, blank separated
    const char *argument; // "", "pv|cjc", "4|20" or "FILE": one argument word after the command
                          // words
};

// No row's words lead another row's, so at most one row matches. The search keeps the last match,
// so a row that is the beginning of a longer one would have to stand before it.
const CommandShape kShapes[] = {
    {"ports", Command::Ports, "all", ""},
    {"monitor", Command::Monitor, "count csv keep-going", ""},
    {"config read", Command::ConfigRead, "", ""},
    {"config write", Command::ConfigWrite, "sensor unit lower upper damping from with-offsets", ""},
    {"config save", Command::ConfigSave, "", "FILE"},
    {"config diff", Command::ConfigDiff, "with-offsets", "FILE"},
    {"offset read", Command::OffsetRead, "", "pv|cjc"},
    {"offset write", Command::OffsetWrite, "zero gain", "pv|cjc"},
    {"trim enter", Command::TrimEnter, "", "4|20"},
    {"trim point", Command::TrimPoint, "", "4|20"},
    {"trim up", Command::TrimUp, "steps", "4|20"},
    {"trim down", Command::TrimDown, "steps", "4|20"},
    {"trim leave", Command::TrimLeave, "", ""},
    {"status", Command::Status, "", ""},
    {"decode", Command::Decode, "", "HEX..."},
    {"log", Command::Log, "since", ""},
    {"calibrate", Command::Calibrate,
     "points tolerance technician reference-instrument tag record certificate readings as-left "
     "apply-offsets settle-band settle-count settle-time",
     ""},
};

// Stricter than toInt, which lets surrounding blanks and a plus sign pass: " 5" and "+5" are
// refused, "05" is 5. A number too large for an int fails in toInt itself. `value` is written on
// success only, so a caller's default survives a refusal.
bool parseStrictInteger(const QString &text, int min, int max, int *value)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (!ok || text.trimmed() != text || text.startsWith(QLatin1Char('+')) || v < min || v > max)
        return false;
    *value = v;
    return true;
}

QString quoted(const QString &text) { return QLatin1Char('\'') + text + QLatin1Char('\''); }

// Read and checked before anything is sent: a file that is not valid writes nothing.
QString loadConfigurationFile(Invocation *inv)
{
    // inv->file and inv->withOffsets must be set before the call. The result is the error text, or
    // empty when the contents are in inv->fromFile.
    const transmitter::configfile::Loaded loaded = transmitter::configfile::load(inv->file);
    if (!loaded.ok)
        return loaded.error + QStringLiteral("; nothing was sent");
    // Can be tested only after loading, as it is the contents that tell whether the file has
    // offsets.
    if (inv->withOffsets && !loaded.contents.offsets)
        return QStringLiteral("--with-offsets: %1 holds no offsets (key 'offsets'); nothing was sent")
            .arg(inv->file);
    inv->fromFile = loaded.contents;
    return QString();
}

// calibrate's options; the error line, or empty.
QString calibrateOptions(const QHash<QString, QString> &options, const QString &seeHelp,
                         Invocation *inv)
{
    namespace cal = transmitter::calibration;
    // Kept apart from `value`, which gives an empty string both for an option that is absent and
    // for one given as "--tag=".
    const auto given = [&](const char *name) { return options.contains(QLatin1String(name)); };
    const auto value = [&](const char *name) { return options.value(QLatin1String(name)); };

    if (!given("record"))
        return QStringLiteral("missing --record FILE.json: the round is kept there%1").arg(seeHelp);
    inv->record = value("record");
    inv->asLeft = given("as-left");
    inv->applyOffsets = given("apply-offsets");
    // Looked up once for both tests below: an as-left run needs an existing record, a new round
    // needs a name that is still free, so an earlier record is not taken for a new round.
    const bool recordThere = QFileInfo::exists(inv->record);
    if (inv->asLeft && !recordThere)
        return QStringLiteral("--as-left: %1 does not exist: the as-left run is added to the "
                              "record of its as-found run")
            .arg(quoted(inv->record));
    if (!inv->asLeft && recordThere)
        return QStringLiteral("--record: %1 exists already: a new round needs a new record file "
                              "(--as-left adds the as-left run to it); nothing was sent")
            .arg(quoted(inv->record));
    // The loop names the first clashing option in this order, so the message is the same however
    // they were typed.
    for (const char *fromRecord : {"points", "tolerance", "tag"})
        if (inv->asLeft && given(fromRecord))
            return QStringLiteral("--%1 does not go with --as-left: the as-left run takes it from "
                                  "the record%2")
                .arg(QLatin1String(fromRecord), seeHelp);
    // "--certificate=" counts as given with an empty value. Without this test it could not be told
    // from leaving the certificate out once the value is stored.
    for (const char *file : {"record", "certificate", "readings"})
        if (given(file) && value(file).isEmpty())
            return QStringLiteral("--%1: the file name is empty%2").arg(QLatin1String(file), seeHelp);

    QString error;
    // Remembered separately, since inv->points holds the defaults when nothing was given and would
    // not show who chose them.
    inv->pointsGiven = given("points");
    inv->points = cal::defaultPoints();
    if (inv->pointsGiven) {
        inv->points = cal::parsePoints(value("points"), &error);
        // An empty list is the sign of failure here; `error` then holds the reason.
        if (inv->points.isEmpty())
            return QStringLiteral("--points: %1").arg(error);
    }
    inv->toleranceGiven = given("tolerance");
    // Without the option, inv->tolerance keeps the value Invocation starts with, and
    // toleranceGiven tells the two cases apart.
    if (inv->toleranceGiven) {
        const auto tolerance = cal::Tolerance::parse(value("tolerance"), &error);
        if (!tolerance)
            return QStringLiteral("--tolerance: %1").arg(error);
        inv->tolerance = *tolerance;
    }
    // These three are free text: surrounding blanks are dropped, and an option that was not given
    // leaves an empty string.
    inv->technician = value("technician").trimmed();
    inv->referenceInstrument = value("reference-instrument").trimmed();
    inv->tag = value("tag").trimmed();
    // File names are kept exactly as typed, blanks included.
    inv->certificate = value("certificate");
    inv->readings = value("readings");
    // Tested now, so that an unreadable file stops the command before the round begins.
    if (given("readings") && !QFileInfo(inv->readings).isReadable())
        return QStringLiteral("--readings: %1 cannot be read; nothing was sent")
            .arg(quoted(inv->readings));

    if (given("settle-band")) {
        float band = 0;
        // The test is on the float, so a value that is above 0 as typed but too small for a float,
        // such as 1e-60, is refused along with 0 and negative numbers.
        if (!parseStrictNumber(value("settle-band"), &band) || !(band > 0))
            return QStringLiteral("--settle-band: %1 is not a number of degrees above 0")
                .arg(quoted(value("settle-band")));
        inv->settleBand = band;
    }
    // Parsed only when given; otherwise the short circuit leaves the default of Invocation in
    // place. The time below works the same way.
    if (given("settle-count") && !parseStrictInteger(value("settle-count"), 1, 100, &inv->settleCount))
        return QStringLiteral("--settle-count: %1 is not a whole number from 1 to 100")
            .arg(quoted(value("settle-count")));
    if (given("settle-time")
        && !parseStrictInteger(value("settle-time"), 1, 3600, &inv->settleSeconds))
        return QStringLiteral("--settle-time: %1 is not a whole number of seconds from 1 to 3600")
            .arg(quoted(value("settle-time")));
    return QString();
}

// Carries the text alone: the half-filled invocation of the caller is dropped, not handed on.
Parsed failure(const QString &error)
{
    Parsed p;
    p.error = error;
    return p;
}

} // namespace

// "com3" becomes "COM3", then 3, then the display name of port 3. Text that gives no number above
// 0 returns an empty string, which parseArguments reports as a bad port.
QString portNameAsTyped(const QString &text)
{
    // Typed in any case; listed and stored as the program writes it.
    const int number = hart::portNumber(text.toUpper());
    return number > 0 ? hart::portDisplayName(number) : QString();
}

// `value` is left untouched when the text is refused, blanks around the number included.
bool parseStrictNumber(const QString &text, float *value)
{
    if (text.isEmpty() || text.trimmed() != text)
        return false;
    bool ok = false;
    // The C locale takes a point as the decimal sign whatever language the system is set to, so a
    // script reads the same everywhere.
    const double v = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(v) || std::fabs(v) > double(FLT_MAX))
        return false;
    *value = float(v);
    return true;
}

// Gathers the digits of all words into one run before pairing them, so "82 11", "8211", "82:11"
// and "0x82 0x11" give the same two bytes. `bytes` is written on success only.
bool parseHexWords(const QStringList &words, QByteArray *bytes, QString *error)
{
    QByteArray digits;
    for (QString word : words) {
        // Removed at the start of a word only: in "82:0x11" the x is reported as no hex digit.
        if (word.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            word = word.mid(2);
        for (const QChar c : word) {
            if (c.isSpace() || c == QLatin1Char(':'))
                continue;
            // The range test has to come first: isxdigit is defined only for values that fit an
            // unsigned char, and a QChar can be larger.
            if (c.unicode() > 0x7F || !isxdigit(c.unicode())) {
                *error = QStringLiteral("decode: %1 in %2 is not a hex digit")
                             .arg(quoted(c), quoted(word));
                return false;
            }
            digits.append(char(c.unicode()));
        }
    }
    // Reached with no words at all and also with words made of separators only, such as ":".
    if (digits.isEmpty()) {
        *error = QStringLiteral("decode needs the bytes in hex, for example 'termiva-cli decode "
                                "82 11 C8 4C 80 12 02 00 87' (see termiva-cli decode --help)");
        return false;
    }
    // fromHex would not report this: it pairs from the end, so "821" would become the bytes 08 21.
    if (digits.size() % 2 != 0) {
        *error = QStringLiteral("decode: %1 hex digits, one left over: each byte takes two")
                     .arg(digits.size());
        return false;
    }
    *bytes = QByteArray::fromHex(digits);
    return true;
}

// Expects the words without the program name, as the first one is already read as an argument.
Parsed parseArguments(const QStringList &arguments)
{
    Invocation inv;
    QHash<QString, QString> options; // name -> value ("" for switches)
    QStringList words;
    bool positionalOnly = false;

    // Counted by index because an option that takes a value also consumes the word after it.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // A lone "-" and an empty word count as positional, as does everything after "--".
        if (positionalOnly || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            words << arg;
            continue;
        }
        // Only the first "--" is swallowed; a second one is caught by the test above and kept as a
        // word.
        if (arg == QLatin1String("--")) {
            positionalOnly = true;
            continue;
        }
        // Stored under the long name, so the code below has one spelling to look for.
        if (arg == QLatin1String("-h")) {
            options.insert(QStringLiteral("help"), QString());
            continue;
        }
        if (arg == QLatin1String("-v")) {
            options.insert(QStringLiteral("version"), QString());
            continue;
        }
        // Short options cannot be bundled. A negative number lands here too unless it is an
        // option's value or follows "--".
        if (!arg.startsWith(QLatin1String("--")))
            return failure(QStringLiteral("unknown option %1 (see termiva-cli --help)").arg(arg));
        QString name = arg.mid(2);
        QString value;
        bool hasValue = false;
        // Split at the first '=' only, so "--tag=A=1" gives the tag "A=1", and "--tag=" gives an
        // empty value that still counts as given.
        const int eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name.truncate(eq);
            hasValue = true;
        }
        if (options.contains(name))
            return failure(QStringLiteral("--%1 is given twice").arg(name));
        // A name in neither list is treated as a switch for now and refused once the command is
        // known. Until then "--foo 5" leaves 5 among the positional words.
        if (kValueOptions.contains(name)) {
            if (!hasValue) {
                // The next word is the value even when it starts with '-': "--lower -50".
                if (i + 1 >= arguments.size())
                    return failure(QStringLiteral("--%1 needs a value").arg(name));
                // Stepping `i` keeps the value from being read again as a word. Whatever stands
                // there is taken, even another option: "--lower --upper" makes "--upper" the value
                // of lower.
                value = arguments.at(++i);
            }
        } else if (hasValue) {
            return failure(QStringLiteral("--%1 takes no value").arg(name));
        }
        options.insert(name, value);
    }

    inv.help = options.contains(QStringLiteral("help"));
    inv.version = options.contains(QStringLiteral("version"));
    inv.json = options.contains(QStringLiteral("json"));
    inv.trace = options.contains(QStringLiteral("trace"));

    // The command: the longest shape whose words lead the positional words.
    const CommandShape *shape = nullptr;
    int used = 0;
    for (const CommandShape &s : kShapes) {
        // Compared as whole words and in the case typed, so "config writes" and "Config write"
        // match nothing.
        const QStringList sw = QString::fromLatin1(s.words).split(QLatin1Char(' '));
        if (words.size() >= sw.size() && words.mid(0, sw.size()) == sw) {
            shape = &s;
            used = sw.size();
        }
    }

    // Handled before the options and arguments are checked, so help is shown even for a command
    // line that is still incomplete.
    if (inv.help || inv.version) {
        // "config write --help" asks for "config write"; "config --help" matches no row and asks
        // for "config"; "--help" alone leaves the topic empty, which needs no lookup.
        inv.helpTopic = shape ? QString::fromLatin1(shape->words) : words.value(0);
        if (!inv.helpTopic.isEmpty() && helpText(inv.helpTopic).isEmpty())
            return failure(QStringLiteral("unknown command %1 (see termiva-cli --help)")
                               .arg(quoted(inv.helpTopic)));
        Parsed p;
        p.ok = true;
        p.invocation = inv;
        return p;
    }

    if (words.isEmpty())
        return failure(QStringLiteral("no command given (see termiva-cli --help)"));
    if (!shape) {
        const QString first = words.first();
        // The first words of the two-word commands are no commands by themselves, so the message
        // names the action: "config" alone reports nothing, "config wipe" reports 'wipe'.
        if (first == QLatin1String("config") || first == QLatin1String("offset")
            || first == QLatin1String("trim")) {
            const QString what = words.size() > 1 ? quoted(words.at(1)) : QStringLiteral("nothing");
            return failure(QStringLiteral("%1: unknown action %2 (see termiva-cli %1 --help)")
                               .arg(first, what));
        }
        return failure(QStringLiteral("unknown command %1 (see termiva-cli --help)").arg(quoted(first)));
    }
    // Provisional for "config write", which becomes ConfigWriteFrom below when --from is given.
    inv.command = shape->command;
    const QString commandName = QString::fromLatin1(shape->words);
    const QString seeHelp = QStringLiteral(" (see termiva-cli %1 --help)").arg(commandName);

    // Options: global ones anywhere, the rest only with their command.
    const QStringList allowed = QString::fromLatin1(shape->options).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A QHash has no fixed order, so with several wrong options it is not determined which one is
    // reported.
    for (auto it = options.cbegin(); it != options.cend(); ++it) {
        if (!kGlobalOptions.contains(it.key()) && !allowed.contains(it.key())) {
            // An option that belongs to another command gets a different message from one that
            // does not exist. The switches are listed by hand, as no table holds them.
            if (kValueOptions.contains(it.key()) || it.key() == QLatin1String("csv")
                || it.key() == QLatin1String("all") || it.key() == QLatin1String("with-offsets")
                || it.key() == QLatin1String("keep-going") || it.key() == QLatin1String("as-left")
                || it.key() == QLatin1String("apply-offsets"))
                return failure(QStringLiteral("--%1 is not an option of '%2'%3")
                                   .arg(it.key(), commandName, seeHelp));
            return failure(QStringLiteral("unknown option --%1%2").arg(it.key(), seeHelp));
        }
    }

    // The argument word.
    const QString argument = QString::fromLatin1(shape->argument);
    if (argument == QLatin1String("HEX...")) {
        // Every word left is bytes, "82 11 C8" and "8211C8" alike.
        QString error;
        if (!parseHexWords(words.mid(used), &inv.bytes, &error))
            return failure(error);
        // Marks all words as used, so the test for surplus words below lets them pass.
        used = words.size();
    } else if (!argument.isEmpty()) {
        if (words.size() <= used)
            return failure(QStringLiteral("'%1' needs %2%3").arg(commandName, argument, seeHelp));
        // Counts the argument as used; whatever follows it is surplus.
        const QString word = words.at(used++);
        if (argument == QLatin1String("FILE")) {
            if (word.isEmpty())
                return failure(QStringLiteral("'%1': the file name is empty%2").arg(commandName, seeHelp));
            inv.file = word;
        } else if (argument == QLatin1String("pv|cjc")) {
            if (word != QLatin1String("pv") && word != QLatin1String("cjc"))
                return failure(QStringLiteral("'%1': %2 is neither pv nor cjc").arg(commandName, quoted(word)));
            // Set either way, so pv is recorded as false and not left to a default.
            inv.cjc = word == QLatin1String("cjc");
        } else {
            // The branch for "4|20", reached by elimination: a new kind of argument in the table
            // needs a branch of its own above.
            if (word != QLatin1String("4") && word != QLatin1String("20"))
                return failure(QStringLiteral("'%1': %2 is neither 4 nor 20 (mA)").arg(commandName, quoted(word)));
            inv.at4mA = word == QLatin1String("4");
        }
    }
    // Catches words no step has claimed, such as a port typed without --port: "ports COM3".
    if (words.size() > used)
        return failure(QStringLiteral("'%1': unexpected %2%3").arg(commandName, quoted(words.at(used)), seeHelp));

    // Values, in the order the usage line names them.
    bool target = false;
    // Leaving --port out is no error here; inv.port then keeps its default.
    if (options.contains(QStringLiteral("port"))) {
        const QString typed = options.value(QStringLiteral("port"));
        // Decided by the kind of name before its validity, so a mistyped target gets the message
        // about targets and not the one about COM ports. The route and line checks below rely on
        // this flag.
        target = hart::lineKindOf(typed) == hart::LineKind::HartIp;
        if (target) {
            // Opened as the user named it: never upper-cased, never looked for among the COM ports.
            if (!hart::ip::parseTarget(typed).valid)
                return failure(QStringLiteral("--port: %1 is not a HART-IP target hart-ip://HOST[:PORT] "
                                              "or hart-ip+udp://HOST[:PORT] (port 1 ... 65535)")
                                   .arg(quoted(typed)));
            inv.port = typed;
        } else {
            inv.port = portNameAsTyped(typed);
            if (inv.port.isEmpty())
                return failure(QStringLiteral("--port: %1 is not a port name COM1 ... COM256 or a "
                                              "HART-IP target hart-ip://HOST[:PORT]")
                                   .arg(quoted(typed)));
        }
    }

    if (options.contains(QStringLiteral("route"))) {
        const QString typed = options.value(QStringLiteral("route"));
        // Tested before the route's own form: without a target there is nothing to add it to.
        if (!target)
            return failure(QStringLiteral("--route: a card and channel go with a HART-IP target "
                                          "(--port hart-ip://HOST[:PORT]), %1")
                               .arg(options.contains(QStringLiteral("port"))
                                        ? QStringLiteral("not with a COM port")
                                        : QStringLiteral("and no --port names one")));
        const QStringList parts = typed.split(QLatin1Char(':'));
        int card = -1;
        int channel = -1;
        // "2:5" gives card 2 and channel 5. "2:5:1" has three parts, and "2:" has an empty second
        // part that is no number, so both are refused.
        if (parts.size() != 2 || !parseStrictInteger(parts[0], 0, 255, &card)
            || !parseStrictInteger(parts[1], 0, 255, &channel))
            return failure(QStringLiteral("--route: %1 is not CARD:CHANNEL, each 0 ... 255, for "
                                          "example 2:5")
                               .arg(quoted(typed)));
        if (hart::ip::parseTarget(inv.port).routed)
            return failure(QStringLiteral("--route: the target %1 names a card and channel already")
                               .arg(quoted(inv.port)));
        QString name = inv.port;
        // A target typed with a closing slash would otherwise get two of them before the card.
        while (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        // Written from the parsed numbers, so "02:05" ends up as /2:5. The route has no field of
        // its own: it travels as part of inv.port.
        name += QStringLiteral("/%1:%2").arg(card).arg(channel);
        // The joined name is parsed as a whole again, since a valid target and a valid route need
        // not make a valid name together.
        if (!hart::ip::parseTarget(name).valid)
            return failure(QStringLiteral("--route: %1 does not go with the target %2")
                               .arg(quoted(typed), quoted(inv.port)));
        inv.port = name;
    }

    if (options.contains(QStringLiteral("line")) && target)
        return failure(QStringLiteral("--line: line settings apply to COM ports only, not to the "
                                      "HART-IP target %1")
                           .arg(quoted(options.value(QStringLiteral("port")))));
    if (options.contains(QStringLiteral("line"))) {
        // Null when the name is not in the table; the message then lists the names that are.
        const hart::LineSetting *setting = hart::findLineSetting(options.value(QStringLiteral("line")));
        if (!setting)
            return failure(QStringLiteral("--line: %1 is not a line setting (one of %2)")
                               .arg(quoted(options.value(QStringLiteral("line"))),
                                    hart::lineSettingNames().join(QLatin1Char(' '))));
        // Takes the spelling of the table, not the one typed.
        inv.line = QLatin1String(setting->name);
    }
    inv.all = options.contains(QStringLiteral("all"));

    // For numbers a command cannot do without: an absent option is an error as well. Returns the
    // error text, or empty once `out` is written.
    const auto number = [&](const char *name, float *out) -> QString {
        const QString key = QString::fromLatin1(name);
        if (!options.contains(key))
            return QStringLiteral("missing --%1%2").arg(key, seeHelp);
        if (!parseStrictNumber(options.value(key), out))
            return QStringLiteral("--%1: %2 is not a finite number: write it with a point, for example 12.5")
                .arg(key, quoted(options.value(key)));
        return QString();
    };

    switch (inv.command) {
    case Command::Monitor:
        // Without --count, inv.count keeps the default of Invocation. The same holds for --steps
        // further down.
        if (options.contains(QStringLiteral("count"))
            && !parseStrictInteger(options.value(QStringLiteral("count")), 1, INT_MAX, &inv.count))
            return failure(QStringLiteral("--count: %1 is not a whole number of 1 or more")
                               .arg(quoted(options.value(QStringLiteral("count")))));
        inv.csv = options.contains(QStringLiteral("csv"));
        inv.keepGoing = options.contains(QStringLiteral("keep-going"));
        break;
    case Command::ConfigWrite: {
        inv.withOffsets = options.contains(QStringLiteral("with-offsets"));
        if (options.contains(QStringLiteral("from"))) {
            // Refused rather than merged, so no value typed here can silently lose against the
            // file or override it.
            for (const char *other : {"sensor", "unit", "lower", "upper", "damping"})
                if (options.contains(QLatin1String(other)))
                    return failure(QStringLiteral("--%1 does not go with --from: the file holds the "
                                                  "whole configuration%2")
                                       .arg(QLatin1String(other), seeHelp));
            // No row of the table carries this command; it arises only here. The options were
            // already checked against the row of "config write".
            inv.command = Command::ConfigWriteFrom;
            inv.file = options.value(QStringLiteral("from"));
            const QString error = loadConfigurationFile(&inv);
            if (!error.isEmpty())
                return failure(QStringLiteral("--from: ") + error);
            break;
        }
        // Reached only without --from, where there is no file that offsets could come from.
        if (inv.withOffsets)
            return failure(QStringLiteral("--with-offsets goes with --from FILE%1").arg(seeHelp));
        if (!options.contains(QStringLiteral("sensor")))
            return failure(QStringLiteral("missing --sensor NAME%1").arg(seeHelp));
        // A negative code means the name is unknown, so it cannot pass for a sensor. The unit
        // below works the same way.
        inv.sensor = transmitter::sensorCode(options.value(QStringLiteral("sensor")));
        if (inv.sensor < 0)
            return failure(QStringLiteral("--sensor: %1 is not a sensor type (one of %2)")
                               .arg(quoted(options.value(QStringLiteral("sensor"))),
                                    transmitter::sensorEntries().mid(1).join(QLatin1Char(' '))));
        if (!options.contains(QStringLiteral("unit")))
            return failure(QStringLiteral("missing --unit C|F|R|K%1").arg(seeHelp));
        inv.unit = transmitter::unitCode(options.value(QStringLiteral("unit")));
        if (inv.unit < 0)
            return failure(QStringLiteral("--unit: %1 is not a unit (one of C F R K)")
                               .arg(quoted(options.value(QStringLiteral("unit")))));
        // The pairs point into `inv`, so number() writes the fields directly. With both missing,
        // lower is the one reported.
        for (const auto &[name, out] : {std::pair<const char *, float *>{"lower", &inv.lower},
                                        std::pair<const char *, float *>{"upper", &inv.upper}}) {
            const QString error = number(name, out);
            if (!error.isEmpty())
                return failure(error);
        }
        // The text as typed is kept beside the float, which cannot hold a value such as 0.1
        // exactly.
        inv.lowerText = options.value(QStringLiteral("lower"));
        inv.upperText = options.value(QStringLiteral("upper"));
        if (options.contains(QStringLiteral("damping"))) {
            if (!parseStrictInteger(options.value(QStringLiteral("damping")), 0, 4, &inv.damping))
                return failure(QStringLiteral("--damping: %1 is not one of 0 1 2 3 4")
                                   .arg(quoted(options.value(QStringLiteral("damping")))));
        } // else -1: the transmitter's own damping is kept
        break;
    }
    case Command::ConfigDiff: {
        inv.withOffsets = options.contains(QStringLiteral("with-offsets"));
        // inv.file was filled from the argument word above, so it is set by now.
        const QString error = loadConfigurationFile(&inv);
        if (!error.isEmpty())
            return failure(error);
        break;
    }
    case Command::Log:
        if (options.contains(QStringLiteral("since"))) {
            // A text that cannot be read gives an invalid time, which is told apart from --since
            // not being given by the test around it.
            inv.since = transmitter::changelog::parseSince(options.value(QStringLiteral("since")));
            if (!inv.since.isValid())
                return failure(QStringLiteral("--since: %1 is not a date YYYY-MM-DD or a time "
                                              "YYYY-MM-DDTHH:MM[:SS][+HH:MM]")
                                   .arg(quoted(options.value(QStringLiteral("since")))));
        }
        break;
    case Command::Calibrate: {
        const QString error = calibrateOptions(options, seeHelp, &inv);
        if (!error.isEmpty())
            return failure(error);
        break;
    }
    case Command::OffsetWrite:
        // Both are required: a zero without a gain ends with the message that --gain is missing.
        for (const auto &[name, out] : {std::pair<const char *, float *>{"zero", &inv.zero},
                                        std::pair<const char *, float *>{"gain", &inv.gain}}) {
            const QString error = number(name, out);
            if (!error.isEmpty())
                return failure(error);
        }
        inv.zeroText = options.value(QStringLiteral("zero"));
        inv.gainText = options.value(QStringLiteral("gain"));
        break;
    case Command::TrimUp:
    case Command::TrimDown:
        if (options.contains(QStringLiteral("steps"))
            && !parseStrictInteger(options.value(QStringLiteral("steps")), 1, 1000, &inv.steps))
            return failure(QStringLiteral("--steps: %1 is not a whole number from 1 to 1000")
                               .arg(quoted(options.value(QStringLiteral("steps")))));
        break;
    // The remaining commands are complete once their argument word is read.
    default:
        break;
    }

    // Reached only when every check has passed; apart from help and version, this is the one place
    // that sets `ok`.
    Parsed p;
    p.ok = true;
    p.invocation = inv;
    return p;
}

} // namespace cli

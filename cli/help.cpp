// The --help texts, one per command.
#include "arguments.h"

#include "line_settings.h"

namespace cli {

namespace {

// The general help, shown when no command is named. It is a raw string, so line breaks and column
// positions reach the terminal exactly as typed, and a closing parenthesis directly followed by a
// double quote would end the literal early. @LINE_SETTINGS@ is filled in by helpText() and must
// keep that spelling there and here. It stands at the start of a line with the --json entry right
// behind it, because each inserted row brings its own line break. The exit status list is plain
// text too: a change to a constant such as kDiffers has to be repeated here by hand.
const char kProgram[] = R"(Usage: termiva-cli [--port COMn|TARGET] [--route CARD:CHANNEL] [--line NAME]
                   [--json] [--trace] COMMAND ...

Works a HART temperature transmitter through a HART modem, or over the network
through HART-IP, with the link and the command set of the Termiva window, from a
terminal or a script.

Commands:
  ports [--all]                  COM names, the device behind each and its state
  monitor [--count N] [--csv] [--keep-going]
                                 live readings until N readings or Ctrl-C
  config read                    sensor type, unit, damping and range
  config write --sensor NAME --unit C|F|R|K --lower X --upper Y [--damping N]
                                 write the configuration, show it as read back
  config save FILE               the configuration and both offsets into a file
  config write --from FILE [--with-offsets]
                                 write a file's configuration (and offsets)
  config diff FILE [--with-offsets]
                                 what the transmitter holds that differs from a file
  offset read pv|cjc             zero (deg C) and gain of an offset
  offset write pv|cjc --zero X --gain Y
                                 write an offset, show what the transmitter stored
  trim enter 4|20                enter calibration mode at the 4 or 20 mA point
  trim point 4|20                pick the point in calibration mode
  trim up|down 4|20 [--steps N]  move the output at that point N steps (1)
  trim leave                     leave calibration mode
  status                         response code and device status, decoded
  decode HEX...                  what a HART frame or a HART-IP message says, field
                                 by field (nothing is sent; no port is opened)
  log [--since DATE] [--port NAME]
                                 the change log of this machine (no port is opened)
  calibrate --record FILE.json [--points P,...] [--tolerance T] [--tag TAG]
            [--technician NAME] [--reference-instrument NAME] [--readings FILE]
            [--as-left] [--apply-offsets] [--certificate FILE.pdf]
                                 a calibration round: as found, as left, a record
                                 and a certificate

  trim never leaves calibration mode by itself: end with 'termiva-cli trim leave'.
  trim point, up and down enter it too, as trim enter does.

Options:
  --port COMn   the port, in any letter case (com3 is COM3); default: the one the
                Termiva window remembers (not skipped when it cannot open: exit 3),
                else the first port that opens. COM1-32 are /dev/ttyS0-31, COM33-64
                /dev/ttyUSB0-31, COM65-96 /dev/ttyACM0-31; with TERMIVA_PORT_DIR
                set and not empty, COMn is $TERMIVA_PORT_DIR/comn.
  --port hart-ip://HOST[:PORT]  or  --port hart-ip+udp://HOST[:PORT]
                TARGET: a HART-IP gateway or multiplexer on the network, over
                TCP or UDP, port 5094 when not given; HOST is a name, an IPv4
                address or an [IPv6] address. It cannot be opened (exit 3) when
                it is not reached or refuses the session, or the session does not
                stand within 4 s; the reason is given.
  --route CARD:CHANNEL
                with a HART-IP target only: the transmitter sits on this I/O card
                and channel (0 ... 255 each) of a HART-IP multiplexer; the target
                becomes hart-ip://HOST[:PORT]/CARD:CHANNEL
  --line NAME   the line setting the modem needs (COM ports only; refused with a
                HART-IP target, given or remembered); default: the one the Termiva
                window remembers, else the first of these:
@LINE_SETTINGS@  --json        one JSON object per result (per reading for monitor); wins over --csv
  --trace       every frame sent and received on stderr, decoded (over HART-IP each
                message's header too, above its frame)
  -h, --help    this text; 'termiva-cli COMMAND --help' for one command
  -v, --version the version

Exit status:
  0  done; also when a write was stored as the limits and truncation made it (DIFFERS)
  1  no accepted answer from the transmitter (after one resend; an answer with a
     response code is named in the message), answers lost part-way through monitor,
     a write the transmitter did not take (refused with a response code or
     acknowledgement 0, or it reports holding other values than were sent), a write
     whose answer was lost (it may or may not be stored), a trim step without an
     accepted answer, or Ctrl-C during any command but monitor ("interrupted");
     (decode) the bytes are cut short or not a frame
  1  (config diff) the transmitter holds something else than the file
  2  usage or invalid input, a configuration file that is not valid (nothing is
     sent), or one that cannot be written
  3  the port cannot be opened (a HART-IP target: not reached, the session
     refused or not standing within 4 s)
  4  (status) the transmitter reports a device malfunction
  5  (monitor --keep-going) answers were lost on the way: the output has gaps
  6  (calibrate) the run was complete and a point is outside the tolerance
)";

// Ties the words a user types after the program name to the page printed for them. Both members
// point at string literals, which live as long as the program, so nothing is owned or freed and
// the table can be a plain constant array. The order of the members matters, since the table below
// fills them by position: name first, then text. Swapping them would still compile, as both have
// the same type, but no lookup would find its page.
struct Topic
{
    // The command words joined by a single blank, as in "config save". helpText() compares the
    // whole string and minds letter case, so "Config" or "config  save" with two blanks finds
    // nothing. Keep to plain ASCII, because the name is read as Latin-1 while the page is read as
    // UTF-8.
    const char *name;
    // The complete page, returned without any substitution: a marker like the one in kProgram
    // would be printed as it stands, and percent signs need no escaping. The text begins on the
    // same line as the opening of the raw string, since a line break there would print a blank
    // first line. The closing delimiter stands on a line of its own, which gives the page its
    // final line break. Indenting the continuation lines to match the surrounding code would
    // indent the output as well.
    const char *text;
};

// Searched from the top for an exact name, so the order of entries is free as long as no name
// occurs twice; of two equal names only the first would be found. A group page such as "config" or
// "offset" does not stand in for its subcommands: "config write" has its own entry, and a new
// subcommand of these groups needs one too. Trim is the exception, as helpText() sends its
// subcommands to the one "trim" page. Limits, defaults and exit statuses quoted in the pages are
// typed in, so changing such a value in the code means changing it here as well.
const Topic kTopics[] = {
    {"ports", R"(Usage: termiva-cli [--line NAME] [--json] ports [--all]

Lists the COM names whose device exists on this machine (--all: every COM name that
maps to a device path, COM1 ... COM96, or all 256 with TERMIVA_PORT_DIR), the device
behind it, the line setting a command would use
there (--line, else the remembered one, else the default) and its state:
  opens    the port opens; Termiva lists it
  absent   no device there (modem unplugged, or another band: COM33 is /dev/ttyUSB0)
  denied   permission denied: when the device's group may read and write it, that
           group is named; add your user to it (sudo adduser "$USER" GROUP) and
           log in again
  busy     locked or held by another program: close that program
  fails    it exists but does not open as a serial port; the reason is given
)"},
    {"monitor", R"(Usage: termiva-cli [--port COMn|TARGET] [--line NAME] [--json] [--trace] monitor [--count N] [--csv] [--keep-going]

Live readings, about one a second, until N readings or Ctrl-C (which ends cleanly,
exit 0). One line per reading: local time, PV and CJC in the transmitter's unit,
loop current in mA and percent of range (4-20 mA), formatted as the window shows them,
and the device status flags in brackets when any is set.
  --count N   stop after N readings (1 or more)
  --csv       a header line, then time (ISO 8601),pv,cjc,unit,current_mA,percent,
              device_status (0x00 ... 0xFF),device_flags (names, ';' between them)
              (--json wins over it)
  --keep-going
              a give-up does not end monitoring: it is a line on stderr and a gap
              in the output (--csv: a row with the time, empty values and
              "gap: REASON" in device_flags; --json: {"time", "gap": true,
              "reason"}), and monitoring resumes a second later, opening the port
              or HART-IP session again as needed; exit status 5 at the end when
              any gap occurred, else 0
With --json each reading also has "device_status" and "device_flags".
When the answers stop part-way, the readings so far stay printed; exit status 1.
)"},
    {"config", R"(Usage: termiva-cli [--port COMn|TARGET] [--line NAME] [--json] [--trace] config read
       termiva-cli [--port COMn|TARGET] [--line NAME] [--json] [--trace] config write --sensor NAME
                   --unit C|F|R|K --lower X --upper Y [--damping N]
       termiva-cli ... config save FILE
       termiva-cli ... config write --from FILE [--with-offsets]
       termiva-cli ... config diff FILE [--with-offsets]

'config read' shows sensor type, unit, damping and range; 'config write' writes them.
'config save' keeps them in a file, 'config write --from' writes a file's, 'config diff'
compares. See 'termiva-cli config write --help', 'termiva-cli config save --help'.
)"},
    {"config save", R"(Usage: termiva-cli [--port COMn|TARGET] [--line NAME] [--json] [--trace] config save FILE

Reads the configuration (command 2) and the PV and CJC offsets (commands 5 and 11)
and writes them to FILE, replaced whole or left as it was. The file is JSON:
  "format": "termiva-configuration", "version": 1, "program", "program_version",
  "saved" (local time with its UTC offset), "port",
  "configuration": sensor, unit, damping, lower, upper,
  "offsets": "pv" and "cjc", each zero and gain;
every value as {"shown": as the window shows it, "wire": as sent on the wire}.
A file edited by hand must keep both agreeing: the wire value is what is written.
Exit status 2 when FILE cannot be written (checked before anything is sent).

  termiva-cli ... config write --from FILE [--with-offsets]
  termiva-cli ... config diff FILE [--with-offsets] [--json]
See 'termiva-cli config write --help' and 'termiva-cli config diff --help'.
)"},
    {"config diff", R"(Usage: termiva-cli [--port COMn|TARGET] [--line NAME] [--json] [--trace] config diff FILE
                   [--with-offsets]

Reads the transmitter's configuration and prints, field by field, what differs from
FILE (a file of 'config save'): the key, the file's value and the transmitter's, as
the window shows them (compared by their wire values). With --json one object:
"same", and "differences", each with "key", "file" and "transmitter".
  --with-offsets   read and compare the PV and CJC offsets too
Exit status 0 same, 1 differs; otherwise as every command (1 no accepted answer,
2 FILE is not a valid configuration file: nothing is sent).
)"},
    {"log", R"(Usage: termiva-cli [--json] log [--since DATE] [--port NAME]

Prints the change log of this machine: every write sent to a transmitter, oldest
first, one line each (time, port, operation, outcome, user@host, program), then
the values before, sent and stored. With --json each entry as kept, one JSON
object a line. No port is opened.
  --since DATE   from DATE on: YYYY-MM-DD, or YYYY-MM-DDTHH:MM[:SS][+HH:MM]
                 (local time without an offset)
  --port NAME    only the entries of that port or HART-IP target
The log is $XDG_DATA_HOME/termiva/changes.jsonl (~/.local/share/termiva/ without
XDG_DATA_HOME); past 10 MiB it rolls over to changes.1.jsonl, which is read first.
)"},
    {"config read", R"(Usage: termiva-cli [--port COMn|TARGET] [--line NAME] [--json] [--trace] config read

Shows the transmitter's sensor type, unit, damping and range (in its unit).
)"},
    {"config write", R"(Usage: termiva-cli [--port COMn|TARGET] [--line NAME] [--json] [--trace] config write --sensor NAME
                   --unit C|F|R|K --lower X --upper Y [--damping N]
       termiva-cli [--port COMn|TARGET] [--line NAME] [--json] [--trace] config write --from FILE
                   [--with-offsets]

Writes the configuration as the window does (command 10, then 3, then the read-back)
and prints the configuration read back. It says so (DIFFERS, exit status 0) when that
differs from what was asked by more than the field's truncation (0.1 deg C, cut down,
not rounded).
  --sensor NAME  Cu50 Pt100 E J K N T B R S W325 W526 OHM
  --unit U       C F R K; lower and upper are taken in this unit
  --lower X      lower range value: -1999.9 ... 9999.9 in the unit, and then what the
  --upper Y      transmitter can hold (-200.0 ... 6353.5 deg C); beyond that the
                 nearest value it can hold is written
  --damping N    0 ... 4; without it the transmitter keeps the damping it has
  --from FILE    the configuration of a file of 'config save', instead of the options
                 above; the file is checked whole first: one that is not valid is
                 refused, naming the key at fault, and nothing is sent (exit 2)
  --with-offsets with --from: write the file's PV and CJC offsets too (commands 5
                 and 11) and check what the transmitter stored. Offsets belong to
                 one sensor and transmitter, not to a loop: left out by default.
A range of no span (lower and upper equal once cut down) is refused (exit 2).
When the write's answer is lost, the configuration may or may not be stored
(exit 1): run 'termiva-cli config read'.
)"},
    {"offset", R"(Usage: termiva-cli [--port COMn|TARGET] [--line NAME] [--json] [--trace] offset read pv|cjc
       termiva-cli [--port COMn|TARGET] [--line NAME] [--json] [--trace] offset write pv|cjc --zero X --gain Y

Reads or writes the PV or CJC offset. See 'termiva-cli offset write --help'.
)"},
    {"offset read", R"(Usage: termiva-cli [--port COMn|TARGET] [--line NAME] [--json] [--trace] offset read pv|cjc

Shows the zero (deg C, always Celsius) and gain of the PV or CJC offset.
)"},
    {"offset write", R"(Usage: termiva-cli [--port COMn|TARGET] [--line NAME] [--json] [--trace] offset write pv|cjc --zero X --gain Y

Writes zero and gain and prints what the transmitter stored; DIFFERS (exit status 0)
when that is not what was asked, within the truncation.
  --zero X   deg C, limited to -200.0 ... 3200.0, cut down to 0.1
  --gain Y   limited to 0 ... 2.0000, cut down to 0.0001
)"},
    {"trim", R"(Usage: termiva-cli [--port COMn|TARGET] [--line NAME] [--json] [--trace] trim enter 4|20
       termiva-cli ... trim point 4|20
       termiva-cli ... trim up|down 4|20 [--steps N]
       termiva-cli ... trim leave

Trims the 4-20 mA output. 'trim enter' puts the transmitter into calibration mode at
the 4 or 20 mA point; 'trim point' picks the other point; 'trim up' and 'trim down'
move the output at the point named, N steps (1 ... 1000, default 1), each step sent
only after the previous one was answered; 'trim leave' leaves calibration mode.
'trim point', 'trim up' and 'trim down' enter calibration mode too. Ctrl-C between
steps stops with exit status 1 ("interrupted"); the steps answered stay made. A step
is never resent: without an accepted answer the run stops there (exit 1), as the
output may have moved; check it on the meter.
trim never leaves calibration mode by itself: end with 'termiva-cli trim leave'.
After every trim command but leave, including one ended by a signal, a line on
stderr says that the output stays fixed until 'termiva-cli trim leave'.
)"},
    {"status", R"(Usage: termiva-cli [--port COMn|TARGET] [--line NAME] [--json] [--trace] status

Sends one monitoring request and decodes the two status bytes of the answer: the
response code and the field device status (device malfunction, configuration
changed, cold start, more status available, loop current fixed, loop current
saturated, non-primary variable out of limits, primary variable out of limits).
Exit status 4 when the transmitter reports a device malfunction, else 0; 1 as for
every command when no answer is accepted or the transmitter answers with a
response code (busy, a communication error, ...).
)"},
    {"decode", R"(Usage: termiva-cli decode HEX...

Decodes a HART frame or a HART-IP message given in hex, as a trace or a capture shows
it, one field a line; nothing is sent and no port is opened. The words are joined:
"82 11 C8", "8211C8", "82:11:C8" and "0x82 0x11 0xC8" are the same three bytes.
  HART-IP   version, message type, id, status, sequence number and byte count in
            words; a Session Initiate's master type and inactivity timer; the HART
            frame a Token-Passing PDU carries. Several messages back to back are
            decoded one after the other. Bytes starting with 01 and a known message
            type (00 01 02 03 0F) are taken as HART-IP.
  frame     preambles counted, delimiter, address (master, poll address), command,
            byte count, data (in words for the transmitter's commands), response
            code and device status of an answer, and whether the check byte is good.
            Command 77 also shows card, channel and the frame it carries.
Exit status 0 when the bytes are decoded (a wrong check byte included); 1 when they
are cut short (the message says what is missing) or are no frame; 2 when the words
are not hex.
)"},
    {"calibrate", R"(Usage: termiva-cli [--port COMn|TARGET] [--line NAME] [--json] [--trace] calibrate
         --record FILE.json [--points P,...] [--tolerance T] [--tag TAG]
         [--technician NAME] [--reference-instrument NAME] [--readings FILE]
         [--as-left] [--apply-offsets] [--certificate FILE.pdf]
         [--settle-band DEGREES] [--settle-count N] [--settle-time SECONDS]

A calibration round. Reads the configuration and the PV offset first; then, for each
point, names the temperature to apply in the range's unit and asks for the reference
instrument's value (prompt on stderr, value on stdin; a blank line asks again). It
monitors until the PV settles (the last N readings within the band; each reading is
shown on stderr), then records the reference, PV, loop current and their errors (PV
in degrees and % of span; current in mA and % of 16 mA against the current the
reference should give) and pass or fail: both errors within the tolerance, settled.
  --points P,...   percent of the range, 0 ... 100 (default 0,25,50,75,100)
  --tolerance T    0.25% (of span, the default) or degrees with a unit: 0.5C, 1F,
                   0.5K, 1R
  --record FILE    the record (JSON); written after every point, so a run that ends
                   early keeps what was taken, marked incomplete. It must not exist
                   yet, except with --as-left.
  --as-left        runs the record's points again (after adjustments) on the same
                   configuration and adds them to the record; points, tolerance and
                   tag come from the record
  --apply-offsets  writes the suggested PV zero and gain (offset write, with its
                   checks): after a complete as-found run, or with --as-left before
                   its points. Never without this option.
  --readings FILE  the reference values from FILE instead of stdin, one a line in
                   the range's unit, in the order of the points; blank lines and
                   lines starting with # are skipped. A named pipe works too: a bench
                   script writes each value once its calibrator is there.
  --certificate FILE.pdf   the certificate: configuration, tolerance, reference
                   instrument, technician, date, the tables, verdicts, adjustments
                   and an error plot; drawn even for an incomplete record
  --settle-band DEGREES (default a quarter of the tolerance, at least one step of
                   the unit), --settle-count N (3), --settle-time SECONDS (60: then
                   the last reading stands, marked not settled, and the point fails)
The suggestion assumes the transmitter reports PV = raw x gain + zero (degrees C) and
fits the line from raw to reference by least squares; one point moves the zero only.
Every point taken and the offset written also land in the change log.
Exit status 0 when every point passed, 6 when the run was complete and a point did
not, 2 for invalid input (a reference that is not a number, the readings running
out, a file that cannot be written), 1 when the transmitter stops answering or on
Ctrl-C, 3 when the port cannot be opened. A run that ends early keeps its points.
)"},
};

} // namespace

// Has three results: the general text for an empty topic, the page of a known command, or a null
// string for a name that is not in the table. It prints nothing and sets no status, so the caller
// chooses the stream and the exit status and has to check for the empty result itself. The general
// text is put together anew on each call, while a command page is only converted from its literal.
// The topic is expected in the form the table uses, with words separated by one blank.
QString helpText(const QString &topic)
{
    // True for a null string as well as for "", so a caller without a command to name can pass a
    // default QString. This case has to be settled before the search, since no table entry has an
    // empty name and the loop would end in the not-found result.
    if (topic.isEmpty()) {
        // Collects one finished line per setting, each with its own line break. If the table has
        // no rows it stays empty, and the marker is then replaced by nothing, which leaves the
        // --json entry at the start of its line.
        QString settings;
        int count = 0;
        // The rows come from the table itself and not from text typed into kProgram, so a setting
        // added there shows up in the help without an edit here. The call hands back the first
        // element and stores the number of rows in count; the array carries no end mark that this
        // loop looks at, so count is the only bound. The pointer is only read through and not
        // freed.
        const hart::LineSetting *table = hart::lineSettings(&count);
        // Keeps the table's order, which matters because the --line entry promises a default of
        // "the first of these". Each name is padded to 14 characters so that the modem
        // descriptions start in one column: a name of 6 characters is followed by 8 blanks. A name
        // has to stay shorter than 14 to keep a gap before the description. Both values are passed
        // in one arg() call, which fills the two places in a single pass, so a percent sign
        // followed by a digit inside a name would not be taken for a place to fill.
        for (int i = 0; i < count; ++i)
            settings += QStringLiteral("                  %1%2\n")
                            .arg(QString::fromLatin1(table[i].name).leftJustified(14),
                                 QLatin1String(table[i].modem));
        // Works on a fresh QString, so the literal stays as it is for the next call. With two
        // settings the marker turns into two full lines, and the --json entry follows on the
        // third. Plain replacement is used instead of arg(), so percent signs in the help text
        // need no care. The search minds letter case, and a marker spelled differently from the
        // one in kProgram would be left standing in the printed help.
        return QString::fromUtf8(kProgram).replace(QLatin1String("@LINE_SETTINGS@"), settings);
    }
    // A copy, because the topic is a const reference and the trim case below has to search under
    // another name. For the other commands it stays equal to what was passed in.
    QString lookup = topic;
    // Folds the subcommands of trim into their shared page: "trim up" and "trim leave" both look
    // up "trim". The blank at the end of the prefix is needed, as without it any word that merely
    // begins with those four letters would get the trim page. Plain "trim" does not match the
    // prefix and needs no change, since it already equals the table's name. What follows the blank
    // is not examined, so an unknown word after trim gets the page too.
    if (topic.startsWith(QLatin1String("trim ")))
        lookup = QStringLiteral("trim");
    // Compares whole names, so "config" does not stop at "config save" or the other way round, and
    // the longer names need not come before the shorter ones. A linear search is enough for a
    // table this small that is consulted once per help request.
    for (const Topic &t : kTopics)
        if (lookup == QLatin1String(t.name))
            return QString::fromUtf8(t.text);
    // Reached only by a topic that is not empty and matches no entry, such as "config foo". There
    // is no fallback to the page of the first word. As the pages in the table all have text,
    // isEmpty() on the result is enough to tell an unknown topic from a known one.
    return QString();
}

} // namespace cli

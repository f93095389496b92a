// The --help texts, one per command.
#include "arguments.h"

#include "line_settings.h"

namespace cli {

namespace {

const char kProgram[] = R"(Usage: termiva-cli [--port COMn] [--line NAME] [--json] [--trace] COMMAND ...

Works a HART temperature transmitter through a HART modem, with the link and the
command set of the Termiva window, from a terminal or a script.

Commands:
  ports [--all]                  COM names, the device behind each and its state
  monitor [--count N] [--csv]    live readings until N readings or Ctrl-C
  config read                    sensor type, unit, damping and range
  config write --sensor NAME --unit C|F|R|K --lower X --upper Y [--damping N]
                                 write the configuration, show it as read back
  offset read pv|cjc             zero (deg C) and gain of an offset
  offset write pv|cjc --zero X --gain Y
                                 write an offset, show what the transmitter stored
  trim enter 4|20                enter calibration mode at the 4 or 20 mA point
  trim point 4|20                pick the point in calibration mode
  trim up|down 4|20 [--steps N]  move the output at that point N steps (1)
  trim leave                     leave calibration mode

  trim never leaves calibration mode by itself: end with 'termiva-cli trim leave'.

Options:
  --port COMn   the port; default: the one the Termiva window remembers, else the
                first port that opens. COM1-32 are /dev/ttyS0-31, COM33-64
                /dev/ttyUSB0-31, COM65-96 /dev/ttyACM0-31; with TERMIVA_PORT_DIR
                set, COMn is $TERMIVA_PORT_DIR/comn.
  --line NAME   the line setting the modem needs; default: the one the Termiva
                window remembers, else the first of these:
@LINE_SETTINGS@  --json        one JSON object per result (per reading for monitor)
  --trace       every frame sent and received on stderr, decoded
  -h, --help    this text; 'termiva-cli COMMAND --help' for one command
  --version     the version

Exit status: 0 done, 1 no accepted answer from the transmitter (after one resend),
2 usage or invalid input (nothing is sent), 3 the port cannot be opened.
)";

struct Topic
{
    const char *name;
    const char *text;
};

const Topic kTopics[] = {
    {"ports", R"(Usage: termiva-cli [--line NAME] [--json] ports [--all]

Lists the COM names whose device exists on this machine (--all: every COM name that
maps to a device path), the device behind it, the line setting a command would use
there (--line, else the remembered one, else the default) and its state:
  opens    the port opens; Termiva lists it
  absent   no device there (modem unplugged, or another band: COM33 is /dev/ttyUSB0)
  denied   permission denied: the group owning the device is named; add your user
           to it (sudo usermod -aG GROUP $USER) and log in again
  busy     locked or held by another program: close that program
  fails    it exists but does not open as a serial port; the reason is given
)"},
    {"monitor", R"(Usage: termiva-cli [--port COMn] [--line NAME] [--json] [--trace] monitor [--count N] [--csv]

Live readings, about one a second, until N readings or Ctrl-C (which ends cleanly,
exit 0). One line per reading: local time, PV and CJC in the transmitter's unit,
loop current in mA and percent of range (4-20 mA), formatted as the window shows them.
  --count N   stop after N readings
  --csv       a header line, then time (ISO 8601),pv,cjc,unit,current_mA,percent
)"},
    {"config", R"(Usage: termiva-cli [--port COMn] [--line NAME] [--json] [--trace] config read
       termiva-cli [--port COMn] [--line NAME] [--json] [--trace] config write --sensor NAME
                   --unit C|F|R|K --lower X --upper Y [--damping N]

'config read' shows sensor type, unit, damping and range; 'config write' writes them.
See 'termiva-cli config write --help'.
)"},
    {"config read", R"(Usage: termiva-cli [--port COMn] [--line NAME] [--json] [--trace] config read

Shows the transmitter's sensor type, unit, damping and range (in its unit).
)"},
    {"config write", R"(Usage: termiva-cli [--port COMn] [--line NAME] [--json] [--trace] config write --sensor NAME
                   --unit C|F|R|K --lower X --upper Y [--damping N]

Writes the configuration as the window does (command 10, then 3, then the read-back)
and prints the configuration read back. It says so when that differs from what was
asked by more than the field's truncation (0.1 deg C, cut down, not rounded).
  --sensor NAME  Cu50 Pt100 E J K N T B R S W325 W526 OHM
  --unit U       C F R K; lower and upper are taken in this unit
  --lower X      lower range value: -1999.9 ... 9999.9 in the unit, and then what the
  --upper Y      transmitter can hold (-200.0 ... 6353.5 deg C); beyond that the
                 nearest value it can hold is written
  --damping N    0 ... 4; default: the sensor's (4 for W325, else 0)
)"},
    {"offset", R"(Usage: termiva-cli [--port COMn] [--line NAME] [--json] [--trace] offset read pv|cjc
       termiva-cli [--port COMn] [--line NAME] [--json] [--trace] offset write pv|cjc --zero X --gain Y

Reads or writes the PV or CJC offset. See 'termiva-cli offset write --help'.
)"},
    {"offset read", R"(Usage: termiva-cli [--port COMn] [--line NAME] [--json] [--trace] offset read pv|cjc

Shows the zero (deg C, always Celsius) and gain of the PV or CJC offset.
)"},
    {"offset write", R"(Usage: termiva-cli [--port COMn] [--line NAME] [--json] [--trace] offset write pv|cjc --zero X --gain Y

Writes zero and gain and prints what the transmitter stored.
  --zero X   deg C, limited to -200.0 ... 3200.0, cut down to 0.1
  --gain Y   limited to 0 ... 2.0000, cut down to 0.0001
)"},
    {"trim", R"(Usage: termiva-cli [--port COMn] [--line NAME] [--json] [--trace] trim enter 4|20
       termiva-cli ... trim point 4|20
       termiva-cli ... trim up|down 4|20 [--steps N]
       termiva-cli ... trim leave

Trims the 4-20 mA output. 'trim enter' puts the transmitter into calibration mode at
the 4 or 20 mA point; 'trim point' picks the other point; 'trim up' and 'trim down'
move the output at the point named, N steps (default 1), each step sent only after
the previous one was answered; 'trim leave' leaves calibration mode.
trim never leaves calibration mode by itself: end with 'termiva-cli trim leave'.
)"},
};

} // namespace

QString helpText(const QString &topic)
{
    if (topic.isEmpty()) {
        QString settings;
        int count = 0;
        const hart::LineSetting *table = hart::lineSettings(&count);
        for (int i = 0; i < count; ++i)
            settings += QStringLiteral("                  %1%2\n")
                            .arg(QString::fromLatin1(table[i].name).leftJustified(14),
                                 QLatin1String(table[i].modem));
        return QString::fromUtf8(kProgram).replace(QLatin1String("@LINE_SETTINGS@"), settings);
    }
    QString lookup = topic;
    if (topic.startsWith(QLatin1String("trim ")))
        lookup = QStringLiteral("trim");
    for (const Topic &t : kTopics)
        if (lookup == QLatin1String(t.name))
            return QString::fromUtf8(t.text);
    return QString();
}

} // namespace cli

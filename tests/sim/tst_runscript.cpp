// ./run.sh end to end, headless: the simulator comes up as COM1 in a private port folder, the
// window (a probe that builds the real MainWindow offscreen) lists COM1, and closing it ends the
// simulator and removes the folder. The user's own settings stay as they were.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#ifndef RUN_SCRIPT
#error "RUN_SCRIPT, SIM_EXECUTABLE, PROBE_EXECUTABLE and BUILD_DIR must be defined"
#endif

namespace {

// Processes whose command line mentions `text`.
QStringList processesMentioning(const QString &text)
{
    QStringList found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &pid : pids) {
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text.toLocal8Bit()))
            found << pid;
    }
    return found;
}

// The child of `parent` started as `program` (argv[0]), or 0.
qint64 childRunning(qint64 parent, const QString &program)
{
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &pid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly) || cmdline.readAll().split('\0').value(0) != program.toLocal8Bit())
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": comm may hold blanks, so count from its closing bracket.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toLongLong() == parent)
            return pid.toLongLong();
    }
    return 0;
}

// The window process has loaded its platform plugin and sleeps in its event loop.
bool waitsInItsEventLoop(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    QFile wchan(QStringLiteral("/proc/%1/wchan").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libqoffscreen")
        && wchan.open(QIODevice::ReadOnly) && wchan.readAll().contains("poll");
}

QString environmentOf(qint64 pid, const QString &name)
{
    QFile f(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray prefix = name.toLocal8Bit() + '=';
    for (const QByteArray &entry : f.readAll().split('\0'))
        if (entry.startsWith(prefix))
            return QString::fromLocal8Bit(entry.mid(prefix.size()));
    return QString();
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

const char kUserSettings[] = "[General]\nSerialPort=COM33\n";

// Scratch home, data, config, runtime and temporary folders for one run; the config folder holds
// the user's own settings file, naming a real modem.
struct RunFolders
{
    QTemporaryDir tmp;
    QDir root{tmp.path()};

    bool make()
    {
        if (!tmp.isValid())
            return false;
        for (const char *d : {"build", "home", "tmp", "data", "config/Tarvik Inc.", "runtime"})
            if (!root.mkpath(QLatin1String(d)))
                return false;
        QFile::setPermissions(path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile f(userSettings());
        return f.open(QIODevice::WriteOnly) && f.write(kUserSettings) > 0;
    }
    QString path(const char *name) const { return root.filePath(QLatin1String(name)); }
    QString userSettings() const { return path("config/Tarvik Inc./HART.conf"); }

    QProcessEnvironment environment(const QString &buildDir) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("TERMIVA_PORT_DIR"));
        env.insert(QStringLiteral("TERMIVA_BUILD_DIR"), buildDir);
        env.insert(QStringLiteral("HOME"), path("home"));
        env.insert(QStringLiteral("TMPDIR"), path("tmp"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    // What the run left in the user's settings: theirs unchanged, nothing new under HOME.
    bool userSettingsUntouched() const
    {
        return contents(userSettings()) == kUserSettings
            && QDir(path("config")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                   == QStringList{QStringLiteral("Tarvik Inc.")}
            && QDir(path("config/Tarvik Inc.")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                   == QStringList{QStringLiteral("HART.conf")}
            && !QFileInfo::exists(path("home/.config"));
    }
};

} // namespace

class TestRunScript : public QObject
{
    Q_OBJECT

private slots:
    void windowListsTheSimulatorAsCom1();
    void realWindowKeepsToTheRunsOwnSettings();
};

void TestRunScript::windowListsTheSimulatorAsCom1()
{
    RunFolders folders;
    QVERIFY(folders.make());
    const QDir root = folders.root;
    // A build folder whose "termiva" is the probe and whose "termiva-sim" is the real one.
    QVERIFY(QFile::link(QStringLiteral(PROBE_EXECUTABLE), root.filePath(QStringLiteral("build/termiva"))));
    QVERIFY(QFile::link(QStringLiteral(SIM_EXECUTABLE), root.filePath(QStringLiteral("build/termiva-sim"))));

    QProcess run;
    run.setProcessEnvironment(folders.environment(folders.path("build")));
    run.start(QStringLiteral(RUN_SCRIPT), QStringList());
    QVERIFY(run.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(run.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(run.readAllStandardError());
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, qPrintable(out + err));

    // The window saw a private port folder under TMPDIR with COM1 linked to the simulator's pty.
    const QStringList lines = out.split(QLatin1Char('\n'));
    QVERIFY2(lines.contains(QStringLiteral("port COM1")), qPrintable(out));
    const QRegularExpression portdir(QStringLiteral("^portdir (.+/tmp/termiva-ports\\.\\w+)$"),
                                     QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = portdir.match(out);
    QVERIFY2(m.hasMatch(), qPrintable(out));
    QVERIFY2(out.contains(QRegularExpression(QStringLiteral("\ncom1 /dev/pts/\\d+\n"))), qPrintable(out));

    // The window stored COM1 on closing, in a settings folder of the run's own, which is gone.
    const QRegularExpression settings(QStringLiteral("^settings (.+/tmp/termiva-settings\\.\\w+/)"),
                                      QRegularExpression::MultilineOption);
    const QRegularExpressionMatch s = settings.match(out);
    QVERIFY2(s.hasMatch(), qPrintable(out));
    QVERIFY(!QFileInfo::exists(s.captured(1)));
    QVERIFY2(folders.userSettingsUntouched(), contents(folders.userSettings()).constData());

    // Closing the window ended the simulator and removed the folder; its memory stays with the user.
    const QString ports = m.captured(1);
    QVERIFY(!QFileInfo::exists(ports));
    QVERIFY(processesMentioning(ports).isEmpty());
    QVERIFY(QFileInfo(root.filePath(QStringLiteral("data/termiva"))).isDir());
}

// The real window, ended by SIGTERM once it runs: it was given the run's own settings folder,
// and the user's settings are as they were.
void TestRunScript::realWindowKeepsToTheRunsOwnSettings()
{
    RunFolders folders;
    QVERIFY(folders.make());
    const QString buildDir = QStringLiteral(BUILD_DIR);

    QProcess run;
    run.setProcessEnvironment(folders.environment(buildDir));
    run.start(QStringLiteral(RUN_SCRIPT), QStringList());
    QVERIFY(run.waitForStarted(5000));
    const QString window = buildDir + QStringLiteral("/termiva");
    qint64 pid = 0;
    QTRY_VERIFY_WITH_TIMEOUT((pid = childRunning(run.processId(), window)) != 0
                                 || run.state() == QProcess::NotRunning,
                             30000);
    QVERIFY2(pid != 0, qPrintable(QString::fromLocal8Bit(run.readAllStandardError())));

    const QString config = environmentOf(pid, QStringLiteral("XDG_CONFIG_HOME"));
    QVERIFY2(config.startsWith(folders.path("tmp") + QStringLiteral("/termiva-settings.")), qPrintable(config));
    QVERIFY(QFileInfo(config).isDir());
    QCOMPARE(environmentOf(pid, QStringLiteral("TERMIVA_PORT_DIR")).startsWith(folders.path("tmp")), true);

    QTRY_VERIFY_WITH_TIMEOUT(waitsInItsEventLoop(pid), 30000);
    QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 128 + SIGTERM); // the window's end is the script's
    QVERIFY(!QFileInfo::exists(config));
    QVERIFY2(folders.userSettingsUntouched(), contents(folders.userSettings()).constData());
}

QTEST_GUILESS_MAIN(TestRunScript)
#include "tst_runscript.moc"

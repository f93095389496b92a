// ./run.sh end to end, headless: the simulator comes up as COM1 in a private port folder, the
// window (a probe that builds the real MainWindow offscreen) lists COM1, and closing it ends the
// simulator and removes the folder.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#ifndef RUN_SCRIPT
#error "RUN_SCRIPT, SIM_EXECUTABLE and PROBE_EXECUTABLE must be defined"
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

} // namespace

class TestRunScript : public QObject
{
    Q_OBJECT

private slots:
    void windowListsTheSimulatorAsCom1();
};

void TestRunScript::windowListsTheSimulatorAsCom1()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QDir root(tmp.path());
    for (const char *d : {"build", "tmp", "data", "config", "runtime"})
        QVERIFY(root.mkpath(QLatin1String(d)));
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A build folder whose "termiva" is the probe and whose "termiva-sim" is the real one.
    QVERIFY(QFile::link(QStringLiteral(PROBE_EXECUTABLE), root.filePath(QStringLiteral("build/termiva"))));
    QVERIFY(QFile::link(QStringLiteral(SIM_EXECUTABLE), root.filePath(QStringLiteral("build/termiva-sim"))));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("TERMIVA_PORT_DIR"));
    env.insert(QStringLiteral("TERMIVA_BUILD_DIR"), root.filePath(QStringLiteral("build")));
    env.insert(QStringLiteral("TMPDIR"), root.filePath(QStringLiteral("tmp")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess run;
    run.setProcessEnvironment(env);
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

    // Closing the window ended the simulator and removed the folder; its memory stays with the user.
    const QString ports = m.captured(1);
    QVERIFY(!QFileInfo::exists(ports));
    QVERIFY(processesMentioning(ports).isEmpty());
    QVERIFY(QFileInfo(root.filePath(QStringLiteral("data/termiva"))).isDir());
}

QTEST_GUILESS_MAIN(TestRunScript)
#include "tst_runscript.moc"

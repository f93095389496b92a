// The change log: one whole line per write however many programs append, the rollover to one
// older file, a log that cannot be written told and not thrown, and reading with filters.
#include "changelog.h"

#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace transmitter;

namespace {

// A file that cannot be opened gives an empty list, the same as an empty file, so callers find a
// missing log through the count they expect.
QList<QByteArray> lines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> out = f.readAll().split('\n');
    // A log that ends in a newline splits into its lines plus one empty piece, so "x\ny\n" gives
    // three pieces and two lines. Only that last piece is dropped; a blank line elsewhere still
    // counts.
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// The fixed time replaces whatever entry() filled in, so that line lengths and date filters come
// out the same on each run.
changelog::Entry sample(const QString &port, const QString &operation, const QString &time)
{
    changelog::Entry e = changelog::entry(port, operation);
    e.time = time;
    return e;
}

} // namespace

// QtTest calls each private slot as a test, with the rows of the matching _data slot where there
// is one. The tests that write files each make their own temporary folder, so none depends on what
// another left behind.
class TestChangeLog : public QObject
{
    Q_OBJECT

private slots:
    void entryLine();
    void twoWritersAtOnce();
    void rollsOverToOneOlderFile();
    void unwritableLogIsAnError_data();
    void unwritableLogIsAnError();
    void readWithFilters();
    void place();
};

void TestChangeLog::entryLine()
{
    changelog::Entry e = changelog::entry(QStringLiteral("COM3"), QStringLiteral("config write"));
    e.device = QStringLiteral("/dev/ttyS2");
    // A raw newline here would cut the entry in two. JSON writes it as an escape, which is why the
    // count below must stay at one.
    e.sent.insert(QStringLiteral("note"), QStringLiteral("two\nlines"));
    e.outcome = changelog::Outcome::Refused;
    e.code = 32;
    const QByteArray line = changelog::toLine(e);
    QVERIFY(line.endsWith('\n'));
    QCOMPARE(line.count('\n'), 1);
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    QCOMPARE(o.value(QStringLiteral("outcome")).toString(), QStringLiteral("refused"));
    QCOMPARE(o.value(QStringLiteral("code")).toInt(), 32);
    QCOMPARE(o.value(QStringLiteral("version")).toString(), QStringLiteral(TERMIVA_VERSION));
    // The test sets neither user, host nor time, so these checks show that the log code fills them
    // in itself.
    QVERIFY(!o.value(QStringLiteral("user")).toString().isEmpty());
    QVERIFY(!o.value(QStringLiteral("host")).toString().isEmpty());
    QVERIFY(QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODate).isValid());

    // The code is still 32 in the entry; changing only the outcome must be enough to leave it out
    // of the line.
    e.outcome = changelog::Outcome::Confirmed;
    QVERIFY(!QJsonDocument::fromJson(changelog::toLine(e)).object().contains(QStringLiteral("code")));
    QCOMPARE(changelog::outcomeName(changelog::Outcome::NoAnswer), QStringLiteral("no answer"));
}

// Two separate processes are used because a lock held inside one program could not keep their
// lines apart. The termiva folder does not exist beforehand, so it has to be made on the way to
// the first write.
void TestChangeLog::twoWritersAtOnce()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("termiva/changes.jsonl"));
    // With more than 3000 bytes a line, 600 lines pass 1.8 MB. They are all looked for in the
    // current file, so no rollover may happen before that size.
    constexpr int kCount = 300;
    QProcess a;
    QProcess b;
    // Both are started before either is waited for, so that their writes can overlap.
    a.start(QStringLiteral(CHANGELOG_WRITER), {path, QStringLiteral("a"), QString::number(kCount)});
    b.start(QStringLiteral(CHANGELOG_WRITER), {path, QStringLiteral("b"), QString::number(kCount)});
    QVERIFY(a.waitForFinished(60000));
    QVERIFY(b.waitForFinished(60000));
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);

    // Every line whole, none lost, each writer's in its own order.
    QHash<QString, int> next{{QStringLiteral("a"), 0}, {QStringLiteral("b"), 0}};
    const QList<QByteArray> all = lines(path);
    QCOMPARE(all.size(), 2 * kCount);
    for (const QByteArray &line : all) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        const QStringList operation = o.value(QStringLiteral("operation")).toString().split(QLatin1Char(' '));
        // A torn line does not parse and gives an empty object, whose operation splits into one
        // empty piece instead of a tag and a number. The check fails there and shows the first 80
        // bytes.
        QVERIFY2(operation.size() == 2, line.left(80).constData());
        const QString tag = operation.first();
        // The filler is 3000 copies of the writer's own letter, so bytes mixed in from the other
        // writer, or a piece missing, would show.
        QCOMPARE(o.value(QStringLiteral("sent")).toObject().value(QStringLiteral("filler")).toString(),
                 QString(3000, tag.at(0)));
        // Each tag has its own counter: a's lines must read 0, 1, 2 and so on, while the way a's
        // and b's lines interleave is left open.
        QCOMPARE(operation.last().toInt(), next[tag]);
        ++next[tag];
    }
}

void TestChangeLog::rollsOverToOneOlderFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("changes.jsonl"));
    const QString older = changelog::olderPath(path);
    QCOMPARE(older, dir.filePath(QStringLiteral("changes.1.jsonl")));
    // The length is measured on an entry with the same port, time and operation width as those
    // written below. A change to one of them must be made in both places, or the limit no longer
    // means three lines.
    const int lineSize = changelog::toLine(sample(QStringLiteral("COM1"), QStringLiteral("op 00"),
                                                  QStringLiteral("2026-01-01T00:00:00+00:00")))
                             .size();
    const qint64 limit = qint64(lineSize) * 3; // three lines a file
    QString error;
    // The two-digit padding keeps "op 00" to "op 07" equally long. The fourth line would take the
    // file to four line lengths against a limit of three, so writes 3 and 6 each start a new file.
    for (int i = 0; i < 8; ++i)
        QVERIFY2(changelog::appendTo(path,
                                     sample(QStringLiteral("COM1"),
                                            QStringLiteral("op %1").arg(i, 2, 10, QLatin1Char('0')),
                                            QStringLiteral("2026-01-01T00:00:00+00:00")),
                                     &error, limit),
                 qPrintable(error));
    // 0-2 in the first file, 3-5 rolled to the older one replacing it, 6-7 in the current one.
    QCOMPARE(lines(older).size(), 3);
    QCOMPARE(lines(path).size(), 2);
    // A file exactly at the limit is allowed; only a write that would pass it rolls over.
    QVERIFY(QFileInfo(path).size() <= limit);
    // Only the current path is given, yet the older file is read too and its entries come first,
    // which keeps the oldest at the front.
    const changelog::Contents read = changelog::read(path);
    QVERIFY(read.problems.isEmpty());
    QStringList operations;
    for (const QJsonObject &o : read.entries)
        operations << o.value(QStringLiteral("operation")).toString();
    QCOMPARE(operations, (QStringList{"op 03", "op 04", "op 05", "op 06", "op 07"}));
}

void TestChangeLog::unwritableLogIsAnError_data()
{
    QTest::addColumn<QString>("relative"); // under the temporary folder
    QTest::addColumn<QString>("prepare");  // "file": a file where a folder must go; "folder": a
                                           // folder where the log must go
    QTest::newRow("folder is a file") << "blocker/changes.jsonl" << "file";
    QTest::newRow("log is a folder") << "changes.jsonl" << "folder";
}

void TestChangeLog::unwritableLogIsAnError()
{
    QFETCH(QString, relative);
    QFETCH(QString, prepare);

    QTemporaryDir dir;
    // The blocker is closed at the end of this block but stays on disk, so the log's parent folder
    // can neither be opened nor created.
    if (prepare == QLatin1String("file")) {
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir(dir.path()).mkdir(relative));
    }
    const QString path = dir.filePath(relative);
    QString error;
    QVERIFY(!changelog::appendTo(path, changelog::entry(QStringLiteral("COM1"), QStringLiteral("config write")),
                                 &error));
    // Only the fixed start with the path is compared, since the reason after the colon may differ
    // between the two rows.
    QVERIFY2(error.startsWith(QStringLiteral("the change log %1 cannot be written: ").arg(path)),
             qPrintable(error));
}

void TestChangeLog::readWithFilters()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("changes.jsonl"));
    QString error;
    QVERIFY(changelog::appendTo(path, sample("COM1", "a", "2026-03-01T10:00:00+01:00"), &error));
    QVERIFY(changelog::appendTo(path, sample("hart-ip://10.0.0.5:5094", "b", "2026-03-02T10:00:00+01:00"), &error));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        f.write("not an entry\n");
    }
    QVERIFY(changelog::appendTo(path, sample("COM1", "c", "2026-03-03T10:00:00+01:00"), &error));

    const auto operations = [&](const changelog::Filter &filter) {
        QStringList out;
        for (const QJsonObject &o : changelog::read(path, filter).entries)
            out << o.value(QStringLiteral("operation")).toString();
        return out.join(QLatin1Char(' '));
    };
    QCOMPARE(operations({}), QStringLiteral("a b c"));
    // Entry b was written at 10:00+01:00, which is 09:00Z, exactly the limit. It is kept, so the
    // start time is inclusive and compared as an instant, not as text.
    QCOMPARE(operations({changelog::parseSince(QStringLiteral("2026-03-02T09:00:00Z")), {}}), QStringLiteral("b c"));
    // The lower-case filter still finds COM1, so the port is matched without regard to case.
    QCOMPARE(operations({{}, QStringLiteral("com1")}), QStringLiteral("a c"));
    // Both conditions must hold: a has the right port but is too early, b fails on both, and only
    // c at 09:00Z the next day remains.
    QCOMPARE(operations({changelog::parseSince(QStringLiteral("2026-03-02T09:30:00+00:00")),
                         QStringLiteral("COM1")}),
             QStringLiteral("c"));
    // The bad line is reported by its number and skipped, and reading goes on to c after it.
    QCOMPARE(changelog::read(path).problems,
             QStringList{QStringLiteral("%1 line 3 is not a log entry").arg(path)});

    QVERIFY(changelog::parseSince(QStringLiteral("2026-03-02")).isValid());
    QVERIFY(!changelog::parseSince(QStringLiteral("yesterday")).isValid());
    QVERIFY(!changelog::parseSince(QStringLiteral("2026-13-02")).isValid());
    // A log not written yet is empty, not an error.
    const changelog::Contents none = changelog::read(dir.filePath(QStringLiteral("none.jsonl")));
    QVERIFY(none.entries.isEmpty() && none.error.isEmpty());
}

void TestChangeLog::place()
{
    // The environment belongs to the whole process, so the old value is put back at the end. A
    // null result means the variable was not set, which differs from set but empty.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/srv/data");
    QCOMPARE(changelog::currentPath(), QStringLiteral("/srv/data/termiva/changes.jsonl"));
    // Relative: ignored, as the base directory rules say.
    qputenv("XDG_DATA_HOME", "data");
    QCOMPARE(changelog::directory(), QDir::homePath() + QStringLiteral("/.local/share/termiva"));
    qunsetenv("XDG_DATA_HOME");
    QCOMPARE(changelog::directory(), QDir::homePath() + QStringLiteral("/.local/share/termiva"));
    if (!saved.isNull())
        qputenv("XDG_DATA_HOME", saved);
}

// The class with Q_OBJECT is declared in this source file, so its generated moc code has to be
// included below it.
QTEST_GUILESS_MAIN(TestChangeLog)
#include "tst_changelog.moc"

// The change log, read-only: newest entry first, one row each.
#include "configfiles.h"

#include "changelog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <iterator>

namespace {

// "sensor=Pt100 lower=-50.0": a logged value object as its shown values, nested keys dotted.
QString shownValues(const QJsonObject &o, const QString &prefix = QString())
{
    QStringList parts;
    // QJsonObject goes through its keys in sorted order, so the values appear by key and not in
    // the order they were logged.
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString key = prefix + it.key();
        const QJsonObject inner = it.value().toObject();
        // An object with a "shown" key is one value and is not descended into. toObject gives an
        // empty object for anything that is not an object, so plain values fail this test and
        // reach the last branch.
        if (inner.contains(QStringLiteral("shown"))) {
            const QJsonValue shown = inner.value(QStringLiteral("shown"));
            // A number has to go through QVariant, because QJsonValue::toString gives an empty
            // string for anything but a string.
            parts << key + QLatin1Char('=')
                         + (shown.isString() ? shown.toString() : shown.toVariant().toString());
        } else if (it.value().isObject()) {
            // The key so far becomes the prefix: {"pv":{"zero":{"shown":"1.5"}}} comes out as
            // "pv.zero=1.5". An object without values adds no part, which keeps stray spaces out
            // of the joined text.
            const QString nested = shownValues(inner, key + QLatin1Char('.'));
            if (!nested.isEmpty())
                parts << nested;
        } else if (!it.value().isNull() && !it.value().isUndefined()) {
            parts << key + QLatin1Char('=') + it.value().toVariant().toString();
        }
    }
    return parts.join(QLatin1Char(' '));
}

// Turns the logged outcome, a fixed English word, into the interface language. The strings
// compared must match what is written to the log.
QString outcomeText(const QJsonObject &e, int language)
{
    const QString outcome = e.value(QStringLiteral("outcome")).toString();
    if (outcome == QLatin1String("confirmed"))
        return fileText(FileText::OutcomeConfirmed, language);
    // A refusal also carries a code: 7 gives "refused (code 7)" in English. A missing or
    // non-numeric code is shown as 0.
    if (outcome == QLatin1String("refused"))
        return fileText(FileText::OutcomeRefused, language).arg(e.value(QStringLiteral("code")).toInt());
    if (outcome == QLatin1String("no answer"))
        return fileText(FileText::OutcomeNoAnswer, language);
    // An outcome not listed above is shown as it was logged rather than hidden; an entry without
    // one gets an empty cell.
    return outcome;
}

} // namespace

// Reads the log once and then blocks until the dialog is closed, so entries logged meanwhile
// appear at the next opening. The dialog lives on the stack and owns its widgets, which go with
// it.
void showChangeLogDialog(QWidget *parent, const QString &title, int language)
{
    const QString path = transmitter::changelog::currentPath();
    const transmitter::changelog::Contents log = transmitter::changelog::read(path);

    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("changeLogDialog"));
    dialog.setWindowTitle(title.isEmpty() ? fileText(FileText::LogTitle, language)
                                          : title + QStringLiteral(" - ") + fileText(FileText::LogTitle, language));
    auto *layout = new QVBoxLayout(&dialog);

    // A log that cannot be read is not reported as empty as well. The count of skipped lines is
    // separate and can join either note, each on its own line.
    QStringList notes;
    if (!log.error.isEmpty())
        notes << fileText(FileText::LogUnreadable, language).arg(log.error);
    else if (log.entries.isEmpty())
        notes << fileText(FileText::LogEmpty, language).arg(path);
    if (!log.problems.isEmpty())
        notes << fileText(FileText::LogProblems, language).arg(log.problems.size());
    auto *note = new QLabel(notes.join(QLatin1Char('\n')), &dialog);
    note->setObjectName(QStringLiteral("changeLogNote"));
    // Hidden when there is nothing to say, so that it takes no room above the table.
    note->setVisible(!notes.isEmpty());
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(note);

    // The order must match cells[] further down, index by index; the compiler does not check one
    // against the other.
    const FileText columns[] = {FileText::ColumnTime,   FileText::ColumnPort,  FileText::ColumnOperation,
                                FileText::ColumnOutcome, FileText::ColumnUser, FileText::ColumnBefore,
                                FileText::ColumnSent,   FileText::ColumnStored};
    auto *table = new QTableWidget(log.entries.size(), int(std::size(columns)), &dialog);
    table->setObjectName(QStringLiteral("changeLogTable"));
    QStringList headers;
    for (const FileText column : columns)
        headers << fileText(column, language);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    // Newest first: the change just made is the one looked for.
    for (int i = 0; i < log.entries.size(); ++i) {
        // Relies on the log being oldest first: with 5 entries, row 0 shows entry 4 and row 4
        // shows entry 0.
        const QJsonObject &e = log.entries.at(log.entries.size() - 1 - i);
        const auto text = [&](const char *key) { return e.value(QLatin1String(key)).toString(); };
        QString port = text("port");
        // The device is added in brackets only when the entry names one, so the cell never ends in
        // an empty pair.
        if (!text("device").isEmpty())
            port += QStringLiteral(" (%1)").arg(text("device"));
        const QString cells[] = {text("time"),
                                 port,
                                 text("operation"),
                                 outcomeText(e, language),
                                 text("user") + QLatin1Char('@') + text("host"),
                                 shownValues(e.value(QStringLiteral("before")).toObject()),
                                 shownValues(e.value(QStringLiteral("sent")).toObject()),
                                 shownValues(e.value(QStringLiteral("stored")).toObject())};
        for (int column = 0; column < int(std::size(cells)); ++column) {
            auto *item = new QTableWidgetItem(cells[column]);
            // The tooltip repeats the whole text, because a long list of values can be wider than
            // the view.
            item->setToolTip(cells[column]);
            table->setItem(i, column, item);
        }
    }
    // Has to follow the filling loop, since the widths are taken from the items present.
    table->resizeColumnsToContents();
    layout->addWidget(table);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // Close has the reject role in a button box, so rejected is the signal that ends the dialog.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(900, 400);
    dialog.exec();
}

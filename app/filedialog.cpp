/*
 * Runs one modal dialog, set up from the caller's question, to save or open.
 */
#include "filedialog.h"

#include <QFileDialog>

QString askFile(QWidget *parent, const FileQuestion &q)
{
    QFileDialog dialog(parent, q.title, q.suggested, q.filter);
    dialog.setObjectName(q.objectName);
    dialog.setAcceptMode(q.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile accepts a name that does not exist yet.
    dialog.setFileMode(q.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(q.suffix);
    // constFirst() below needs a non-empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

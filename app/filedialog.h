#pragma once

// The one way the window and its dialogs ask for a file: the desktop's own dialog where it has
// one, named so tests can answer it.

#include <QString>

class QWidget;

struct FileQuestion
{
    QString objectName;
    QString title;
    QString suggested; // a file name to start from, or empty
    QString filter;    // name filter, as QFileDialog takes it
    QString suffix;    // added to a name typed without one
    bool save = true;  // false: an existing file to open
};

// The file chosen, or empty when the dialog was cancelled.
QString askFile(QWidget *parent, const FileQuestion &question);

#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// What applyLanguage puts on the window for one interface language.
struct Caption
{
    QString object; // object name of a label, button or group box
    QString text;   // its text, or its title for a group box
};

struct CaptionSet
{
    QString banner; // resource path of the banner image
    QString title;  // window title, also the title of every message box
    QVector<Caption> captions; // in the order they are applied
};

// Every text each captioned widget of the window can show, in any interface language: its
// captions, the calibration button's two, the status line's, the unit signs.
QHash<QString, QStringList> everyCaption();

// The caption set of `language` (1, 2, 3; anything else is English), each text passed through
// the translation function with context "MainWindow".
CaptionSet captionsFor(int language);

// The port list menu's HART-IP items and the captions of the dialog that adds a target, by
// object name (the dialog's own name for its title), in the language's column as captionsFor.
QVector<Caption> targetCaptionsFor(int language);

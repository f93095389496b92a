#pragma once

// The texts of the configuration files' and the change log's menu items and dialogs.

#include <QString>

class QWidget;

enum class FileText {
    SaveConfiguration,       // "Guardar configuração…"
    OpenConfiguration,       // "Abrir configuração…"
    CompareWithTransmitter,  // "Comparar com o transmissor…"
    ChangeHistory,           // "Histórico de alterações…"
    FileFilter,              // the file dialogs' filter, "(*.json)" included
    FileRefused,             // %1: why, naming the file and the key
    FileNotSaved,            // %1: why
    ComparisonTitle,
    ComparisonSame,          // %1: the file
    ComparisonDiffers,       // %1: the file
    ColumnField,
    ColumnFile,
    ColumnTransmitter,
    FieldSensor,
    FieldUnit,
    FieldDamping,
    FieldLower,
    FieldUpper,
    FieldPvZero,
    FieldPvGain,
    FieldCjcZero,
    FieldCjcGain,
    LogTitle,
    LogEmpty,                // %1: where the log is
    LogUnreadable,           // %1: why
    LogProblems,             // %1: how many lines were left out
    ColumnTime,
    ColumnPort,
    ColumnOperation,
    ColumnOutcome,
    ColumnUser,
    ColumnBefore,
    ColumnSent,
    ColumnStored,
    OutcomeConfirmed,
    OutcomeRefused,          // %1: the code
    OutcomeNoAnswer,
};

// In interface language `language` (as messageText), through the translation function.
QString fileText(FileText text, int language);

// The change log, read-only, in a dialog of its own (changelogview.cpp).
void showChangeLogDialog(QWidget *parent, const QString &title, int language);

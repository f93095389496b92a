#pragma once

// The transmitter's non-volatile memory on disk, as JSON. Saved through a temporary file and
// renamed into place, so a write cut short leaves the previous file whole.

#include "nvstate.h"

#include <QString>

namespace sim {

class StateFile
{
public:
    explicit StateFile(const QString &path) : file(path) {}

    QString path() const { return file; }

    struct Loaded
    {
        NvState state = NvState::factory();
        QString warning; // set when the file was there but unusable; factory state instead
    };
    // A missing file gives the factory state without a warning.
    Loaded load() const;

    bool save(const NvState &state, QString *error = nullptr) const;

private:
    QString file;
};

} // namespace sim

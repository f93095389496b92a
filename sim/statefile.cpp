/*
 * Reads and writes the transmitter's memory as a JSON file, turning a failure into a warning or an
 * error text for the caller to report.
 */
#include "statefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace sim {

StateFile::Loaded StateFile::load() const
{
    Loaded out;
    QFile f(file);
    // As on a first run: out already holds the factory state.
    if (!f.exists())
        return out;
    if (!f.open(QIODevice::ReadOnly)) {
        out.warning = QStringLiteral("cannot read %1: %2").arg(file, f.errorString());
        return out;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    // A parse failure leaves doc without an object, so bad JSON and unusable content both take the
    // branch below.
    const auto state = doc.isObject() ? NvState::fromJson(doc.object()) : std::nullopt;
    if (!state) {
        out.warning = QStringLiteral("%1 is not a simulator state file; starting from factory settings")
                          .arg(file);
        return out;
    }
    out.state = *state;
    return out;
}

bool StateFile::save(const NvState &state, QString *error) const
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    f.write(QJsonDocument(state.toJson()).toJson());
    // Write errors surface here, because QSaveFile remembers them and then refuses to commit.
    if (!f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

} // namespace sim

#pragma once

// The calibration certificate: one PDF drawn with Qt's own PDF writer. Loop tag, the
// transmitter's configuration, range and units, reference instrument, technician, date, the
// as-found and as-left tables with pass or fail, and the errors of both runs plotted against
// the tolerance band (the plot painter of plot.h).

#include "calibration.h"

#include <QString>

namespace report {

// Writes `path` whole or not at all; false with `error` (why, and where).
bool writeCertificate(const QString &path, const transmitter::calibration::Record &record,
                      QString *error);

} // namespace report

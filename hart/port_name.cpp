#include "port_name.h"

namespace hart {
QString resolvePortName(const QString &) { return {}; }
}

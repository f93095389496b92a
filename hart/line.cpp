/*
 * Gives lines a default probe that opens the name for real and closes it again, and picks a
 * HART-IP or serial line from the name's form.
 */
#include "line.h"

#include "hartip_line.h"
#include "serial_line.h"
#include "target_name.h"

namespace hart {

Line::Line(QObject *parent) : QObject(parent) {}

Line::~Line() = default;

bool Line::probe(const QString &name)
{
    const bool opened = open(name);
    close();
    return opened;
}

Line *createLine(const QString &name, QObject *parent)
{
    if (lineKindOf(name) == LineKind::HartIp)
        return new HartIpLine(parent);
    return new SerialLine(parent);
}

} // namespace hart

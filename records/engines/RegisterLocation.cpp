/*
 * Holds the register's target for the whole process, the default file until replaced.
 */
#include "records/engines/RegisterLocation.h"

namespace RegisterLocation {

namespace {
QString current = defaultFileName;
}

const QString &target()
{
    return current;
}

void setTarget(const QString &target)
{
    current = target;
}

}  // namespace RegisterLocation

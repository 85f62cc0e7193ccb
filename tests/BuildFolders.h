#pragma once

#include <QString>

// The checkout and the build, compiled in, so that a test program runs from any folder.
inline QString sourceFolder()
{
    return QString::fromUtf8(ANKETA_SOURCE_DIR);
}

// A program of the build, such as "anketa-db".
inline QString builtProgram(const QString &name)
{
    return QString::fromUtf8(ANKETA_BINARY_DIR) + u'/' + name;
}

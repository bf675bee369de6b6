/*
 * On Linux QFile::link makes a real symbolic link, so nothing more is needed.
 */
#include "tests/support/symboliclink.h"

#include <QFile>

bool makeSymbolicLink(const QString& target, const QString& link)
{
    return QFile::link(target, link);
}

/*
 * Calls link(2) with both paths in the file system's encoding; true on success.
 */
#include "tests/support/hardlink.h"

#include <QFile>

#include <unistd.h>

bool makeHardLink(const QString& existing, const QString& link)
{
    return ::link(QFile::encodeName(existing).constData(), QFile::encodeName(link).constData()) == 0;
}

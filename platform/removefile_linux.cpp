/*
 * Removes the path with one unlink call, which fails on a folder and removes a link itself.
 */
#include "platform/removefile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

bool removeFile(const QString& path, QString* error)
{
    // An empty path makes no system call.
    if (!path.isEmpty() && ::unlink(QFile::encodeName(path).constData()) == 0)
        return true;
    if (error)
        *error = path.isEmpty() ? QStringLiteral("No file named") : QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

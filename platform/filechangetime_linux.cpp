/*
 * Reads a path's inode change time with lstat, so a link reports itself.
 */
#include "platform/filechangetime.h"

#include <QFile>

#include <sys/stat.h>

qint64 fileChangeTimeOf(const QString& path)
{
    struct stat st;
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Seconds 5 and nanoseconds 7 give 5000000007.
    return static_cast<qint64>(st.st_ctim.tv_sec) * 1000000000 + static_cast<qint64>(st.st_ctim.tv_nsec);
}

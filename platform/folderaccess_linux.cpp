/*
 * Asks whether a folder opens for listing by opening it and closing it at once.
 */
#include "platform/folderaccess.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>

QString folderListingError(const QString& folderPath)
{
    DIR* dir = ::opendir(QFile::encodeName(folderPath).constData());
    if (!dir)
        return qt_error_string(errno);
    ::closedir(dir);
    return QString();
}

#include "platform/diskcommit.h"

#include <QFileDevice>

#include <io.h>

bool commitFileToDisk(int fd)
{
    if (fd < 0)
        return false;
    return _commit(fd) == 0;
}

bool commitFileToDisk(QFileDevice& file)
{
    if (!file.isOpen() || !file.flush())
        return false;
    return commitFileToDisk(file.handle());
}

bool commitFolderToDiskNow(const QString& folder)
{
    // NTFS journals its metadata; a committed file keeps its name.
    Q_UNUSED(folder);
    return true;
}

void startWriteBack(int fd, qint64 offset, qint64 length)
{
    // The cache manager writes behind on its own.
    Q_UNUSED(fd);
    Q_UNUSED(offset);
    Q_UNUSED(length);
}

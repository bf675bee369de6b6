#include "platform/diskcommit.h"

#include "platform/longpath.h"

#include <QFileDevice>

#include <io.h>
#include <windows.h>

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
    // NTFS journals its metadata; a committed file keeps its name. A folder
    // that is not there has nothing committed, and says so.
    const QString native = win32LongPath(folder);
    const DWORD attributes =
        folder.isEmpty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(reinterpret_cast<LPCWSTR>(native.utf16()));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void startWriteBack(int fd, qint64 offset, qint64 length)
{
    // The cache manager writes behind on its own.
    Q_UNUSED(fd);
    Q_UNUSED(offset);
    Q_UNUSED(length);
}

#include "platform/diskcommit.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

// fsync, again for as long as a signal interrupts it; errno tells why it failed.
static int fsyncUninterrupted(int fd)
{
    int r;
    do {
        r = ::fsync(fd);
    } while (r != 0 && errno == EINTR);
    return r;
}

bool commitFileToDisk(int fd)
{
    if (fd < 0)
        return false;
    return fsyncUninterrupted(fd) == 0;
}

bool commitFolderToDiskNow(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const int r = fsyncUninterrupted(fd);
    // Some file systems (several FUSE ones) cannot sync a folder at all; their
    // names are as durable as they will ever get.
    const bool ok = r == 0 || errno == EINVAL || errno == ENOTSUP;
    ::close(fd);
    return ok;
}

void startWriteBack(int fd, qint64 offset, qint64 length)
{
    if (fd >= 0 && length > 0)
        ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

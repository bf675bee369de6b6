#include "platform/diskreader.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Written pages still waiting for the disk stay cached whatever one asks, so
// they are written first; clean ones can then be dropped.
bool writeOutAndDrop(int fd)
{
    int r;
    do {
        r = ::fdatasync(fd);
    } while (r != 0 && errno == EINTR);
    if (r != 0 && errno != EINVAL && errno != EROFS)
        return false;
    return ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
}

} // namespace

DiskReader::DiskReader(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (!writeOutAndDrop(fd)) {
        ::close(fd);
        return;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    handle = fd;
}

DiskReader::~DiskReader()
{
    if (handle != -1)
        ::close(int(handle));
}

qint64 DiskReader::read(char* buffer, qint64 capacity)
{
    if (handle == -1)
        return -1;
    qint64 done = 0;
    while (done < capacity) {
        const ssize_t n = ::read(int(handle), buffer + done, size_t(capacity - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

bool DiskReader::dropCachedPages(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool dropped = writeOutAndDrop(fd);
    ::close(fd);
    return dropped;
}

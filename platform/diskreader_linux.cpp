#include "platform/diskreader.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Written pages still waiting for the disk stay cached whatever one asks, so
// they are written first (a failure there is the disk's); clean ones can then
// be dropped.
bool writeOut(int fd)
{
    int r;
    do {
        r = ::fdatasync(fd);
    } while (r != 0 && errno == EINTR);
    return r == 0 || errno == EINVAL || errno == EROFS;
}

bool drop(int fd)
{
    return ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
}

} // namespace

DiskReader::DiskReader(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (!writeOut(fd)) {
        ::close(fd);
        return;
    }
    // Where the system will not drop them the read is no worse than before.
    drop(fd);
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
    const bool dropped = writeOut(fd) && drop(fd);
    ::close(fd);
    return dropped;
}

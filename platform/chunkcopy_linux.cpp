#include "platform/chunkcopy.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

bool kernelCopyUnavailable(int code)
{
    return code == EXDEV || code == EINVAL || code == ENOSYS || code == EOPNOTSUPP || code == EBADF
        || code == ETXTBSY || code == EPERM;
}

} // namespace

qint64 writeChunk(int fromFd, qint64 fromOffset, int toFd, const char* data, qint64 length, QString* error)
{
    qint64 done = 0;
    loff_t offset = fromOffset;
    while (done < length) {
        const ssize_t n = ::copy_file_range(fromFd, &offset, toFd, nullptr, size_t(length - done), 0);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && !kernelCopyUnavailable(errno)) {
            if (error)
                *error = errnoText(errno);
            return -1;
        }
        // Not possible between these files, or the source ended early: the
        // bytes already read are what the copy must hold.
        break;
    }
    // Single writes above 1 MiB run far slower on some kernels (seen on 6.x
    // guests); smaller ones cost nothing.
    constexpr qint64 writeSlice = 1024 * 1024;
    while (done < length) {
        const ssize_t n = ::write(toFd, data + done, size_t(qMin(writeSlice, length - done)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (error)
                *error = errnoText(errno);
            return -1;
        }
        if (n == 0) {
            if (error)
                *error = errnoText(EIO);
            return -1;
        }
        done += n;
    }
    return done;
}

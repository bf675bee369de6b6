/*
 * Writes a buffer to a descriptor with POSIX write, in slices of at most writeSliceBytes, retrying
 * interrupted calls and reporting a zero-byte write as EIO.
 */
#include "platform/chunkcopy.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

qint64 writeChunk(int toFd, const char* data, qint64 length, QString* error)
{
    qint64 done = 0;
    while (done < length) {
        // A short write just advances done and the loop asks for the rest, so 3 MiB takes at least
        // three calls.
        const ssize_t n = ::write(toFd, data + done, size_t(qMin(writeSliceBytes, length - done)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(errno));
            return -1;
        }
        // A zero return would loop forever, so it is reported as a failure.
        if (n == 0) {
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(EIO));
            return -1;
        }
        done += n;
    }
    return done;
}

#include "platform/chunkcopy.h"

#include <cerrno>
#include <cstring>

#include <io.h>

qint64 writeChunk(int toFd, const char* data, qint64 length, QString* error)
{
    qint64 done = 0;
    while (done < length) {
        const unsigned int part = unsigned(qMin(length - done, writeSliceBytes));
        const int n = _write(toFd, data + done, part);
        if (n <= 0) {
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(n == 0 ? EIO : errno));
            return -1;
        }
        done += n;
    }
    return done;
}

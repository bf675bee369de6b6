#include "platform/chunkcopy.h"

#include <cerrno>
#include <cstring>

#include <io.h>

qint64 writeChunk(int fromFd, qint64 fromOffset, int toFd, const char* data, qint64 length, QString* error)
{
    Q_UNUSED(fromFd);
    Q_UNUSED(fromOffset);
    qint64 done = 0;
    while (done < length) {
        const unsigned int part = unsigned(qMin<qint64>(length - done, 1 << 30));
        const int n = _write(toFd, data + done, part);
        if (n <= 0) {
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(errno));
            return -1;
        }
        done += n;
    }
    return done;
}

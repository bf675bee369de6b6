/*
 * Writes a buffer to a C runtime descriptor with _write, in slices of at most writeSliceBytes, and
 * fails with the C library's error text.
 */
#include "platform/chunkcopy.h"

#include <cerrno>
#include <cstring>

#include <io.h>

qint64 writeChunk(int toFd, const char* data, qint64 length, QString* error)
{
    qint64 done = 0;
    while (done < length) {
        // The cast cannot overflow, since a slice is at most writeSliceBytes.
        const unsigned int part = unsigned(qMin(length - done, writeSliceBytes));
        const int n = _write(toFd, data + done, part);
        if (n <= 0) {
            // A zero return sets no errno of its own, so it is reported as EIO instead.
            const int code = n == 0 ? EIO : errno;
            if (error) {
                // The C library's text, from its bounds-checked form.
                char text[256] = {};
                if (strerror_s(text, sizeof(text), code) != 0)
                    text[0] = '\0';
                *error = QString::fromLocal8Bit(text);
            }
            return -1;
        }
        done += n;
    }
    return done;
}

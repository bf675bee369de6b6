/*
 * Works on one descriptor that is opened without following a final link and checked to be a
 * regular file. tryLock then takes a whole-file lock, exclusive when the descriptor is writable
 * and shared when it is read-only, and the destructor drops the lock before closing. The writer
 * takes the same lock through its own QFile, so the two exclude each other even within one
 * process.
 */
#include "platform/journallock.h"

#include <QFile>
#include <QFileDevice>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Open-file-description locks: held by the open file, not by the process,
// so two handles in one process exclude each other as two processes do, and
// they reach the server on NFS. Kernels before 3.15 lack them; there every
// side falls back to flock alike.
bool lockFd(int fd, bool exclusive)
{
    struct flock request = {};
    request.l_type = exclusive ? F_WRLCK : F_RDLCK;
    request.l_whence = SEEK_SET;
    request.l_start = 0;
    // A length of 0 reaches to the end of the file and beyond, so the lock covers however far the
    // journal grows.
    request.l_len = 0;
    int result;
    do {
        result = ::fcntl(fd, F_OFD_SETLK, &request);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return true;
    // Only EINVAL, taken to mean a kernel without these locks, moves on to flock; any other
    // failure means the lock is held elsewhere or refused.
    if (errno != EINVAL)
        return false;
    do {
        result = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

void unlockFd(int fd)
{
    struct flock request = {};
    request.l_type = F_UNLCK;
    request.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &request) != 0 && errno == EINVAL)
        ::flock(fd, LOCK_UN);
}

} // namespace

JournalLock::JournalLock(const QString& journalPath)
    : path(journalPath)
{
    if (journalPath.isEmpty())
        return;
    const QByteArray native = QFile::encodeName(journalPath);
    // O_NONBLOCK keeps a planted pipe from holding the open; regular files
    // ignore it.
    constexpr int flags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = ::open(native.constData(), O_RDWR | flags);
    writable = fd >= 0;
    // A file the run may only read is still opened, so that it can be read and share-locked.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = ::open(native.constData(), O_RDONLY | flags);
    if (fd < 0) {
        // ELOOP comes from O_NOFOLLOW meeting a link as the last component.
        status = errno == ELOOP ? Link : Unopened;
        writable = false;
        return;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        status = NotAFile;
        writable = false;
        return;
    }
    handle = fd;
    status = Open;
}

JournalLock::~JournalLock()
{
    if (handle < 0)
        return;
    if (locked)
        unlockFd(int(handle));
    ::close(int(handle));
}

bool JournalLock::tryLock()
{
    if (handle < 0)
        return false;
    // A lock already held is not taken again; a read-only descriptor asks for a shared lock.
    if (!locked)
        locked = lockFd(int(handle), writable);
    return locked;
}

qint64 JournalLock::read(char* buffer, qint64 size)
{
    if (handle < 0)
        return -1;
    ssize_t got;
    do {
        got = ::read(int(handle), buffer, size_t(size));
    } while (got < 0 && errno == EINTR);
    return got;
}

qint64 JournalLock::readAt(qint64 offset, char* buffer, qint64 size)
{
    if (handle < 0)
        return -1;
    ssize_t got;
    do {
        // pread leaves the descriptor's offset alone, so on this system read and readAt do not
        // disturb each other.
        got = ::pread(int(handle), buffer, size_t(size), off_t(offset));
    } while (got < 0 && errno == EINTR);
    return got;
}

qint64 JournalLock::size() const
{
    struct stat st;
    if (handle < 0 || ::fstat(int(handle), &st) != 0)
        return -1;
    return st.st_size;
}

bool JournalLock::append(const QByteArray& bytes)
{
    if (handle < 0 || !writable)
        return false;
    const int fd = int(handle);
    if (::lseek(fd, 0, SEEK_END) < 0)
        return false;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that makes no progress fails the append instead of looping forever.
        if (n <= 0)
            return false;
        written += n;
    }
    return ::fsync(fd) == 0;
}

bool JournalLock::lockOpenFile(const QFileDevice& file)
{
    const int fd = file.handle();
    return fd >= 0 && lockFd(fd, true);
}

void JournalLock::unlockOpenFile(const QFileDevice& file)
{
    const int fd = file.handle();
    if (fd >= 0)
        unlockFd(fd);
}

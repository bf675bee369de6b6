/*
 * Works on paths given as raw bytes, so a name need not be valid UTF-8. Each call is one system
 * call, or an open, a read or write loop, and a close, and reports success as a bool.
 */
#include "tests/support/rawname.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool rawNamesSupported()
{
    return true;
}

bool writeRawNamed(const QByteArray& path, const QByteArray& data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A partial write counts as failure, and close must also succeed, so a file that cannot be
    // flushed fails too.
    const bool ok = ::write(fd, data.constData(), size_t(data.size())) == data.size();
    return ::close(fd) == 0 && ok;
}

QByteArray readRawNamed(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray out;
    char buffer[4096];
    ssize_t n;
    // Reads until end of file or the first error and returns what it has; a file that cannot be
    // opened gives an empty array.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    ::close(fd);
    return out;
}

bool removeRawNamed(const QByteArray& path)
{
    return ::unlink(path.constData()) == 0;
}

bool makeRawNamedFolder(const QByteArray& path)
{
    return ::mkdir(path.constData(), 0755) == 0;
}

bool removeRawNamedFolder(const QByteArray& path)
{
    return ::rmdir(path.constData()) == 0;
}

std::optional<QString> volumeTrashFolderName()
{
    // The per-volume trash folder is named after the real user id, so uid 1000 gives .Trash-1000.
    return QStringLiteral(".Trash-%1").arg(::getuid());
}

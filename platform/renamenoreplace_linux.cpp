#include "platform/renamenoreplace.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

void setError(QString* error, int code)
{
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

bool renameNoReplace(const QString& from, const QString& to, QString* error)
{
    const QByteArray f = QFile::encodeName(from);
    const QByteArray t = QFile::encodeName(to);
    if (f.isEmpty() || t.isEmpty()) {
        setError(error, ENOENT);
        return false;
    }
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return true;
    int code = errno;
    if (code != EINVAL && code != ENOSYS && code != ENOTSUP) {
        setError(error, code);
        return false;
    }
    // The file system refuses the flag. A hard link fails when the name is
    // taken, so link + unlink keeps the no-replace promise.
    if (::link(f.constData(), t.constData()) != 0) {
        setError(error, errno);
        return false;
    }
    if (::unlink(f.constData()) != 0) {
        code = errno;
        ::unlink(t.constData());
        setError(error, code);
        return false;
    }
    return true;
}

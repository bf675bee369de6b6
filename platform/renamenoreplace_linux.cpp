#include "platform/renamenoreplace.h"

#include "platform/volumeroot.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void setError(QString* error, int code)
{
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(code));
}

// The volume's answer when it has no call that renames without replacing.
void setNoSafeWay(QString* error, const QString& to)
{
    if (!error)
        return;
    QString root = volumeRootPath(QFileInfo(to).absolutePath());
    if (root.isEmpty())
        root = QFileInfo(to).absolutePath();
    *error = QStringLiteral("The volume %1 offers no way to rename a file without the risk of replacing another "
                            "one, so nothing was put in place there")
                 .arg(root);
}

// What follows the UUID in the placeholder of a rename from `from`.
QByteArray placeholderTail(const QString& from)
{
    return " for " + QFile::encodeName(QFileInfo(from).fileName()) + '\n';
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Opens `path` to read, never through a link at its last name; -1 when it
// cannot.
int openToRead(const QByteArray& path)
{
    return path.isEmpty() ? -1 : ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

// What the file open on `fd` holds from where it stands, up to `limit` bytes:
// fewer when it ends or a read fails.
QByteArray readAtMost(int fd, qsizetype limit)
{
    QByteArray bytes(limit, '\0');
    qsizetype got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(limit - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

// True when `path` is, right now, the placeholder open on `placeholderFd`: the name opens
// the same file, and that file holds exactly the token this call wrote.
// The token is what proves it, since some volumes number their files anew.
bool stillOurPlaceholder(const QByteArray& path, int placeholderFd, const QByteArray& token)
{
    const int fd = openToRead(path);
    if (fd < 0)
        return false;
    struct stat mine;
    struct stat there;
    // One byte more than the token: a longer file is not the placeholder.
    const bool ours = ::fstat(placeholderFd, &mine) == 0 && ::fstat(fd, &there) == 0 && S_ISREG(there.st_mode)
        && mine.st_dev == there.st_dev && mine.st_ino == there.st_ino && there.st_size == token.size()
        && readAtMost(fd, token.size() + 1) == token;
    ::close(fd);
    return ours;
}

// For a volume with neither a no-replace rename nor hard links (exFAT under
// FUSE, libfuse-2 file systems, some SMB servers): the name is taken by a
// placeholder made with an exclusive create, which fails when the name (in any
// spelling the volume takes as the same) exists; the placeholder is read back
// through the name, and only then does a plain rename put `from` over it. What
// it replaces is the placeholder this call made moments before.
bool renameOverPlaceholder(const QByteArray& f, const QByteArray& t, const QString& to, QString* error)
{
    struct stat source;
    if (::lstat(f.constData(), &source) != 0) {
        setError(error, errno);
        return false;
    }
    if (!S_ISREG(source.st_mode)) {
        setNoSafeWay(error, to);
        return false;
    }
    const int placeholder = ::open(t.constData(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (placeholder < 0) {
        const int code = errno;
        if (code == EEXIST || code == ENOENT || code == ENOTDIR || code == EROFS || code == ENOSPC || code == EDQUOT
            || code == ENAMETOOLONG || code == EACCES)
            setError(error, code);
        else
            setNoSafeWay(error, to);
        return false;
    }
    const QByteArray token = QByteArray(renamePlaceholderHead) + QUuid::createUuid().toByteArray(QUuid::WithoutBraces)
        + placeholderTail(QFile::decodeName(f));
    bool ok = writeAll(placeholder, token);
    int code = ok ? 0 : errno;
    if (ok && !stillOurPlaceholder(t, placeholder, token)) {
        // The name does not lead back to the placeholder: the volume did not keep
        // the exclusive create, so it has no safe way at all.
        ::close(placeholder);
        setNoSafeWay(error, to);
        return false;
    }
    if (ok && ::rename(f.constData(), t.constData()) == 0) {
        ::close(placeholder);
        return true;
    }
    if (ok)
        code = errno;
    // Only the placeholder goes, and only while the name still holds it.
    if (stillOurPlaceholder(t, placeholder, token))
        ::unlink(t.constData());
    ::close(placeholder);
    setError(error, code ? code : EIO);
    return false;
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
        code = errno;
        if (code == EPERM || code == ENOTSUP || code == ENOSYS || code == EMLINK)
            return renameOverPlaceholder(f, t, to, error);
        setError(error, code);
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

bool removeRenamePlaceholder(const QString& path, const QString& from)
{
    const QByteArray p = QFile::encodeName(path);
    const QByteArray head(renamePlaceholderHead);
    const QByteArray tail = placeholderTail(from);
    // The head, a 36-character UUID and the tail, nothing else.
    const qsizetype length = head.size() + 36 + tail.size();
    const int fd = openToRead(p);
    if (fd < 0)
        return false;
    const QByteArray token = readAtMost(fd, length + 1);
    const bool isPlaceholder = token.size() == length && token.startsWith(head) && token.endsWith(tail)
        && !QUuid::fromString(QLatin1String(token.mid(head.size(), 36))).isNull();
    // Removed only while the name still holds the placeholder just read.
    const bool removed = isPlaceholder && stillOurPlaceholder(p, fd, token) && ::unlink(p.constData()) == 0;
    ::close(fd);
    return removed;
}

#include "platform/fileidentity.h"

#include <QFile>
#include <QFileDevice>

#include <sys/stat.h>

namespace {

FileIdentity fromStat(const struct stat& st)
{
    FileIdentity identity;
    identity.volume = static_cast<quint64>(st.st_dev);
    identity.file = static_cast<quint64>(st.st_ino);
    identity.valid = true;
    return identity;
}

} // namespace

FileIdentity fileIdentityOf(const QString& path)
{
    struct stat st;
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return FileIdentity();
    return fromStat(st);
}

FileIdentity fileIdentityOf(const QFileDevice& file)
{
    struct stat st;
    const int fd = file.handle();
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return FileIdentity();
    return fromStat(st);
}

quint64 volumeIdOf(const QString& path, bool* ok)
{
    struct stat st;
    const bool read = !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0;
    if (ok)
        *ok = read;
    return read ? static_cast<quint64>(st.st_dev) : 0;
}

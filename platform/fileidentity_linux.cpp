#include "platform/fileidentity.h"

#include <QFile>
#include <QFileDevice>

#include <cstring>

#include <sys/stat.h>
#include <sys/statfs.h>

namespace {

// File systems that keep an inode's number for as long as the file lives,
// across remounts, and whose statfs f_fsid is made from the volume's own
// UUID rather than from the device it is attached to. Everything else
// (FAT, exFAT, FUSE, remote shares, XFS whose f_fsid is the device, tmpfs)
// counts as keeping no number beyond the mount.
constexpr long ext234Magic = 0xEF53;
constexpr long btrfsMagic = 0x9123683E;

quint64 durableVolumeOf(const struct statfs& fs)
{
    if (fs.f_type != ext234Magic && fs.f_type != btrfsMagic)
        return 0;
    quint64 id = 0;
    static_assert(sizeof(fs.f_fsid) == sizeof(id));
    std::memcpy(&id, &fs.f_fsid, sizeof(id));
    return id;
}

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
    const QByteArray name = QFile::encodeName(path);
    if (path.isEmpty() || ::lstat(name.constData(), &st) != 0)
        return FileIdentity();
    FileIdentity identity = fromStat(st);
    // A link's own volume is its folder's (statfs follows links).
    struct statfs fs;
    if (!S_ISLNK(st.st_mode) && ::statfs(name.constData(), &fs) == 0)
        identity.durableVolume = durableVolumeOf(fs);
    return identity;
}

FileIdentity fileIdentityOf(const QFileDevice& file)
{
    struct stat st;
    const int fd = file.handle();
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return FileIdentity();
    FileIdentity identity = fromStat(st);
    struct statfs fs;
    if (::fstatfs(fd, &fs) == 0)
        identity.durableVolume = durableVolumeOf(fs);
    return identity;
}

quint64 volumeIdOf(const QString& path, bool* ok)
{
    struct stat st;
    const bool read = !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0;
    if (ok)
        *ok = read;
    return read ? static_cast<quint64>(st.st_dev) : 0;
}

bool anythingAt(const QString& path)
{
    struct stat st;
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

FileStatus fileStatusOf(const QString& path)
{
    FileStatus status;
    struct stat st;
    const QByteArray name = QFile::encodeName(path);
    if (path.isEmpty() || ::lstat(name.constData(), &st) != 0)
        return status;
    status.identity = fromStat(st);
    status.isLink = S_ISLNK(st.st_mode);
    if (status.isLink)
        return status;
    struct statfs fs;
    if (::statfs(name.constData(), &fs) == 0)
        status.identity.durableVolume = durableVolumeOf(fs);
    status.size = static_cast<qint64>(st.st_size);
    status.modifiedMs =
        static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + static_cast<qint64>(st.st_mtim.tv_nsec) / 1000000;
    status.changedNs = static_cast<qint64>(st.st_ctim.tv_sec) * 1000000000 + static_cast<qint64>(st.st_ctim.tv_nsec);
    return status;
}

bool sameFileAt(const QString& path, const FileIdentity& identity)
{
    struct stat st;
    if (!identity.valid || path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return fromStat(st) == identity;
}

std::optional<quint64> folderVolumeOf(const QString& path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return static_cast<quint64>(st.st_dev);
}

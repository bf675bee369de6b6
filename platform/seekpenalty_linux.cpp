#include "platform/seekpenalty.h"

#include "platform/volumekind.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// The block device's own answer, or that of the disk a partition is on.
std::optional<bool> rotational(dev_t device)
{
    const QString link = QStringLiteral("/sys/dev/block/%1:%2").arg(major(device)).arg(minor(device));
    QString node = QFileInfo(link).canonicalFilePath();
    if (node.isEmpty())
        return std::nullopt;
    if (QFileInfo::exists(node + QStringLiteral("/partition")))
        node = QFileInfo(node).absolutePath();
    QFile flag(node + QStringLiteral("/queue/rotational"));
    if (!flag.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = flag.readAll().trimmed();
    if (text == "0")
        return false;
    if (text == "1")
        return true;
    return std::nullopt;
}

} // namespace

std::optional<bool> hasSeekPenalty(const QString& path)
{
    const QFileInfo info(path);
    QString where = info.canonicalFilePath();
    if (where.isEmpty())
        where = info.absoluteFilePath();
    struct stat st = {};
    if (::stat(QFile::encodeName(where).constData(), &st) != 0)
        return std::nullopt;
    if (major(st.st_dev) != 0) {
        if (const std::optional<bool> answer = rotational(st.st_dev))
            return answer;
    }
    // A device number of no disk (btrfs, FUSE, tmpfs): the mount table names
    // what the volume was mounted from.
    QFile mountInfo(QStringLiteral("/proc/self/mountinfo"));
    // procfs reports a size of 0, so the file is read to its end, not by size.
    if (!mountInfo.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray table = mountInfo.readAll();
    const QByteArray type = mountFileSystemType(table, where);
    if (type == "tmpfs" || type == "ramfs")
        return false;
    const QByteArray source = mountSource(table, where);
    struct stat node = {};
    if (!source.startsWith("/dev/") || ::stat(source.constData(), &node) != 0 || !S_ISBLK(node.st_mode))
        return std::nullopt;
    return rotational(node.st_rdev);
}

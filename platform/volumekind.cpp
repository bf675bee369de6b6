/*
 * Reads Linux mountinfo text to find, for a path, the file system type or the source of the mount
 * that holds it, and tells whether a file system type names a network file system. mountField
 * splits the text into lines and blank-separated fields, unescapes each mount point and keeps the
 * longest one holding the path. mountFileSystemType and mountSource then take the field just after
 * the " - " separator or the one after that. Paths are compared as plain strings, without cleaning
 * or resolving links.
 */
#include "platform/volumekind.h"

#include <QList>

#include <algorithm>
#include <array>

namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as octal "\ooo".
QByteArray unescapeMountField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        // A backslash with three octal digits becomes one byte, as in "/mnt/my\040disk" read as
        // "/mnt/my disk"; any other backslash is kept.
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

bool mountHolds(const QString& mountPoint, const QString& path)
{
    // The root holds every absolute path; "/mnt" holds "/mnt" and "/mnt/x" but not "/mntx".
    if (mountPoint == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

// The field `offset` places after the " - " separator of the mount line
// that holds `path` (0 the type, 1 the source); empty when none holds it.
QByteArray mountField(const QByteArray& mountInfo, const QString& path, qsizetype offset)
{
    QByteArray best;
    qsizetype bestLength = -1;
    const QList<QByteArray> lines = mountInfo.split('\n');
    for (const QByteArray& line : lines) {
        // "id parent major:minor root mountpoint options [optional...] - fstype source superoptions"
        const QList<QByteArray> fields = line.split(' ');
        // Shorter lines, such as the empty one after the final newline, cannot carry the fields
        // read below.
        if (fields.size() < 7)
            continue;
        // The search starts at index 6, where the optional fields begin, and needs a field after
        // the separator.
        const qsizetype separator = fields.indexOf(QByteArrayLiteral("-"), 6);
        if (separator < 0 || separator + 1 >= fields.size())
            continue;
        const QString mountPoint = QString::fromUtf8(unescapeMountField(fields.at(4)));
        if (!mountHolds(mountPoint, path))
            continue;
        // Later lines are mounted over earlier ones at the same point.
        if (mountPoint.size() >= bestLength) {
            bestLength = mountPoint.size();
            best = separator + 1 + offset < fields.size() ? unescapeMountField(fields.at(separator + 1 + offset))
                                                          : QByteArray();
        }
    }
    return best;
}

} // namespace

QByteArray mountFileSystemType(const QByteArray& mountInfo, const QString& path)
{
    return mountField(mountInfo, path, 0);
}

QByteArray mountSource(const QByteArray& mountInfo, const QString& path)
{
    return mountField(mountInfo, path, 1);
}

bool isRemoteFileSystemType(const QByteArray& type)
{
    static constexpr std::array<const char*, 13> network{
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "9p", "afs", "ceph", "glusterfs", "davfs", "coda", "lustre",
    };
    static constexpr std::array<const char*, 10> fuseNetwork{
        "sshfs", "davfs", "glusterfs", "ceph-fuse", "s3fs", "rclone", "curlftpfs", "gcsfuse", "smbnetfs", "goofys",
    };
    const QByteArray lower = type.toLower();
    const auto matches = [&lower](const char* name) { return lower == name; };
    if (std::any_of(network.begin(), network.end(), matches))
        return true;
    // "fuse.sshfs" gives subtype "sshfs", true; a bare "fuse" is false.
    if (lower.startsWith("fuse.")) {
        const QByteArray subtype = lower.mid(5);
        return std::any_of(fuseNetwork.begin(), fuseNetwork.end(),
                           [&subtype](const char* name) { return subtype == name; });
    }
    return false;
}

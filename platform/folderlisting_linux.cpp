#include "platform/folderlisting.h"

#include "platform/filenamecodec.h"

#include <QFile>

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Plain ASCII, nearly every media name, reads the same in every file-name
// codec: one text of its length, with no conversion on the way.
bool isAscii(const char* bytes, qsizetype length)
{
    for (qsizetype i = 0; i < length; ++i) {
        if (uchar(bytes[i]) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

QList<FolderEntry> listFolderEntries(const QString& folderPath, bool (*wanted)(QStringView name), int* unreadableNames)
{
    QList<FolderEntry> entries;
    DIR* dir = ::opendir(QFile::encodeName(folderPath).constData());
    if (!dir)
        return entries;
    const int fd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        // Dot names are hidden on this platform, "." and ".." among them.
        if (e->d_name[0] == '.')
            continue;
        FolderEntry entry;
        // The entry's own bytes, valid until the next read of the folder.
        const qsizetype length = qsizetype(std::strlen(e->d_name));
        const QByteArray raw = QByteArray::fromRawData(e->d_name, length);
        entry.name = isAscii(e->d_name, length) ? QString::fromLatin1(e->d_name, length) : QFile::decodeName(raw);
        if (wanted && !wanted(entry.name))
            continue;
        if (!nameBytesRoundTrip(raw)) {
            if (unreadableNames)
                ++*unreadableNames;
            continue;
        }
        if (e->d_type == DT_DIR) {
            entry.isDir = true;
            entries.append(std::move(entry));
            continue;
        }
        // Relative to the open folder, so the kernel does not walk the whole
        // path again for every file.
        struct statx stx;
        if (::statx(fd, e->d_name, AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_SIZE | STATX_BTIME, &stx) != 0)
            continue;
        if (S_ISDIR(stx.stx_mode)) {
            entry.isDir = true;
        } else if (S_ISREG(stx.stx_mode)) {
            entry.size = qint64(stx.stx_size);
            if (stx.stx_mask & STATX_BTIME) {
                entry.hasBirthTime = true;
                entry.birthTimeMs = qint64(stx.stx_btime.tv_sec) * 1000 + stx.stx_btime.tv_nsec / 1000000;
            }
        } else {
            continue;
        }
        entries.append(std::move(entry));
    }
    ::closedir(dir);
    return entries;
}

UnreadableNames unreadableNamesIn(const QString& folderPath)
{
    UnreadableNames out;
    DIR* dir = ::opendir(QFile::encodeName(folderPath).constData());
    if (!dir)
        return out;
    const int fd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.' || nameBytesRoundTrip(QByteArray(e->d_name)))
            continue;
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st;
            isDir = ::fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        ++(isDir ? out.folders : out.files);
    }
    ::closedir(dir);
    return out;
}

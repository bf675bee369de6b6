#include "platform/fileidentity.h"

#include "platform/filechangetime.h"
#include "platform/longpath.h"

#include <QDateTime>
#include <QFileDevice>
#include <QFileInfo>

#include <cstring>

#include <io.h>
#include <windows.h>

namespace {

// What the volume's file system keeps of a file's number. NTFS and ReFS
// keep it for the file's life; FAT and exFAT make it from the folder's
// cluster and the entry's place, so it changes when a rename moves the entry
// and after a remount; anything else (a remote share) is not known to keep it.
struct VolumeKeeps
{
    bool forGood = false;
    bool onRename = true;
};

VolumeKeeps volumeKeeps(HANDLE handle)
{
    VolumeKeeps keeps;
    wchar_t fsName[MAX_PATH + 1] = {};
    DWORD flags = 0;
    if (!GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, fsName, MAX_PATH + 1))
        return keeps;
    const bool ntfsOrRefs = _wcsicmp(fsName, L"NTFS") == 0 || _wcsicmp(fsName, L"ReFS") == 0;
    keeps.forGood = ntfsOrRefs && (flags & FILE_SUPPORTS_OPEN_BY_FILE_ID) != 0;
    keeps.onRename = _wcsnicmp(fsName, L"FAT", 3) != 0 && _wcsicmp(fsName, L"exFAT") != 0;
    return keeps;
}

FileIdentity fromHandle(HANDLE handle)
{
    FileIdentity identity;
    if (handle == INVALID_HANDLE_VALUE)
        return identity;
    // The whole 128-bit ID where the system gives it (ReFS needs all of it);
    // the 64-bit index of older calls otherwise.
    FILE_ID_INFO idInfo;
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &idInfo, sizeof(idInfo))) {
        static_assert(sizeof(idInfo.FileId.Identifier) == 2 * sizeof(quint64));
        std::memcpy(&identity.file, idInfo.FileId.Identifier, sizeof(quint64));
        std::memcpy(&identity.fileHigh, idInfo.FileId.Identifier + sizeof(quint64), sizeof(quint64));
        identity.volume = idInfo.VolumeSerialNumber;
    } else {
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(handle, &info))
            return identity;
        identity.volume = info.dwVolumeSerialNumber;
        identity.file = (static_cast<quint64>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    identity.valid = true;
    const VolumeKeeps keeps = volumeKeeps(handle);
    identity.keptOnRename = keeps.onRename;
    // A number of 0 (some remote shares give it to every file) names nothing.
    const bool numbered = identity.file != 0 || identity.fileHigh != 0;
    if (keeps.forGood && numbered && identity.volume != 0)
        identity.durableVolume = identity.volume;
    return identity;
}

HANDLE openForInfo(const QString& path, DWORD flags)
{
    const QString native = win32LongPath(path);
    // No access rights asked for: only the attributes are read, so a file
    // held open by another program without sharing still answers.
    return CreateFileW(reinterpret_cast<LPCWSTR>(native.utf16()), 0,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

} // namespace

FileIdentity fileIdentityOf(const QString& path)
{
    if (path.isEmpty())
        return FileIdentity();
    const HANDLE handle = openForInfo(path, FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE)
        return FileIdentity();
    const FileIdentity identity = fromHandle(handle);
    CloseHandle(handle);
    return identity;
}

FileIdentity fileIdentityOf(const QFileDevice& file)
{
    const int fd = file.handle();
    if (fd < 0)
        return FileIdentity();
    return fromHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

quint64 volumeIdOf(const QString& path, bool* ok)
{
    const HANDLE handle = path.isEmpty() ? INVALID_HANDLE_VALUE : openForInfo(path, 0);
    const FileIdentity identity = fromHandle(handle);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    if (ok)
        *ok = identity.valid;
    return identity.volume;
}

// Windows keeps the whole-path calls: each of these asks as the calls above do.

bool anythingAt(const QString& path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && (info.exists() || info.isSymLink());
}

FileStatus fileStatusOf(const QString& path)
{
    FileStatus status;
    status.identity = fileIdentityOf(path);
    if (!status.identity.valid)
        return status;
    const QFileInfo info(path);
    status.isLink = info.isSymLink();
    if (status.isLink || !info.exists())
        return status;
    status.size = info.size();
    status.modifiedMs = info.lastModified().toMSecsSinceEpoch();
    status.changedNs = fileChangeTimeOf(path);
    return status;
}

bool sameFileAt(const QString& path, const FileIdentity& identity)
{
    return identity.valid && fileIdentityOf(path) == identity;
}

std::optional<quint64> folderVolumeOf(const QString& path)
{
    bool ok = false;
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return std::nullopt;
    const quint64 volume = volumeIdOf(path, &ok);
    if (!ok)
        return std::nullopt;
    return volume;
}

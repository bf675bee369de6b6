#include "platform/fileidentity.h"

#include "platform/longpath.h"

#include <QFileDevice>

#include <io.h>
#include <windows.h>

namespace {

FileIdentity fromHandle(HANDLE handle)
{
    FileIdentity identity;
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info))
        return identity;
    identity.volume = info.dwVolumeSerialNumber;
    identity.file = (static_cast<quint64>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.valid = true;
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

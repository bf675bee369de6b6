/*
 * Opens the path for its attributes alone, reading a link or folder itself rather than following
 * it, and returns FILE_BASIC_INFO's ChangeTime, or -1 when the path is empty, cannot be opened or
 * cannot be queried.
 */
#include "platform/filechangetime.h"

#include "platform/longpath.h"

#include <windows.h>

qint64 fileChangeTimeOf(const QString& path)
{
    if (path.isEmpty())
        return -1;
    const QString native = win32LongPath(path);
    // Only the attributes are read, so a file another program holds open
    // without sharing still answers.
    const HANDLE handle = CreateFileW(reinterpret_cast<LPCWSTR>(native.utf16()), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    FILE_BASIC_INFO info;
    const bool read = GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) != 0;
    // The handle is closed on both outcomes; info is used only when the query succeeded.
    CloseHandle(handle);
    return read ? static_cast<qint64>(info.ChangeTime.QuadPart) : -1;
}

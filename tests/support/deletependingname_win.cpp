/*
 * Opens the file with delete access, marks it deleted through that handle and keeps the handle, so
 * the name stays pending until release() closes it.
 */
#include "tests/support/deletependingname.h"

#include <QDir>

#include <windows.h>

DeletePendingName::DeletePendingName(const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    // Full sharing keeps this open from failing against handles already held on the file.
    const HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(native.utf16()), GENERIC_READ | DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    // If marking fails the handle is closed and handle stays -1, so pending() is false.
    if (!SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof(disposition))) {
        CloseHandle(h);
        return;
    }
    handle = reinterpret_cast<qintptr>(h);
}

DeletePendingName::~DeletePendingName()
{
    release();
}

void DeletePendingName::release()
{
    if (handle == -1)
        return;
    CloseHandle(reinterpret_cast<HANDLE>(handle));
    handle = -1;
}

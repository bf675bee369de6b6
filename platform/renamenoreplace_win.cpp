#include "platform/renamenoreplace.h"

#include "platform/longpath.h"
#include "platform/win32call_win.h"

#include <windows.h>

bool renameNoReplace(const QString& from, const QString& to, QString* error)
{
    const QString f = win32LongPath(from);
    const QString t = win32LongPath(to);
    // Neither MOVEFILE_COPY_ALLOWED nor MOVEFILE_REPLACE_EXISTING: another
    // volume or a taken name is a failure, never a copy or an overwrite.
    const bool renamed = retryWhileBrieflyHeld([&f, &t] {
        return MoveFileExW(reinterpret_cast<LPCWSTR>(f.utf16()), reinterpret_cast<LPCWSTR>(t.utf16()),
                           MOVEFILE_WRITE_THROUGH)
            != 0;
    });
    if (renamed)
        return true;
    if (error)
        *error = win32ErrorText(GetLastError());
    return false;
}

bool removeRenamePlaceholder(const QString& path, const QString& from)
{
    // MoveFileExW without MOVEFILE_REPLACE_EXISTING never replaces, on every
    // file system Windows mounts, so no rename here ever leaves a placeholder.
    Q_UNUSED(path);
    Q_UNUSED(from);
    return false;
}

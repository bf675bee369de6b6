/*
 * Deletes a file through its long-path form, retried while another program briefly holds it. On
 * access denied, a read-only file (never a folder) has that attribute cleared for one more try,
 * and the attribute is put back when that try also fails.
 */
#include "platform/removefile.h"

#include "platform/longpath.h"
#include "platform/win32call_win.h"

#include <windows.h>

namespace {

bool deleteNow(LPCWSTR path)
{
    return retryWhileBrieflyHeld([path] { return DeleteFileW(path) != 0; }, {path});
}

} // namespace

bool removeFile(const QString& path, QString* error)
{
    if (path.isEmpty()) {
        if (error)
            *error = win32ErrorText(ERROR_INVALID_NAME);
        return false;
    }
    const QString native = win32LongPath(path);
    const auto name = reinterpret_cast<LPCWSTR>(native.utf16());
    if (deleteNow(name))
        return true;
    DWORD code = GetLastError();
    // Windows refuses to delete a read-only file. The caller removes this
    // file as its own, so the attribute goes, for this removal only.
    if (code == ERROR_ACCESS_DENIED) {
        const DWORD attributes = GetFileAttributesW(name);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)
            && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            const DWORD writable = attributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
            // When read-only was the only attribute, writable is 0, so FILE_ATTRIBUTE_NORMAL is
            // set instead; for example 0x01 leaves 0.
            if (SetFileAttributesW(name, writable ? writable : FILE_ATTRIBUTE_NORMAL)) {
                if (deleteNow(name))
                    return true;
                // The second delete's error is read before the attribute is restored, so the
                // SetFileAttributesW call cannot overwrite the code that gets reported.
                code = GetLastError();
                SetFileAttributesW(name, attributes);
            }
        }
    }
    if (error)
        *error = win32ErrorText(code);
    return false;
}

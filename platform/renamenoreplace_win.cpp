#include "platform/renamenoreplace.h"

#include "platform/longpath.h"

#include <windows.h>

bool renameNoReplace(const QString& from, const QString& to, QString* error)
{
    const QString f = win32LongPath(from);
    const QString t = win32LongPath(to);
    // Neither MOVEFILE_COPY_ALLOWED nor MOVEFILE_REPLACE_EXISTING: another
    // volume or a taken name is a failure, never a copy or an overwrite.
    if (MoveFileExW(reinterpret_cast<LPCWSTR>(f.utf16()), reinterpret_cast<LPCWSTR>(t.utf16()),
                    MOVEFILE_WRITE_THROUGH))
        return true;
    if (error) {
        const DWORD code = GetLastError();
        wchar_t* text = nullptr;
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
        *error = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("error %1").arg(code);
        if (text)
            LocalFree(text);
    }
    return false;
}

#include "platform/removefile.h"

#include "platform/longpath.h"

#include <windows.h>

bool removeFile(const QString& path, QString* error)
{
    const QString native = win32LongPath(path);
    if (!path.isEmpty() && DeleteFileW(reinterpret_cast<LPCWSTR>(native.utf16())))
        return true;
    if (error) {
        const DWORD code = path.isEmpty() ? ERROR_INVALID_NAME : GetLastError();
        wchar_t* text = nullptr;
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
        *error = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("error %1").arg(code);
        if (text)
            LocalFree(text);
    }
    return false;
}

#pragma once

// Shared by the _win.cpp sides of the file calls; Windows only.

#include <QString>

#include <windows.h>

// Media Composer, antivirus scanners and the search indexer hold a newly
// written file for a moment. A rename or removal refused because of that
// (a sharing or lock violation) is tried again this many times, this far
// apart: about 2 s in all before the refusal stands.
inline constexpr int briefHoldRetries = 10;
inline constexpr DWORD briefHoldRetryMs = 200;

// Runs `call` (a Win32 call returning nonzero on success) until it succeeds,
// fails for another reason, or the retries above are spent. The last error
// stays that of the last attempt.
template <typename Call>
bool retryWhileBrieflyHeld(Call call)
{
    for (int attempt = 0;; ++attempt) {
        if (call())
            return true;
        const DWORD code = GetLastError();
        if ((code != ERROR_SHARING_VIOLATION && code != ERROR_LOCK_VIOLATION) || attempt == briefHoldRetries) {
            SetLastError(code);
            return false;
        }
        Sleep(briefHoldRetryMs);
    }
}

// The system's text for an error code, without its line break.
inline QString win32ErrorText(DWORD code)
{
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    const QString result = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("error %1").arg(code);
    if (text)
        LocalFree(text);
    return result;
}

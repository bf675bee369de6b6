#pragma once

// Shared by the _win.cpp sides of the file calls; Windows only.

#include <QString>

#include <cstring>
#include <initializer_list>

#include <windows.h>

// Media Composer, antivirus scanners and the search indexer hold a newly
// written file for a moment. A rename or removal refused because of that
// (a sharing or lock violation) is tried again this many times, this far
// apart: about 2 s in all before the refusal stands.
inline constexpr int briefHoldRetries = 10;
inline constexpr DWORD briefHoldRetryMs = 200;

// The NT status the calling thread's last failed call ended with (ntdll's
// RtlGetLastNtStatus); 0 where the system does not give it.
inline LONG lastNtStatus()
{
    using StatusCall = LONG(WINAPI*)();
    static const StatusCall call = [] {
        StatusCall found = nullptr;
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        const FARPROC address = ntdll ? GetProcAddress(ntdll, "RtlGetLastNtStatus") : nullptr;
        static_assert(sizeof(found) == sizeof(address));
        if (address)
            std::memcpy(&found, &address, sizeof(found));
        return found;
    }();
    return call ? call() : 0;
}

// Whether the file named `path` (a W call's form) is deleted but not yet
// gone, because a program still holds it open: its name stays taken, and
// every open, create or rename of it is refused with access denied until
// the last handle closes.
inline bool nameDeletePending(LPCWSTR path)
{
    const HANDLE h = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        constexpr LONG statusDeletePending = LONG(0xC0000056);
        return code == ERROR_DELETE_PENDING || (code == ERROR_ACCESS_DENIED && lastNtStatus() == statusDeletePending);
    }
    FILE_STANDARD_INFO standard = {};
    const bool pending =
        GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof(standard)) && standard.DeletePending;
    CloseHandle(h);
    return pending;
}

// Whether a call that failed with `code` met a name left delete pending:
// the call says so itself, or it was refused access where one of `names`
// is such a name.
inline bool metDeletePending(DWORD code, LONG status, std::initializer_list<LPCWSTR> names)
{
    constexpr LONG statusDeletePending = LONG(0xC0000056);
    if (code == ERROR_DELETE_PENDING)
        return true;
    if (code != ERROR_ACCESS_DENIED)
        return false;
    if (status == statusDeletePending)
        return true;
    for (const LPCWSTR name : names) {
        if (name && nameDeletePending(name))
            return true;
    }
    return false;
}

// Runs `call` (a Win32 call returning nonzero on success) until it succeeds,
// fails for another reason, or the retries above are spent. A name another
// program deleted while holding it open (delete pending; `names` are the
// ones the call takes, checked when it is refused access) is waited for as
// a brief hold is. The last error stays that of the last attempt.
template <typename Call>
bool retryWhileBrieflyHeld(Call call, std::initializer_list<LPCWSTR> names = {})
{
    for (int attempt = 0;; ++attempt) {
        if (call())
            return true;
        const DWORD code = GetLastError();
        const LONG status = lastNtStatus();
        const bool held =
            code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || metDeletePending(code, status, names);
        if (!held || attempt == briefHoldRetries) {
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

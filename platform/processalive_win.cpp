#include "platform/processalive.h"

#include <QTimeZone>

#include <windows.h>

namespace {

HANDLE openForQuery(qint64 pid, DWORD access = PROCESS_QUERY_LIMITED_INFORMATION)
{
    if (pid < 1 || pid > qint64(MAXDWORD)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return OpenProcess(access, FALSE, DWORD(pid));
}

} // namespace

bool isProcessAlive(qint64 pid)
{
    if (pid < 1 || pid > qint64(MAXDWORD))
        return false;
    // Waiting on a process needs SYNCHRONIZE besides the query right.
    HANDLE process = openForQuery(pid, PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE);
    if (!process) {
        // Another user's process, or an elevated one, exists all the same:
        // only a process that is there can refuse to be opened.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    // The exit code cannot tell a running process from one that exited
    // with the code 259; a process object is signalled once it has exited.
    const DWORD wait = WaitForSingleObject(process, 0);
    CloseHandle(process);
    return wait == WAIT_TIMEOUT;
}

QDateTime processStartTime(qint64 pid)
{
    HANDLE process = openForQuery(pid);
    if (!process)
        return {};
    FILETIME creation{}, exitTime{}, kernel{}, user{};
    const bool ok = GetProcessTimes(process, &creation, &exitTime, &kernel, &user);
    CloseHandle(process);
    if (!ok)
        return {};
    // FILETIME counts 100 ns intervals from 1601-01-01 UTC.
    ULARGE_INTEGER value;
    value.LowPart = creation.dwLowDateTime;
    value.HighPart = creation.dwHighDateTime;
    constexpr qint64 epochDifferenceMs = 11644473600000LL;
    const qint64 ms = qint64(value.QuadPart / 10000) - epochDifferenceMs;
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

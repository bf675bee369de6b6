#include "platform/processalive.h"

#include <QTimeZone>

#include <windows.h>

namespace {

HANDLE openForQuery(qint64 pid)
{
    if (pid < 1 || pid > qint64(MAXDWORD))
        return nullptr;
    return OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
}

} // namespace

bool isProcessAlive(qint64 pid)
{
    HANDLE process = openForQuery(pid);
    if (!process)
        return false;
    DWORD exitCode = 0;
    const bool alive = GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
    CloseHandle(process);
    return alive;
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

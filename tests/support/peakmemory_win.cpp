#include "tests/support/peakmemory.h"

#include <windows.h>

#include <psapi.h>

qint64 peakMemoryBytes()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    // The kernel32 export (Windows 7 on), so no psapi library is linked.
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return qint64(counters.PeakWorkingSetSize);
}

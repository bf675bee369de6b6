#include "tests/support/peakmemory.h"

#include <windows.h>

#include <psapi.h>

qint64 peakMemoryBytes()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    // Resolves to K32GetProcessMemoryInfo in kernel32; no psapi library needed.
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return qint64(counters.PeakWorkingSetSize);
}

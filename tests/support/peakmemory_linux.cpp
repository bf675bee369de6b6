/*
 * Reports this process's peak resident set from getrusage, converted to bytes.
 */
#include "tests/support/peakmemory.h"

#include <sys/resource.h>

qint64 peakMemoryBytes()
{
    struct rusage usage = {};
    if (::getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    // Linux reports kibibytes.
    return qint64(usage.ru_maxrss) * 1024;
}

/*
 * Gives huge-page advice through madvise and returns free heap memory through malloc_trim.
 */
#include "platform/memoryadvice.h"

#include <cstdint>

#include <malloc.h>
#include <sys/mman.h>

void adviseLargeBuffer(void* start, std::size_t bytes)
{
    constexpr std::uintptr_t hugePage = 2 * 1024 * 1024;
    const auto begin = reinterpret_cast<std::uintptr_t>(start);
    // Only whole 2 MiB pages inside the buffer are advised: a buffer of 6 MiB starting at 3 MiB
    // gets advice for 4 to 8 MiB only.
    const std::uintptr_t alignedBegin = (begin + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t alignedEnd = (begin + bytes) & ~(hugePage - 1);
    if (alignedEnd > alignedBegin)
        ::madvise(reinterpret_cast<void*>(alignedBegin), alignedEnd - alignedBegin, MADV_HUGEPAGE);
}

void returnFreedMemory()
{
    ::malloc_trim(0);
}

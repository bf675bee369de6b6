#include "platform/memoryadvice.h"

#include <windows.h>

// Large pages need a privilege that ordinary users lack; the default pages stay.
void adviseLargeBuffer(void*, std::size_t)
{
}

// The C runtime allocates from the process heap; compacting it coalesces the
// free blocks and decommits the large ones.
void returnFreedMemory()
{
    HeapCompact(GetProcessHeap(), 0);
}

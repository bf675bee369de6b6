#pragma once

#include <cstddef>

// Tells the system that a large buffer about to be filled from start to end
// is best backed by large pages, so filling it does not fault page by page.
// Advice only: nothing changes where the system does not take it.
void adviseLargeBuffer(void* start, std::size_t bytes);

// Gives the heap's free memory back to the system. The heap keeps the blocks
// a large table of records leaves behind for reuse, per thread that made
// them, and rescanning builds the next table while the last is still held,
// so without this each rescan leaves the process larger than the one before.
// Costs a pass over the heap's free lists: call it after a large release,
// never per record.
void returnFreedMemory();

#pragma once

#include <cstddef>

// Tells the system that a large buffer about to be filled from start to end
// is best backed by large pages, so filling it does not fault page by page.
// Advice only: nothing changes where the system does not take it.
void adviseLargeBuffer(void* start, std::size_t bytes);

#include "platform/memoryadvice.h"

// Large pages need a privilege that ordinary users lack; the default pages stay.
void adviseLargeBuffer(void*, std::size_t)
{
}

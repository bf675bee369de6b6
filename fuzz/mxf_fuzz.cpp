/*
 * Feeds each fuzz input, wrapped without copying, to the MXF header metadata parser, whose result
 * is ignored; only crashes and sanitizer reports count.
 */
#include "fuzz/fuzzquiet.h"
#include "readers/mxfheader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzSilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    parseMxfHeaderMetadata(bytes);
    return 0;
}

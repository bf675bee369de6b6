/*
 * Fuzz target for the Avid bin reader. It feeds arbitrary bytes to readAvidBinData and traps on
 * any mob id that is not 67 characters long. It then traps unless the whole-buffer scan and the
 * streamed scan find the same set of ids; a trap aborts the run, so the fuzzer records that input.
 */
#include "fuzz/fuzzquiet.h"
#include "readers/avbreader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzSilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // fromRawData does not copy, so the array is valid only while the fuzzer's buffer is.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const AvbBin bin = readAvidBinData(bytes, QStringLiteral("fuzz/Bin.avb"));
    for (const QString& id : bin.mobIds) {
        if (id.size() != 67)
            __builtin_trap();
    }

    // The scans without the header check, whole and fed in pieces of an
    // input-chosen size through a small buffer: both must find the same ids.
    const bool bigEndian = size > 0 && (data[0] & 1);
    QSet<QString> whole;
    scanAvidBinIds(data, qint64(size), bigEndian, whole);
    // Each piece is 1 to 97 bytes and the buffer is 300 to 555 bytes, both chosen by the input.
    const qint64 piece = size > 1 ? 1 + data[1] % 97 : 1;
    const qint64 bufferSize = size > 2 ? 300 + data[2] : 300;
    size_t at = 0;
    QSet<QString> streamed;
    scanAvidBinStream(
        [&](char* into, qint64 max) {
            // Each read returns the smallest of the requested size, the bytes left and the piece
            // size, and returns 0 once the input is used up.
            const size_t n = size_t(std::min<qint64>({max, qint64(size - at), piece}));
            if (n > 0)
                std::memcpy(into, data + at, n);
            at += n;
            return qint64(n);
        },
        bufferSize, bigEndian, streamed);
    if (streamed != whole)
        __builtin_trap();
    return 0;
}

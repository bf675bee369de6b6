#include "fuzz/fuzzquiet.h"
#include "readers/pmrreader.h"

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
    bool complete = false;
    const QList<PmrEntry> entries = readPmrData(bytes, QStringLiteral("fuzz/msmFMID.pmr"), &complete);
    const PmrIndex index = indexPmrEntries(entries);
    if (index.byName.size() > entries.size() || index.byStem.size() > entries.size())
        __builtin_trap();
    return 0;
}

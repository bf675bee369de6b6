#include "fuzz/fuzzquiet.h"
#include "readers/mdbreader.h"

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
    bool recognised = false;
    const QList<MdbMob> mobs = readMdbData(bytes, QStringLiteral("fuzz/msmMMOB.mdb"), &recognised);
    const QHash<QString, MdbMob> index = indexMdbMobs(mobs);
    if (index.size() != mobs.size())
        __builtin_trap(); // every mob id is distinct
    // The property parser on its own, over the whole input.
    parseMdbProperties(data, 0, qint64(size));
    return 0;
}

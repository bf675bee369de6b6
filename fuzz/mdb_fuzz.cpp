/*
 * Runs the MDB reader over fuzz input along two routes and traps wherever they disagree.
 * readMdbData's mob list is indexed by id. readMdbTable's table must then hold as many mobs,
 * findMdbMob must find each listed mob's id bytes at the same position in the table, and mdbMobAt
 * must rebuild a mob equal to the listed one in every compared field. The property parser then
 * runs alone over all the bytes.
 */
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
    // A smaller index means two listed mobs share one id.
    if (index.size() != mobs.size())
        __builtin_trap(); // every mob id is distinct
    // The folder scan's table holds the same mobs, found by their id bytes.
    const MdbTable table = readMdbTable(bytes, QStringLiteral("fuzz/msmMMOB.mdb"), nullptr);
    if (qsizetype(table.mobs.size()) != mobs.size())
        __builtin_trap();
    for (qsizetype i = 0; i < mobs.size(); ++i) {
        const MdbMob& listed = mobs.at(i);
        const MdbRawMob* raw = findMdbMob(table, reinterpret_cast<const uchar*>(listed.rawMobId.constData()));
        if (raw != &table.mobs[size_t(i)])
            __builtin_trap();
        const MdbMob mob = mdbMobAt(table, *raw);
        if (mob.mobId != listed.mobId || mob.name != listed.name || mob.bin != listed.bin
            || mob.sourcePath != listed.sourcePath || mob.sourceFile != listed.sourceFile
            || mob.container != listed.container || mob.imported != listed.imported)
            __builtin_trap();
    }
    // The property parser on its own, over the whole input.
    parseMdbProperties(data, 0, qint64(size));
    return 0;
}

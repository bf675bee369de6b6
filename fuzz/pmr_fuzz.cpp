/*
 * Reads fuzz input as a PMR entry list, with its name and stem index, and again as the folder
 * scan's table, trapping where the two disagree. Both must agree on completeness, entry count and
 * key counts. For every listed entry, the table's name lookup must give the same mob id and
 * project as the first entry the index holds under that name's key.
 */
#include "fuzz/fuzzquiet.h"
#include "readers/pmrreader.h"
#include "readers/umid.h"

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
    // Keys may merge entries, so each map holds at most as many keys as there are entries.
    if (index.byName.size() > entries.size() || index.byStem.size() > entries.size())
        __builtin_trap();
    // The folder scan's table finds for every listed name what the index finds.
    bool tableComplete = false;
    const PmrTable table = readPmrTable(bytes, QStringLiteral("fuzz/msmFMID.pmr"), &tableComplete);
    if (tableComplete != complete || qsizetype(table.entries.size()) != entries.size()
        || table.byName.size() != index.byName.size() || table.byStem.size() != index.byStem.size())
        __builtin_trap();
    const uchar* tableData = reinterpret_cast<const uchar*>(table.data.constData());
    for (const PmrEntry& entry : entries) {
        const PmrTable::Entry* found = findPmrEntry(table, entry.fileName);
        const PmrEntry& first = index.byName.value(pmrNameKey(entry.fileName)).constFirst();
        if (!found || umidToText(tableData + found->fileMobId) != first.fileMobId
            || table.projects.at(found->project) != first.projectName)
            __builtin_trap();
    }
    return 0;
}

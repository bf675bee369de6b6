/*
 * Builds three made-up rebalance plans of growing size under "/demo/". Each plan gets its numbered
 * folders through addDemoFolder and then its moves through addDemoMoves. addDemoMoves updates the
 * in and out tallies of the folders it finds with findNumberedFolder, so folders must be added
 * before the moves that name them.
 */
#include "rebalance/demoplans.h"

#include "core/avidnames.h"
#include "platform/memoryadvice.h"

namespace {

// Every demo file has this 10 MiB size, so a folder's bytes are its file count times this value.
constexpr qint64 demoFileBytes = 10485760;

RebalancePlan demoPlan(const QString& volumeName)
{
    RebalancePlan plan;
    plan.mxfRoot = QStringLiteral("/demo/") + avidMxfTree();
    plan.volumeName = volumeName;
    return plan;
}

void addDemoFolder(RebalancePlan& plan, const MxfFolderId& id, int mxfCount, bool isNew)
{
    RebalanceFolder folder;
    folder.name = MxfFolderId::folderName(id);
    folder.id = id;
    folder.mxfCount = mxfCount;
    folder.bytes = qint64(mxfCount) * demoFileBytes;
    folder.isNew = isNew;
    folder.isNumbered = true;
    plan.folders.append(folder);
    // Only folders marked new go into newFolders.
    if (isNew)
        plan.newFolders.append(id);
}

} // namespace

RebalanceFolder* findNumberedFolder(RebalancePlan& plan, const MxfFolderId& id)
{
    for (RebalanceFolder& folder : plan.folders) {
        // Only numbered folders can match, so the unnumbered quarantine folder is never found.
        if (folder.isNumbered && folder.id == id)
            return &folder;
    }
    return nullptr;
}

void addDemoMoves(RebalancePlan& plan, const MxfFolderId& from, const MxfFolderId& to, int count)
{
    if (count < 1)
        return;
    const QString srcPath =
        plan.mxfRoot + QLatin1Char('/') + MxfFolderId::folderName(from) + QStringLiteral("/clip.mxf");
    const RebalanceMove move{srcPath, to, QString(), demoFileBytes};
    // All count copies are appended in one insert; a folder id that is not in the plan still gets
    // its moves, but no tally.
    plan.moves.insert(plan.moves.size(), count, move);
    const qint64 bytes = qint64(count) * demoFileBytes;
    if (RebalanceFolder* source = findNumberedFolder(plan, from)) {
        source->outCount += count;
        source->outBytes += bytes;
    }
    if (RebalanceFolder* target = findNumberedFolder(plan, to)) {
        target->inCount += count;
        target->inBytes += bytes;
    }
}

RebalancePlan makeDemoPlanSmall()
{
    RebalancePlan plan = demoPlan(QStringLiteral("Demo \u00B7 Small"));
    const int counts[] = {3450, 1932, 412, 12};
    for (int i = 0; i < 4; ++i)
        addDemoFolder(plan, MxfFolderId{QString(), i + 1}, counts[i], false);
    // Folder 2 loses 47 files to folder 1, so 1932 becomes 1885 and 3450 becomes 3497.
    addDemoMoves(plan, MxfFolderId{QString(), 2}, MxfFolderId{QString(), 1}, 47);
    return plan;
}

RebalancePlan makeDemoPlanBig()
{
    RebalancePlan plan = demoPlan(QStringLiteral("Demo \u00B7 Big"));
    const QString prefix = QStringLiteral("Edit14");
    const int counts[] = {4990, 4500, 4200};
    for (int i = 0; i < 3; ++i)
        addDemoFolder(plan, MxfFolderId{prefix, i + 1}, counts[i], false);
    for (int i = 3; i < 6; ++i)
        addDemoFolder(plan, MxfFolderId{prefix, i + 1}, 0, true);
    auto edit = [&prefix](int n) { return MxfFolderId{prefix, n}; };
    // After these five calls the projected counts are 3500, 1500 and 1200 for folders 1 to 3, and
    // 2990, 3000 and 1500 for the new folders 4 to 6.
    addDemoMoves(plan, edit(1), edit(4), 1490);
    addDemoMoves(plan, edit(2), edit(5), 1500);
    addDemoMoves(plan, edit(3), edit(6), 1500);
    addDemoMoves(plan, edit(2), edit(4), 1500);
    addDemoMoves(plan, edit(3), edit(5), 1500);
    return plan;
}

RebalancePlan makeDemoPlanReallyBig()
{
    constexpr int existing = 200;
    constexpr int numbered = 260;
    constexpr int moveCount = 666666;

    RebalancePlan plan = demoPlan(QStringLiteral("Demo \u00B7 Really Big"));
    plan.folders.reserve(numbered + 1);
    plan.moves.reserve(moveCount);
    // The whole move count is reserved first, so while the moves stay within it the appends below
    // don't reallocate the buffer passed here.
    adviseLargeBuffer(plan.moves.data(), std::size_t(moveCount) * sizeof(RebalanceMove));
    const QString prefix = QStringLiteral("EditBayMac");
    auto bay = [&prefix](int index) { return MxfFolderId{prefix, index + 1}; };

    // Example: bay index 3 starts at 5380 + 40 * 3 = 5500 files.
    auto startCount = [](int i) {
        if (i <= 24)
            return 5380 + 40 * (i % 7);
        if (i <= 99)
            return 4350 + 30 * (i % 11);
        return 1850 + 25 * (i % 13);
    };
    for (int i = 0; i < existing; ++i)
        addDemoFolder(plan, bay(i), startCount(i), false);
    for (int i = existing; i < numbered; ++i)
        addDemoFolder(plan, bay(i), 0, true);

    // It is unnumbered, so it takes part in no move and no tally.
    RebalanceFolder quarantine;
    quarantine.name = quarantineFolderName;
    quarantine.mxfCount = 47;
    quarantine.bytes = 47 * demoFileBytes;
    plan.folders.append(quarantine);

    // Example: index 3 aims at 4095 + 35 * 6 = 4305, a surplus of 1195; index 200 starts empty and
    // aims at 1630.
    auto targetCount = [](int i) {
        if (i <= 99)
            return 4095 + 35 * ((i + 3) % 7);
        if (i <= 199)
            return 1375 + 25 * ((i + 5) % 11);
        return 1630 + 30 * ((i - 200) % 9);
    };
    struct Need
    {
        int index;
        int rest;
    };
    QList<Need> surplus;
    QList<Need> deficit;
    for (int i = 0; i < numbered; ++i) {
        const int d = targetCount(i) - (i < existing ? startCount(i) : 0);
        if (d < 0)
            surplus.append({i, -d});
        else if (d > 0)
            deficit.append({i, d});
    }
    qsizetype s = 0;
    qsizetype t = 0;
    // Pairs surpluses with deficits in index order, each step moving the smaller of the two
    // remainders, until one list runs out; whatever the other list still holds is left unmatched.
    while (s < surplus.size() && t < deficit.size()) {
        const int k = std::min(surplus[s].rest, deficit[t].rest);
        addDemoMoves(plan, bay(surplus[s].index), bay(deficit[t].index), k);
        surplus[s].rest -= k;
        deficit[t].rest -= k;
        if (surplus[s].rest == 0)
            ++s;
        if (deficit[t].rest == 0)
            ++t;
    }

    // Back-and-forth moves between bays 0-1, 2-3 and so on up to 198-199 cancel out in every
    // projected count but pad the list: 100 pairs in two directions make 200 calls of filler moves
    // each.
    const int filler = std::max(0, int((moveCount - plan.moves.size()) / existing));
    for (int k = 1; k <= 199; k += 2) {
        addDemoMoves(plan, bay(k - 1), bay(k), filler);
        addDemoMoves(plan, bay(k), bay(k - 1), filler);
    }
    // The remainder of that division goes to bays 0 and 1, so the total reaches moveCount exactly;
    // if matching already passed moveCount, rest is negative and nothing is added.
    const int rest = int(moveCount - plan.moves.size());
    if (rest > 0) {
        addDemoMoves(plan, bay(0), bay(1), rest / 2);
        addDemoMoves(plan, bay(1), bay(0), rest - rest / 2);
    }
    return plan;
}

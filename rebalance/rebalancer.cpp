/*
 * Plans and runs the spreading of MXF media files over numbered subfolders. computePlan counts the
 * media in each subfolder, groups the scanned files by master mob id and gives each group a home.
 * Planner then keeps each group together while moving it into folders with room, allocating new
 * numbers as needed, and the in and out moves are tallied per folder. execute runs a plan on the
 * worker thread through RebalanceRun in a fixed order: open the journal, restore stranded probes,
 * probe one file per source folder, create folders, move group by group, reset the databases,
 * remove created folders left empty, and close the journal.
 */
#include "rebalance/rebalancer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>

#include "core/avidnames.h"
#include "core/hiddennames.h"
#include "core/numberlocale.h"
#include "ops/opitemguard.h"
#include "ops/oplog.h"
#include "platform/fileidentity.h"
#include "platform/foldercount.h"
#include "platform/folderlisting.h"
#include "platform/renamenoreplace.h"
#include "scan/medianames.h"

namespace {

// The most files a folder may hold after the plan: below Avid's limit.
constexpr int folderCapacity = avidFolderFileLimit - 1;

// A parked or probe file belongs to a pending recovery that finds it by its
// path, so it must stay where it is.
bool isPinnedName(QStringView name)
{
    // nameBeforeParkingMarker shortens only a name that carries a marker, so a change in length is
    // the test.
    return nameBeforeParkingMarker(name).size() != name.size();
}

// A scanned file and the folder it was found in; file points into the list given to computePlan
// and is valid only during that call.
struct ClipGroupMember
{
    const MediaFile* file = nullptr;
    MxfFolderId folder;
};

// key holds the master mob id as scanned (empty for lone files), and firstIndex holds the scan
// position of the first member, which is the last tiebreak of the group sort.
struct ClipGroup
{
    MxfFolderId home;
    QString key;
    QList<ClipGroupMember> members;
    int firstIndex = 0;
};

// Keeps each numbered folder's projected count in counts as moves are planned, along with the
// numbers found on disk and those this plan allocated, and writes moves and new folders straight
// into the plan.
class Planner
{
public:
    explicit Planner(RebalancePlan& planned)
        : plan(planned)
    {
    }

    QSet<int> usedNumbers(const QString& prefix) const
    {
        return existingNumbers.value(prefix) | allocatedNumbers.value(prefix);
    }

    // Returns 0 for a prefix with no folders, so the first folder allocated for it is number 1.
    int highestUsed(const QString& prefix) const
    {
        int highest = 0;
        for (int n : existingNumbers.value(prefix))
            highest = std::max(highest, n);
        for (int n : allocatedNumbers.value(prefix))
            highest = std::max(highest, n);
        return highest;
    }

    // Numbers below the highest are never reused; past the largest int there
    // is no folder to give.
    std::optional<MxfFolderId> allocateFolder(const QString& prefix)
    {
        const int highest = highestUsed(prefix);
        if (highest == INT_MAX)
            return std::nullopt;
        // With Edit14.1 and Edit14.3 in use this gives Edit14.4; the gap at 2 is not filled.
        MxfFolderId id{prefix, highest + 1};
        allocatedNumbers[prefix].insert(id.number);
        // A new folder starts at zero in counts, so its room is the full capacity.
        counts.insert(id, 0);
        plan.newFolders.append(id);
        RebalanceFolder folder;
        folder.name = MxfFolderId::folderName(id);
        folder.id = id;
        folder.isNew = true;
        folder.isNumbered = true;
        plan.folders.append(folder);
        return id;
    }

    int count(const MxfFolderId& id) const { return counts.value(id, 0); }
    // Negative for a folder already above capacity.
    int room(const MxfFolderId& id) const { return folderCapacity - count(id); }

    void addMove(const ClipGroupMember& member, const MxfFolderId& target)
    {
        plan.moves.append(
            RebalanceMove{member.file->filePath, target, member.file->masterMobId, member.file->sizeBytes});
        // The member's scan folder loses one and the target gains one, so counts stays the
        // projected count for every later decision.
        counts[member.folder] -= 1;
        counts[target] += 1;
    }

    void moveAllNotIn(const ClipGroup& group, qsizetype from, qsizetype size, const MxfFolderId& target)
    {
        for (qsizetype i = from; i < from + size; ++i) {
            // Members already in the target add no move, since the target's count already includes
            // them.
            if (!(group.members[i].folder == target))
                addMove(group.members[i], target);
        }
    }

    void placeSmall(const ClipGroup& group)
    {
        const int size = int(group.members.size());
        int atHome = 0;
        for (const ClipGroupMember& member : group.members)
            atHome += member.folder == group.home ? 1 : 0;
        // Nothing moves when the whole group is already at home and home is either unknown to
        // counts or within capacity.
        if (atHome == size && (!counts.contains(group.home) || count(group.home) <= folderCapacity))
            return;

        std::optional<MxfFolderId> target;
        // Only members outside home add to it: a group of 10 with 7 already at home needs 3 more
        // places there.
        if (count(group.home) + (size - atHome) <= folderCapacity) {
            target = group.home;
        } else {
            // Otherwise takes the lowest-numbered folder of the same prefix, existing or
            // allocated, that can hold the whole group; the numbers are sorted because the set's
            // order is arbitrary.
            QList<int> numbers = usedNumbers(group.home.prefix).values();
            std::sort(numbers.begin(), numbers.end());
            for (int n : std::as_const(numbers)) {
                const MxfFolderId candidate{group.home.prefix, n};
                if (count(candidate) + size <= folderCapacity) {
                    target = candidate;
                    break;
                }
            }
            if (!target)
                target = allocateFolder(group.home.prefix);
        }
        if (target)
            moveAllNotIn(group, 0, size, *target);
    }

    // Handles groups too big for one folder. The first chunk stays at home only if the whole group
    // fits there; otherwise every chunk goes to a newly allocated folder, filled to capacity in
    // member order.
    void placeLarge(const ClipGroup& group)
    {
        const qsizetype size = group.members.size();
        qsizetype placed = 0;
        while (placed < size) {
            std::optional<MxfFolderId> target;
            if (placed == 0 && size <= room(group.home))
                target = group.home;
            else
                target = allocateFolder(group.home.prefix);
            // Members not placed by this point stay in their folders.
            if (!target)
                return;
            const qsizetype chunk = std::min<qsizetype>(room(*target), size - placed);
            // Stops instead of looping forever when the target has no room.
            if (chunk <= 0)
                return;
            moveAllNotIn(group, placed, chunk, *target);
            placed += chunk;
        }
    }

    RebalancePlan& plan;
    QHash<MxfFolderId, int> counts;
    QHash<QString, QSet<int>> existingNumbers;
    QHash<QString, QSet<int>> allocatedNumbers;
};

// Picks the prefix holding the most members, then the lowest member number within that prefix.
// Prefixes are sorted and only a strictly higher count replaces the choice, so ties go to the
// prefix that sorts first. Members in Edit14.3, Edit14.5 and 7 give the home Edit14.3.
void findHome(ClipGroup& group)
{
    QList<std::pair<QString, int>> perPrefix;
    for (const ClipGroupMember& member : std::as_const(group.members)) {
        auto it = std::find_if(perPrefix.begin(), perPrefix.end(),
                               [&](const auto& entry) { return entry.first == member.folder.prefix; });
        if (it == perPrefix.end())
            perPrefix.append({member.folder.prefix, 1});
        else
            ++it->second;
    }
    std::sort(perPrefix.begin(), perPrefix.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    int best = -1;
    for (const auto& [prefix, count] : std::as_const(perPrefix)) {
        if (count > best) {
            best = count;
            group.home.prefix = prefix;
        }
    }
    int number = 0;
    for (const ClipGroupMember& member : std::as_const(group.members)) {
        if (member.folder.prefix == group.home.prefix && (number == 0 || member.folder.number < number))
            number = member.folder.number;
    }
    // The fallback of 1 applies only to a group with no members.
    group.home.number = number > 0 ? number : 1;
}

} // namespace

// Files without a master mob id each form a group of one, keyed by their path.
QString Rebalancer::groupKey(const QString& masterMobId, const QString& filePath)
{
    if (!masterMobId.isEmpty())
        return masterMobId;
    return QStringLiteral("__lone__:") + filePath;
}

RebalancePlan Rebalancer::computePlan(const QString& mxfRoot, const QString& volumeName, const QList<MediaFile>& files)
{
    RebalancePlan plan;
    plan.mxfRoot = mxfRoot;
    plan.volumeName = volumeName;
    // A missing root, or one that is not a folder, yields a plan with no folders and no moves.
    if (mxfRoot.isEmpty() || !QFileInfo(mxfRoot).isDir())
        return plan;

    Planner planner(plan);

    QList<FolderEntry> subfolders = listFolderEntries(mxfRoot);
    // Only folders are kept, sorted by name, so plan.folders lists them in name order ahead of any
    // folder that allocateFolder appends.
    subfolders.erase(
        std::remove_if(subfolders.begin(), subfolders.end(), [](const FolderEntry& entry) { return !entry.isDir; }),
        subfolders.end());
    std::sort(subfolders.begin(), subfolders.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    const QString rootPrefix = mxfRoot + QLatin1Char('/');
    for (const FolderEntry& entry : std::as_const(subfolders)) {
        // Every file the scan lists as media counts, not only ".mxf" names: all
        // of them move with their clip, so counting fewer would let a folder keep
        // 5,000 files while its projected count says 4,995.
        const int mediaCount = countFolderFiles(rootPrefix + entry.name, isListedMediaFileName);
        // Names that don't parse are listed with their counts but never numbered, so Planner
        // neither counts them nor moves files into them.
        const std::optional<MxfFolderId> id = MxfFolderId::parse(entry.name);
        RebalanceFolder folder;
        folder.name = entry.name;
        folder.mxfCount = mediaCount;
        if (id) {
            folder.id = *id;
            folder.isNumbered = true;
            planner.existingNumbers[id->prefix].insert(id->number);
            planner.counts.insert(*id, mediaCount);
        }
        plan.folders.append(folder);
    }

    QHash<MxfFolderId, qint64> bytesPerFolder;
    QHash<QString, qsizetype> groupIndex;
    QList<ClipGroup> groups;
    QString lastFolderName;
    std::optional<MxfFolderId> lastFolder;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const MediaFile& file = files[i];
        // The folder name is parsed once for each run of consecutive files in the same folder;
        // files outside a numbered folder are skipped entirely.
        if (i == 0 || file.folder != lastFolderName) {
            lastFolderName = file.folder;
            lastFolder = MxfFolderId::parse(file.folder);
        }
        if (!lastFolder)
            continue;
        // Bytes are summed before the pinned check, so parked and probe files count toward their
        // folder's size but never move.
        bytesPerFolder[*lastFolder] += file.sizeBytes;
        if (isPinnedName(QStringView(file.filePath).mid(file.filePath.lastIndexOf(QLatin1Char('/')) + 1)))
            continue;
        const QString key = groupKey(file.masterMobId, file.filePath);
        auto found = groupIndex.constFind(key);
        if (found == groupIndex.cend()) {
            found = groupIndex.insert(key, groups.size());
            ClipGroup group;
            // The group keeps the raw mob id, not the result of groupKey.
            group.key = file.masterMobId;
            group.firstIndex = int(i);
            groups.append(group);
        }
        // The pointer stays valid because files is not changed while planning.
        groups[*found].members.append(ClipGroupMember{&file, *lastFolder});
    }

    for (RebalanceFolder& folder : plan.folders) {
        // Numbered folders without any scanned files get 0 bytes.
        if (folder.isNumbered)
            folder.bytes = bytesPerFolder.value(folder.id, 0);
    }

    for (ClipGroup& group : groups)
        findHome(group);
    // Groups that share a home are placed largest first, so the big ones claim its room before the
    // small ones; equal sizes keep scan order.
    std::sort(groups.begin(), groups.end(), [](const ClipGroup& a, const ClipGroup& b) {
        if (a.home.prefix != b.home.prefix)
            return a.home.prefix < b.home.prefix;
        if (a.home.number != b.home.number)
            return a.home.number < b.home.number;
        if (a.members.size() != b.members.size())
            return a.members.size() > b.members.size();
        return a.firstIndex < b.firstIndex;
    });
    for (const ClipGroup& group : std::as_const(groups)) {
        // Groups of up to folderCapacity - 1 members go through placeSmall; larger ones are split
        // by placeLarge.
        if (group.members.size() <= folderCapacity - 1)
            planner.placeSmall(group);
        else
            planner.placeLarge(group);
    }

    // Maps each numbered folder, including those allocated during placement, to its index for the
    // in and out tallies.
    QHash<MxfFolderId, qsizetype> folderIndex;
    for (qsizetype i = 0; i < plan.folders.size(); ++i) {
        if (plan.folders[i].isNumbered)
            folderIndex.insert(plan.folders[i].id, i);
    }
    QString lastSource;
    std::optional<MxfFolderId> lastSourceId;
    for (const RebalanceMove& move : std::as_const(plan.moves)) {
        // The source folder is resolved once for each run of moves from the same directory;
        // lastSource starts null, so the first move always resolves it.
        const QStringView dir = QStringView(move.srcPath).left(move.srcPath.lastIndexOf(QLatin1Char('/')));
        if (lastSource.isNull() || dir != lastSource) {
            lastSource = dir.toString();
            lastSourceId = MxfFolderId::fromFilePath(move.srcPath);
        }
        if (lastSourceId) {
            auto from = folderIndex.constFind(*lastSourceId);
            if (from != folderIndex.cend()) {
                plan.folders[*from].outCount += 1;
                plan.folders[*from].outBytes += move.size;
            }
        }
        // Targets are already ids, so no path needs parsing; a target without a folder entry goes
        // untallied.
        auto to = folderIndex.constFind(move.target);
        if (to != folderIndex.cend()) {
            plan.folders[*to].inCount += 1;
            plan.folders[*to].inBytes += move.size;
        }
    }
    return plan;
}

namespace {

// A path with no slash is returned whole, since lastIndexOf gives -1.
QString fileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

std::optional<MxfFolderId> sourceFolderOf(const QString& path)
{
    return MxfFolderId::fromFilePath(path);
}

// One run of a plan on the worker thread: its journal, its counters and the
// folders it touched or made. Rebalancer::execute takes the steps in order.
class RebalanceRun
{
public:
    // plan is held by reference and must outlive the run, as the lambda's copy in executeAsync
    // does.
    RebalanceRun(Rebalancer& rebalancer, const RebalancePlan& runPlan)
        : owner(rebalancer)
        , plan(runPlan)
        , root(runPlan.mxfRoot + QLatin1Char('/'))
        , total(int(runPlan.moves.size()))
    {
    }

    void openJournal();
    void recoverProbes();
    // The pre-flight test of every source folder. Returns why the run must
    // stop, with the test's fail record written; empty when every test passed.
    QString testRenames();
    // The one way out before any move: the journal ends and the reason goes
    // to the dialog.
    void abort(const QString& reason);
    void createFolders();
    void moveClipGroups();
    void resetDatabases();
    void removeUnusedFolders();
    void finish();

private:
    QString folderPath(const MxfFolderId& id) const { return root + MxfFolderId::folderName(id); }
    // Each source folder with its moves in plan order.
    QList<std::pair<MxfFolderId, QList<int>>> probeCandidates() const;
    QString testFolder(const MxfFolderId& folder, const QList<int>& candidates, const QString& suffix);
    // The plan's move indexes by clip group, in the order of each group's first move.
    QList<QList<int>> clipGroups() const;
    void moveFile(const RebalanceMove& move, const QString& name);
    void reportProgress(const QString& name);

    Rebalancer& owner;
    const RebalancePlan& plan;
    const QString root;
    const int total;
    std::unique_ptr<OpLog> journal;
    // succeeded and failed count finished moves, while done counts every move tried and drives the
    // progress reports.
    int succeeded = 0;
    int failed = 0;
    bool cancelled = false;
    // The folders this run made itself, by identity: one it leaves empty (a
    // cancel before its moves, or moves that all failed) goes again.
    QList<std::pair<QString, FileIdentity>> created;
    // Every source and target folder of a successful move; resetDatabases removes the databases of
    // each one.
    QSet<MxfFolderId> touched;
    int resetFolders = 0;
    QElapsedTimer clock;
    qint64 lastProgress = 0;
    int done = 0;
    bool warnedJournal = false;
};

void RebalanceRun::openJournal()
{
    // A journal that fails to open only logs a warning, and the run goes on.
    journal = std::make_unique<OpLog>(OpLog::Rebalance, QJsonObject{{QLatin1String(OpLog::MxfRootKey), plan.mxfRoot}});
    if (!journal->isOpen())
        emit owner.log(QtWarningMsg, OpLog::openFailedMessage(OpLog::Rebalance));
}

void RebalanceRun::recoverProbes()
{
    // Runs before the pre-flight test, so probe files left by an earlier run are back in place
    // before new probes are made.
    const ProbeRecoveryResult recovered = recoverStrandedProbes(plan.mxfRoot);
    for (const QString& name : recovered.restored)
        emit owner.log(QtInfoMsg, QStringLiteral("Recovered stranded probe file: %1").arg(name));
    for (const QString& name : recovered.stranded)
        emit owner.log(QtCriticalMsg,
                       QStringLiteral("Stranded probe file '%1' couldn't be restored (its original "
                                      "name may be taken); left in place.")
                           .arg(name));
}

// Folders come in the order of their first move; moves whose source path names no numbered folder
// are left out.
QList<std::pair<MxfFolderId, QList<int>>> RebalanceRun::probeCandidates() const
{
    QList<std::pair<MxfFolderId, QList<int>>> probes;
    QHash<MxfFolderId, qsizetype> probeIndex;
    for (int i = 0; i < total; ++i) {
        const std::optional<MxfFolderId> folder = sourceFolderOf(plan.moves[i].srcPath);
        if (!folder)
            continue;
        auto found = probeIndex.constFind(*folder);
        if (found == probeIndex.cend()) {
            found = probeIndex.insert(*folder, probes.size());
            probes.append({*folder, QList<int>()});
        }
        probes[*found].second.append(i);
    }
    return probes;
}

QString RebalanceRun::testRenames()
{
    // The fresh UUID after the marker makes this run's probe names differ from those of earlier
    // runs.
    const QString suffix = rebalanceProbeMarker + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Stops at the first folder that refuses; the folders tested before it already have their
    // probe renamed back.
    for (const auto& [folder, candidates] : probeCandidates()) {
        const QString refusal = testFolder(folder, candidates, suffix);
        if (!refusal.isEmpty())
            return refusal;
    }
    return QString();
}

// The first file of the folder still there is its probe: renamed to the
// probe name and back.
QString RebalanceRun::testFolder(const MxfFolderId& folder, const QList<int>& candidates, const QString& suffix)
{
    for (int candidate : candidates) {
        const QString& source = plan.moves[candidate].srcPath;
        const QString probe = source + suffix;
        OpItemGuard guard(journal.get());
        // The op is journaled before the rename, so a run killed between the two renames leaves a
        // record that names the probe.
        guard.id = journal->op(source, probe, 0, QString());
        if (!renameNoReplace(source, probe)) {
            // Gone since the scan: no refusal. Its move says so; the next
            // file of the folder is tried.
            if (!QFileInfo::exists(source) && !QFileInfo::exists(probe)) {
                journal->skip(guard.id);
                guard.settled = true;
                continue;
            }
            journal->fail(guard.id, QStringLiteral("probe rename-out refused"), false);
            guard.settled = true;
            return Rebalancer::tr("Cannot rename files in folder '%1'. Quit Avid Media Composer (or any other app "
                                  "that has these files open) and try again.")
                .arg(MxfFolderId::folderName(folder));
        }
        bool restored = false;
        // Up to five tries, with a 100 ms pause after each failed one.
        for (int attempt = 0; attempt < 5 && !restored; ++attempt) {
            restored = renameNoReplace(probe, source);
            if (!restored)
                QThread::msleep(100);
        }
        if (!restored) {
            journal->fail(guard.id, QStringLiteral("probe restore failed"), true);
            guard.settled = true;
            return Rebalancer::tr("Couldn't restore a pre-flight test rename. '%1' needs to be renamed back to '%2' "
                                  "— Avid or another app probably grabbed it between the two attempts. No rebalance "
                                  "moves have been made; ClipHarbour will keep trying to restore it on the next "
                                  "launch.")
                .arg(probe, source);
        }
        // A probe renamed out and back changes nothing, so it is journaled as skipped, and one
        // success ends the folder's test. A folder whose candidates all vanished passes as well.
        journal->skip(guard.id);
        guard.settled = true;
        break;
    }
    return QString();
}

void RebalanceRun::abort(const QString& reason)
{
    // Ends the journal, and removeIfClean may remove it, before the dialog hears the reason.
    journal->end(0, 1, 0, false);
    journal->removeIfClean();
    emit owner.aborted(reason);
}

void RebalanceRun::createFolders()
{
    for (const MxfFolderId& id : plan.newFolders) {
        const QString path = folderPath(id);
        // mkdir refuses a folder that exists, so one it makes is this run's.
        if (!QFileInfo::exists(path) && QDir().mkdir(path)) {
            const FileIdentity identity = fileIdentityOf(path);
            // Without a valid identity the folder is not recorded, so it is never removed.
            if (identity.valid)
                created.append({path, identity});
        } else if (!QDir().mkpath(path)) {
            emit owner.log(QtCriticalMsg, QStringLiteral("Failed to create folder: %1").arg(path));
        }
    }
}

// Uses the same groupKey as computePlan; Planner appends each group's moves in one stretch, so
// each list here covers one whole placement.
QList<QList<int>> RebalanceRun::clipGroups() const
{
    QList<QList<int>> groups;
    QHash<QString, qsizetype> groupIndex;
    for (int i = 0; i < total; ++i) {
        const RebalanceMove& move = plan.moves[i];
        const QString key = Rebalancer::groupKey(move.masterMobId, move.srcPath);
        auto found = groupIndex.constFind(key);
        if (found == groupIndex.cend()) {
            found = groupIndex.insert(key, groups.size());
            groups.append(QList<int>());
        }
        groups[*found].append(i);
    }
    return groups;
}

// The cancel flag is read only between clip groups: a group once begun is
// finished, so no clip is left split by a cancel.
void RebalanceRun::moveClipGroups()
{
    clock.start();
    for (const QList<int>& group : clipGroups()) {
        if (owner.worker.stopRequested.load()) {
            cancelled = true;
            // The remaining groups stay unmoved, and the run reports itself cancelled.
            break;
        }
        for (int index : group) {
            const RebalanceMove& move = plan.moves[index];
            const QString name = fileNameOf(move.srcPath);
            moveFile(move, name);
            ++done;
            // A journal write failure is logged once, and the moves go on.
            if (journal->writeFailed && !warnedJournal) {
                warnedJournal = true;
                emit owner.log(QtCriticalMsg, OpLog::stoppedWritingMessage());
            }
            reportProgress(name);
        }
    }
}

void RebalanceRun::moveFile(const RebalanceMove& move, const QString& name)
{
    const QString destination = folderPath(move.target) + QLatin1Char('/') + name;
    const QFileInfo source(move.srcPath);
    // A destination that is taken or a source that has vanished counts as failed, with no journal
    // entry.
    if (QFileInfo::exists(destination)) {
        emit owner.log(QtCriticalMsg, QStringLiteral("Destination already exists, skipping: %1").arg(destination));
        ++failed;
        return;
    }
    if (!source.exists()) {
        emit owner.log(QtWarningMsg, QStringLiteral("Missing since the scan, skipping: %1").arg(move.srcPath));
        ++failed;
        return;
    }
    OpItemGuard guard(journal.get());
    // The size as it is now: recovery takes a destination of any other size
    // for a partial copy and leaves it where it is.
    const qint64 bytes = source.size();
    guard.id = journal->op(move.srcPath, destination, bytes, QString());
    if (renameNoReplace(move.srcPath, destination)) {
        journal->done(guard.id);
        guard.settled = true;
        ++succeeded;
        // Both folders are marked only after a successful rename, so a failed move leaves their
        // databases alone.
        touched.insert(move.target);
        if (const std::optional<MxfFolderId> from = sourceFolderOf(move.srcPath))
            touched.insert(*from);
    } else {
        journal->fail(guard.id, QStringLiteral("rename failed"), false);
        guard.settled = true;
        emit owner.log(QtWarningMsg, QStringLiteral("Move failed: %1 \u2192 %2").arg(move.srcPath, destination));
        ++failed;
    }
}

// One signal per 33 ms at most, and always the last.
void RebalanceRun::reportProgress(const QString& name)
{
    const qint64 now = clock.elapsed();
    // At one move per millisecond this gives about 30 signals a second; done == total forces the
    // final one.
    if (done == total || now - lastProgress >= 33) {
        lastProgress = now;
        emit owner.progress(done, total, name);
    }
}

// Before the end record: a run killed after it must still find the journal,
// so recovery moves the files back and Avid rebuilds the databases either
// way. A folder counts as reset only when none of its databases is left.
void RebalanceRun::resetDatabases()
{
    // A folder counts as reset when each of its two database files is deleted or already absent.
    for (const MxfFolderId& id : std::as_const(touched)) {
        const QString folder = folderPath(id) + QLatin1Char('/');
        bool resetFailed = false;
        for (const QLatin1StringView database : {mobDatabaseName, fileDatabaseName}) {
            const QString path = folder + database;
            if (QFileInfo::exists(path) && !QFile::remove(path)) {
                emit owner.log(QtWarningMsg, QStringLiteral("Couldn't delete %1").arg(path));
                resetFailed = true;
            }
        }
        if (resetFailed)
            emit owner.log(QtWarningMsg,
                           QStringLiteral("The databases of folder %1 weren't reset: Avid may show "
                                          "stale media there until msmMMOB.mdb and msmFMID.pmr are "
                                          "deleted.")
                               .arg(folderPath(id)));
        else
            ++resetFolders;
    }
}

// rmdir takes only an empty folder, so nothing put in it meanwhile is lost.
void RebalanceRun::removeUnusedFolders()
{
    for (const auto& [path, identity] : std::as_const(created)) {
        // A folder at this path that is not the one this run made has a different identity and is
        // kept.
        if (fileIdentityOf(path) == identity)
            QDir().rmdir(path);
    }
}

void RebalanceRun::finish()
{
    journal->end(succeeded, failed, 0, cancelled);
    journal->removeIfClean();

    QLocale& locale = numberLocale();
    // The summary mentions database resets only when at least one folder was reset.
    const QString reset = resetFolders == 0
        ? QString()
        : QStringLiteral(", databases reset in %1 folders").arg(locale.toString(resetFolders));
    emit owner.log(QtInfoMsg,
                   QStringLiteral("Rebalance %1: %2 moved, %3 failed%4")
                       .arg(cancelled ? QStringLiteral("cancelled") : QStringLiteral("complete"),
                            locale.toString(succeeded), locale.toString(failed), reset));
    emit owner.finished(succeeded, failed, cancelled);
    // Releases the journal here, on the worker thread, before execute returns.
    journal.reset();
}

} // namespace

ProbeRecoveryResult Rebalancer::recoverStrandedProbes(const QString& mxfRoot)
{
    // Delegates to the free function of the same name in the global namespace.
    return ::recoverStrandedProbes(mxfRoot);
}

Rebalancer::Rebalancer(QObject* parent)
    : QObject(parent)
{
}

Rebalancer::~Rebalancer()
{
    worker.stop();
}

void Rebalancer::executeAsync(const RebalancePlan& plan)
{
    // The plan is captured by value, so the caller's plan may change or go away once this returns;
    // the run refers to the lambda's copy.
    worker.start([this, plan] { execute(plan); });
}

void Rebalancer::execute(const RebalancePlan& plan)
{
    // The steps must run in this order: probes are recovered before new ones are made, an abort
    // comes before any folder is created, and created folders left empty are removed only after
    // the moves.
    RebalanceRun run(*this, plan);
    run.openJournal();
    run.recoverProbes();
    const QString refusal = run.testRenames();
    if (!refusal.isEmpty()) {
        run.abort(refusal);
        return;
    }
    run.createFolders();
    run.moveClipGroups();
    run.resetDatabases();
    run.removeUnusedFolders();
    run.finish();
}

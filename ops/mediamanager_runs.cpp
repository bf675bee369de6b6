#include "ops/mediamanager.h"

#include "core/debugswitches.h"
#include "ops/opitemguard.h"
#include "ops/oplog.h"
#include "ops/oprecovery.h"
#include "ops/parkguard.h"
#include "ops/verifiedcopy.h"
#include "platform/diskcommit.h"
#include "platform/fileidentity.h"
#include "platform/filenamecodec.h"
#include "platform/removefile.h"
#include "platform/renamenoreplace.h"
#include "platform/seekpenalty.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QStorageInfo>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <vector>

namespace {

const QString parkFailedMessage = QStringLiteral("Couldn't move the existing destination aside. Nothing changed.");

const QString offVolumeMessage =
    QStringLiteral("The destination folder is no longer on the volume it was on when the run started (was it "
                   "unmounted?), so nothing was written there.");

QJsonObject copyMoveMeta(const QString& destination, bool preserveStructure)
{
    QJsonObject meta;
    meta.insert(QStringLiteral("dest"), destination);
    meta.insert(QStringLiteral("preserve"), preserveStructure);
    return meta;
}

// The size as it is now: a file changed since the scan must not read as a
// partial copy at recovery.
qint64 currentSize(const MediaFile& file)
{
    const QFileInfo info(file.filePath);
    return info.exists() ? info.size() : file.sizeBytes;
}

} // namespace

void MediaManager::commitRunFolders(RunState& state)
{
    QStringList failed;
    if (!state.commits.commitAll(&failed) && !failed.isEmpty())
        emit operationLog(QtWarningMsg,
                          QStringLiteral("The disk didn't confirm the changes of this run in %1. Until the system "
                                         "has written them, a power cut can undo them there.")
                              .arg(failed.join(QStringLiteral(", "))));
}

void MediaManager::runCopy(QList<MediaFile> files, const QString& destination, bool preserveStructure,
                           const QHash<QString, ConflictPolicy>& policies)
{
    runTransfer(OpLog::Copy, files, destination, preserveStructure, policies);
}

void MediaManager::runMove(QList<MediaFile> files, const QString& destination, bool preserveStructure,
                           const QHash<QString, ConflictPolicy>& policies)
{
    runTransfer(OpLog::Move, files, destination, preserveStructure, policies);
}

void MediaManager::runTransfer(OpLog::Kind kind, const QList<MediaFile>& files, const QString& destination,
                               bool preserveStructure, const QHash<QString, ConflictPolicy>& policies)
{
    const bool move = kind == OpLog::Move;
    const int count = int(files.size());
    const QString label = move ? QStringLiteral("Move") : QStringLiteral("Copy");
    emit operationLog(QtInfoMsg,
                      QStringLiteral("%1 %2 files to %3")
                          .arg(move ? QStringLiteral("Moving") : QStringLiteral("Copying"))
                          .arg(count)
                          .arg(destination));
    auto log = std::make_unique<OpLog>(kind, copyMoveMeta(destination, preserveStructure));
    if (!log->isOpen())
        emit operationLog(QtWarningMsg, OpLog::openFailedMessage(kind));

    RunState state;
    state.destination = destination;
    bool destinationRead = false;
    if (QFileInfo(destination).isDir())
        state.destinationVolume = volumeIdOf(destination, &destinationRead);
    QList<SetAside> setAside;
    int reached = 0;
    if (!destinationRead && count > 0 && !stopRequested()) {
        emit operationLog(QtCriticalMsg,
                          QStringLiteral("The destination folder %1 doesn't exist or can't be "
                                         "read, so nothing was %2.")
                              .arg(destination, move ? QStringLiteral("moved") : QStringLiteral("copied")));
    } else if (const int depth = inFlightDepth(move, files, state); depth > 1) {
        transferInFlight(move, files, destination, preserveStructure, policies, state, *log, setAside, reached, depth);
    } else {
        for (int i = 0; i < count;) {
            if (stopRequested() || state.halted() || log->broken())
                break;
            const MediaFile& file = files.at(i);
            const QString destPath = destinationPathFor(file, destination, preserveStructure);
            // Renames within the volume go in batches: two journal commits
            // and one of the folders for many files.
            if (move && renameBatchable(file, destPath, state)) {
                bool cancelled = false;
                i = renameBatch(files, i, destination, preserveStructure, policies, state, *log, setAside, reached,
                                cancelled);
                if (cancelled)
                    break;
                continue;
            }
            emit operationProgress(file.fileName, i + 1, count, 0.0);
            warnIfJournalStopped(state, *log);
            lastCopyFault = CopyCore::NoFault;
            const ItemEnd end = move ? moveItem(file, destPath, i + 1, count, policies, state, *log, setAside)
                                     : copyItem(file, destPath, i + 1, count, policies, state, *log);
            if (end == ItemCancelled)
                break;
            reached = i + 1;
            countItem(end, file, destPath, state);
            ++i;
        }
    }

    const bool stopped = stopRequested();
    // An item interrupted by a cancel was rolled back: it counts with the
    // ones never started.
    const int notStarted = count - reached;
    // The end record lets recovery forget the run: what it renamed must be
    // on the disk first.
    commitRunFolders(state);
    log->end(state.succeeded, state.failed, state.skipped, stopped);
    // Until the end record is on disk, recovery of a move journal moves every
    // announced move back and needs the originals that were replaced. A
    // journal that failed cannot say the run ended: the moves that replaced
    // an original are undone instead, or left to the next start.
    if (!log->broken()) {
        for (const SetAside& parked : std::as_const(setAside)) {
            if (parked.identity.valid)
                ParkGuard::removeOwn(parked.path, parked.identity);
            else
                removeFile(parked.path);
            state.commits.noteOutOf(QFileInfo(parked.path).absolutePath());
        }
        // Once the journal is gone nothing would remove them any more.
        commitRunFolders(state);
    } else {
        warnIfJournalStopped(state, *log);
        putBackSetAside(setAside, state, *log);
        // What the undo renamed is on the disk before the journal goes.
        commitRunFolders(state);
    }
    log->removeIfClean();
    if (state.destinationFull && notStarted > 0)
        emit operationLog(QtCriticalMsg,
                          QStringLiteral("The destination %1 is full, so the run stopped: %2 "
                                         "item(s) were not started.")
                              .arg(destination)
                              .arg(notStarted));
    else if (state.sourceGone && notStarted > 0)
        emit operationLog(QtCriticalMsg, sourceGoneText(state.goneSource, notStarted));
    if (notStarted > 0)
        emit operationLog(state.failed > 0 || !stopped ? QtWarningMsg : QtInfoMsg,
                          stoppedSummaryText(label, stopped && !state.halted(), state.succeeded, state.failed,
                                             state.skipped, notStarted));
    else
        emit operationLog(state.failed > 0 || log->broken() ? QtWarningMsg : QtInfoMsg,
                          summaryText(label, state.succeeded, state.failed, state.skipped));
    emit operationFinished(state.succeeded, state.failed);
}

void MediaManager::countItem(ItemEnd end, const MediaFile& file, const QString& destPath, RunState& state)
{
    if (end == ItemSucceeded)
        ++state.succeeded;
    else if (end == ItemFailed)
        ++state.failed;
    else if (end == ItemSkipped)
        ++state.skipped;
    if (end == ItemFailed && destinationLooksFull(destPath, currentSize(file)))
        state.destinationFull = true;
    else if (end == ItemFailed)
        haltIfSourceGone(file, state);
}

bool MediaManager::haltIfSourceGone(const MediaFile& file, RunState& state)
{
    if (!sourceVolumeGone(file))
        return false;
    state.sourceGone = true;
    state.goneSource = file.volumeRoot.isEmpty() ? QFileInfo(file.filePath).absolutePath() : file.volumeRoot;
    return true;
}

bool MediaManager::sourceVolumeGone(const MediaFile& file)
{
    const QFileInfo folder(QFileInfo(file.filePath).absolutePath());
    if (QFileInfo::exists(file.filePath) || folder.exists())
        return false;
    // A volume that went away leaves at most its empty mount point; a folder
    // removed on a volume still there leaves the rest of the volume.
    if (file.volumeRoot.isEmpty())
        return false;
    const QFileInfo root(file.volumeRoot);
    return !root.exists() || (root.isDir() && QDir(file.volumeRoot).isEmpty());
}

bool MediaManager::renameBatchable(const MediaFile& file, const QString& destPath, RunState& state)
{
    if (qEnvironmentVariableIsSet("CLIPHARBOUR_FORCE_MOVE_COPY"))
        return false;
    // Only an item with nothing to decide: a free destination no other item
    // has claimed. Every other one goes on its own, conflict policy and all.
    if (!pathRoundTrips(file.filePath) || !pathRoundTrips(destPath) || CopyCore::occupied(destPath)
        || state.claims.contains(locationOf(destPath, state)))
        return false;
    // Folders below the destination are made only on its volume.
    const std::optional<quint64> volume = sourceVolumeOf(file, state);
    return volume && *volume == state.destinationVolume;
}

std::optional<quint64> MediaManager::sourceVolumeOf(const MediaFile& file, RunState& state)
{
    const QString folder = QFileInfo(file.filePath).absolutePath();
    auto known = state.sourceVolumes.constFind(folder);
    if (known == state.sourceVolumes.constEnd()) {
        bool ok = false;
        const quint64 volume = volumeIdOf(folder, &ok);
        known = state.sourceVolumes.insert(folder, ok ? std::optional<quint64>(volume) : std::nullopt);
    }
    return *known;
}

namespace {

// Two destinations that may be one file on a file system that folds case or
// normalises names.
QString foldedName(const QString& path)
{
    return path.normalized(QString::NormalizationForm_C).toCaseFolded();
}

} // namespace

int MediaManager::renameBatch(const QList<MediaFile>& files, int first, const QString& destination,
                              bool preserveStructure, const QHash<QString, ConflictPolicy>& policies, RunState& state,
                              OpLog& log, QList<SetAside>& setAside, int& reached, bool& cancelled)
{
    struct Pending
    {
        int index = 0;
        QString destPath;
        std::unique_ptr<ParkGuard> guard;
        std::unique_ptr<OpItemGuard> item;
        // Ended before its op record (its signal has gone, or waits in
        // `earlyMessage`); counted in turn.
        std::optional<ItemEnd> early;
        QString earlyMessage;
        bool renamed = false;
    };
    const int count = int(files.size());
    std::vector<Pending> batch;
    QSet<QString> names;
    QElapsedTimer clock;
    clock.start();

    // The op records of the batch, committed together.
    log.holdCommits();
    int next = first;
    for (; next < count && int(batch.size()) < renameBatchItems; ++next) {
        if (stopRequested() || (!batch.empty() && clock.elapsed() >= renameBatchMs))
            break;
        const MediaFile& file = files.at(next);
        QString destPath = destinationPathFor(file, destination, preserveStructure);
        if (names.contains(foldedName(destPath)) || !renameBatchable(file, destPath, state) || log.broken())
            break;
        warnIfJournalStopped(state, log);
        lastCopyFault = CopyCore::NoFault;
        if (slowModeEnabled.load())
            QThread::msleep(2000);
        Pending pending;
        pending.index = next;
        if (const std::optional<ItemEnd> end =
                prepareItem(file, destPath, policies, state, true, &pending.earlyMessage)) {
            pending.early = *end;
            pending.destPath = destPath;
            batch.push_back(std::move(pending));
            continue;
        }
        names.insert(foldedName(destPath));
        pending.destPath = destPath;
        pending.guard = std::make_unique<ParkGuard>(destPath, moveReplaceMarker);
        pending.item = std::make_unique<OpItemGuard>(&log);
        announce(file, destPath, *pending.guard, *pending.item, log, sourceStateOf(file.filePath));
        batch.push_back(std::move(pending));
    }
    // Every op record of the batch is on the disk before its first rename.
    log.commitHeld();

    log.holdCommits();
    bool stop = false;
    for (Pending& pending : batch) {
        const MediaFile& file = files.at(pending.index);
        if (stop || stopRequested() || log.broken()) {
            stop = true;
            if (pending.item) {
                log.fail(pending.item->id, QStringLiteral("interrupted"));
                pending.item->settled = true;
            }
            continue;
        }
        if (pending.early) {
            if (!pending.earlyMessage.isEmpty()) {
                emit operationProgress(file.fileName, pending.index + 1, count, 0.0);
                emit operationItemDone(file.fileName, file.filePath, false, pending.earlyMessage, false);
            }
            reached = pending.index + 1;
            countItem(*pending.early, file, pending.destPath, state);
            continue;
        }
        ParkGuard& guard = *pending.guard;
        OpItemGuard& item = *pending.item;
        emit operationProgress(file.fileName, pending.index + 1, count, 0.0);
        if (!parkAnnounced(file, pending.destPath, guard, item, log)) {
            reached = pending.index + 1;
            countItem(ItemFailed, file, pending.destPath, state);
            continue;
        }
        if (renameNoReplace(file.filePath, pending.destPath)) {
            state.commits.noteInto(QFileInfo(pending.destPath).absolutePath());
            state.written.insert(fileIdentityOf(pending.destPath));
            state.commits.noteOutOf(QFileInfo(file.filePath).absolutePath());
            const FileIdentity parkedId = guard.parkedId;
            const QString kept = guard.commitKeepingParked();
            if (!kept.isEmpty())
                setAside.append({kept, parkedId, file.filePath, pending.destPath, fileIdentityOf(pending.destPath),
                                 false, currentSize(file)});
            pending.renamed = true;
            emit operationItemDone(file.fileName, file.filePath, true, QString(), false);
            reached = pending.index + 1;
            countItem(ItemSucceeded, file, pending.destPath, state);
            continue;
        }
        ItemEnd end = ItemFailed;
        if (CopyCore::occupied(pending.destPath)) {
            // Someone else's file took the name: it stays.
            guard.restore();
            settleItemFailure(file, guard, item, log, QStringLiteral("copy failed"));
            emit operationItemDone(file.fileName, file.filePath, false, CopyCore::appearedMessage(), false);
        } else {
            guard.restore();
            if (guard.restoreFailed) {
                reportRestoreFailure(item, guard, file);
                emit operationItemDone(file.fileName, file.filePath, false, parkFailedMessage, false);
            } else {
                // The rename was refused (two mounts of one volume): this
                // item takes the copy path, on its own.
                log.fail(item.id, QStringLiteral("rename failed"));
                item.settled = true;
                log.commitHeld();
                end = moveByCopy(file, pending.destPath, pending.index + 1, count, state, log, setAside);
                log.holdCommits();
            }
        }
        if (end == ItemCancelled) {
            stop = true;
            continue;
        }
        reached = pending.index + 1;
        countItem(end, file, pending.destPath, state);
    }
    // The renames are on the disk before their done records.
    commitRunFolders(state);
    for (Pending& pending : batch) {
        if (pending.renamed) {
            log.done(pending.item->id);
            pending.item->settled = true;
        }
    }
    log.commitHeld();
    cancelled = stop;
    return next;
}

std::optional<MediaManager::ItemEnd> MediaManager::prepareItem(const MediaFile& file, QString& destPath,
                                                               const QHash<QString, ConflictPolicy>& policies,
                                                               RunState& state, bool move, QString* deferred)
{
    // A path whose text does not name its bytes exactly could stand for
    // another file: nothing is done with it.
    if (!pathRoundTrips(file.filePath) || !pathRoundTrips(destPath)) {
        const QString refused = pathRoundTrips(file.filePath) ? destPath : file.filePath;
        emit operationItemDone(file.fileName, file.filePath, false, unsafeNameMessage(refused), false);
        return ItemFailed;
    }
    // Nearly every destination is free: nothing there to decide about.
    const bool taken = CopyCore::occupied(destPath);
    // A file already where it is sent: only a copy beside it (Keep Both)
    // makes sense; anything else would set the source itself aside.
    const QString here = taken ? QFileInfo(file.filePath).canonicalFilePath() : QString();
    if (!here.isEmpty() && here == QFileInfo(destPath).canonicalFilePath()
        && (move || policies.value(file.filePath, Skip) != KeepBoth)) {
        emit operationItemDone(file.fileName, file.filePath, true, QStringLiteral("Skipped: already in this folder"),
                               true);
        return ItemSkipped;
    }
    // A file this run placed is never the original of a later item, by
    // whatever name the file system lets it be reached (case, normalisation).
    if (taken) {
        const FileIdentity there = fileIdentityOf(destPath);
        if (there.valid && state.written.contains(there)) {
            const std::optional<QString> free = findFreeCopyName(destPath);
            if (!free) {
                emit operationItemDone(file.fileName, file.filePath, false,
                                       QStringLiteral("Another selected file already maps to this destination, and "
                                                      "all .Copy.NN names are taken."),
                                       false);
                return ItemFailed;
            }
            emit operationLog(QtInfoMsg,
                              QStringLiteral("Renaming to %1 (another selected file already targets %2)")
                                  .arg(QFileInfo(*free).fileName(), QFileInfo(destPath).fileName()));
            destPath = *free;
        }
    }
    // (With nothing at the destination there is no conflict to resolve.)
    const int conflict = taken ? resolveConflict(file, destPath, policies, state.claims) : ConflictResolution::GoOn;
    if (conflict == ConflictResolution::Skipped)
        return ItemSkipped;
    if (conflict == ConflictResolution::Failed)
        return ItemFailed;
    // A destination no other item has claimed is this item's; one that is
    // claimed takes a new name.
    const QString claim = locationOf(destPath, state);
    if (state.claims.contains(claim)) {
        if (!claimDestination(file, destPath, state.claims))
            return ItemFailed;
    } else {
        state.claims.insert(claim);
    }
    if (!makeFolderBelowDestination(QFileInfo(destPath).absolutePath(), state)) {
        itemFailed(file, offVolumeMessage, deferred);
        return ItemFailed;
    }
    return std::nullopt;
}

void MediaManager::announce(const MediaFile& file, const QString& destPath, const ParkGuard& guard, OpItemGuard& item,
                            OpLog& log, const SourceState& source)
{
    QJsonObject extra;
    if (source.identity.valid)
        extra.insert(QLatin1String(OpLog::SourceIdKey), source.identity.toString());
    // A temporary name is announced before the file is made; its identity
    // follows in a record of its own (OpLog::tempMade).
    if (!guard.tempPath.isEmpty())
        extra.insert(QLatin1String(OpLog::TempKey), guard.tempPath);
    if (!guard.parkedPath.isEmpty() && guard.parkedId.valid)
        extra.insert(QLatin1String(OpLog::ParkedIdKey), guard.parkedId.toString());
    // The op record names the parked path before the rename, so a kill in
    // between leaves recovery a name to look for.
    const qint64 bytes = source.identity.valid && source.size >= 0 ? source.size : currentSize(file);
    item.id = log.op(file.filePath, destPath, bytes, guard.parkedPath, extra);
}

bool MediaManager::parkAnnounced(const MediaFile& file, const QString& destPath, ParkGuard& guard, OpItemGuard& item,
                                 OpLog& log, QString* deferred)
{
    if (!guard.parkedPath.isEmpty() && !guard.park()) {
        if (guard.restoreFailed) {
            // The wrong file was parked and could not go back: it stays
            // under the hidden name, and the journal keeps it for the next start.
            itemFailed(file, CopyCore::appearedMessage(), deferred);
            reportRestoreFailure(item, guard, file);
            guard.parked = false;
            return false;
        }
        itemFailed(file, guard.wrongFile ? CopyCore::appearedMessage() : parkFailedMessage, deferred);
        log.fail(item.id, QStringLiteral("park failed"));
        item.settled = true;
        return false;
    }
    guard.arm();
    CopyCore::reachMoment(CopyCore::Moment::BeforeWrite, destPath);
    return true;
}

bool MediaManager::announceAndPark(const MediaFile& file, const QString& destPath, ParkGuard& guard, OpItemGuard& item,
                                   OpLog& log, const SourceState& source)
{
    announce(file, destPath, guard, item, log, source);
    if (stopOnBrokenJournal(file, item, log, nullptr))
        return false;
    return parkAnnounced(file, destPath, guard, item, log);
}

std::optional<MediaManager::ItemEnd> MediaManager::beginCopy(const MediaFile& file, const QString& destPath,
                                                             ParkGuard& guard, OpItemGuard& item, OpLog& log,
                                                             const SourceState& source, QString* deferred)
{
    QString error;
    // The op record names the temporary file before it exists; it is made
    // new only, and its identity is on the disk before a byte goes into it.
    // A kill anywhere leaves recovery a name and, once there is data, the
    // identity to know the file by.
    guard.tempPath = ParkGuard::besideName(destPath, QString(), QString::fromLatin1(OpLog::TempMarker));
    announce(file, destPath, guard, item, log, source);
    if (stopOnBrokenJournal(file, item, log, deferred))
        return ItemFailed;
    if (!guard.createTemp(&error)) {
        CopyCore::Result result;
        result.fault = CopyCore::DestinationOpen;
        result.errorString = error;
        lastCopyFault = result.fault;
        itemFailed(file, CopyCore::faultMessage(result), deferred);
        log.fail(item.id, QStringLiteral("copy failed"));
        item.settled = true;
        return ItemFailed;
    }
    CopyCore::reachMoment(CopyCore::Moment::TempMade, guard.tempPath);
    log.tempMade(item.id, guard.tempId.toString());
    if (log.broken()) {
        // Still empty, and named by the op record: the run's own.
        guard.tempFile->close();
        ParkGuard::removeOwn(guard.tempPath, guard.tempId);
    }
    if (stopOnBrokenJournal(file, item, log, deferred))
        return ItemFailed;
    if (!parkAnnounced(file, destPath, guard, item, log, deferred))
        return ItemFailed;
    return std::nullopt;
}

std::optional<MediaManager::ItemEnd> MediaManager::settleTransfer(CopyCore::Outcome result, const MediaFile& file,
                                                                  ParkGuard& guard, OpItemGuard& item, OpLog& log)
{
    if (result == CopyCore::Outcome::Cancelled) {
        if (guard.restoreFailed)
            reportRestoreFailure(item, guard, file);
        reportLeftBehind(guard, item);
        if (!item.settled) {
            log.fail(item.id, QStringLiteral("interrupted"));
            item.settled = true;
        }
        if (guard.armed)
            guard.restore();
        return ItemCancelled;
    }
    if (result == CopyCore::Outcome::Failed) {
        settleItemFailure(file, guard, item, log, QStringLiteral("copy failed"));
        return ItemFailed;
    }
    return std::nullopt;
}

MediaManager::ItemEnd MediaManager::placeCopy(const MediaFile& file, const QString& destPath, ParkGuard& guard,
                                              OpItemGuard& item, OpLog& log, const SourceState& source)
{
    auto failWith = [&](CopyCore::Fault fault, const QString& why) {
        CopyCore::Result result;
        result.fault = fault;
        result.errorString = why;
        lastCopyFault = fault;
        guard.restore();
        emit operationItemDone(file.fileName, file.filePath, false, failureText(result, guard), false);
        settleItemFailure(file, guard, item, log, QStringLiteral("copy failed"));
        return ItemFailed;
    };
    // Bytes read from a file that changed meanwhile (edited in place with the
    // same size, or another file renamed over it) are not the file.
    if (!(sourceStateOf(file.filePath) == source))
        return failWith(CopyCore::SourceModified, QString());
    // What the copy holds is on the disk before it takes the name, which
    // is all that marks it as the run's once the volume renumbers its files.
    if (guard.digested && guard.tempFile) {
        log.copied(item.id, guard.digest);
        if (log.holdingCommits())
            log.commitHeld();
    }
    // Without its digest on the disk the copy could not be told from another
    // file once it has the name: it goes, and the run stops.
    if (log.broken()) {
        guard.restore();
        stopOnBrokenJournal(file, item, log, nullptr);
        return ItemFailed;
    }
    QString error;
    if (!guard.place(&error)) {
        if (CopyCore::occupied(destPath))
            return failWith(CopyCore::DestinationAppeared, QString());
        return failWith(CopyCore::PlaceFailed, error);
    }
    // The copy's name is durable before anything counts on it: its done
    // record, or the removal of a moved source.
    if (!commitFolderToDisk(QFileInfo(destPath).absolutePath()))
        return failWith(CopyCore::CommitFailed, QString());
    return ItemSucceeded;
}

MediaManager::ItemEnd MediaManager::copyIntoPlace(const MediaFile& file, const QString& destPath, int current,
                                                  int total, ParkGuard& guard, OpItemGuard& item, OpLog& log,
                                                  bool& attempted)
{
    attempted = false;
    const SourceState source = sourceStateOf(file.filePath);
    if (const std::optional<ItemEnd> end = beginCopy(file, destPath, guard, item, log, source, nullptr))
        return *end;
    attempted = true;
    // A copy is the user's backup: on the disk, and read back from there,
    // before it counts as done.
    const CopyCore::Outcome result = copyFile(file.filePath, destPath, file.fileName, current, total, guard, true);
    if (const std::optional<ItemEnd> end = settleTransfer(result, file, guard, item, log))
        return *end;
    return placeCopy(file, destPath, guard, item, log, source);
}

void MediaManager::itemFailed(const MediaFile& file, const QString& message, QString* deferred)
{
    if (deferred)
        *deferred = message;
    else
        emit operationItemDone(file.fileName, file.filePath, false, message, false);
}

void MediaManager::finishCopyItem(const MediaFile& file, const QString& destPath, ParkGuard& guard, OpItemGuard& item,
                                  OpLog& log, RunState& state)
{
    state.written.insert(guard.ownId);
    // A folder made for the copy must be reachable before the done record,
    // and a replaced original's removal on the disk: the journal then has
    // nothing left to undo.
    state.commits.commitMadeFolders();
    const bool replaced = !guard.parkedPath.isEmpty();
    guard.commit();
    if (replaced)
        commitFolderToDisk(QFileInfo(destPath).absolutePath());
    log.done(item.id);
    item.settled = true;
    emit operationItemDone(file.fileName, file.filePath, true, QString(), false);
}

MediaManager::ItemEnd MediaManager::copyItem(const MediaFile& file, QString destPath, int current, int total,
                                             const QHash<QString, ConflictPolicy>& policies, RunState& state,
                                             OpLog& log)
{
    if (const std::optional<ItemEnd> end = prepareItem(file, destPath, policies, state, false))
        return *end;

    ParkGuard guard(destPath, copyReplaceMarker);
    OpItemGuard item(&log);
    bool attempted = false;
    const ItemEnd end = copyIntoPlace(file, destPath, current, total, guard, item, log, attempted);
    if (end == ItemCancelled)
        return end;
    if (end == ItemSucceeded)
        finishCopyItem(file, destPath, guard, item, log, state);
    // Only after a copy that was attempted, not after a refused park.
    if (slowModeEnabled.load() && attempted)
        QThread::msleep(2000);
    return end;
}

MediaManager::ItemEnd MediaManager::moveItem(const MediaFile& file, QString destPath, int current, int total,
                                             const QHash<QString, ConflictPolicy>& policies, RunState& state,
                                             OpLog& log, QList<SetAside>& setAside)
{
    if (slowModeEnabled.load())
        QThread::msleep(2000);
    if (const std::optional<ItemEnd> end = prepareItem(file, destPath, policies, state, true))
        return *end;

    // Within one volume a move is a rename: no temporary file, the moved file
    // keeps the source's identity.
    bool sameVolume = false;
    if (!qEnvironmentVariableIsSet("CLIPHARBOUR_FORCE_MOVE_COPY")) {
        bool srcOk = false;
        bool dstOk = false;
        const quint64 from = volumeIdOf(QFileInfo(file.filePath).absolutePath(), &srcOk);
        const quint64 to = volumeIdOf(QFileInfo(destPath).absolutePath(), &dstOk);
        sameVolume = srcOk && dstOk && from == to;
    }
    if (sameVolume) {
        const SourceState source = sourceStateOf(file.filePath);
        ParkGuard guard(destPath, moveReplaceMarker);
        OpItemGuard item(&log);
        if (!announceAndPark(file, destPath, guard, item, log, source))
            return ItemFailed;
        if (renameNoReplace(file.filePath, destPath)) {
            // (The copy path commits its destination folder with the copy.)
            state.commits.noteInto(QFileInfo(destPath).absolutePath());
            return settleMoved(file, guard, item, fileIdentityOf(destPath), log, state, setAside);
        }
        // The destination was free when the conflict was settled and the
        // original (if any) has been set aside: whatever lies there now is
        // someone else's and stays.
        if (CopyCore::occupied(destPath)) {
            guard.restore();
            settleItemFailure(file, guard, item, log, QStringLiteral("copy failed"));
            emit operationItemDone(file.fileName, file.filePath, false, CopyCore::appearedMessage(), false);
            return ItemFailed;
        }
        // The rename was refused (two mounts of one volume): the original
        // goes back and the item starts again on the copy path.
        guard.restore();
        if (guard.restoreFailed) {
            reportRestoreFailure(item, guard, file);
            emit operationItemDone(file.fileName, file.filePath, false, parkFailedMessage, false);
            return ItemFailed;
        }
        log.fail(item.id, QStringLiteral("rename failed"));
        item.settled = true;
    }
    return moveByCopy(file, destPath, current, total, state, log, setAside);
}

MediaManager::ItemEnd MediaManager::moveByCopy(const MediaFile& file, const QString& destPath, int current, int total,
                                               RunState& state, OpLog& log, QList<SetAside>& setAside)
{
    ParkGuard guard(destPath, moveReplaceMarker);
    OpItemGuard item(&log);
    const SourceState source = sourceStateOf(file.filePath);
    bool attempted = false;
    const ItemEnd end = copyIntoPlace(file, destPath, current, total, guard, item, log, attempted);
    if (end != ItemSucceeded)
        return end;
    return finishMoveByCopy(file, guard, item, log, source, state, setAside);
}

MediaManager::ItemEnd MediaManager::finishMoveByCopy(const MediaFile& file, ParkGuard& guard, OpItemGuard& item,
                                                     OpLog& log, const SourceState& source, RunState& state,
                                                     QList<SetAside>& setAside)
{
    // The copy is in place and verified. The source goes only while it is
    // still the file that was copied.
    if (!(sourceStateOf(file.filePath) == source)) {
        lastCopyFault = CopyCore::SourceModified;
        guard.restore();
        settleItemFailure(file, guard, item, log, QStringLiteral("copy failed"));
        CopyCore::Result result;
        result.fault = CopyCore::SourceModified;
        emit operationItemDone(file.fileName, file.filePath, false, CopyCore::faultMessage(result), false);
        return ItemFailed;
    }
    if (removeFile(file.filePath)) {
        return settleMoved(file, guard, item, guard.ownId, log, state, setAside);
    }
    guard.restore();
    settleItemFailure(file, guard, item, log, QStringLiteral("source remove failed"));
    emit operationItemDone(file.fileName, file.filePath, false,
                           QStringLiteral("Copy succeeded but original couldn't be removed. Move rolled back; "
                                          "source intact."),
                           false);
    return ItemFailed;
}

// ---- several items in flight ------------------------------------------------

// One item of a run with several in flight. Its data moves on a thread of its
// own; everything else (journal, guards, signals) happens on the worker
// thread, in the order of the list.
struct MediaManager::Flight
{
    int index = 0;
    MediaFile file;
    QString destPath;
    SourceState source;
    std::unique_ptr<ParkGuard> guard;
    std::unique_ptr<OpItemGuard> item;
    // The item ended before its data moved; the text is sent in its turn.
    std::optional<ItemEnd> early;
    QString earlyMessage;
    bool shown = false;
    int slot = -1;
    std::atomic<qint64> copied{0};
    std::atomic<qint64> expected{0};
    // Last: waited for before anything the copy uses goes.
    std::future<TransferData> data;
};

int MediaManager::inFlightDepth(bool move, const QList<MediaFile>& files, RunState& state) const
{
    // Slow mode shows one file at a time.
    if (files.size() < 2 || slowModeEnabled.load())
        return 1;
    // A move within the volume is a rename and moves no data at all.
    const bool renames = move && !qEnvironmentVariableIsSet("CLIPHARBOUR_FORCE_MOVE_COPY");
    bool oneVolume = false;
    qint64 total = 0;
    for (const MediaFile& file : files) {
        const std::optional<quint64> volume = sourceVolumeOf(file, state);
        if (!volume || (renames && *volume == state.destinationVolume))
            return 1;
        oneVolume = oneVolume || *volume == state.destinationVolume;
        total += qMax<qint64>(currentSize(file), 0);
    }
    int depth = itemsInFlight;
    if (oneVolume) {
        // Reading back one file while the next is written pays on a disk
        // that does not seek; a spinning one would seek between the two.
        depth = oneDeviceInFlight > 0                                         ? oneDeviceInFlight
            : hasSeekPenalty(state.destination) == std::optional<bool>(false) ? itemsInFlightOnOneDevice
                                                                              : 1;
        if (depth < 2)
            return 1;
    }
    // Where the run may fill the destination, one item at a time: the run
    // stops at the first that does not fit, and no two partial copies fight
    // over the last room.
    QStorageInfo volume(state.destination);
    volume.refresh();
    if (!volume.isValid() || volume.bytesAvailable() < total + depth * CopyCore::chunkSize)
        return 1;
    return depth;
}

bool MediaManager::flightPlain(const MediaFile& file, const QString& destPath,
                               const QHash<QString, ConflictPolicy>& policies, const RunState& state) const
{
    // Items that may be refused, skipped or renamed before their op record
    // wait for those in flight, so that the window hears of every item in
    // the order of the list. A new name is a free .Copy.NN one: free only
    // once the items in flight stand under their own names.
    if (!pathRoundTrips(file.filePath) || !pathRoundTrips(destPath))
        return false;
    if (!CopyCore::occupied(destPath))
        return !state.claims.contains(canonicalLocation(destPath));
    if (policies.value(file.filePath, Skip) != Replace)
        return false;
    const FileIdentity there = fileIdentityOf(destPath);
    if (there.valid && state.written.contains(there))
        return false;
    const QString here = QFileInfo(file.filePath).canonicalFilePath();
    return here.isEmpty() || here != QFileInfo(destPath).canonicalFilePath();
}

void MediaManager::transferInFlight(bool move, const QList<MediaFile>& files, const QString& destination,
                                    bool preserveStructure, const QHash<QString, ConflictPolicy>& policies,
                                    RunState& state, OpLog& log, QList<SetAside>& setAside, int& reached, int depth)
{
    using namespace std::chrono_literals;
    const int count = int(files.size());
    const bool verify = verificationEnabled.load();
    std::deque<std::unique_ptr<Flight>> flights;
    // One chunk buffer per item in flight, kept for the run.
    std::vector<QByteArray> storage(static_cast<size_t>(depth));
    std::vector<bool> slotBusy(static_cast<size_t>(depth), false);
    QSet<QString> namesInFlight;
    // On one volume an item's name may be another's source: neither is
    // written, set aside or read while the other is in flight.
    QStringList sourcesInFlight;

    auto cancelFlight = [&](Flight& flight) {
        if (flight.data.valid())
            flight.data.wait();
        if (flight.early)
            return;
        // Put back first: the outcome record then says whether the original
        // is still set aside.
        flight.guard->restore();
        settleTransfer(CopyCore::Outcome::Cancelled, flight.file, *flight.guard, *flight.item, log);
    };
    auto show = [&](Flight& flight) {
        if (!flight.shown) {
            emit operationProgress(flight.file.fileName, flight.index + 1, count, 0.0);
            flight.shown = true;
        }
    };
    // Settles the oldest item in flight; false when the run was cancelled.
    auto land = [&]() {
        Flight& flight = *flights.front();
        show(flight);
        ItemEnd end = ItemFailed;
        if (flight.early) {
            if (!flight.earlyMessage.isEmpty())
                emit operationItemDone(flight.file.fileName, flight.file.filePath, false, flight.earlyMessage, false);
            end = *flight.early;
        } else {
            // Progress of the oldest item only, at most one signal per 33 ms.
            qint64 lastPct = -1;
            while (flight.data.wait_for(33ms) != std::future_status::ready) {
                const qint64 expected = flight.expected.load();
                const qint64 copied = flight.copied.load();
                if (expected > 0 && copied > 0 && copied * 100 / expected != lastPct) {
                    lastPct = copied * 100 / expected;
                    emit operationProgress(flight.file.fileName, flight.index + 1, count,
                                           double(copied) * 100.0 / double(expected));
                }
            }
            const TransferData data = flight.data.get();
            slotBusy[size_t(flight.slot)] = false;
            if (data.copy.copied > 0)
                emit operationProgress(
                    flight.file.fileName, flight.index + 1, count,
                    data.copy.expected >= 1 ? double(data.copy.copied) * 100.0 / double(data.copy.expected) : 100.0);
            lastCopyFault = CopyCore::NoFault;
            CopyCore::Outcome outcome = CopyCore::Outcome::Cancelled;
            // A journal that stopped taking records stops the run as a
            // cancel does: each item in flight is put back.
            if (stopRequested() || log.broken()) {
                flight.guard->restore();
            } else if (!destinationStillThere(state)) {
                // The destination went away (unmounted) while the item was
                // in flight: whatever lies at its name now is not the run's.
                outcome = CopyCore::Outcome::Failed;
                emit operationItemDone(flight.file.fileName, flight.file.filePath, false, offVolumeMessage, false);
                flight.guard->restore();
            } else {
                outcome = judgeTransfer(data, flight.file.filePath, flight.file.fileName, *flight.guard);
            }
            if (const std::optional<ItemEnd> settled =
                    settleTransfer(outcome, flight.file, *flight.guard, *flight.item, log)) {
                end = *settled;
            } else {
                end = placeCopy(flight.file, flight.destPath, *flight.guard, *flight.item, log, flight.source);
                if (end == ItemSucceeded) {
                    if (move)
                        end = finishMoveByCopy(flight.file, *flight.guard, *flight.item, log, flight.source, state,
                                               setAside);
                    else
                        finishCopyItem(flight.file, flight.destPath, *flight.guard, *flight.item, log, state);
                }
            }
        }
        namesInFlight.remove(foldedName(flight.destPath));
        if (flight.guard)
            sourcesInFlight.removeOne(foldedName(flight.file.filePath));
        if (end == ItemCancelled) {
            flights.pop_front();
            return false;
        }
        reached = flight.index + 1;
        countItem(end, flight.file, flight.destPath, state);
        flights.pop_front();
        // A full destination or a gone source: the items behind are put
        // back, not started.
        return !state.halted();
    };

    bool cancelled = false;
    for (int i = 0; i < count && !cancelled; ++i) {
        if (stopRequested() || state.halted() || log.broken())
            break;
        const MediaFile& file = files.at(i);
        QString destPath = destinationPathFor(file, destination, preserveStructure);
        const bool plain = flightPlain(file, destPath, policies, state) && !namesInFlight.contains(foldedName(destPath))
            && !namesInFlight.contains(foldedName(file.filePath)) && !sourcesInFlight.contains(foldedName(destPath));
        while (!flights.empty() && (!plain || int(flights.size()) >= depth)) {
            if (!land()) {
                cancelled = true;
                break;
            }
        }
        if (cancelled || stopRequested() || state.halted() || log.broken())
            break;

        auto flight = std::make_unique<Flight>();
        flight->index = i;
        flight->file = file;
        if (flights.empty())
            show(*flight);
        warnIfJournalStopped(state, log);
        lastCopyFault = CopyCore::NoFault;
        if (const std::optional<ItemEnd> end =
                prepareItem(file, destPath, policies, state, move, &flight->earlyMessage)) {
            // (The item's signal has gone, or waits in earlyMessage.)
            flight->early = *end;
            flight->destPath = destPath;
            flights.push_back(std::move(flight));
            continue;
        }
        flight->destPath = destPath;
        namesInFlight.insert(foldedName(destPath));
        sourcesInFlight.append(foldedName(file.filePath));
        flight->source = sourceStateOf(file.filePath);
        flight->guard = std::make_unique<ParkGuard>(destPath, move ? moveReplaceMarker : copyReplaceMarker);
        flight->item = std::make_unique<OpItemGuard>(&log);
        if (const std::optional<ItemEnd> end =
                beginCopy(file, destPath, *flight->guard, *flight->item, log, flight->source, &flight->earlyMessage)) {
            flight->early = *end;
            flights.push_back(std::move(flight));
            continue;
        }
        int slot = 0;
        while (slotBusy[size_t(slot)])
            ++slot;
        slotBusy[size_t(slot)] = true;
        flight->slot = slot;
        char* buffer = CopyCore::alignedChunk(storage[size_t(slot)]);
        Flight* raw = flight.get();
        flight->data = std::async(std::launch::async, [this, raw, buffer, verify] {
            return transferData(raw->file.filePath, raw->destPath, *raw->guard, true, verify, buffer,
                                [raw](qint64 copied, qint64 expected, bool) {
                                    raw->expected.store(expected);
                                    raw->copied.store(copied);
                                });
        });
        flights.push_back(std::move(flight));
    }
    while (!cancelled && !flights.empty()) {
        if (!land())
            cancelled = true;
    }
    // A cancel stops every item still in flight; each is put back as it was.
    while (!flights.empty()) {
        cancelFlight(*flights.front());
        flights.pop_front();
    }
}

MediaManager::ItemEnd MediaManager::settleMoved(const MediaFile& file, ParkGuard& guard, OpItemGuard& item,
                                                const FileIdentity& placed, OpLog& log, RunState& state,
                                                QList<SetAside>& setAside)
{
    state.written.insert(placed);
    state.commits.noteOutOf(QFileInfo(file.filePath).absolutePath());
    const FileIdentity parkedId = guard.parkedId;
    const bool copied = guard.ownId.valid && guard.ownId == placed;
    const QString kept = guard.commitKeepingParked();
    if (!kept.isEmpty())
        setAside.append({kept, parkedId, file.filePath, guard.dest, placed, copied, file.sizeBytes});
    log.done(item.id);
    item.settled = true;
    emit operationItemDone(file.fileName, file.filePath, true, QString(), false);
    return ItemSucceeded;
}

void MediaManager::settleItemFailure(const MediaFile& file, ParkGuard& guard, OpItemGuard& item, OpLog& log,
                                     const QString& err)
{
    if (guard.restoreFailed)
        reportRestoreFailure(item, guard, file);
    reportLeftBehind(guard, item);
    if (!item.settled) {
        log.fail(item.id, err);
        item.settled = true;
    }
}

bool MediaManager::stopOnBrokenJournal(const MediaFile& file, OpItemGuard& item, OpLog& log, QString* deferred)
{
    if (!log.broken())
        return false;
    itemFailed(file, OpLog::runStoppedMessage(log.path), deferred);
    log.fail(item.id, QStringLiteral("interrupted"));
    item.settled = true;
    return true;
}

void MediaManager::putBackSetAside(const QList<SetAside>& setAside, RunState& state, OpLog& log)
{
    QStringList putBack;
    QStringList waiting;
    QStringList errors;
    for (const SetAside& kept : setAside) {
        // Within a volume the moved file goes back by a rename. Across
        // volumes that is a copy under a name no record could announce now:
        // the journal stays, and the next start puts the move back.
        bool sourceRead = false;
        bool destRead = false;
        const quint64 from = volumeIdOf(QFileInfo(kept.src).absolutePath(), &sourceRead);
        const quint64 to = volumeIdOf(QFileInfo(kept.dst).absolutePath(), &destRead);
        if (!sourceRead || !destRead || from != to) {
            waiting.append(kept.path);
            continue;
        }
        JournalOp op;
        op.id = 0;
        op.src = kept.src;
        op.dst = kept.dst;
        op.parked = kept.path;
        op.bytes = kept.bytes;
        op.done = true;
        op.srcId = kept.placed.toString();
        if (kept.copied)
            op.tmpId = kept.placed.toString();
        op.dstId = kept.identity.valid ? kept.identity.toString() : QString();
        if (OpRecovery::undoMove(op, errors) == OpRecovery::PutBack) {
            putBack.append(kept.dst);
            --state.succeeded;
            ++state.failed;
        } else {
            waiting.append(kept.path);
        }
        state.commits.noteInto(QFileInfo(kept.src).absolutePath());
        state.commits.noteInto(QFileInfo(kept.dst).absolutePath());
    }
    if (!putBack.isEmpty())
        emit operationLog(QtWarningMsg,
                          QStringLiteral("Without its journal the move can't keep what it replaced, so %1 "
                                         "move(s) were undone: the original(s) are back under their own names "
                                         "and the moved file(s) back where they came from: %2")
                              .arg(putBack.size())
                              .arg(putBack.join(QStringLiteral(", "))));
    for (const QString& error : std::as_const(errors))
        emit operationLog(QtCriticalMsg, error);
    if (!waiting.isEmpty()) {
        // Kept for the next start, which undoes every move it names.
        log.dirty = true;
        emit operationLog(QtCriticalMsg,
                          QStringLiteral("The journal couldn't record how this move ended, so the %1 original(s) it "
                                         "replaced stay under hidden names until ClipHarbour starts again, which "
                                         "puts this run's moves back: %2")
                              .arg(waiting.size())
                              .arg(waiting.join(QStringLiteral(", "))));
    }
}

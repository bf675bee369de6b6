#include "ops/transferrun.h"

#include "core/debugswitches.h"
#include "core/hiddennames.h"
#include "core/pathutil.h"
#include "ops/oprecovery.h"
#include "platform/diskcommit.h"
#include "platform/fileidentity.h"
#include "platform/filenamecodec.h"
#include "platform/removefile.h"
#include "platform/renamenoreplace.h"
#include "platform/seekpenalty.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QStorageInfo>
#include <QThread>

#include <chrono>
#include <utility>

namespace {

const QString parkFailedMessage = QStringLiteral("Couldn't move the existing destination aside. Nothing changed.");

const QString offVolumeMessage =
    QStringLiteral("The destination folder is no longer on the volume it was on when the run started (was it "
                   "unmounted?), so nothing was written there.");

QJsonObject copyMoveMeta(const QString& destination, bool preserveStructure)
{
    QJsonObject meta;
    meta.insert(QLatin1String(OpLog::DestinationKey), destination);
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

// Two destinations that may be one file on a file system that folds case or
// normalises names.
QString foldedName(const QString& path)
{
    return path.normalized(QString::NormalizationForm_C).toCaseFolded();
}

bool forcedMoveCopy()
{
    return qEnvironmentVariableIsSet("CLIPHARBOUR_FORCE_MOVE_COPY");
}

} // namespace

TransferRun::TransferRun(MediaManager& owner, OpLog::Kind runKind, const QString& runDestination,
                         bool runPreserveStructure, const QHash<QString, MediaManager::ConflictPolicy>& runPolicies)
    : manager(owner)
    , kind(runKind)
    , move(runKind == OpLog::Move)
    , destination(runDestination)
    , preserveStructure(runPreserveStructure)
    , policies(runPolicies)
{
}

bool TransferRun::start(const QList<MediaFile>& runFiles)
{
    files = runFiles;
    count = int(files.size());
    emit manager.operationLog(QtInfoMsg,
                              QStringLiteral("%1 %2 files to %3")
                                  .arg(move ? QStringLiteral("Moving") : QStringLiteral("Copying"))
                                  .arg(count)
                                  .arg(destination));
    log = std::make_unique<OpLog>(kind, copyMoveMeta(destination, preserveStructure));
    if (!log->isOpen())
        emit manager.operationLog(QtWarningMsg, OpLog::openFailedMessage(kind));

    state.destination = destination;
    bool destinationRead = false;
    if (QFileInfo(destination).isDir())
        state.destinationVolume = volumeIdOf(destination, &destinationRead);
    if (!destinationRead && count > 0 && !manager.stopRequested()) {
        emit manager.operationLog(QtCriticalMsg,
                                  QStringLiteral("The destination folder %1 doesn't exist or can't be "
                                                 "read, so nothing was %2.")
                                      .arg(destination, move ? QStringLiteral("moved") : QStringLiteral("copied")));
        return false;
    }
    return true;
}

void TransferRun::transferAll()
{
    depth = inFlightDepth();
    if (depth > 1)
        transferInFlight();
    else
        transferOneByOne();
}

void TransferRun::transferOneByOne()
{
    for (int i = 0; i < count;) {
        if (manager.stopRequested() || state.halted() || log->broken())
            break;
        const MediaFile& file = files.at(i);
        const QString destPath = MediaManager::destinationPathFor(file, destination, preserveStructure);
        // Renames within the volume go in batches: two journal commits
        // and one of the folders for many files.
        if (move && renameBatchable(file, destPath)) {
            i = renameBatch(i);
            if (cancelled)
                break;
            continue;
        }
        emit manager.operationProgress(file.fileName, i + 1, count, 0.0);
        manager.warnIfJournalStopped(state, *log);
        TransferItem item;
        newItem(item, i);
        const ItemEnd end = move ? moveItem(item) : copyItem(item);
        if (end == MediaManager::ItemCancelled)
            break;
        reached = i + 1;
        countItem(item, end);
        ++i;
    }
}

void TransferRun::newItem(TransferItem& item, int index) const
{
    item.index = index;
    item.file = files.at(index);
    item.destPath = MediaManager::destinationPathFor(item.file, destination, preserveStructure);
}

void TransferRun::guardItem(TransferItem& item)
{
    // The old guards go first: a new one looks at the destination as it is.
    item.guard.reset();
    item.item.reset();
    item.guard = std::make_unique<ParkGuard>(item.destPath, move ? moveReplaceMarker : copyReplaceMarker);
    item.item = std::make_unique<OpItemGuard>(log.get());
}

void TransferRun::finish()
{
    const bool stopped = manager.stopRequested();
    // An item interrupted by a cancel was rolled back: it counts with the
    // ones never started.
    const int notStarted = count - reached;
    // The end record lets recovery forget the run: what it renamed must be
    // on the disk first.
    manager.commitRunFolders(state);
    log->end(state.succeeded, state.failed, state.skipped, stopped);
    // Until the end record is on disk, recovery of a move journal moves every
    // announced move back and needs the originals that were replaced. A
    // journal that failed cannot say the run ended: the moves that replaced
    // an original are undone instead, or left to the next start.
    if (!log->broken()) {
        removeSetAside();
    } else {
        manager.warnIfJournalStopped(state, *log);
        putBackSetAside();
        // What the undo renamed is on the disk before the journal goes.
        manager.commitRunFolders(state);
    }
    log->removeIfClean();
    reportStop(notStarted, stopped);
    emit manager.operationFinished(state.succeeded, state.failed);
}

void TransferRun::removeSetAside()
{
    for (const SetAside& parked : std::as_const(setAside)) {
        if (parked.identity.valid)
            ParkGuard::removeOwn(parked.path, parked.identity);
        else
            removeFile(parked.path);
        state.commits.noteOutOf(QFileInfo(parked.path).absolutePath());
    }
    // Once the journal is gone nothing would remove them any more.
    manager.commitRunFolders(state);
}

void TransferRun::reportStop(int notStarted, bool stopped)
{
    const QString label = move ? QStringLiteral("Move") : QStringLiteral("Copy");
    if (state.destinationFull && notStarted > 0)
        emit manager.operationLog(QtCriticalMsg,
                                  QStringLiteral("The destination %1 is full, so the run stopped: %2 "
                                                 "item(s) were not started.")
                                      .arg(destination)
                                      .arg(notStarted));
    else if (state.sourceGone && notStarted > 0)
        emit manager.operationLog(QtCriticalMsg, MediaManager::sourceGoneText(state.goneSource, notStarted));
    if (notStarted > 0)
        emit manager.operationLog(state.failed > 0 || !stopped ? QtWarningMsg : QtInfoMsg,
                                  MediaManager::stoppedSummaryText(label, stopped && !state.halted(), state.succeeded,
                                                                   state.failed, state.skipped, notStarted));
    else
        emit manager.operationLog(state.failed > 0 || log->broken() ? QtWarningMsg : QtInfoMsg,
                                  MediaManager::summaryText(label, state.succeeded, state.failed, state.skipped));
}

void TransferRun::countItem(const TransferItem& item, ItemEnd end)
{
    if (end == MediaManager::ItemFailed && destinationLooksFull(item)) {
        ++state.failed;
        state.destinationFull = true;
        return;
    }
    manager.countItem(end, item.file, item.destPath, state);
}

bool TransferRun::destinationLooksFull(const TransferItem& item) const
{
    switch (item.fault) {
    case CopyCore::DestinationOpen:
    case CopyCore::WriteFailed:
    case CopyCore::CommitFailed:
    case CopyCore::FinishFailed:
        break;
    default:
        return false;
    }
    QStorageInfo volume(QFileInfo(item.destPath).absolutePath());
    volume.refresh();
    return volume.isValid() && volume.bytesAvailable() >= 0
        && volume.bytesAvailable() < qMax<qint64>(currentSize(item.file), 1);
}

// ---- the steps of one item ---------------------------------------------------

std::optional<MediaManager::ItemEnd> TransferRun::prepareItem(TransferItem& item)
{
    const MediaFile& file = item.file;
    QString& destPath = item.destPath;
    // A path whose text does not name its bytes exactly could stand for
    // another file: nothing is done with it.
    if (!pathRoundTrips(file.filePath) || !pathRoundTrips(destPath)) {
        const QString refused = pathRoundTrips(file.filePath) ? destPath : file.filePath;
        emit manager.operationItemDone(file.fileName, file.filePath, false, MediaManager::unsafeNameMessage(refused),
                                       false);
        return MediaManager::ItemFailed;
    }
    // Nearly every destination is free: nothing there to decide about.
    const bool taken = CopyCore::occupied(destPath);
    // A file already where it is sent: only a copy beside it (Keep Both)
    // makes sense; anything else would set the source itself aside.
    const QString here = taken ? QFileInfo(file.filePath).canonicalFilePath() : QString();
    if (!here.isEmpty() && here == QFileInfo(destPath).canonicalFilePath()
        && (move || policies.value(file.filePath, MediaManager::Skip) != MediaManager::KeepBoth)) {
        emit manager.operationItemDone(file.fileName, file.filePath, true,
                                       QStringLiteral("Skipped: already in this folder"), true);
        return MediaManager::ItemSkipped;
    }
    // A file this run placed is never the original of a later item, by
    // whatever name the file system lets it be reached (case, normalisation).
    if (taken) {
        const FileIdentity there = fileIdentityOf(destPath);
        if (there.valid && state.written.contains(there) && !manager.takeFreeCopyName(file, destPath))
            return MediaManager::ItemFailed;
    }
    // (With nothing at the destination there is no conflict to resolve.)
    const int conflict = taken ? manager.resolveConflict(file, destPath, policies, state.claims) : MediaManager::GoOn;
    if (conflict == MediaManager::Skipped)
        return MediaManager::ItemSkipped;
    if (conflict == MediaManager::Failed)
        return MediaManager::ItemFailed;
    // A destination no other item has claimed is this item's; one that is
    // claimed takes a new name.
    const QString claim = locationOf(destPath);
    if (state.claims.contains(claim)) {
        if (!manager.claimDestination(file, destPath, state.claims))
            return MediaManager::ItemFailed;
    } else {
        state.claims.insert(claim);
    }
    if (!makeFolderBelowDestination(QFileInfo(destPath).absolutePath())) {
        itemFailed(item, offVolumeMessage);
        return MediaManager::ItemFailed;
    }
    return std::nullopt;
}

void TransferRun::announce(TransferItem& item)
{
    const ParkGuard& guard = *item.guard;
    const SourceState& source = item.source;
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
    const qint64 bytes = source.identity.valid && source.size >= 0 ? source.size : currentSize(item.file);
    item.item->id = log->op(item.file.filePath, item.destPath, bytes, guard.parkedPath, extra);
}

bool TransferRun::parkAnnounced(TransferItem& item)
{
    ParkGuard& guard = *item.guard;
    if (!guard.parkedPath.isEmpty() && !guard.park()) {
        if (guard.restoreFailed) {
            // The wrong file was parked and could not go back: it stays
            // under the hidden name, and the journal keeps it for the next start.
            itemFailed(item, CopyCore::appearedMessage());
            manager.reportRestoreFailure(*item.item, guard, item.file);
            guard.parked = false;
            return false;
        }
        itemFailed(item, guard.wrongFile ? CopyCore::appearedMessage() : parkFailedMessage);
        log->fail(item.item->id, QStringLiteral("park failed"));
        item.item->settled = true;
        return false;
    }
    guard.arm();
    CopyCore::reachMoment(CopyCore::Moment::BeforeWrite, item.destPath);
    return true;
}

bool TransferRun::announceAndPark(TransferItem& item)
{
    announce(item);
    if (stopOnBrokenJournal(item))
        return false;
    return parkAnnounced(item);
}

void TransferRun::itemFailed(TransferItem& item, const QString& message)
{
    if (item.deferred)
        item.earlyMessage = message;
    else
        emit manager.operationItemDone(item.file.fileName, item.file.filePath, false, message, false);
}

bool TransferRun::stopOnBrokenJournal(TransferItem& item)
{
    if (!log->broken())
        return false;
    itemFailed(item, OpLog::runStoppedMessage(log->path));
    log->fail(item.item->id, QStringLiteral("interrupted"));
    item.item->settled = true;
    return true;
}

std::optional<MediaManager::ItemEnd> TransferRun::beginCopy(TransferItem& item)
{
    ParkGuard& guard = *item.guard;
    QString error;
    // The op record names the temporary file before it exists; it is made
    // new only, and its identity is on the disk before a byte goes into it.
    // A kill anywhere leaves recovery a name and, once there is data, the
    // identity to know the file by.
    guard.tempPath = ParkGuard::besideName(item.destPath, QString(), QString::fromLatin1(OpLog::TempMarker));
    announce(item);
    if (stopOnBrokenJournal(item))
        return MediaManager::ItemFailed;
    if (!guard.createTemp(&error)) {
        CopyCore::Result result;
        result.fault = CopyCore::DestinationOpen;
        result.errorString = error;
        item.fault = result.fault;
        itemFailed(item, CopyCore::faultMessage(result));
        log->fail(item.item->id, QStringLiteral("copy failed"));
        item.item->settled = true;
        return MediaManager::ItemFailed;
    }
    CopyCore::reachMoment(CopyCore::Moment::TempMade, guard.tempPath);
    log->tempMade(item.item->id, guard.tempId.toString());
    if (log->broken()) {
        // Still empty, and named by the op record: the run's own.
        guard.tempFile->close();
        ParkGuard::removeOwn(guard.tempPath, guard.tempId);
    }
    if (stopOnBrokenJournal(item))
        return MediaManager::ItemFailed;
    if (!parkAnnounced(item))
        return MediaManager::ItemFailed;
    return std::nullopt;
}

MediaManager::ItemEnd TransferRun::finishData(TransferItem& item, CopyCore::Outcome outcome)
{
    if (const std::optional<ItemEnd> settled = settleTransfer(item, outcome))
        return *settled;
    const ItemEnd end = placeCopy(item);
    if (end != MediaManager::ItemSucceeded)
        return end;
    if (move)
        return finishMoveByCopy(item);
    finishCopyItem(item);
    return MediaManager::ItemSucceeded;
}

std::optional<MediaManager::ItemEnd> TransferRun::settleTransfer(TransferItem& item, CopyCore::Outcome outcome)
{
    ParkGuard& guard = *item.guard;
    if (outcome == CopyCore::Outcome::Cancelled) {
        if (guard.restoreFailed)
            manager.reportRestoreFailure(*item.item, guard, item.file);
        manager.reportLeftBehind(guard, *item.item);
        if (!item.item->settled) {
            log->fail(item.item->id, QStringLiteral("interrupted"));
            item.item->settled = true;
        }
        if (guard.armed)
            guard.restore();
        return MediaManager::ItemCancelled;
    }
    if (outcome == CopyCore::Outcome::Failed) {
        settleItemFailure(item, QStringLiteral("copy failed"));
        return MediaManager::ItemFailed;
    }
    return std::nullopt;
}

MediaManager::ItemEnd TransferRun::failPlacing(TransferItem& item, CopyCore::Fault fault, const QString& why)
{
    CopyCore::Result result;
    result.fault = fault;
    result.errorString = why;
    item.fault = fault;
    item.guard->restore();
    emit manager.operationItemDone(item.file.fileName, item.file.filePath, false,
                                   MediaManager::failureText(result, *item.guard), false);
    settleItemFailure(item, QStringLiteral("copy failed"));
    return MediaManager::ItemFailed;
}

MediaManager::ItemEnd TransferRun::placeCopy(TransferItem& item)
{
    ParkGuard& guard = *item.guard;
    // Bytes read from a file that changed meanwhile (edited in place with the
    // same size, or another file renamed over it) are not the file.
    if (!(SourceState::of(item.file.filePath) == item.source))
        return failPlacing(item, CopyCore::SourceModified, QString());
    // What the copy holds is on the disk before it takes the name, which
    // is all that marks it as the run's once the volume renumbers its files.
    if (guard.digested && guard.tempFile) {
        log->copied(item.item->id, guard.digest);
        if (log->holdingCommits())
            log->commitHeld();
    }
    // Without its digest on the disk the copy could not be told from another
    // file once it has the name: it goes, and the run stops.
    if (log->broken()) {
        guard.restore();
        stopOnBrokenJournal(item);
        return MediaManager::ItemFailed;
    }
    QString error;
    if (!guard.place(&error)) {
        if (CopyCore::occupied(item.destPath))
            return failPlacing(item, CopyCore::DestinationAppeared, QString());
        return failPlacing(item, CopyCore::PlaceFailed, error);
    }
    // The copy's name is durable before anything counts on it: its done
    // record, or the removal of a moved source.
    if (!commitFolderToDisk(QFileInfo(item.destPath).absolutePath()))
        return failPlacing(item, CopyCore::CommitFailed, QString());
    return MediaManager::ItemSucceeded;
}

void TransferRun::finishCopyItem(TransferItem& item)
{
    ParkGuard& guard = *item.guard;
    state.written.insert(guard.ownId);
    // A folder made for the copy must be reachable before the done record,
    // and a replaced original's removal on the disk: the journal then has
    // nothing left to undo.
    state.commits.commitMadeFolders();
    const bool replaced = !guard.parkedPath.isEmpty();
    guard.commit();
    if (replaced)
        commitFolderToDisk(QFileInfo(item.destPath).absolutePath());
    log->done(item.item->id);
    item.item->settled = true;
    emit manager.operationItemDone(item.file.fileName, item.file.filePath, true, QString(), false);
}

MediaManager::ItemEnd TransferRun::finishMoveByCopy(TransferItem& item)
{
    ParkGuard& guard = *item.guard;
    const MediaFile& file = item.file;
    // The copy is in place and verified. The source goes only while it is
    // still the file that was copied.
    if (!(SourceState::of(file.filePath) == item.source)) {
        item.fault = CopyCore::SourceModified;
        guard.restore();
        settleItemFailure(item, QStringLiteral("copy failed"));
        CopyCore::Result result;
        result.fault = CopyCore::SourceModified;
        emit manager.operationItemDone(file.fileName, file.filePath, false, CopyCore::faultMessage(result), false);
        return MediaManager::ItemFailed;
    }
    if (removeFile(file.filePath))
        return settleMoved(item, guard.ownId);
    guard.restore();
    settleItemFailure(item, QStringLiteral("source remove failed"));
    emit manager.operationItemDone(file.fileName, file.filePath, false,
                                   QStringLiteral("Copy succeeded but original couldn't be removed. Move rolled back; "
                                                  "source intact."),
                                   false);
    return MediaManager::ItemFailed;
}

MediaManager::ItemEnd TransferRun::copyIntoPlace(TransferItem& item, bool& attempted)
{
    attempted = false;
    item.source = SourceState::of(item.file.filePath);
    if (const std::optional<ItemEnd> end = beginCopy(item))
        return *end;
    attempted = true;
    // A copy is the user's backup: on the disk, and read back from there,
    // before it counts as done.
    const MediaManager::ItemProgress progress{item.file.fileName, item.index + 1, count};
    const CopyCore::Outcome result =
        manager.copyFile(item.file.filePath, item.destPath, progress, *item.guard, true, &item.fault);
    return finishData(item, result);
}

MediaManager::ItemEnd TransferRun::settleMoved(TransferItem& item, const FileIdentity& placed)
{
    ParkGuard& guard = *item.guard;
    const MediaFile& file = item.file;
    state.written.insert(placed);
    state.commits.noteOutOf(QFileInfo(file.filePath).absolutePath());
    const FileIdentity parkedId = guard.parkedId;
    const bool copied = guard.ownId.valid && guard.ownId == placed;
    const QString kept = guard.commitKeepingParked();
    if (!kept.isEmpty())
        setAside.append({kept, parkedId, file.filePath, guard.dest, placed, copied, file.sizeBytes});
    log->done(item.item->id);
    item.item->settled = true;
    emit manager.operationItemDone(file.fileName, file.filePath, true, QString(), false);
    return MediaManager::ItemSucceeded;
}

void TransferRun::settleItemFailure(TransferItem& item, const QString& err)
{
    ParkGuard& guard = *item.guard;
    if (guard.restoreFailed)
        manager.reportRestoreFailure(*item.item, guard, item.file);
    manager.reportLeftBehind(guard, *item.item);
    if (!item.item->settled) {
        log->fail(item.item->id, err);
        item.item->settled = true;
    }
}

MediaManager::ItemEnd TransferRun::copyItem(TransferItem& item)
{
    if (const std::optional<ItemEnd> end = prepareItem(item))
        return *end;
    guardItem(item);
    bool attempted = false;
    const ItemEnd end = copyIntoPlace(item, attempted);
    if (end == MediaManager::ItemCancelled)
        return end;
    // Only after a copy that was attempted, not after a refused park.
    if (slowModeEnabled.load() && attempted)
        QThread::msleep(2000);
    return end;
}

MediaManager::ItemEnd TransferRun::moveItem(TransferItem& item)
{
    if (slowModeEnabled.load())
        QThread::msleep(2000);
    if (const std::optional<ItemEnd> end = prepareItem(item))
        return *end;

    // Within one volume a move is a rename: no temporary file, the moved file
    // keeps the source's identity.
    bool sameVolume = false;
    if (!forcedMoveCopy()) {
        bool srcOk = false;
        bool dstOk = false;
        const quint64 from = volumeIdOf(QFileInfo(item.file.filePath).absolutePath(), &srcOk);
        const quint64 to = volumeIdOf(QFileInfo(item.destPath).absolutePath(), &dstOk);
        sameVolume = srcOk && dstOk && from == to;
    }
    if (!sameVolume)
        return moveByCopy(item);
    item.source = SourceState::of(item.file.filePath);
    guardItem(item);
    if (!announceAndPark(item))
        return MediaManager::ItemFailed;
    if (renameNoReplace(item.file.filePath, item.destPath)) {
        // (The copy path commits its destination folder with the copy.)
        state.commits.noteInto(QFileInfo(item.destPath).absolutePath());
        return settleMoved(item, fileIdentityOf(item.destPath));
    }
    return renameRefused(item);
}

MediaManager::ItemEnd TransferRun::renameRefused(TransferItem& item)
{
    ParkGuard& guard = *item.guard;
    const MediaFile& file = item.file;
    // The destination was free when the conflict was settled and the
    // original (if any) has been set aside: whatever lies there now is
    // someone else's and stays.
    if (CopyCore::occupied(item.destPath)) {
        guard.restore();
        settleItemFailure(item, QStringLiteral("copy failed"));
        emit manager.operationItemDone(file.fileName, file.filePath, false, CopyCore::appearedMessage(), false);
        return MediaManager::ItemFailed;
    }
    // The rename was refused (two mounts of one volume): the original goes
    // back and the item starts again on the copy path, on its own.
    guard.restore();
    if (guard.restoreFailed) {
        manager.reportRestoreFailure(*item.item, guard, file);
        emit manager.operationItemDone(file.fileName, file.filePath, false, parkFailedMessage, false);
        return MediaManager::ItemFailed;
    }
    log->fail(item.item->id, QStringLiteral("rename failed"));
    item.item->settled = true;
    const bool held = log->holdingCommits();
    if (held)
        log->commitHeld();
    const ItemEnd end = moveByCopy(item);
    if (held)
        log->holdCommits();
    return end;
}

MediaManager::ItemEnd TransferRun::moveByCopy(TransferItem& item)
{
    guardItem(item);
    bool attempted = false;
    return copyIntoPlace(item, attempted);
}

// ---- the folders and volumes of the run --------------------------------------

QString TransferRun::locationOf(const QString& path)
{
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString folder = info.absolutePath();
    auto known = state.canonicalFolders.constFind(folder);
    if (known == state.canonicalFolders.constEnd()) {
        const QFileInfo there(folder);
        const QString canonical = there.isDir() ? there.canonicalFilePath() : QString();
        // A folder not made yet is looked for again next time.
        if (canonical.isEmpty())
            return MediaManager::canonicalLocation(path);
        known = state.canonicalFolders.insert(folder, canonical);
    }
    QString location = *known;
    if (!location.endsWith(QLatin1Char('/')))
        location += QLatin1Char('/');
    return location + info.fileName();
}

bool TransferRun::destinationStillThere() const
{
    bool ok = false;
    return QFileInfo(state.destination).isDir() && volumeIdOf(state.destination, &ok) == state.destinationVolume && ok;
}

bool TransferRun::makeFolderBelowDestination(const QString& folder)
{
    // A folder found below the destination before: still a folder on the
    // destination's volume, which it is reached through.
    if (state.foldersBelow.contains(folder)) {
        if (folderVolumeOf(folder) == std::optional<quint64>(state.destinationVolume))
            return true;
        state.foldersBelow.remove(folder);
    }
    // The destination itself must still be there, on its volume: an
    // unmounted volume leaves an empty mount point on another disk.
    if (!destinationStillThere())
        return false;
    const QString root = QDir::cleanPath(state.destination);
    const QString target = QDir::cleanPath(folder);
    if (target != root) {
        const QString below = QDir(root).relativeFilePath(target);
        if (below.isEmpty() || below.startsWith(QLatin1String("..")) || QFileInfo(below).isAbsolute())
            return false;
        QString at = root;
        for (const QString& part : below.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            at = joinPath(at, part);
            if (QFileInfo(at).isDir())
                continue;
            if (QDir().mkdir(at))
                state.commits.noteMade(at);
            else if (!QFileInfo(at).isDir())
                return false;
        }
    }
    bool ok = false;
    if (volumeIdOf(target, &ok) != state.destinationVolume || !ok)
        return false;
    state.foldersBelow.insert(folder);
    return true;
}

std::optional<quint64> TransferRun::sourceVolumeOf(const MediaFile& file)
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

// ---- renames in batches -------------------------------------------------------

bool TransferRun::renameBatchable(const MediaFile& file, const QString& destPath)
{
    if (forcedMoveCopy())
        return false;
    // Only an item with nothing to decide: a free destination no other item
    // has claimed. Every other one goes on its own, conflict policy and all.
    if (!pathRoundTrips(file.filePath) || !pathRoundTrips(destPath) || CopyCore::occupied(destPath)
        || state.claims.contains(locationOf(destPath)))
        return false;
    // Folders below the destination are made only on its volume.
    const std::optional<quint64> volume = sourceVolumeOf(file);
    return volume && *volume == state.destinationVolume;
}

int TransferRun::renameBatch(int first)
{
    std::deque<TransferItem> batch;
    // The op records of the batch, committed together.
    log->holdCommits();
    announceBatch(batch, first);
    const int next = first + int(batch.size());
    // Every op record of the batch is on the disk before its first rename.
    log->commitHeld();

    log->holdCommits();
    for (TransferItem& item : batch) {
        if (cancelled || manager.stopRequested() || log->broken()) {
            cancelled = true;
            if (item.item) {
                log->fail(item.item->id, QStringLiteral("interrupted"));
                item.item->settled = true;
            }
            continue;
        }
        renameBatchItem(item);
    }
    // The renames are on the disk before their done records.
    manager.commitRunFolders(state);
    for (TransferItem& item : batch) {
        if (item.renamed) {
            log->done(item.item->id);
            item.item->settled = true;
        }
    }
    log->commitHeld();
    return next;
}

void TransferRun::announceBatch(std::deque<TransferItem>& batch, int first)
{
    QSet<QString> names;
    QElapsedTimer clock;
    clock.start();
    for (int next = first; next < count && int(batch.size()) < renameBatchItems; ++next) {
        if (manager.stopRequested() || (!batch.empty() && clock.elapsed() >= renameBatchMs))
            break;
        const MediaFile& file = files.at(next);
        const QString destPath = MediaManager::destinationPathFor(file, destination, preserveStructure);
        if (names.contains(foldedName(destPath)) || !renameBatchable(file, destPath) || log->broken())
            break;
        manager.warnIfJournalStopped(state, *log);
        if (slowModeEnabled.load())
            QThread::msleep(2000);
        TransferItem& item = batch.emplace_back();
        newItem(item, next);
        item.deferred = true;
        if (const std::optional<ItemEnd> end = prepareItem(item)) {
            item.early = *end;
            continue;
        }
        names.insert(foldedName(item.destPath));
        guardItem(item);
        item.source = SourceState::of(file.filePath);
        announce(item);
    }
}

void TransferRun::renameBatchItem(TransferItem& item)
{
    const MediaFile& file = item.file;
    if (item.early) {
        if (!item.earlyMessage.isEmpty()) {
            emit manager.operationProgress(file.fileName, item.index + 1, count, 0.0);
            emit manager.operationItemDone(file.fileName, file.filePath, false, item.earlyMessage, false);
        }
        reached = item.index + 1;
        countItem(item, *item.early);
        return;
    }
    // From here the item reports at once.
    item.deferred = false;
    emit manager.operationProgress(file.fileName, item.index + 1, count, 0.0);
    ItemEnd end = MediaManager::ItemFailed;
    if (!parkAnnounced(item)) {
        end = MediaManager::ItemFailed;
    } else if (renameNoReplace(file.filePath, item.destPath)) {
        state.commits.noteInto(QFileInfo(item.destPath).absolutePath());
        state.written.insert(fileIdentityOf(item.destPath));
        state.commits.noteOutOf(QFileInfo(file.filePath).absolutePath());
        ParkGuard& guard = *item.guard;
        const FileIdentity parkedId = guard.parkedId;
        const QString kept = guard.commitKeepingParked();
        if (!kept.isEmpty())
            setAside.append({kept, parkedId, file.filePath, item.destPath, fileIdentityOf(item.destPath), false,
                             currentSize(file)});
        item.renamed = true;
        emit manager.operationItemDone(file.fileName, file.filePath, true, QString(), false);
        end = MediaManager::ItemSucceeded;
    } else {
        end = renameRefused(item);
    }
    if (end == MediaManager::ItemCancelled) {
        cancelled = true;
        return;
    }
    reached = item.index + 1;
    countItem(item, end);
}

// ---- several items in flight --------------------------------------------------

int TransferRun::inFlightDepth()
{
    // Slow mode shows one file at a time.
    if (files.size() < 2 || slowModeEnabled.load())
        return 1;
    // A move within the volume is a rename and moves no data at all.
    const bool renames = move && !forcedMoveCopy();
    bool oneVolume = false;
    qint64 total = 0;
    for (const MediaFile& file : std::as_const(files)) {
        const std::optional<quint64> volume = sourceVolumeOf(file);
        if (!volume || (renames && *volume == state.destinationVolume))
            return 1;
        oneVolume = oneVolume || *volume == state.destinationVolume;
        total += qMax<qint64>(currentSize(file), 0);
    }
    int inFlight = itemsInFlight;
    if (oneVolume) {
        // Reading back one file while the next is written pays on a disk
        // that does not seek; a spinning one would seek between the two.
        inFlight = manager.oneDeviceInFlight > 0                              ? manager.oneDeviceInFlight
            : hasSeekPenalty(state.destination) == std::optional<bool>(false) ? itemsInFlightOnOneDevice
                                                                              : 1;
        if (inFlight < 2)
            return 1;
    }
    // Where the run may fill the destination, one item at a time: the run
    // stops at the first that does not fit, and no two partial copies fight
    // over the last room.
    QStorageInfo volume(state.destination);
    volume.refresh();
    if (!volume.isValid() || volume.bytesAvailable() < total + inFlight * CopyCore::chunkSize)
        return 1;
    return inFlight;
}

bool TransferRun::flightPlain(const MediaFile& file, const QString& destPath) const
{
    if (namesInFlight.contains(foldedName(destPath)) || namesInFlight.contains(foldedName(file.filePath)))
        return false;
    // Items that may be refused, skipped or renamed before their op record
    // wait for those in flight, so that the window hears of every item in
    // the order of the list. A new name is a free .Copy.NN one: free only
    // once the items in flight stand under their own names.
    if (!pathRoundTrips(file.filePath) || !pathRoundTrips(destPath))
        return false;
    if (!CopyCore::occupied(destPath))
        return !state.claims.contains(MediaManager::canonicalLocation(destPath));
    if (policies.value(file.filePath, MediaManager::Skip) != MediaManager::Replace)
        return false;
    const FileIdentity there = fileIdentityOf(destPath);
    if (there.valid && state.written.contains(there))
        return false;
    const QString here = QFileInfo(file.filePath).canonicalFilePath();
    return here.isEmpty() || here != QFileInfo(destPath).canonicalFilePath();
}

void TransferRun::transferInFlight()
{
    verify = verificationEnabled.load();
    storage.assign(size_t(depth), QByteArray());
    slotBusy.assign(size_t(depth), false);
    for (int i = 0; i < count && !cancelled; ++i) {
        if (manager.stopRequested() || state.halted() || log->broken())
            break;
        const MediaFile& file = files.at(i);
        const bool plain = flightPlain(file, MediaManager::destinationPathFor(file, destination, preserveStructure));
        while (!flights.empty() && (!plain || int(flights.size()) >= depth)) {
            if (!land()) {
                cancelled = true;
                break;
            }
        }
        if (cancelled || manager.stopRequested() || state.halted() || log->broken())
            break;
        TransferItem& item = flights.emplace_back();
        newItem(item, i);
        takeOff(item);
    }
    while (!cancelled && !flights.empty()) {
        if (!land())
            cancelled = true;
    }
    // A cancel stops every item still in flight; each is put back as it was.
    while (!flights.empty()) {
        cancelFlight(flights.front());
        flights.pop_front();
    }
}

void TransferRun::takeOff(TransferItem& item)
{
    if (flights.size() == 1)
        show(item);
    manager.warnIfJournalStopped(state, *log);
    item.deferred = true;
    if (const std::optional<ItemEnd> end = prepareItem(item)) {
        // (The item's signal has gone, or waits in earlyMessage.)
        item.early = *end;
        return;
    }
    namesInFlight.insert(foldedName(item.destPath));
    namesInFlight.insert(foldedName(item.file.filePath));
    item.source = SourceState::of(item.file.filePath);
    guardItem(item);
    if (const std::optional<ItemEnd> end = beginCopy(item)) {
        item.early = *end;
        return;
    }
    int slot = 0;
    while (slotBusy[size_t(slot)])
        ++slot;
    slotBusy[size_t(slot)] = true;
    item.slot = slot;
    char* buffer = CopyCore::alignedChunk(storage[size_t(slot)]);
    TransferItem* raw = &item;
    const MediaManager::TransferChecks checks{true, verify};
    item.data = std::async(std::launch::async, [this, raw, buffer, checks] {
        return manager.transferData(raw->file.filePath, raw->destPath, *raw->guard, checks, buffer,
                                    [raw](qint64 copied, qint64 expected, bool) {
                                        raw->expected.store(expected);
                                        raw->copied.store(copied);
                                    });
    });
}

void TransferRun::show(TransferItem& item)
{
    if (!item.shown) {
        emit manager.operationProgress(item.file.fileName, item.index + 1, count, 0.0);
        item.shown = true;
    }
}

bool TransferRun::land()
{
    TransferItem& item = flights.front();
    show(item);
    ItemEnd end = MediaManager::ItemFailed;
    if (item.early) {
        if (!item.earlyMessage.isEmpty())
            emit manager.operationItemDone(item.file.fileName, item.file.filePath, false, item.earlyMessage, false);
        end = *item.early;
    } else {
        // In its turn the item reports at once.
        item.deferred = false;
        const MediaManager::TransferData data = awaitData(item);
        end = finishData(item, judgeLanded(item, data));
    }
    leaveFlight(item);
    if (end == MediaManager::ItemCancelled) {
        flights.pop_front();
        return false;
    }
    reached = item.index + 1;
    countItem(item, end);
    flights.pop_front();
    // A full destination or a gone source: the items behind are put back,
    // not started.
    return !state.halted();
}

MediaManager::TransferData TransferRun::awaitData(TransferItem& item)
{
    using namespace std::chrono_literals;
    // Progress of the oldest item only, at most one signal per 33 ms.
    qint64 lastPct = -1;
    while (item.data.wait_for(33ms) != std::future_status::ready) {
        const qint64 expected = item.expected.load();
        const qint64 copied = item.copied.load();
        if (expected > 0 && copied > 0 && copied * 100 / expected != lastPct) {
            lastPct = copied * 100 / expected;
            emit manager.operationProgress(item.file.fileName, item.index + 1, count,
                                           double(copied) * 100.0 / double(expected));
        }
    }
    MediaManager::TransferData data = item.data.get();
    slotBusy[size_t(item.slot)] = false;
    if (data.copy.copied > 0)
        emit manager.operationProgress(
            item.file.fileName, item.index + 1, count,
            data.copy.expected >= 1 ? double(data.copy.copied) * 100.0 / double(data.copy.expected) : 100.0);
    return data;
}

CopyCore::Outcome TransferRun::judgeLanded(TransferItem& item, const MediaManager::TransferData& data)
{
    // A journal that stopped taking records stops the run as a cancel does:
    // each item in flight is put back.
    if (manager.stopRequested() || log->broken()) {
        item.guard->restore();
        return CopyCore::Outcome::Cancelled;
    }
    if (!destinationStillThere()) {
        // The destination went away (unmounted) while the item was in
        // flight: whatever lies at its name now is not the run's.
        emit manager.operationItemDone(item.file.fileName, item.file.filePath, false, offVolumeMessage, false);
        item.guard->restore();
        return CopyCore::Outcome::Failed;
    }
    return manager.judgeTransfer(data, item.file.filePath, item.file.fileName, *item.guard, &item.fault);
}

void TransferRun::leaveFlight(const TransferItem& item)
{
    // Only an item past its preparation holds names in flight.
    if (!item.guard)
        return;
    namesInFlight.remove(foldedName(item.destPath));
    namesInFlight.remove(foldedName(item.file.filePath));
}

void TransferRun::cancelFlight(TransferItem& item)
{
    if (item.data.valid())
        item.data.wait();
    if (item.early)
        return;
    // Put back first: the outcome record then says whether the original is
    // still set aside.
    item.guard->restore();
    settleTransfer(item, CopyCore::Outcome::Cancelled);
}

// ---- the end of a move whose journal stopped ---------------------------------

void TransferRun::putBackSetAside()
{
    QStringList putBack;
    QStringList waiting;
    QStringList errors;
    for (const SetAside& kept : std::as_const(setAside)) {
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
        emit manager.operationLog(QtWarningMsg,
                                  QStringLiteral("Without its journal the move can't keep what it replaced, so %1 "
                                                 "move(s) were undone: the original(s) are back under their own "
                                                 "names and the moved file(s) back where they came from: %2")
                                      .arg(putBack.size())
                                      .arg(putBack.join(QStringLiteral(", "))));
    for (const QString& error : std::as_const(errors))
        emit manager.operationLog(QtCriticalMsg, error);
    if (!waiting.isEmpty()) {
        // Kept for the next start, which undoes every move it names.
        log->dirty = true;
        emit manager.operationLog(QtCriticalMsg,
                                  QStringLiteral("The journal couldn't record how this move ended, so the %1 "
                                                 "original(s) it replaced stay under hidden names until ClipHarbour "
                                                 "starts again, which puts this run's moves back: %2")
                                      .arg(waiting.size())
                                      .arg(waiting.join(QStringLiteral(", "))));
    }
}

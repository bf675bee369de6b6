#include "ops/mediamanager.h"

#include "core/debugswitches.h"
#include "ops/opitemguard.h"
#include "ops/oplog.h"
#include "ops/parkguard.h"
#include "ops/verifiedcopy.h"
#include "platform/diskcommit.h"
#include "platform/fileidentity.h"
#include "platform/filenamecodec.h"
#include "platform/removefile.h"
#include "platform/renamenoreplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QThread>

#include <memory>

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

void MediaManager::runTransfer(int kind, const QList<MediaFile>& files, const QString& destination,
                               bool preserveStructure, const QHash<QString, ConflictPolicy>& policies)
{
    const bool move = kind == OpLog::Move;
    const int count = int(files.size());
    const QString label = move ? QStringLiteral("Move") : QStringLiteral("Copy");
    emit operationLog(QtInfoMsg, QStringLiteral("%1 %2 files to %3")
                                     .arg(move ? QStringLiteral("Moving") : QStringLiteral("Copying"))
                                     .arg(count)
                                     .arg(destination));
    auto log = std::make_unique<OpLog>(OpLog::Kind(kind), copyMoveMeta(destination, preserveStructure));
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
        emit operationLog(QtCriticalMsg, QStringLiteral("The destination folder %1 doesn't exist or can't be "
                                                        "read, so nothing was %2.")
                                             .arg(destination, move ? QStringLiteral("moved")
                                                                    : QStringLiteral("copied")));
    } else {
        for (int i = 0; i < count; ++i) {
            if (stopRequested() || state.destinationFull)
                break;
            const MediaFile& file = files.at(i);
            const QString destPath = destinationPathFor(file, destination, preserveStructure);
            emit operationProgress(file.fileName, i + 1, count, 0.0);
            warnIfJournalStopped(state, *log);
            lastCopyFault = CopyCore::NoFault;
            const ItemEnd end = move ? moveItem(file, destPath, i + 1, count, policies, state, *log, setAside)
                                     : copyItem(file, destPath, i + 1, count, policies, state, *log);
            if (end == ItemCancelled)
                break;
            reached = i + 1;
            if (end == ItemSucceeded)
                ++state.succeeded;
            else if (end == ItemFailed)
                ++state.failed;
            else
                ++state.skipped;
            if (end == ItemFailed && destinationLooksFull(destPath, currentSize(file)))
                state.destinationFull = true;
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
    // announced move back and needs the originals that were replaced. With
    // failed journal writes they stay: a leftover beats a loss, and the user
    // is told where they are.
    if (!log->writeFailed) {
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
        if (!setAside.isEmpty()) {
            QStringList names;
            for (const SetAside& parked : std::as_const(setAside))
                names.append(parked.path);
            emit operationLog(QtWarningMsg,
                              QStringLiteral("The journal couldn't record how this move ended, so the %1 "
                                             "original(s) it replaced were kept under hidden names: %2")
                                  .arg(names.size())
                                  .arg(names.join(QStringLiteral(", "))));
        }
    }
    log->removeIfClean();
    if (state.destinationFull && notStarted > 0)
        emit operationLog(QtCriticalMsg, QStringLiteral("The destination %1 is full, so the run stopped: %2 "
                                                        "item(s) were not started.")
                                             .arg(destination)
                                             .arg(notStarted));
    if (notStarted > 0)
        emit operationLog(state.failed > 0 || !stopped ? QtWarningMsg : QtInfoMsg,
                          stoppedSummaryText(label, stopped && !state.destinationFull, state.succeeded,
                                             state.failed, state.skipped, notStarted));
    else
        emit operationLog(state.failed > 0 ? QtWarningMsg : QtInfoMsg,
                          summaryText(label, state.succeeded, state.failed, state.skipped));
    emit operationFinished(state.succeeded, state.failed);
}

std::optional<MediaManager::ItemEnd> MediaManager::prepareItem(const MediaFile& file, QString& destPath,
                                                               const QHash<QString, ConflictPolicy>& policies,
                                                               RunState& state, bool move)
{
    // A path whose text does not name its bytes exactly could stand for
    // another file: nothing is done with it.
    if (!pathRoundTrips(file.filePath) || !pathRoundTrips(destPath)) {
        emit operationItemDone(file.fileName, file.filePath, false, unsafeNameMessage(), false);
        return ItemFailed;
    }
    // A file already where it is sent: only a copy beside it (Keep Both)
    // makes sense; anything else would set the source itself aside.
    const QString here = QFileInfo(file.filePath).canonicalFilePath();
    if (!here.isEmpty() && here == QFileInfo(destPath).canonicalFilePath()
        && (move || policies.value(file.filePath, Skip) != KeepBoth)) {
        emit operationItemDone(file.fileName, file.filePath, true, QStringLiteral("Skipped: already in this folder"),
                               true);
        return ItemSkipped;
    }
    // A file this run placed is never the original of a later item, by
    // whatever name the file system lets it be reached (case, normalisation).
    if (CopyCore::occupied(destPath)) {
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
            emit operationLog(QtInfoMsg, QStringLiteral("Renaming to %1 (another selected file already targets %2)")
                                             .arg(QFileInfo(*free).fileName(), QFileInfo(destPath).fileName()));
            destPath = *free;
        }
    }
    const int conflict = resolveConflict(file, destPath, policies, state.claims);
    if (conflict == 1)
        return ItemSkipped;
    if (conflict == 2)
        return ItemFailed;
    if (!claimDestination(file, destPath, state.claims))
        return ItemFailed;
    if (!makeFolderBelowDestination(QFileInfo(destPath).absolutePath(), state)) {
        emit operationItemDone(file.fileName, file.filePath, false, offVolumeMessage, false);
        return ItemFailed;
    }
    return std::nullopt;
}

bool MediaManager::announceAndPark(const MediaFile& file, const QString& destPath, ParkGuard& guard,
                                   OpItemGuard& item, OpLog& log, const SourceState& source)
{
    QJsonObject extra;
    if (source.identity.valid)
        extra.insert(QLatin1String(OpLog::SourceIdKey), source.identity.toString());
    if (!guard.tempPath.isEmpty()) {
        extra.insert(QLatin1String(OpLog::TempKey), guard.tempPath);
        extra.insert(QLatin1String(OpLog::TempIdKey), guard.tempId.toString());
    }
    if (!guard.parkedPath.isEmpty() && guard.parkedId.valid)
        extra.insert(QLatin1String(OpLog::ParkedIdKey), guard.parkedId.toString());
    // The op record names the parked path before the rename, so a kill in
    // between leaves recovery a name to look for.
    item.id = log.op(file.filePath, destPath, currentSize(file), guard.parkedPath, extra);
    if (!guard.parkedPath.isEmpty() && !guard.park()) {
        if (guard.restoreFailed) {
            // The wrong file was parked and could not go back: it stays
            // under the hidden name, and the journal keeps it for the next start.
            emit operationItemDone(file.fileName, file.filePath, false, CopyCore::appearedMessage(), false);
            reportRestoreFailure(item, guard, file);
            guard.parked = false;
            return false;
        }
        emit operationItemDone(file.fileName, file.filePath, false,
                               guard.wrongFile ? CopyCore::appearedMessage() : parkFailedMessage, false);
        log.fail(item.id, QStringLiteral("park failed"));
        item.settled = true;
        return false;
    }
    guard.arm();
    CopyCore::reachMoment(CopyCore::Moment::BeforeWrite, destPath);
    return true;
}

MediaManager::ItemEnd MediaManager::copyIntoPlace(const MediaFile& file, const QString& destPath, int current,
                                                  int total, ParkGuard& guard, OpItemGuard& item, OpLog& log,
                                                  bool& attempted)
{
    attempted = false;
    const SourceState source = sourceStateOf(file.filePath);
    QString error;
    // The temporary file exists before the op record names it, so recovery
    // can know it by its identity.
    if (!guard.createTemp(&error)) {
        CopyCore::Result result;
        result.fault = CopyCore::DestinationOpen;
        result.errorString = error;
        lastCopyFault = result.fault;
        emit operationItemDone(file.fileName, file.filePath, false, CopyCore::faultMessage(result), false);
        item.settled = true;
        return ItemFailed;
    }
    if (!announceAndPark(file, destPath, guard, item, log, source))
        return ItemFailed;
    attempted = true;

    auto settleFailure = [&](const QString& err) {
        if (guard.restoreFailed) {
            reportRestoreFailure(item, guard, file);
        } else if (!item.settled) {
            log.fail(item.id, err);
            item.settled = true;
        }
    };
    auto failWith = [&](CopyCore::Fault fault, const QString& why) {
        CopyCore::Result result;
        result.fault = fault;
        result.errorString = why;
        lastCopyFault = fault;
        emit operationItemDone(file.fileName, file.filePath, false, CopyCore::faultMessage(result), false);
        guard.restore();
        settleFailure(QStringLiteral("copy failed"));
        return ItemFailed;
    };

    // A copy is the user's backup: on the disk, and read back from there,
    // before it counts as done.
    const int result = copyFile(file.filePath, destPath, file.fileName, current, total, guard, true);
    if (result == 2) {
        if (guard.restoreFailed)
            reportRestoreFailure(item, guard, file);
        if (!item.settled) {
            log.fail(item.id, QStringLiteral("interrupted"));
            item.settled = true;
        }
        if (guard.armed)
            guard.restore();
        return ItemCancelled;
    }
    if (result == 1) {
        settleFailure(QStringLiteral("copy failed"));
        return ItemFailed;
    }
    // Bytes read from a file that changed meanwhile (edited in place with the
    // same size, or another file renamed over it) are not the file.
    if (!(sourceStateOf(file.filePath) == source))
        return failWith(CopyCore::SourceModified, QString());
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
    if (end == ItemSucceeded) {
        state.written.insert(guard.ownId);
        // A folder made for the copy must be reachable before the done
        // record, and a replaced original's removal on the disk: the journal
        // then has nothing left to undo.
        state.commits.commitMadeFolders();
        const bool replaced = !guard.parkedPath.isEmpty();
        guard.commit();
        if (replaced)
            commitFolderToDisk(QFileInfo(destPath).absolutePath());
        log.done(item.id);
        item.settled = true;
        emit operationItemDone(file.fileName, file.filePath, true, QString(), false);
    }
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

    auto succeed = [&](ParkGuard& guard, OpItemGuard& item, const FileIdentity& placed) {
        state.written.insert(placed);
        state.commits.noteOutOf(QFileInfo(file.filePath).absolutePath());
        const FileIdentity parkedId = guard.parkedId;
        const QString kept = guard.commitKeepingParked();
        if (!kept.isEmpty())
            setAside.append({kept, parkedId});
        log.done(item.id);
        item.settled = true;
        emit operationItemDone(file.fileName, file.filePath, true, QString(), false);
        return ItemSucceeded;
    };
    auto settleFailure = [&](ParkGuard& guard, OpItemGuard& item, const QString& err) {
        if (guard.restoreFailed) {
            reportRestoreFailure(item, guard, file);
        } else {
            log.fail(item.id, err);
            item.settled = true;
        }
    };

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
            return succeed(guard, item, fileIdentityOf(destPath));
        }
        // The destination was free when the conflict was settled and the
        // original (if any) has been set aside: whatever lies there now is
        // someone else's and stays.
        if (CopyCore::occupied(destPath)) {
            guard.restore();
            settleFailure(guard, item, QStringLiteral("copy failed"));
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

    ParkGuard guard(destPath, moveReplaceMarker);
    OpItemGuard item(&log);
    const SourceState source = sourceStateOf(file.filePath);
    bool attempted = false;
    const ItemEnd end = copyIntoPlace(file, destPath, current, total, guard, item, log, attempted);
    if (end != ItemSucceeded)
        return end;
    // The copy is in place and verified. The source goes only while it is
    // still the file that was copied.
    if (!(sourceStateOf(file.filePath) == source)) {
        lastCopyFault = CopyCore::SourceModified;
        guard.restore();
        settleFailure(guard, item, QStringLiteral("copy failed"));
        CopyCore::Result result;
        result.fault = CopyCore::SourceModified;
        emit operationItemDone(file.fileName, file.filePath, false, CopyCore::faultMessage(result), false);
        return ItemFailed;
    }
    if (removeFile(file.filePath))
        return succeed(guard, item, guard.ownId);
    guard.restore();
    settleFailure(guard, item, QStringLiteral("source remove failed"));
    emit operationItemDone(file.fileName, file.filePath, false,
                           QStringLiteral("Copy succeeded but original couldn't be removed. Move rolled back; "
                                          "source intact."),
                           false);
    return ItemFailed;
}

#include "ops/mediamanager.h"

#include "core/debugswitches.h"
#include "ops/opitemguard.h"
#include "ops/oplog.h"
#include "ops/parkguard.h"
#include "ops/verifiedcopy.h"
#include "platform/diskcommit.h"
#include "platform/renamenoreplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QThread>

#include <memory>

namespace {

const QString parkFailedMessage = QStringLiteral("Couldn't move the existing destination aside. Nothing changed.");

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
    emit operationLog(QtInfoMsg, QStringLiteral("%1 %2 files to %3")
                                     .arg(move ? QStringLiteral("Moving") : QStringLiteral("Copying"))
                                     .arg(count)
                                     .arg(destination));
    auto log = std::make_unique<OpLog>(OpLog::Kind(kind), copyMoveMeta(destination, preserveStructure));
    if (!log->isOpen())
        emit operationLog(QtWarningMsg, OpLog::openFailedMessage(kind));

    RunState state;
    QStringList setAside;
    for (int i = 0; i < count; ++i) {
        if (stopRequested())
            break;
        const MediaFile& file = files.at(i);
        const QString destPath = destinationPathFor(file, destination, preserveStructure);
        emit operationProgress(file.fileName, i + 1, count, 0.0);
        warnIfJournalStopped(state, *log);
        const ItemEnd end = move ? moveItem(file, destPath, i + 1, count, policies, state, *log, setAside)
                                 : copyItem(file, destPath, i + 1, count, policies, state, *log);
        if (end == ItemCancelled)
            break;
        if (end == ItemSucceeded)
            ++state.succeeded;
        else if (end == ItemFailed)
            ++state.failed;
        else
            ++state.skipped;
    }

    const bool stopped = stopRequested();
    // The end record lets recovery forget the run: what it renamed must be
    // on the disk first.
    commitRunFolders(state);
    log->end(state.succeeded, state.failed, state.skipped, stopped);
    // Until the end record is on disk, recovery of a move journal moves every
    // announced move back and needs the originals that were replaced. With
    // failed journal writes they stay: a leftover beats a loss, and the user
    // is told where they are.
    if (!log->writeFailed) {
        for (const QString& parked : std::as_const(setAside)) {
            QFile::remove(parked);
            state.commits.noteOutOf(QFileInfo(parked).absolutePath());
        }
        // Once the journal is gone nothing would remove them any more.
        commitRunFolders(state);
    } else {
        warnIfJournalStopped(state, *log);
        if (!setAside.isEmpty())
            emit operationLog(QtWarningMsg,
                              QStringLiteral("The journal couldn't record how this move ended, so the %1 "
                                             "original(s) it replaced were kept under hidden names: %2")
                                  .arg(setAside.size())
                                  .arg(setAside.join(QStringLiteral(", "))));
    }
    log->removeIfClean();
    emit operationLog(state.failed > 0 ? QtWarningMsg : QtInfoMsg,
                      summaryText(move ? QStringLiteral("Move") : QStringLiteral("Copy"), state.succeeded,
                                  state.failed, state.skipped));
    emit operationFinished(state.succeeded, state.failed);
}

std::optional<MediaManager::ItemEnd> MediaManager::prepareItem(const MediaFile& file, QString& destPath,
                                                               const QHash<QString, ConflictPolicy>& policies,
                                                               RunState& state, bool move)
{
    // A file already where it is sent: only a copy beside it (Keep Both)
    // makes sense; anything else would set the source itself aside.
    const QString here = QFileInfo(file.filePath).canonicalFilePath();
    if (!here.isEmpty() && here == QFileInfo(destPath).canonicalFilePath()
        && (move || policies.value(file.filePath, Skip) != KeepBoth)) {
        emit operationItemDone(file.fileName, file.filePath, true, QStringLiteral("Skipped: already in this folder"),
                               true);
        return ItemSkipped;
    }
    const int conflict = resolveConflict(file, destPath, policies, state.claims);
    if (conflict == 1)
        return ItemSkipped;
    if (conflict == 2)
        return ItemFailed;
    if (!claimDestination(file, destPath, state.claims))
        return ItemFailed;
    state.commits.makePath(QFileInfo(destPath).absolutePath());
    return std::nullopt;
}

bool MediaManager::announceAndPark(const MediaFile& file, const QString& destPath, ParkGuard& guard,
                                   OpItemGuard& item, OpLog& log)
{
    // The op record names the parked path before the rename, so a kill in
    // between leaves recovery a name to look for.
    item.id = log.op(file.filePath, destPath, currentSize(file), guard.parkedPath);
    if (!guard.parkedPath.isEmpty() && !guard.park()) {
        emit operationItemDone(file.fileName, file.filePath, false, parkFailedMessage, false);
        log.fail(item.id, QStringLiteral("park failed"));
        item.settled = true;
        return false;
    }
    guard.arm();
    CopyCore::reachMoment(CopyCore::Moment::BeforeWrite, destPath);
    return true;
}

MediaManager::ItemEnd MediaManager::copyItem(const MediaFile& file, QString destPath, int current, int total,
                                             const QHash<QString, ConflictPolicy>& policies, RunState& state,
                                             OpLog& log)
{
    if (const std::optional<ItemEnd> end = prepareItem(file, destPath, policies, state, false))
        return *end;

    ParkGuard guard(destPath, QStringLiteral(".__copyreplace_"));
    OpItemGuard item(&log);
    if (!announceAndPark(file, destPath, guard, item, log))
        return ItemFailed;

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

    ItemEnd end;
    if (result == 0) {
        // A folder made for the copy must be reachable before the done
        // record, and a replaced original's removal (after the copy's own
        // commit) on the disk: the journal then has nothing left to undo.
        state.commits.commitMadeFolders();
        if (!guard.parkedPath.isEmpty())
            commitFolderToDisk(QFileInfo(destPath).absolutePath());
        log.done(item.id);
        item.settled = true;
        emit operationItemDone(file.fileName, file.filePath, true, QString(), false);
        end = ItemSucceeded;
    } else {
        if (guard.restoreFailed) {
            reportRestoreFailure(item, guard, file);
        } else {
            log.fail(item.id, QStringLiteral("copy failed"));
            item.settled = true;
        }
        end = ItemFailed;
    }
    if (slowModeEnabled.load())
        QThread::msleep(2000);
    return end;
}

MediaManager::ItemEnd MediaManager::moveItem(const MediaFile& file, QString destPath, int current, int total,
                                             const QHash<QString, ConflictPolicy>& policies, RunState& state,
                                             OpLog& log, QStringList& setAside)
{
    if (slowModeEnabled.load())
        QThread::msleep(2000);
    if (const std::optional<ItemEnd> end = prepareItem(file, destPath, policies, state, true))
        return *end;

    ParkGuard outer(destPath, QStringLiteral(".__movereplace_"));
    OpItemGuard item(&log);
    if (!announceAndPark(file, destPath, outer, item, log))
        return ItemFailed;

    auto succeed = [&] {
        state.commits.noteOutOf(QFileInfo(file.filePath).absolutePath());
        const QString kept = outer.commitKeepingParked();
        if (!kept.isEmpty())
            setAside.append(kept);
        log.done(item.id);
        item.settled = true;
        emit operationItemDone(file.fileName, file.filePath, true, QString(), false);
        return ItemSucceeded;
    };

    if (!qEnvironmentVariableIsSet("CLIPHARBOUR_FORCE_MOVE_COPY") && renameNoReplace(file.filePath, destPath)) {
        // (The copy path commits its destination folder with the copy.)
        state.commits.noteInto(QFileInfo(destPath).absolutePath());
        return succeed();
    }

    auto settleFailure = [&](const QString& err) {
        if (outer.restoreFailed) {
            reportRestoreFailure(item, outer, file);
        } else {
            log.fail(item.id, err);
            item.settled = true;
        }
    };

    // The destination was free when the conflict was settled and the
    // original (if any) has been set aside: whatever lies there now is
    // someone else's and stays.
    if (CopyCore::occupied(destPath)) {
        outer.restore();
        settleFailure(QStringLiteral("copy failed"));
        emit operationItemDone(file.fileName, file.filePath, false, CopyCore::appearedMessage(), false);
        return ItemFailed;
    }
    ParkGuard copyGuard(destPath, QStringLiteral(".__movereplace_"));
    copyGuard.arm();

    const int result = copyFile(file.filePath, destPath, file.fileName, current, total, copyGuard, true);
    if (result == 0) {
        // The copy is the run's own from here: a roll-back removes it.
        outer.written = true;
        if (QFile::remove(file.filePath))
            return succeed();
        outer.restore();
        settleFailure(QStringLiteral("source remove failed"));
        emit operationItemDone(file.fileName, file.filePath, false,
                               QStringLiteral("Copy succeeded but original couldn't be removed. Move rolled back; "
                                              "source intact."),
                               false);
        return ItemFailed;
    }
    outer.restore();
    if (result == 1) {
        settleFailure(QStringLiteral("copy failed"));
        return ItemFailed;
    }
    if (outer.restoreFailed)
        reportRestoreFailure(item, outer, file);
    if (!item.settled) {
        log.fail(item.id, QStringLiteral("interrupted"));
        item.settled = true;
    }
    return ItemCancelled;
}

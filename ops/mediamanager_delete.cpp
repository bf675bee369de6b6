#include "ops/mediamanager.h"

#include "core/debugswitches.h"
#include "core/hiddennames.h"
#include "ops/foldercommits.h"
#include "ops/opitemguard.h"
#include "ops/oplog.h"
#include "ops/verifiedcopy.h"
#include "platform/fileidentity.h"
#include "platform/filenamecodec.h"
#include "platform/removefile.h"
#include "platform/renamenoreplace.h"
#include "platform/systemtrash.h"
#include "platform/volumeroot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <deque>
#include <memory>

namespace {

enum class TrashOutcome {
    Failed,     // the file is where it was
    Reported,   // in the system trash at a known place
    Unreported, // gone into the system trash, place unknown
    Returned,   // the trash lost track of it and it was brought back
};

// Where the system trash put a file it reported, when that can be trusted:
// an absolute path with a file there. Qt 6.4 reports a relative path when it
// fell back to a "files" folder under the working directory.
bool trustedLocation(const QString& location)
{
    return !location.isEmpty() && QFileInfo(location).isAbsolute() && QFileInfo::exists(location);
}

// Puts a file the trash took without a trustworthy location back where it
// was; true when it is there again. Only the file that was sent (`sent`, its
// identity) is taken back.
bool bringBack(const QString& location, const QString& original, const FileIdentity& sent)
{
    if (location.isEmpty())
        return false;
    const QString found = QFileInfo(location).isAbsolute() ? location : QDir::current().absoluteFilePath(location);
    if (!QFileInfo::exists(found) || (sent.valid && fileIdentityOf(found) != sent))
        return false;
    bool back = renameNoReplace(found, original);
    if (!back && verifiedCopy(found, original, true, nullptr) == CopyCore::Outcome::Done) {
        back = true;
        removeFile(found);
    }
    if (back)
        removeTrashRecord(found);
    return back;
}

TrashOutcome moveToSystemTrash(const QString& path, const FileIdentity& identity, QString* location)
{
    // Qt's move would spin for ever where it cannot write the trash's record.
    if (!systemTrashCanTake(path))
        return TrashOutcome::Failed;
    QString reported;
    if (!sendToSystemTrash(path, &reported))
        return TrashOutcome::Failed;
    if (trustedLocation(reported)) {
        *location = reported;
        return TrashOutcome::Reported;
    }
    if (QFileInfo::exists(path))
        return TrashOutcome::Returned;
    return bringBack(reported, path, identity) ? TrashOutcome::Returned : TrashOutcome::Unreported;
}

// The system trash made its folders, its record and the trashed file's new
// name without committing any of them.
void noteSystemTrashed(FolderCommits& commits, const QString& original, const QString& location)
{
    const QString filesFolder = QFileInfo(location).absolutePath();
    const QString trashFolder = QFileInfo(filesFolder).absolutePath();
    commits.noteInto(filesFolder);
    commits.noteInto(trashFolder);
    commits.noteInto(QFileInfo(trashFolder).absolutePath());
    const QString record = trashRecordOf(location);
    if (!record.isEmpty() && QFileInfo(record).isFile()) {
        commits.noteFile(record);
        commits.noteInto(QFileInfo(record).absolutePath());
    }
    commits.noteOutOf(QFileInfo(original).absolutePath());
}

QString unreportingTrashMessage(const QString& root)
{
    return QStringLiteral("The system trash on '%1' doesn't report where files land, which would make these "
                          "deletes impossible to undo. Using the ClipHarbour Trash instead.")
        .arg(root);
}

QString unreportedFileMessage(const QString& fileName)
{
    return QStringLiteral("The system trash accepted '%1' without reporting where it landed — that delete can't "
                          "be undone from here. Remaining files go to the ClipHarbour Trash instead.")
        .arg(fileName);
}

// Two spellings that one folder may take for one name (case, normalisation)
// give one key.
QString placeKey(const QString& path)
{
    return path.normalized(QString::NormalizationForm_C).toCaseFolded();
}

} // namespace

QString MediaManager::unsafeNameMessage()
{
    return QStringLiteral("This file's name isn't valid UTF-8, so ClipHarbour can't be sure which file it names. "
                          "File left alone — rename it and scan again.");
}

QString MediaManager::unsafeNameMessage(const QString& path)
{
    // Only a name the Windows side refuses reads well as UTF-8.
    if (!pathHasWindowsMappedName(path) || path.contains(QChar::ReplacementCharacter))
        return unsafeNameMessage();
    return QStringLiteral("Windows reads this file's name as another one (it ends in a dot or a space, or it is a "
                          "device name such as AUX, CON or NUL), so ClipHarbour can't be sure which file it names. "
                          "File left alone — rename it and scan again.");
}

bool MediaManager::probeSystemTrash(const QString& filePath, const QString& probeId)
{
    // Named after the run's journal, so that recovery can find a probe that a
    // kill left behind.
    const QString id = probeId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).left(8) : probeId;
    const QString probe = trashProbePath(QFileInfo(filePath).absolutePath(), id);
    FileIdentity made;
    {
        QFile file(probe);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        made = fileIdentityOf(file);
        file.write("probe", 5);
        file.close();
    }
    // Wherever the probe is now, only the file made here is removed.
    auto removeProbeAt = [&made](const QString& at, bool inTrash) {
        if (!made.valid || fileIdentityOf(at) != made)
            return;
        removeFile(at);
        if (inTrash)
            removeTrashRecord(at);
    };
    QString location;
    // Where the move would hang, each file meets the same check on its own.
    if (!systemTrashCanTake(probe) || !sendToSystemTrash(probe, &location)) {
        removeProbeAt(probe, false);
        return true;
    }
    if (trustedLocation(location)) {
        removeProbeAt(location, true);
        return true;
    }
    // The probe went somewhere the trash would not say; clear it up if it
    // can be found, and count this volume's trash as untrustworthy.
    if (!location.isEmpty()) {
        const QString found = QFileInfo(location).isAbsolute() ? location : QDir::current().absoluteFilePath(location);
        removeProbeAt(found, true);
    }
    return false;
}

// One file of the open batch: what the run found before its op record,
// and, once attempted, its outcome for the batch's records.
struct MediaManager::DeleteItem
{
    int index = 0;
    // The path's text does not name its file exactly: no record, no move.
    bool refused = false;
    QString folder;
    QString volumeRoot;
    // The place in the program's own trash, settled before the op record,
    // which names it, so that a kill after the rename still leads recovery
    // to the file.
    bool hasPlace = false;
    QString trashFolder;
    QString targetFolder;
    QString target;
    bool slotsExhausted = false;
    // The file as the run found it: the one that goes to the trash, and the
    // one recovery may put back.
    FileIdentity sourceId;
    std::unique_ptr<OpItemGuard> guard;

    bool succeeded = false;
    QString final;
    QString err;
};

// What holds for the whole delete run.
struct MediaManager::DeleteRun
{
    DeleteRun(OpLog& journal, int itemsPerBatch, int msPerBatch);

    QString volumeRootOf(const QString& filePath, const QString& folder);
    std::optional<OwnTrashPlace> ownTrashPlaceOf(const QString& filePath, const QString& folder, const QString& name,
                                                 const QString& trashRoot);

    OpLog& log;
    const int batchItems;
    const int batchMs;
    const bool osTrashDisabled;
    const QString trashRootOverride;
    // Names the run's trash probes after its journal, so that recovery can
    // find a probe that a kill left behind.
    const QString probeId;

    // Asking for a path's volume reads the mount table, and finding its
    // place in the trash resolves its folder: files of one folder share both.
    QHash<QString, QString> folderRoots;
    QHash<QString, std::optional<QString>> folderPlaces;
    QHash<QString, bool> trashUsable;
    // Trash folders this run has made or found, each made once.
    QSet<QString> trashFoldersMade;
    bool fallbackWarned = false;
    int ownTrashCount = 0;
    QString lastTrashFolder;

    // Announced and not yet settled, in list order; never two that would
    // meet (one file by two names, one place in the trash).
    std::deque<DeleteItem> open;
    QSet<FileIdentity> openSources;
    QSet<QString> openTargets;
};

MediaManager::DeleteRun::DeleteRun(OpLog& journal, int itemsPerBatch, int msPerBatch)
    : log(journal)
    , batchItems(std::max(1, itemsPerBatch))
    , batchMs(std::max(0, msPerBatch))
    , osTrashDisabled(qEnvironmentVariableIsSet("CLIPHARBOUR_DISABLE_OS_TRASH"))
    , trashRootOverride(qEnvironmentVariable("CLIPHARBOUR_TRASH_ROOT"))
    , probeId(OpLog::idOf(journal.path))
{
    // Without the user's data folder Qt's trash puts files under the working
    // directory and still reports success.
    if (!osTrashDisabled) {
        const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (!dataFolder.isEmpty())
            QDir().mkpath(dataFolder);
    }
}

QString MediaManager::DeleteRun::volumeRootOf(const QString& filePath, const QString& folder)
{
    auto found = folderRoots.constFind(folder);
    // The volume is the one the folder resolves to: a linked folder lies on
    // its target's volume.
    if (found == folderRoots.constEnd())
        found = folderRoots.insert(folder, volumeRootPath(QFileInfo(canonicalLocation(filePath)).absolutePath()));
    return *found;
}

std::optional<MediaManager::OwnTrashPlace> MediaManager::DeleteRun::ownTrashPlaceOf(const QString& filePath,
                                                                                    const QString& folder,
                                                                                    const QString& name,
                                                                                    const QString& trashRoot)
{
    if (trashRoot.isEmpty())
        return std::nullopt;
    const QString trashFolder = QDir(trashRoot).filePath(QString(ownTrashFolderName));
    // The place of a file is its folder's place and its own name.
    const QString key = trashRoot + QChar(0) + folder;
    auto found = folderPlaces.constFind(key);
    if (found == folderPlaces.constEnd()) {
        std::optional<QString> prefix;
        const std::optional<OwnTrashPlace> place = ownTrashPlace(filePath, trashRoot);
        if (place && place->target.endsWith(QLatin1Char('/') + name))
            prefix = place->target.chopped(name.size());
        if (place && !prefix)
            return place; // a name the folder's place cannot be built for: asked each time
        found = folderPlaces.insert(key, prefix);
    }
    if (!*found)
        return std::nullopt;
    return OwnTrashPlace{trashFolder, **found + name};
}

void MediaManager::runDelete(QList<MediaFile> files)
{
    emit operationLog(QtInfoMsg, QStringLiteral("Deleting %1 files").arg(files.size()));
    auto log = std::make_unique<OpLog>(OpLog::Delete, QJsonObject());
    if (!log->isOpen())
        emit operationLog(QtWarningMsg, OpLog::openFailedMessage(OpLog::Delete));
    DeleteRun run(*log, deleteBatchItems, deleteBatchMs);
    RunState state;
    // Batch by batch: the op records committed together, the moves, the
    // folders they changed committed, the outcome records committed together.
    for (int next = 0;
         (next < files.size() || !run.open.empty()) && !stopRequested() && !state.halted() && !log->broken();) {
        next = announceDeletes(files, next, run);
        // No file moves whose record is not on the disk.
        if (log->broken())
            break;
        settleDeletes(deleteBatch(files, run, state), run, state);
    }
    warnIfJournalStopped(state, *log);
    finishDelete(run, state, int(files.size()));
}

int MediaManager::announceDeletes(const QList<MediaFile>& files, int next, DeleteRun& run)
{
    QElapsedTimer clock;
    clock.start();
    run.log.holdCommits();
    while (next < files.size() && int(run.open.size()) < run.batchItems && !stopRequested()) {
        if (!run.open.empty() && clock.elapsed() >= run.batchMs)
            break;
        const MediaFile& file = files.at(next);
        DeleteItem item;
        item.index = next;
        // A path whose text does not name its bytes exactly could stand for
        // another file: nothing is done with it.
        item.refused = !pathRoundTrips(file.filePath);
        if (item.refused) {
            run.open.push_back(std::move(item));
            ++next;
            continue;
        }
        const QFileInfo now(file.filePath);
        const QString name = now.fileName();
        item.folder = now.absolutePath();
        item.volumeRoot = run.volumeRootOf(file.filePath, item.folder);

        // A file outside the override folder would land outside the trash:
        // it goes to its volume's.
        std::optional<OwnTrashPlace> place;
        if (!run.trashRootOverride.isEmpty())
            place = run.ownTrashPlaceOf(file.filePath, item.folder, name, run.trashRootOverride);
        if (!place)
            place = run.ownTrashPlaceOf(file.filePath, item.folder, name, item.volumeRoot);
        if (place) {
            item.hasPlace = true;
            item.trashFolder = place->trashFolder;
            item.target = place->target;
            item.targetFolder = QFileInfo(item.target).absolutePath();
            if (CopyCore::occupied(item.target)) {
                const std::optional<QString> free = findFreeCopyName(item.target);
                item.slotsExhausted = !free;
                item.target = free.value_or(QString());
            }
        }
        // One look at the file: its identity and its size now.
        const FileStatus status = fileStatusOf(file.filePath);
        item.sourceId = status.identity;

        // A file that would meet one of the open batch waits for the next
        // batch, which sees the trash as this one left it.
        const QString targetKey = placeKey(item.target);
        if (!run.open.empty()
            && ((item.sourceId.valid && run.openSources.contains(item.sourceId))
                || (!item.target.isEmpty() && run.openTargets.contains(targetKey))))
            break;

        QJsonObject extra;
        if (item.sourceId.valid)
            extra.insert(QLatin1String(OpLog::SourceIdKey), item.sourceId.toString());
        item.guard = std::make_unique<OpItemGuard>(&run.log);
        // (A link's size is that of the file it leads to.)
        const qint64 bytes = status.size >= 0 ? status.size : now.exists() ? now.size() : file.sizeBytes;
        item.guard->id = run.log.op(file.filePath, item.target, bytes, QString(), extra);
        if (item.sourceId.valid)
            run.openSources.insert(item.sourceId);
        if (!item.target.isEmpty())
            run.openTargets.insert(targetKey);
        run.open.push_back(std::move(item));
        ++next;
    }
    // Every op record is on the disk before the first move it announces.
    run.log.commitHeld();
    return next;
}

int MediaManager::deleteBatch(const QList<MediaFile>& files, DeleteRun& run, RunState& state)
{
    QElapsedTimer clock;
    clock.start();
    int attempted = 0;
    for (DeleteItem& item : run.open) {
        if (stopRequested() || state.halted() || (attempted > 0 && clock.elapsed() >= run.batchMs))
            break;
        const MediaFile& file = files.at(item.index);
        emit operationProgress(file.fileName, item.index + 1, int(files.size()), 0.0);
        warnIfJournalStopped(state, run.log);
        deleteItem(file, item, run, state);
        ++attempted;
    }
    return attempted;
}

MediaManager::ItemEnd MediaManager::deleteItem(const MediaFile& file, DeleteItem& item, DeleteRun& run, RunState& state)
{
    auto succeed = [&](const QString& final) {
        item.succeeded = true;
        item.final = final;
        emit operationItemDone(file.fileName, file.filePath, true, QString(), false);
        ++state.succeeded;
        return ItemSucceeded;
    };
    auto failWith = [&](const QString& message, const QString& err) {
        item.err = err;
        emit operationItemDone(file.fileName, file.filePath, false, message, false);
        ++state.failed;
        return ItemFailed;
    };
    auto warnFallback = [&](const QString& message) {
        if (!run.fallbackWarned)
            emit operationLog(QtWarningMsg, message);
        run.fallbackWarned = true;
    };
    // Right before a move: the path still holds the file found at the start.
    auto stillTheSame = [&] { return !item.sourceId.valid || sameFileAt(file.filePath, item.sourceId); };
    auto failChanged = [&] {
        return failWith(
            QStringLiteral("Source file changed: another file now stands at this path. File left in place."),
            QStringLiteral("source changed"));
    };

    if (item.refused)
        return failWith(unsafeNameMessage(file.filePath), QString());
    // Nothing is made under the empty folder a volume that went leaves
    // behind; the run stops after this item.
    if (haltIfSourceGone(file, state))
        return failWith(QStringLiteral("The volume this file was on is gone (unmounted or disconnected). Nothing "
                                       "was done with it."),
                        QStringLiteral("source volume gone"));

    const QString& root = item.volumeRoot;
    bool useSystemTrash = !run.osTrashDisabled;
    if (useSystemTrash) {
        if (!run.trashUsable.contains(root))
            run.trashUsable.insert(root, probeSystemTrash(file.filePath, run.probeId));
        useSystemTrash = run.trashUsable.value(root);
        if (!useSystemTrash)
            warnFallback(unreportingTrashMessage(root));
    }
    if (useSystemTrash) {
        if (!stillTheSame())
            return failChanged();
        QString location;
        switch (moveToSystemTrash(file.filePath, item.sourceId, &location)) {
        case TrashOutcome::Reported:
            noteSystemTrashed(state.commits, file.filePath, location);
            return succeed(location);
        case TrashOutcome::Unreported:
            run.trashUsable.insert(root, false);
            warnFallback(unreportedFileMessage(file.fileName));
            return succeed(QString());
        case TrashOutcome::Returned:
            run.trashUsable.insert(root, false);
            warnFallback(unreportingTrashMessage(root));
            break;
        case TrashOutcome::Failed:
            break;
        }
    }

    // The program's own trash, mirroring the file's place on its volume.
    if (!item.hasPlace)
        return failWith(QStringLiteral("Couldn't find which volume this lives on, so it's been left alone."),
                        QStringLiteral("no volume root"));
    if (!run.trashFoldersMade.contains(item.targetFolder)) {
        if (!state.commits.makePath(item.targetFolder))
            return failWith(
                QStringLiteral(
                    "Couldn't create the ClipHarbour Trash. File left alone — check your write permissions."),
                QStringLiteral("mkpath failed"));
        run.trashFoldersMade.insert(item.targetFolder);
    }
    if (item.slotsExhausted)
        return failWith(QStringLiteral("The ClipHarbour Trash already holds 999 copies of this file. File left in "
                                       "place — empty the trash and try again."),
                        QStringLiteral("trash rename slots exhausted"));
    if (!stillTheSame())
        return failChanged();
    ItemEnd end;
    bool moved = renameNoReplace(file.filePath, item.target);
    if (!moved && !QFileInfo(item.targetFolder).isDir()) {
        // The trash folder went while the run was going (emptied by hand).
        run.trashFoldersMade.remove(item.targetFolder);
        if (state.commits.makePath(item.targetFolder)) {
            run.trashFoldersMade.insert(item.targetFolder);
            moved = renameNoReplace(file.filePath, item.target);
        }
    }
    if (moved) {
        state.commits.noteInto(item.targetFolder);
        state.commits.noteOutOf(item.folder);
        end = succeed(item.target);
        ++run.ownTrashCount;
        run.lastTrashFolder = item.trashFolder;
    } else {
        end = failWith(
            QStringLiteral("Couldn't move to ClipHarbour Trash. File left in place — it may be open elsewhere."),
            QStringLiteral("rename to trash failed"));
    }
    if (slowModeEnabled.load())
        QThread::msleep(2000);
    return end;
}

void MediaManager::settleDeletes(int attempted, DeleteRun& run, RunState& state)
{
    if (attempted == 0)
        return;
    // The trashed files' new names and the old ones' removal are on the disk
    // before the records that say the files are in the trash.
    commitRunFolders(state);
    run.log.holdCommits();
    for (int k = 0; k < attempted; ++k) {
        DeleteItem& item = run.open.front();
        if (item.guard) {
            if (item.succeeded)
                run.log.done(item.guard->id, item.final);
            else
                run.log.fail(item.guard->id, item.err);
            item.guard->settled = true;
        }
        run.openSources.remove(item.sourceId);
        run.openTargets.remove(placeKey(item.target));
        run.open.pop_front();
    }
    run.log.commitHeld();
}

void MediaManager::finishDelete(DeleteRun& run, RunState& state, int count)
{
    const bool stopped = stopRequested();
    // Files announced but not reached were not touched: their items end as
    // interrupted, committed with the end record.
    run.log.holdCommits();
    while (!run.open.empty())
        run.open.pop_front();
    // The end record lets recovery forget the run: every name it changed
    // must be on the disk first.
    commitRunFolders(state);
    run.log.end(state.succeeded, state.failed, 0, stopped);
    run.log.removeIfClean();
    const int notStarted = count - state.succeeded - state.failed;
    if (state.sourceGone && notStarted > 0) {
        emit operationLog(QtCriticalMsg, sourceGoneText(state.goneSource, notStarted));
        emit operationLog(QtWarningMsg, stoppedSummaryText(QStringLiteral("Delete"), false, state.succeeded,
                                                           state.failed, 0, notStarted));
    } else
        emit operationLog(state.failed > 0 ? QtWarningMsg : QtInfoMsg,
                          summaryText(QStringLiteral("Delete"), state.succeeded, state.failed, 0));
    if (run.ownTrashCount > 0) {
        emit operationLog(QtInfoMsg,
                          QStringLiteral("%1 file(s) moved to ClipHarbour Trash at %2")
                              .arg(run.ownTrashCount)
                              .arg(run.lastTrashFolder));
        emit clipHarbourTrashUsed(run.lastTrashFolder, run.ownTrashCount);
    }
    emit operationFinished(state.succeeded, state.failed);
}

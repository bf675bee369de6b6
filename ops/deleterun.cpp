#include "ops/deleterun.h"

#include "core/debugswitches.h"
#include "core/hiddennames.h"
#include "ops/foldercommits.h"
#include "ops/verifiedcopy.h"
#include "platform/filenamecodec.h"
#include "platform/removefile.h"
#include "platform/renamenoreplace.h"
#include "platform/systemtrash.h"
#include "platform/volumeroot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <utility>

namespace {

enum class TrashOutcome {
    Failed,     // the file is where it was
    Reported,   // in the system trash at a known place
    Unreported, // gone into the system trash, place unknown
    Returned,   // the trash lost track of it and it was brought back
};

// Puts a file the trash took without a trustworthy location back where it
// was; true when it is there again. Only the file that was sent (`sent`, its
// identity) is taken back.
bool bringBack(const QString& location, const QString& original, const FileIdentity& sent)
{
    if (location.isEmpty())
        return false;
    const QString found = DeleteRun::reportedPlace(location);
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
    if (DeleteRun::trustedLocation(reported)) {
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

DeleteRun::DeleteRun(MediaManager& manager, const QList<MediaFile>& runFiles)
    : owner(manager)
    , files(runFiles)
    , batchItems(std::max(1, manager.deleteBatchItems))
    , batchMs(std::max(0, manager.deleteBatchMs))
    , osTrashDisabled(qEnvironmentVariableIsSet("CLIPHARBOUR_DISABLE_OS_TRASH"))
    , trashRootOverride(qEnvironmentVariable("CLIPHARBOUR_TRASH_ROOT"))
{
}

bool DeleteRun::trustedLocation(const QString& location)
{
    // Qt 6.4 reports a relative path when it fell back to a "files" folder
    // under the working directory.
    return !location.isEmpty() && QFileInfo(location).isAbsolute() && QFileInfo::exists(location);
}

QString DeleteRun::reportedPlace(const QString& location)
{
    return QFileInfo(location).isAbsolute() ? location : QDir::current().absoluteFilePath(location);
}

void DeleteRun::openJournal()
{
    emit owner.operationLog(QtInfoMsg, QStringLiteral("Deleting %1 files").arg(files.size()));
    journal = std::make_unique<OpLog>(OpLog::Delete, QJsonObject());
    if (!journal->isOpen())
        emit owner.operationLog(QtWarningMsg, OpLog::openFailedMessage(OpLog::Delete));
    probeId = OpLog::idOf(journal->path);
    // Without the user's data folder Qt's trash puts files under the working
    // directory and still reports success.
    if (!osTrashDisabled) {
        const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (!dataFolder.isEmpty())
            QDir().mkpath(dataFolder);
    }
}

bool DeleteRun::goesOn() const
{
    return (next < files.size() || !open.empty()) && !owner.stopRequested() && !state.halted() && !journal->broken();
}

bool DeleteRun::announceDeletes()
{
    QElapsedTimer clock;
    clock.start();
    journal->holdCommits();
    while (next < files.size() && int(open.size()) < batchItems && !owner.stopRequested()) {
        if (!open.empty() && clock.elapsed() >= batchMs)
            break;
        DeleteItem item;
        item.index = next;
        if (!announceItem(item))
            break;
        open.push_back(std::move(item));
        ++next;
    }
    // Every op record is on the disk before the first move it announces.
    journal->commitHeld();
    return !journal->broken();
}

bool DeleteRun::announceItem(DeleteItem& item)
{
    const MediaFile& file = files.at(item.index);
    // A path whose text does not name its bytes exactly could stand for
    // another file: nothing is done with it.
    item.refused = !pathRoundTrips(file.filePath);
    if (item.refused)
        return true;
    const QFileInfo now(file.filePath);
    item.folder = now.absolutePath();
    item.volumeRoot = volumeRootOf(file.filePath, item.folder);
    findTrashPlace(item, file.filePath, now.fileName());
    // One look at the file: its identity and its size now.
    const FileStatus status = fileStatusOf(file.filePath);
    item.sourceId = status.identity;

    // A file that would meet one of the open batch waits for the next
    // batch, which sees the trash as this one left it.
    const QString targetKey = placeKey(item.target);
    if (meetsOpenBatch(item, targetKey))
        return false;
    writeOpRecord(item, status, now);
    if (item.sourceId.valid)
        openSources.insert(item.sourceId);
    if (!item.target.isEmpty())
        openTargets.insert(targetKey);
    return true;
}

void DeleteRun::findTrashPlace(DeleteItem& item, const QString& filePath, const QString& name)
{
    // A file outside the override folder would land outside the trash: it
    // goes to its volume's.
    std::optional<MediaManager::OwnTrashPlace> place;
    if (!trashRootOverride.isEmpty())
        place = ownTrashPlaceOf(filePath, item.folder, name, trashRootOverride);
    if (!place)
        place = ownTrashPlaceOf(filePath, item.folder, name, item.volumeRoot);
    if (!place)
        return;
    item.hasPlace = true;
    item.trashFolder = place->trashFolder;
    item.target = place->target;
    item.targetFolder = QFileInfo(item.target).absolutePath();
    if (CopyCore::occupied(item.target)) {
        const std::optional<QString> free = MediaManager::findFreeCopyName(item.target);
        item.slotsExhausted = !free;
        item.target = free.value_or(QString());
    }
}

bool DeleteRun::meetsOpenBatch(const DeleteItem& item, const QString& targetKey) const
{
    return !open.empty()
        && ((item.sourceId.valid && openSources.contains(item.sourceId))
            || (!item.target.isEmpty() && openTargets.contains(targetKey)));
}

void DeleteRun::writeOpRecord(DeleteItem& item, const FileStatus& status, const QFileInfo& now)
{
    const MediaFile& file = files.at(item.index);
    QJsonObject extra;
    if (item.sourceId.valid)
        extra.insert(QLatin1String(OpLog::SourceIdKey), item.sourceId.toString());
    item.guard = std::make_unique<OpItemGuard>(journal.get());
    // (A link's size is that of the file it leads to.)
    const qint64 bytes = status.size >= 0 ? status.size : now.exists() ? now.size() : file.sizeBytes;
    item.guard->id = journal->op(file.filePath, item.target, bytes, QString(), extra);
}

int DeleteRun::deleteBatch()
{
    QElapsedTimer clock;
    clock.start();
    int attempted = 0;
    for (DeleteItem& item : open) {
        if (owner.stopRequested() || state.halted() || (attempted > 0 && clock.elapsed() >= batchMs))
            break;
        const MediaFile& file = files.at(item.index);
        emit owner.operationProgress(file.fileName, item.index + 1, int(files.size()), 0.0);
        owner.warnIfJournalStopped(state, *journal);
        deleteItem(item);
        ++attempted;
    }
    return attempted;
}

MediaManager::ItemEnd DeleteRun::deleteItem(DeleteItem& item)
{
    const MediaFile& file = files.at(item.index);
    if (item.refused)
        return fail(item, MediaManager::unsafeNameMessage(file.filePath), QString());
    // Nothing is made under the empty folder a volume that went leaves
    // behind; the run stops after this item.
    if (MediaManager::haltIfSourceGone(file, state))
        return fail(item,
                    QStringLiteral("The volume this file was on is gone (unmounted or disconnected). Nothing was "
                                   "done with it."),
                    QStringLiteral("source volume gone"));
    if (const std::optional<MediaManager::ItemEnd> end = toSystemTrash(item))
        return *end;
    return toOwnTrash(item);
}

std::optional<MediaManager::ItemEnd> DeleteRun::toSystemTrash(DeleteItem& item)
{
    if (osTrashDisabled)
        return std::nullopt;
    const MediaFile& file = files.at(item.index);
    const QString& root = item.volumeRoot;
    if (!trashUsable.contains(root))
        trashUsable.insert(root, MediaManager::probeSystemTrash(file.filePath, probeId));
    if (!trashUsable.value(root)) {
        warnFallback(unreportingTrashMessage(root));
        return std::nullopt;
    }
    if (!stillTheSame(item))
        return failChanged(item);
    QString location;
    switch (moveToSystemTrash(file.filePath, item.sourceId, &location)) {
    case TrashOutcome::Reported:
        noteSystemTrashed(state.commits, file.filePath, location);
        return succeed(item, location);
    case TrashOutcome::Unreported:
        trashUsable.insert(root, false);
        warnFallback(unreportedFileMessage(file.fileName));
        return succeed(item, QString());
    case TrashOutcome::Returned:
        trashUsable.insert(root, false);
        warnFallback(unreportingTrashMessage(root));
        break;
    case TrashOutcome::Failed:
        break;
    }
    return std::nullopt;
}

MediaManager::ItemEnd DeleteRun::toOwnTrash(DeleteItem& item)
{
    // The program's own trash, mirroring the file's place on its volume.
    if (!item.hasPlace)
        return fail(item, QStringLiteral("Couldn't find which volume this lives on, so it's been left alone."),
                    QStringLiteral("no volume root"));
    if (!makeTrashFolder(item))
        return fail(
            item,
            QStringLiteral("Couldn't create the ClipHarbour Trash. File left alone — check your write permissions."),
            QStringLiteral("mkpath failed"));
    if (item.slotsExhausted)
        return fail(item,
                    QStringLiteral("The ClipHarbour Trash already holds 999 copies of this file. File left in "
                                   "place — empty the trash and try again."),
                    QStringLiteral("trash rename slots exhausted"));
    if (!stillTheSame(item))
        return failChanged(item);
    MediaManager::ItemEnd end;
    if (renameIntoTrash(item)) {
        state.commits.noteInto(item.targetFolder);
        state.commits.noteOutOf(item.folder);
        end = succeed(item, item.target);
        ++ownTrashCount;
        lastTrashFolder = item.trashFolder;
    } else {
        end = fail(item,
                   QStringLiteral("Couldn't move to ClipHarbour Trash. File left in place — it may be open elsewhere."),
                   QStringLiteral("rename to trash failed"));
    }
    if (slowModeEnabled.load())
        QThread::msleep(2000);
    return end;
}

bool DeleteRun::renameIntoTrash(DeleteItem& item)
{
    const QString& path = files.at(item.index).filePath;
    if (renameNoReplace(path, item.target))
        return true;
    if (QFileInfo(item.targetFolder).isDir())
        return false;
    // The trash folder went while the run was going (emptied by hand).
    trashFoldersMade.remove(item.targetFolder);
    return makeTrashFolder(item) && renameNoReplace(path, item.target);
}

bool DeleteRun::makeTrashFolder(const DeleteItem& item)
{
    if (trashFoldersMade.contains(item.targetFolder))
        return true;
    if (!state.commits.makePath(item.targetFolder))
        return false;
    trashFoldersMade.insert(item.targetFolder);
    return true;
}

bool DeleteRun::stillTheSame(const DeleteItem& item) const
{
    return !item.sourceId.valid || sameFileAt(files.at(item.index).filePath, item.sourceId);
}

MediaManager::ItemEnd DeleteRun::failChanged(DeleteItem& item)
{
    return fail(item, QStringLiteral("Source file changed: another file now stands at this path. File left in place."),
                QStringLiteral("source changed"));
}

MediaManager::ItemEnd DeleteRun::succeed(DeleteItem& item, const QString& final)
{
    const MediaFile& file = files.at(item.index);
    item.succeeded = true;
    item.final = final;
    emit owner.operationItemDone(file.fileName, file.filePath, true, QString(), false);
    ++state.succeeded;
    return MediaManager::ItemSucceeded;
}

MediaManager::ItemEnd DeleteRun::fail(DeleteItem& item, const QString& message, const QString& err)
{
    const MediaFile& file = files.at(item.index);
    item.err = err;
    emit owner.operationItemDone(file.fileName, file.filePath, false, message, false);
    ++state.failed;
    return MediaManager::ItemFailed;
}

void DeleteRun::warnFallback(const QString& message)
{
    if (!fallbackWarned)
        emit owner.operationLog(QtWarningMsg, message);
    fallbackWarned = true;
}

void DeleteRun::settleDeletes(int attempted)
{
    if (attempted == 0)
        return;
    // The trashed files' new names and the old ones' removal are on the disk
    // before the records that say the files are in the trash.
    owner.commitRunFolders(state);
    journal->holdCommits();
    for (int k = 0; k < attempted; ++k) {
        DeleteItem& item = open.front();
        if (item.guard) {
            if (item.succeeded)
                journal->done(item.guard->id, item.final);
            else
                journal->fail(item.guard->id, item.err);
            item.guard->settled = true;
        }
        openSources.remove(item.sourceId);
        openTargets.remove(placeKey(item.target));
        open.pop_front();
    }
    journal->commitHeld();
}

void DeleteRun::finishDelete()
{
    owner.warnIfJournalStopped(state, *journal);
    const bool stopped = owner.stopRequested();
    // Files announced but not reached were not touched: their items end as
    // interrupted, committed with the end record.
    journal->holdCommits();
    while (!open.empty())
        open.pop_front();
    // The end record lets recovery forget the run: every name it changed
    // must be on the disk first.
    owner.commitRunFolders(state);
    journal->end(state.succeeded, state.failed, 0, stopped);
    journal->removeIfClean();
    reportEnd();
}

void DeleteRun::reportEnd()
{
    const int notStarted = int(files.size()) - state.succeeded - state.failed;
    if (state.sourceGone && notStarted > 0) {
        emit owner.operationLog(QtCriticalMsg, MediaManager::sourceGoneText(state.goneSource, notStarted));
        emit owner.operationLog(QtWarningMsg,
                                MediaManager::stoppedSummaryText(QStringLiteral("Delete"), false, state.succeeded,
                                                                 state.failed, 0, notStarted));
    } else
        emit owner.operationLog(state.failed > 0 ? QtWarningMsg : QtInfoMsg,
                                MediaManager::summaryText(QStringLiteral("Delete"), state.succeeded, state.failed, 0));
    if (ownTrashCount > 0) {
        emit owner.operationLog(
            QtInfoMsg,
            QStringLiteral("%1 file(s) moved to ClipHarbour Trash at %2").arg(ownTrashCount).arg(lastTrashFolder));
        emit owner.clipHarbourTrashUsed(lastTrashFolder, ownTrashCount);
    }
    emit owner.operationFinished(state.succeeded, state.failed);
}

QString DeleteRun::volumeRootOf(const QString& filePath, const QString& folder)
{
    auto found = folderRoots.constFind(folder);
    // The volume is the one the folder resolves to: a linked folder lies on
    // its target's volume.
    if (found == folderRoots.constEnd())
        found = folderRoots.insert(folder,
                                   volumeRootPath(QFileInfo(MediaManager::canonicalLocation(filePath)).absolutePath()));
    return *found;
}

std::optional<MediaManager::OwnTrashPlace> DeleteRun::ownTrashPlaceOf(const QString& filePath, const QString& folder,
                                                                      const QString& name, const QString& trashRoot)
{
    if (trashRoot.isEmpty())
        return std::nullopt;
    const QString trashFolder = QDir(trashRoot).filePath(QString(ownTrashFolderName));
    // The place of a file is its folder's place and its own name.
    const QString key = trashRoot + QChar(0) + folder;
    auto found = folderPlaces.constFind(key);
    if (found == folderPlaces.constEnd()) {
        std::optional<QString> prefix;
        const std::optional<MediaManager::OwnTrashPlace> place = MediaManager::ownTrashPlace(filePath, trashRoot);
        if (place && place->target.endsWith(QLatin1Char('/') + name))
            prefix = place->target.chopped(name.size());
        if (place && !prefix)
            return place; // a name the folder's place cannot be built for: asked each time
        found = folderPlaces.insert(key, prefix);
    }
    if (!*found)
        return std::nullopt;
    return MediaManager::OwnTrashPlace{trashFolder, **found + name};
}

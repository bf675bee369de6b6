#include "ops/mediamanager.h"

#include "core/debugswitches.h"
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
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QThread>
#include <QUuid>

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
    if (!back && verifiedCopy(found, original, true, nullptr) == 0) {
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
    if (!QFile::moveToTrash(path, &reported))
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

} // namespace

QString MediaManager::unsafeNameMessage()
{
    return QStringLiteral("This file's name isn't valid UTF-8, so ClipHarbour can't be sure which file it names. "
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
    if (!systemTrashCanTake(probe) || !QFile::moveToTrash(probe, &location)) {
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

void MediaManager::runDelete(QList<MediaFile> files)
{
    const int count = int(files.size());
    emit operationLog(QtInfoMsg, QStringLiteral("Deleting %1 files").arg(count));
    auto log = std::make_unique<OpLog>(OpLog::Delete, QJsonObject());
    if (!log->isOpen())
        emit operationLog(QtWarningMsg, OpLog::openFailedMessage(OpLog::Delete));

    const bool osTrashDisabled = qEnvironmentVariableIsSet("CLIPHARBOUR_DISABLE_OS_TRASH");
    const QString trashRootOverride = qEnvironmentVariable("CLIPHARBOUR_TRASH_ROOT");
    // Without the user's data folder Qt's trash puts files under the working
    // directory and still reports success.
    if (!osTrashDisabled) {
        const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (!dataFolder.isEmpty())
            QDir().mkpath(dataFolder);
    }

    const QString probeId = OpLog::idOf(log->path);
    // Asking for a path's volume reads the mount table; files of one folder
    // share their volume.
    QHash<QString, QString> folderRoots;
    // The volume is the one the folder resolves to: a linked folder lies on
    // its target's volume.
    auto volumeRootOf = [&folderRoots](const QString& filePath, const QString& folder) {
        auto found = folderRoots.constFind(folder);
        if (found == folderRoots.constEnd())
            found = folderRoots.insert(
                folder, volumeRootPath(QFileInfo(canonicalLocation(filePath)).absolutePath()));
        return *found;
    };
    QHash<QString, bool> trashUsable;
    bool fallbackWarned = false;
    int ownTrashCount = 0;
    QString lastTrashFolder;
    RunState state;

    for (int i = 0; i < count; ++i) {
        if (stopRequested())
            break;
        const MediaFile& file = files.at(i);
        emit operationProgress(file.fileName, i + 1, count, 0.0);
        warnIfJournalStopped(state, *log);

        // A path whose text does not name its bytes exactly could stand for
        // another file: nothing is done with it.
        if (!pathRoundTrips(file.filePath)) {
            emit operationItemDone(file.fileName, file.filePath, false, unsafeNameMessage(), false);
            ++state.failed;
            continue;
        }

        const QFileInfo now(file.filePath);
        const QString volumeRoot = volumeRootOf(file.filePath, now.absolutePath());

        // The place in the program's own trash is settled before the op
        // record, which names it, so that a kill after the rename still
        // leads recovery to the file. A file outside the override folder
        // would land outside the trash: it goes to its volume's.
        std::optional<OwnTrashPlace> place;
        if (!trashRootOverride.isEmpty())
            place = ownTrashPlace(file.filePath, trashRootOverride);
        if (!place)
            place = ownTrashPlace(file.filePath, volumeRoot);
        QString trashFolder;
        QString target;
        QString targetFolder;
        bool trashSlotsExhausted = false;
        if (place) {
            trashFolder = place->trashFolder;
            target = place->target;
            targetFolder = QFileInfo(target).absolutePath();
            if (QFileInfo::exists(target)) {
                const std::optional<QString> free = findFreeCopyName(target);
                trashSlotsExhausted = !free;
                target = free.value_or(QString());
            }
        }

        // The file as the run found it: the one that goes to the trash, and
        // the one recovery may put back.
        const FileIdentity sourceId = fileIdentityOf(file.filePath);
        QJsonObject extra;
        if (sourceId.valid)
            extra.insert(QLatin1String(OpLog::SourceIdKey), sourceId.toString());
        OpItemGuard item(log.get());
        item.id = log->op(file.filePath, target, now.exists() ? now.size() : file.sizeBytes, QString(), extra);
        // Right before a move: the path still holds the file found above.
        auto stillTheSame = [&] { return !sourceId.valid || fileIdentityOf(file.filePath) == sourceId; };

        auto succeed = [&](const QString& final) {
            log->done(item.id, final);
            item.settled = true;
            emit operationItemDone(file.fileName, file.filePath, true, QString(), false);
            ++state.succeeded;
        };
        auto failWith = [&](const QString& message, const QString& err) {
            emit operationItemDone(file.fileName, file.filePath, false, message, false);
            log->fail(item.id, err);
            item.settled = true;
            ++state.failed;
        };

        auto failChanged = [&] {
            failWith(QStringLiteral("Source file changed: another file now stands at this path. File left in place."),
                     QStringLiteral("source changed"));
        };

        bool useSystemTrash = !osTrashDisabled;
        QString root;
        if (useSystemTrash) {
            root = volumeRoot;
            if (!trashUsable.contains(root))
                trashUsable.insert(root, probeSystemTrash(file.filePath, probeId));
            if (!trashUsable.value(root)) {
                useSystemTrash = false;
                if (!fallbackWarned) {
                    emit operationLog(QtWarningMsg,
                                      QStringLiteral("The system trash on '%1' doesn't report where files land, "
                                                     "which would make these deletes impossible to undo. Using the "
                                                     "ClipHarbour Trash instead.")
                                          .arg(root));
                    fallbackWarned = true;
                }
            }
        }
        if (useSystemTrash) {
            if (!stillTheSame()) {
                failChanged();
                continue;
            }
            QString location;
            const TrashOutcome outcome = moveToSystemTrash(file.filePath, sourceId, &location);
            if (outcome == TrashOutcome::Reported) {
                noteSystemTrashed(state.commits, file.filePath, location);
                succeed(location);
                continue;
            }
            if (outcome == TrashOutcome::Unreported) {
                trashUsable.insert(root, false);
                if (!fallbackWarned) {
                    emit operationLog(QtWarningMsg,
                                      QStringLiteral("The system trash accepted '%1' without reporting where it "
                                                     "landed — that delete can't be undone from here. Remaining "
                                                     "files go to the ClipHarbour Trash instead.")
                                          .arg(file.fileName));
                    fallbackWarned = true;
                }
                succeed(QString());
                continue;
            }
            if (outcome == TrashOutcome::Returned) {
                trashUsable.insert(root, false);
                if (!fallbackWarned) {
                    emit operationLog(QtWarningMsg,
                                      QStringLiteral("The system trash on '%1' doesn't report where files land, "
                                                     "which would make these deletes impossible to undo. Using the "
                                                     "ClipHarbour Trash instead.")
                                          .arg(root));
                    fallbackWarned = true;
                }
            }
        }

        // The program's own trash, mirroring the file's place on its volume.
        if (!place) {
            failWith(QStringLiteral("Couldn't find which volume this lives on, so it's been left alone."),
                     QStringLiteral("no volume root"));
            continue;
        }
        if (!state.commits.makePath(targetFolder)) {
            failWith(QStringLiteral("Couldn't create the ClipHarbour Trash. File left alone — check your write "
                                    "permissions."),
                     QStringLiteral("mkpath failed"));
            continue;
        }
        if (trashSlotsExhausted) {
            failWith(QStringLiteral("The ClipHarbour Trash already holds 999 copies of this file. File left in "
                                    "place — empty the trash and try again."),
                     QStringLiteral("trash rename slots exhausted"));
            continue;
        }
        if (!stillTheSame()) {
            failChanged();
            continue;
        }
        if (renameNoReplace(file.filePath, target)) {
            state.commits.noteInto(targetFolder);
            state.commits.noteOutOf(now.absolutePath());
            succeed(target);
            ++ownTrashCount;
            lastTrashFolder = trashFolder;
        } else {
            failWith(QStringLiteral("Couldn't move to ClipHarbour Trash. File left in place — it may be open "
                                    "elsewhere."),
                     QStringLiteral("rename to trash failed"));
        }
        if (slowModeEnabled.load())
            QThread::msleep(2000);
    }

    const bool stopped = stopRequested();
    // The end record lets recovery forget the run: the trashed files' new
    // names and the old ones' removal must be on the disk first.
    commitRunFolders(state);
    log->end(state.succeeded, state.failed, 0, stopped);
    log->removeIfClean();
    emit operationLog(state.failed > 0 ? QtWarningMsg : QtInfoMsg,
                      summaryText(QStringLiteral("Delete"), state.succeeded, state.failed, 0));
    if (ownTrashCount > 0) {
        emit operationLog(QtInfoMsg, QStringLiteral("%1 file(s) moved to ClipHarbour Trash at %2")
                                         .arg(ownTrashCount)
                                         .arg(lastTrashFolder));
        emit clipHarbourTrashUsed(lastTrashFolder, ownTrashCount);
    }
    emit operationFinished(state.succeeded, state.failed);
}

/*
 * Runs copy, move and delete jobs on the worker thread and holds the per-item helpers they share.
 * Each execute method hands its run to the worker as a closure. Copy and move both go through
 * runTransfer, where a TransferRun starts, transfers its items and finishes. Static helpers build
 * destination paths, ".Copy.NN" names, canonical locations and report texts. The per-item helpers
 * settle destination conflicts against the run's claims in RunState, record restore failures in
 * the item's journal, count each item's end and halt the run when a failed item's source volume
 * has gone. commitRunFolders commits the folders kept in the run's FolderCommits before the run
 * ends.
 */
#include "ops/mediamanager.h"

#include "core/avidnames.h"
#include "core/hiddennames.h"
#include "core/pathutil.h"
#include "ops/opitemguard.h"
#include "ops/oplog.h"
#include "ops/parkguard.h"
#include "ops/transferrun.h"
#include "ops/verifiedcopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

MediaManager::MediaManager(QObject* parent)
    : QObject(parent)
    , worker(this)
{
    // copyFile and hashFile take their chunk buffer from this same call on copyBuffer, so one
    // buffer serves every run of this manager.
    CopyCore::alignedChunk(copyBuffer);
    // operationLog carries a QtMsgType from the worker thread, and a queued connection can pass it
    // only once the type is registered.
    qRegisterMetaType<QtMsgType>("QtMsgType");
    registerMediaMetaTypes();
}

MediaManager::~MediaManager()
{
    // Stopped here, before the members go, because every queued closure captures this and uses
    // copyBuffer and the signals.
    worker.stop();
}

void MediaManager::executeCopy(QList<MediaFile> files, const QString& destination, bool preserveStructure,
                               const QHash<QString, ConflictPolicy>& policies)
{
    // The closure takes the file list by move and copies the destination and policies, so the run
    // never reads the caller's objects after this returns.
    worker.start([this, files = std::move(files), destination, preserveStructure, policies]() mutable {
        runCopy(std::move(files), destination, preserveStructure, policies);
    });
}

void MediaManager::executeMove(QList<MediaFile> files, const QString& destination, bool preserveStructure,
                               const QHash<QString, ConflictPolicy>& policies)
{
    worker.start([this, files = std::move(files), destination, preserveStructure, policies]() mutable {
        runMove(std::move(files), destination, preserveStructure, policies);
    });
}

void MediaManager::executeDelete(QList<MediaFile> files)
{
    worker.start([this, files = std::move(files)]() mutable { runDelete(std::move(files)); });
}

bool MediaManager::stopRequested() const
{
    // Read from the worker loop and from the copy's chunk callbacks, so the flag is atomic and is
    // only ever loaded here.
    return worker.stopRequested.load();
}

QString MediaManager::destinationPathFor(const MediaFile& file, const QString& destination, bool preserveStructure)
{
    // A destination that is a root ("/", "N:/") ends in its separator already.
    if (!preserveStructure)
        return joinPath(destination, file.fileName);
    // Keeps the file's folder beneath the Avid MXF tree: destination "/Volumes/X", folder "1" and
    // file "a.mxf" give "/Volumes/X/", then avidMxfTree(), then "/1/a.mxf".
    return joinPath(destination, avidMxfTree()) + QLatin1Char('/') + file.folder + QLatin1Char('/') + file.fileName;
}

std::optional<QString> MediaManager::findFreeCopyName(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix();
    // Tries 01 to 999 in order and returns the first name that CopyCore::occupied says is free.
    for (int n = 1; n <= 999; ++n) {
        // The width of 2 pads only below 10: n=1 gives ".Copy.01", n=100 gives ".Copy.100".
        // "clip.v2.mxf" becomes "clip.v2.Copy.01.mxf", because completeBaseName keeps every dot
        // but the last.
        const QString tag = QStringLiteral(".Copy.") + QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
        QString candidate = joinPath(folder, QString(base + tag));
        if (!suffix.isEmpty())
            candidate += QLatin1Char('.') + suffix;
        if (!CopyCore::occupied(candidate))
            return candidate;
    }
    // All 999 names are taken, and the callers fail the item.
    return std::nullopt;
}

QString MediaManager::canonicalLocation(const QString& path)
{
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString name = info.fileName();
    QString existing = info.absolutePath();
    QStringList missing;
    // Climbs to the nearest folder that exists and records each missing level on the way. For
    // "/a/link/new/f.mxf" with "new" absent, the loop ends at "/a/link" with missing = ["new"].
    while (!QFileInfo(existing).isDir()) {
        const QFileInfo step(existing);
        const QString up = step.absolutePath();
        // absolutePath of a root is the root itself, so the climb stops there instead of looping.
        if (up == existing)
            break;
        missing.prepend(step.fileName());
        existing = up;
    }
    // Resolves links in the part that exists. With "/a/link" pointing at "/b", the result is
    // "/b/new/f.mxf", whether or not the file exists yet.
    QString location = QFileInfo(existing).canonicalFilePath();
    // canonicalFilePath is empty when the path cannot be resolved, so the cleaned text stands in
    // as given.
    if (location.isEmpty())
        location = existing;
    for (const QString& part : std::as_const(missing) + QStringList{name}) {
        // A root such as "/" already ends in its separator, so none is added twice.
        if (!location.endsWith(QLatin1Char('/')))
            location += QLatin1Char('/');
        location += part;
    }
    return location;
}

std::optional<MediaManager::OwnTrashPlace> MediaManager::ownTrashPlace(const QString& filePath,
                                                                       const QString& trashRoot)
{
    if (trashRoot.isEmpty())
        return std::nullopt;
    // The root is resolved the same way as the file, so a linked trash root still compares against
    // canonicalLocation.
    QString root = QFileInfo(trashRoot).canonicalFilePath();
    if (root.isEmpty())
        root = QDir::cleanPath(QFileInfo(trashRoot).absoluteFilePath());
    const QString relative = QDir(root).relativeFilePath(canonicalLocation(filePath));
    // Rejects a file outside the root ("../x" or an absolute path on another drive) and the root
    // itself (".").
    if (relative.isEmpty() || relative == QLatin1String(".") || relative == QLatin1String("..")
        || relative.startsWith(QLatin1String("../")) || QFileInfo(relative).isAbsolute())
        return std::nullopt;
    OwnTrashPlace place;
    // The trash folder is built from trashRoot as given. Root "/T" and file "/T/a/f.mxf" give a
    // target of trashRoot, the own folder name, then "/a/f.mxf".
    place.trashFolder = QDir(trashRoot).filePath(ownTrashFolderName);
    place.target = place.trashFolder + QLatin1Char('/') + relative;
    return place;
}

QString MediaManager::summaryText(const QString& kindLabel, int succeeded, int failed, int skipped)
{
    // summaryText("Copy", 3, 1, 0) gives "Copy complete: 3 succeeded, 1 failed", and the skipped
    // count is added only when it is above 0.
    QString text = QStringLiteral("%1 complete: %2 succeeded, %3 failed").arg(kindLabel).arg(succeeded).arg(failed);
    if (skipped > 0)
        text += QStringLiteral(", %1 skipped").arg(skipped);
    return text;
}

QString MediaManager::stoppedSummaryText(const QString& kindLabel, bool cancelled, int succeeded, int failed,
                                         int skipped, int notStarted)
{
    QString text = QStringLiteral("%1 %2: %3 succeeded, %4 failed")
                       .arg(kindLabel, cancelled ? QStringLiteral("cancelled") : QStringLiteral("stopped"))
                       .arg(succeeded)
                       .arg(failed);
    if (skipped > 0)
        text += QStringLiteral(", %1 skipped").arg(skipped);
    // Unlike skipped, the not-started count is always written, even when it is 0.
    text += QStringLiteral(", %1 not started").arg(notStarted);
    return text;
}

QString MediaManager::sourceGoneText(const QString& volume, int notStarted)
{
    return QStringLiteral("The source volume %1 is gone (unmounted or disconnected), so the run stopped: %2 item(s) "
                          "were not started.")
        .arg(volume)
        .arg(notStarted);
}

int MediaManager::resolveConflict(const MediaFile& file, QString& destPath,
                                  const QHash<QString, ConflictPolicy>& policies, const QSet<QString>& claims)
{
    // A free destination needs no policy and keeps destPath unchanged.
    if (!CopyCore::occupied(destPath))
        return ConflictResolution::GoOn;
    const auto policy = policies.constFind(file.filePath);
    if (policy != policies.constEnd()) {
        // A skip is reported as success with the skipped flag set, so it counts as neither a
        // failure nor a copy.
        if (*policy == Skip) {
            emit operationItemDone(file.fileName, file.filePath, true, QStringLiteral("Skipped (already exists)"),
                                   true);
            return ConflictResolution::Skipped;
        }
        if (*policy == KeepBoth) {
            const std::optional<QString> free = findFreeCopyName(destPath);
            if (!free) {
                emit operationItemDone(file.fileName, file.filePath, false,
                                       QStringLiteral("There are already 999 copies! Did somebody mean to delete "
                                                      "some of these?"),
                                       false);
                return ConflictResolution::Failed;
            }
            destPath = *free;
            emit operationLog(QtInfoMsg, QStringLiteral("Renaming to %1").arg(QFileInfo(destPath).fileName()));
            return ConflictResolution::GoOn;
        }
        // Replace, and any other value, goes on with destPath unchanged; the place is overwritten
        // later by the caller.
        return ConflictResolution::GoOn;
    }
    // With no policy chosen, a place this run itself claimed goes on here, and claimDestination
    // gives a claimed place a ".Copy.NN" name. Anything else appeared after the preview, and the
    // item is skipped instead of overwritten.
    if (claims.contains(canonicalLocation(destPath)))
        return ConflictResolution::GoOn;
    emit operationItemDone(file.fileName, file.filePath, true,
                           QStringLiteral("Skipped: a file appeared at this destination after the preview. Run the "
                                          "operation again to choose Replace or Keep Both."),
                           true);
    return ConflictResolution::Skipped;
}

bool MediaManager::claimDestination(const MediaFile& file, QString& destPath, QSet<QString>& claims)
{
    // Keyed by canonicalLocation, so two spellings of one place through a linked folder count as
    // one claim.
    const QString key = canonicalLocation(destPath);
    if (!claims.contains(key)) {
        claims.insert(key);
        return true;
    }
    if (!takeFreeCopyName(file, destPath))
        return false;
    // Claims the new name too, so a later item aimed at it is renamed in turn.
    claims.insert(canonicalLocation(destPath));
    return true;
}

bool MediaManager::takeFreeCopyName(const MediaFile& file, QString& destPath)
{
    const std::optional<QString> free = findFreeCopyName(destPath);
    if (!free) {
        emit operationItemDone(file.fileName, file.filePath, false,
                               QStringLiteral("Another selected file already maps to this destination, and all "
                                              ".Copy.NN names are taken."),
                               false);
        return false;
    }
    // The log is written before destPath changes, because it names both the new name and the one
    // it replaces.
    emit operationLog(QtInfoMsg,
                      QStringLiteral("Renaming to %1 (another selected file already targets %2)")
                          .arg(QFileInfo(*free).fileName(), QFileInfo(destPath).fileName()));
    destPath = *free;
    return true;
}

QString MediaManager::failureText(const CopyCore::Result& result, const ParkGuard& guard)
{
    QString text = CopyCore::faultMessage(result);
    // Said only where the restore put everything back.
    if (guard.restoreFailed || !guard.leftBehind.isEmpty())
        text.replace(QStringLiteral("The destination has been left unchanged"),
                     QStringLiteral("The destination couldn't be put back as it was"));
    return text;
}

void MediaManager::reportLeftBehind(const ParkGuard& guard, OpItemGuard& item)
{
    // Nothing was left behind, so the guard's own outcome stands and the item is left unsettled.
    if (guard.leftBehind.isEmpty())
        return;
    // A dirty failure keeps the journal, whose records name these files for
    // the next start to remove.
    if (item.log && !item.settled)
        item.log->fail(item.id, QStringLiteral("copy left behind"), true);
    item.settled = true;
    QStringList names;
    for (const QString& path : guard.leftBehind)
        names.append(QDir::toNativeSeparators(path));
    emit operationLog(QtCriticalMsg,
                      QStringLiteral("Couldn't remove this run's unfinished copy: the destination refused it. It's "
                                     "still there: %1. ClipHarbour will remove it automatically on the next launch.")
                          .arg(names.join(QStringLiteral(", "))));
}

void MediaManager::reportRestoreFailure(OpItemGuard& item, const ParkGuard& guard, const MediaFile& file)
{
    // A dirty failure record keeps the journal entry, so the next start can finish putting the
    // parked original back.
    if (item.log && !item.settled)
        item.log->fail(item.id, QStringLiteral("restore failed; original still parked"), true);
    item.settled = true;
    emit operationLog(QtCriticalMsg,
                      QStringLiteral("Couldn't put the original '%1' back — it's still in the destination folder, "
                                     "named '%2'. ClipHarbour will finish restoring it automatically on the next "
                                     "launch.")
                          .arg(file.fileName, QFileInfo(guard.parkedPath).fileName()));
}

void MediaManager::warnIfJournalStopped(RunState& state, const OpLog& log)
{
    // Warns at most once per run, and only once the journal reports that it is broken.
    if (state.journalWarned || !log.broken())
        return;
    state.journalWarned = true;
    emit operationLog(QtCriticalMsg, OpLog::runStoppedMessage(log.path));
}

void MediaManager::commitRunFolders(RunState& state)
{
    QStringList failed;
    // The warning appears only when commitAll names a folder; a false result with an empty list
    // stays silent.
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
    // finish runs whether or not start accepted the list, so every run ends through the same step.
    TransferRun run(*this, kind, destination, preserveStructure, policies);
    if (run.start(files))
        run.transferAll();
    run.finish();
}

void MediaManager::countItem(ItemEnd end, const MediaFile& file, const QString& destPath, RunState& state)
{
    // Cancelled items add to no count.
    Q_UNUSED(destPath)
    if (end == ItemSucceeded)
        ++state.succeeded;
    else if (end == ItemFailed)
        ++state.failed;
    else if (end == ItemSkipped)
        ++state.skipped;
    // Only a failure checks the source volume: a volume that vanished is what made the read fail,
    // and the run stops starting items.
    if (end == ItemFailed)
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
    // If the file or its folder is still there, the volume has not gone.
    if (QFileInfo::exists(file.filePath) || folder.exists())
        return false;
    // A volume that went away leaves at most its empty mount point; a folder
    // removed on a volume still there leaves the rest of the volume.
    if (file.volumeRoot.isEmpty())
        return false;
    const QFileInfo root(file.volumeRoot);
    // Take file "/Volumes/Card/A/f.mxf" on root "/Volumes/Card": after an unmount, the root is
    // missing or an empty mount point, which gives true. If only folder A was deleted, the root
    // still has entries, which gives false.
    return !root.exists() || (root.isDir() && QDir(file.volumeRoot).isEmpty());
}

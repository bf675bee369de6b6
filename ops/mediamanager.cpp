#include "ops/mediamanager.h"

#include "core/avidnames.h"
#include "core/debugswitches.h"
#include "core/hiddennames.h"
#include "core/pathutil.h"
#include "ops/opitemguard.h"
#include "ops/oplog.h"
#include "ops/parkguard.h"
#include "ops/verifiedcopy.h"
#include "platform/filechangetime.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QThread>

#include <utility>

MediaManager::MediaManager(QObject* parent)
    : QObject(parent)
    , worker(this)
{
    CopyCore::alignedChunk(copyBuffer);
    qRegisterMetaType<QtMsgType>("QtMsgType");
    registerMediaMetaTypes();
}

MediaManager::~MediaManager()
{
    worker.stop();
}

void MediaManager::executeCopy(QList<MediaFile> files, const QString& destination, bool preserveStructure,
                               const QHash<QString, ConflictPolicy>& policies)
{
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
    return worker.stopRequested.load();
}

QString MediaManager::destinationPathFor(const MediaFile& file, const QString& destination, bool preserveStructure)
{
    // A destination that is a root ("/", "N:/") ends in its separator already.
    if (!preserveStructure)
        return joinPath(destination, file.fileName);
    return joinPath(destination, avidMxfTree()) + QLatin1Char('/') + file.folder + QLatin1Char('/') + file.fileName;
}

std::optional<QString> MediaManager::findFreeCopyName(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix();
    for (int n = 1; n <= 999; ++n) {
        const QString tag = QStringLiteral(".Copy.") + QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
        QString candidate = joinPath(folder, QString(base + tag));
        if (!suffix.isEmpty())
            candidate += QLatin1Char('.') + suffix;
        if (!CopyCore::occupied(candidate))
            return candidate;
    }
    return std::nullopt;
}

QString MediaManager::canonicalLocation(const QString& path)
{
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString name = info.fileName();
    QString existing = info.absolutePath();
    QStringList missing;
    while (!QFileInfo(existing).isDir()) {
        const QFileInfo step(existing);
        const QString up = step.absolutePath();
        if (up == existing)
            break;
        missing.prepend(step.fileName());
        existing = up;
    }
    QString location = QFileInfo(existing).canonicalFilePath();
    if (location.isEmpty())
        location = existing;
    for (const QString& part : std::as_const(missing) + QStringList{name}) {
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
    QString root = QFileInfo(trashRoot).canonicalFilePath();
    if (root.isEmpty())
        root = QDir::cleanPath(QFileInfo(trashRoot).absoluteFilePath());
    const QString relative = QDir(root).relativeFilePath(canonicalLocation(filePath));
    if (relative.isEmpty() || relative == QLatin1String(".") || relative == QLatin1String("..")
        || relative.startsWith(QLatin1String("../")) || QFileInfo(relative).isAbsolute())
        return std::nullopt;
    OwnTrashPlace place;
    place.trashFolder = QDir(trashRoot).filePath(ownTrashFolderName);
    place.target = place.trashFolder + QLatin1Char('/') + relative;
    return place;
}

QString MediaManager::summaryText(const QString& kindLabel, int succeeded, int failed, int skipped)
{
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

MediaManager::SourceState MediaManager::sourceStateOf(const QString& path)
{
    SourceState state;
    const FileStatus status = fileStatusOf(path);
    state.identity = status.identity;
    if (!state.identity.valid)
        return state;
    if (!status.isLink) {
        state.size = status.size;
        state.modified = QDateTime::fromMSecsSinceEpoch(status.modifiedMs, Qt::UTC);
        state.changed = status.changedNs;
        return state;
    }
    // A link: the size and time of the file it leads to.
    const QFileInfo info(path);
    if (info.exists()) {
        state.size = info.size();
        state.modified = info.lastModified().toUTC();
        state.changed = fileChangeTimeOf(path);
    }
    return state;
}

QString MediaManager::locationOf(const QString& path, RunState& state)
{
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString folder = info.absolutePath();
    auto known = state.canonicalFolders.constFind(folder);
    if (known == state.canonicalFolders.constEnd()) {
        const QFileInfo there(folder);
        const QString canonical = there.isDir() ? there.canonicalFilePath() : QString();
        // A folder not made yet is looked for again next time.
        if (canonical.isEmpty())
            return canonicalLocation(path);
        known = state.canonicalFolders.insert(folder, canonical);
    }
    QString location = *known;
    if (!location.endsWith(QLatin1Char('/')))
        location += QLatin1Char('/');
    return location + info.fileName();
}

bool MediaManager::destinationStillThere(const RunState& state) const
{
    bool ok = false;
    return QFileInfo(state.destination).isDir() && volumeIdOf(state.destination, &ok) == state.destinationVolume && ok;
}

bool MediaManager::makeFolderBelowDestination(const QString& folder, RunState& state)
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
    bool ok = false;
    if (!QFileInfo(state.destination).isDir() || volumeIdOf(state.destination, &ok) != state.destinationVolume || !ok)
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
    if (volumeIdOf(target, &ok) != state.destinationVolume || !ok)
        return false;
    state.foldersBelow.insert(folder);
    return true;
}

bool MediaManager::destinationLooksFull(const QString& destPath, qint64 bytes) const
{
    switch (lastCopyFault) {
    case CopyCore::DestinationOpen:
    case CopyCore::WriteFailed:
    case CopyCore::CommitFailed:
    case CopyCore::FinishFailed:
        break;
    default:
        return false;
    }
    QStorageInfo volume(QFileInfo(destPath).absolutePath());
    volume.refresh();
    return volume.isValid() && volume.bytesAvailable() >= 0 && volume.bytesAvailable() < qMax<qint64>(bytes, 1);
}

int MediaManager::resolveConflict(const MediaFile& file, QString& destPath,
                                  const QHash<QString, ConflictPolicy>& policies, const QSet<QString>& claims)
{
    if (!CopyCore::occupied(destPath))
        return ConflictResolution::GoOn;
    const auto policy = policies.constFind(file.filePath);
    if (policy != policies.constEnd()) {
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
        return ConflictResolution::GoOn;
    }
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
    const QString key = canonicalLocation(destPath);
    if (!claims.contains(key)) {
        claims.insert(key);
        return true;
    }
    const std::optional<QString> free = findFreeCopyName(destPath);
    if (!free) {
        emit operationItemDone(file.fileName, file.filePath, false,
                               QStringLiteral("Another selected file already maps to this destination, and all "
                                              ".Copy.NN names are taken."),
                               false);
        return false;
    }
    emit operationLog(QtInfoMsg,
                      QStringLiteral("Renaming to %1 (another selected file already targets %2)")
                          .arg(QFileInfo(*free).fileName(), QFileInfo(destPath).fileName()));
    destPath = *free;
    claims.insert(canonicalLocation(destPath));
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
    if (item.log && !item.settled)
        item.log->fail(item.id, QStringLiteral("restore failed; original still parked"), true);
    item.settled = true;
    emit operationLog(QtCriticalMsg,
                      QStringLiteral("Couldn't put the original '%1' back — it's still in the destination folder, "
                                     "named '%2'. ClipHarbour will finish restoring it automatically on the next "
                                     "launch.")
                          .arg(file.fileName, QFileInfo(guard.parkedPath).fileName()));
}

MediaManager::TransferData MediaManager::transferData(const QString& src, const QString& dst, const ParkGuard& guard,
                                                      bool syncToDisk, bool verify, char* buffer,
                                                      const std::function<void(qint64, qint64, bool)>& onChunk) const
{
    // The data goes into the marked temporary file the caller made; without
    // one (never in a run) the copy makes a file at `dst` itself.
    const QString into = guard.tempFile ? guard.tempPath : dst;
    CopyCore::Job job;
    job.src = src;
    job.dst = into;
    job.into = guard.tempFile.get();
    // Always hashed: the digest is what proves a finished copy the run's
    // own after a remount; the read-back is the verification.
    job.hash = true;
    // A set-aside original goes once the copy succeeds: the copy must be on
    // the disk by then, or a power cut could leave neither.
    job.commit = syncToDisk || guard.parked;
    // Its name in the folder is committed once it stands under its own.
    job.commitFolder = !guard.tempFile;
    job.buffer = buffer;
    job.stopRequested = [this] { return stopRequested(); };
    job.afterChunk = [&onChunk](qint64 copied, qint64 expected, bool atEnd) {
        if (onChunk)
            onChunk(copied, expected, atEnd);
        return true;
    };
    TransferData data;
    data.copy = CopyCore::copy(job);
    if (data.copy.code == CopyCore::Outcome::Done && verify) {
        // Before a move removes its source, the copy is read as the disk
        // holds it.
        data.checked = true;
        data.check = CopyCore::readBack(into, buffer, syncToDisk, [this] { return stopRequested(); });
    }
    return data;
}

CopyCore::Outcome MediaManager::judgeTransfer(const TransferData& data, const QString& src, const QString& fileName,
                                              ParkGuard& guard)
{
    using CopyCore::Outcome;
    const CopyCore::Result& result = data.copy;
    if (result.created && !guard.tempFile) {
        guard.written = true;
        guard.ownId = result.createdId;
    }
    auto failWith = [&](const CopyCore::Result& failed) {
        lastCopyFault = failed.fault;
        guard.restore();
        emit operationItemDone(fileName, src, false, failureText(failed, guard), false);
        return Outcome::Failed;
    };
    if (result.code == Outcome::Failed)
        return failWith(result);
    if (result.code == Outcome::Cancelled) {
        guard.restore();
        return Outcome::Cancelled;
    }
    guard.digest = result.digest;
    guard.digested = true;
    if (!data.checked)
        return Outcome::Done;

    emit operationLog(QtInfoMsg, QStringLiteral("Verifying %1").arg(fileName));
    if (data.check.code == Outcome::Cancelled) {
        guard.restore();
        return Outcome::Cancelled;
    }
    CopyCore::Result verdict = result;
    if (data.check.code == Outcome::Failed) {
        verdict.fault = CopyCore::ReadBackFailed;
        return failWith(verdict);
    }
    if (data.check.digest != result.digest) {
        verdict.fault = CopyCore::VerifyMismatch;
        return failWith(verdict);
    }
    return Outcome::Done;
}

CopyCore::Outcome MediaManager::copyFile(const QString& src, const QString& dst, const QString& fileName, int current,
                                         int total, ParkGuard& guard, bool syncToDisk)
{
    const bool verify = verificationEnabled.load();
    lastCopyFault = CopyCore::NoFault;

    QElapsedTimer clock;
    qint64 lastTimedEmit = 0;
    qint64 bytesAtLastEmit = 0;
    constexpr qint64 interval = 33;
    constexpr qint64 byteStep = 32 * 1024 * 1024;
    auto onChunk = [&](qint64 copied, qint64 expected, bool atEnd) {
        if (slowModeEnabled.load())
            QThread::msleep(250);
        bool emitNow = atEnd;
        if (!emitNow) {
            const qint64 elapsed = clock.elapsed();
            if (elapsed - lastTimedEmit >= interval) {
                emitNow = true;
                lastTimedEmit = elapsed;
            } else if (copied - bytesAtLastEmit >= byteStep) {
                emitNow = true;
            }
        }
        if (emitNow) {
            const double pct = expected >= 1 ? double(copied) * 100.0 / double(expected) : 100.0;
            emit operationProgress(fileName, current, total, pct);
            bytesAtLastEmit = copied;
        }
    };
    clock.start();
    const TransferData data =
        transferData(src, dst, guard, syncToDisk, verify, CopyCore::alignedChunk(copyBuffer), onChunk);
    return judgeTransfer(data, src, fileName, guard);
}

MediaManager::HashResult MediaManager::hashFile(const QString& path)
{
    const CopyCore::HashOutcome outcome =
        CopyCore::hash(path, CopyCore::alignedChunk(copyBuffer), [this] { return stopRequested(); });
    HashResult result;
    result.code = int(outcome.code);
    result.digest = outcome.code == CopyCore::Outcome::Done ? outcome.digest : 0;
    return result;
}

void MediaManager::warnIfJournalStopped(RunState& state, const OpLog& log)
{
    if (state.journalWarned || !log.broken())
        return;
    state.journalWarned = true;
    emit operationLog(QtCriticalMsg, OpLog::runStoppedMessage(log.path));
}

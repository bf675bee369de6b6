#include "ops/mediamanager.h"

#include "core/debugswitches.h"
#include "ops/parkguard.h"
#include "ops/verifiedcopy.h"

#include <QElapsedTimer>
#include <QThread>

MediaManager::TransferData MediaManager::transferData(const QString& src, const QString& dst, const ParkGuard& guard,
                                                      const TransferChecks& checks, char* buffer,
                                                      const std::function<void(qint64, qint64, bool)>& onChunk) const
{
    const bool syncToDisk = checks.syncToDisk;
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
    if (data.copy.code == CopyCore::Outcome::Done && checks.verify) {
        // Before a move removes its source, the copy is read as the disk
        // holds it.
        data.checked = true;
        data.check = CopyCore::readBack(into, buffer, syncToDisk, [this] { return stopRequested(); });
    }
    return data;
}

CopyCore::Outcome MediaManager::judgeTransfer(const TransferData& data, const QString& src, const QString& fileName,
                                              ParkGuard& guard, CopyCore::Fault* fault)
{
    using CopyCore::Outcome;
    const CopyCore::Result& result = data.copy;
    if (result.created && !guard.tempFile) {
        guard.written = true;
        guard.ownId = result.createdId;
    }
    auto failWith = [&](const CopyCore::Result& failed) {
        if (fault)
            *fault = failed.fault;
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
    return copyFile(src, dst, {fileName, current, total}, guard, syncToDisk, nullptr);
}

CopyCore::Outcome MediaManager::copyFile(const QString& src, const QString& dst, const ItemProgress& progress,
                                         ParkGuard& guard, bool syncToDisk, CopyCore::Fault* fault)
{
    const TransferChecks checks{syncToDisk, verificationEnabled.load()};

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
            emit operationProgress(progress.fileName, progress.current, progress.total, pct);
            bytesAtLastEmit = copied;
        }
    };
    clock.start();
    const TransferData data = transferData(src, dst, guard, checks, CopyCore::alignedChunk(copyBuffer), onChunk);
    return judgeTransfer(data, src, progress.fileName, guard, fault);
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

/*
 * Copies one file into a newly created destination in chunkSize pieces and hashes each chunk with
 * XXH3-64 as it is written, then checks the flush, the disk commit and the sizes. hash and
 * readBack compute the same kind of digest over a whole file so the two can be compared. copy
 * fills a Result whose code, fault and byte counts faultMessage turns into text. verifiedCopy
 * drives the whole path: align a buffer, copy, optionally read the copy back from disk and compare
 * digests, then remove the destination after any outcome other than Done if it is still the file
 * this run created. One static moment hook is shared by every call and is run at fixed points in
 * copy and readBack.
 */
#include "ops/verifiedcopy.h"

#include "core/formatsize.h"
#include "platform/chunkcopy.h"
#include "platform/diskcommit.h"
#include "platform/diskreader.h"
#include "platform/removefile.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <xxhash.h>

namespace CopyCore {

namespace {

// Owns an XXH3 state so that every early return in copy and digestChunks frees it; a null state is
// left alone.
struct DigestState
{
    XXH3_state_t* state = nullptr;
    ~DigestState()
    {
        if (state)
            XXH3_freeState(state);
    }
};

// A function-local static, created on first use and read by every copy without any locking, which
// is why the header asks that it be set only while no copy runs.
std::function<void(Moment, const QString&)>& momentHook()
{
    static std::function<void(Moment, const QString&)> hook;
    return hook;
}

} // namespace

// Sizes storage to chunkSize plus one alignment of slack, then returns the first address inside it
// that is a multiple of DiskReader::alignment. Were the alignment 4096 and the data at 16 mod
// 4096, the offset is (4096 - 16) % 4096 = 4080; at an already aligned address the outer % turns
// 4096 into 0. Since the offset is always below the alignment, chunkSize bytes always remain after
// it.
char* alignedChunk(QByteArray& storage)
{
    const qsizetype wanted = qsizetype(chunkSize + DiskReader::alignment);
    if (storage.size() != wanted)
        storage.resize(wanted);
    const auto start = reinterpret_cast<quintptr>(storage.data());
    const auto step = quintptr(DiskReader::alignment);
    return storage.data() + ((step - start % step) % step);
}

void setMomentHook(std::function<void(Moment, const QString& path)> hook)
{
    momentHook() = std::move(hook);
}

// Does nothing when no hook is set, so an ordinary run pays only for the empty-function test.
void reachMoment(Moment moment, const QString& path)
{
    if (const auto& hook = momentHook())
        hook(moment, path);
}

bool occupied(const QString& path)
{
    return anythingAt(path);
}

QString appearedMessage()
{
    return QStringLiteral("Not written: a file appeared at this destination after the preview and was left as it "
                          "is. Run the operation again to choose Replace or Keep Both.");
}

// Result starts with code Done. Each failure goes through failWith, which sets Failed, the fault
// and the text and returns a copy of the result built so far, so byte counts, created and
// createdId reach the caller even on failure. A destination made here is left in place; removing
// it is up to the caller.
Result copy(const Job& job)
{
    Result result;
    bool cancelled = false;
    // cancelled latches a false return from afterChunk, so once it is set every later stopped()
    // agrees, whatever stopRequested says.
    auto stopped = [&] { return cancelled || (job.stopRequested && job.stopRequested()); };
    auto failWith = [&](Fault fault, const QString& error) {
        result.code = Outcome::Failed;
        result.fault = fault;
        result.errorString = error;
        return result;
    };

    QFile source(job.src);
    if (!source.open(QIODevice::ReadOnly))
        return failWith(SourceOpen, source.errorString());
    QFile ownDestination(job.dst);
    // A file passed in job.into is used as it is and not opened here; otherwise ownDestination is
    // opened with NewOnly, which fails when the name is already taken.
    QFile& destination = job.into ? *job.into : ownDestination;
    // New only: an existing file at the destination is never truncated.
    if (!job.into && !destination.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return failWith(occupied(job.dst) ? DestinationAppeared : DestinationOpen, destination.errorString());
    // From here the destination exists and belongs to this run; createdId keeps its identity from
    // the open handle so that cleanup can later recognise this exact file.
    result.created = true;
    result.createdId = fileIdentityOf(destination);

    // The size at open is the expected total, compared below with the bytes read and with the size
    // afterwards.
    result.expected = source.size();

    DigestState digest;
    // The state is made only when hashing is asked for; a null digest.state later means no
    // hashing.
    if (job.hash) {
        digest.state = XXH3_createState();
        if (!digest.state || XXH3_64bits_reset(digest.state) != XXH_OK) {
            destination.close();
            return failWith(DigestInit, QString());
        }
    }

    // An empty source skips the loop and copies zero bytes; the size checks below then pass with
    // expected 0.
    if (!source.atEnd()) {
        do {
            // Checked at the top of each pass, so a stop takes effect between chunks and never in
            // the middle of one.
            if (stopped())
                break;
            const qint64 got = source.read(job.buffer, chunkSize);
            if (got < 0) {
                destination.close();
                return failWith(ReadFailed, source.errorString());
            }
            // A zero-byte read ends the loop early; the size comparison below then reports
            // SourceChanged if bytes are missing.
            if (got == 0)
                break;
            // The bytes just read, and hashed below, are the ones written:
            // the data is gone over once. They go straight to the descriptor
            // (the file object is never written through, so it holds nothing
            // to flush).
            QString writeError;
            // writeChunk returns -1 on failure, which never equals got, so a failed write always
            // lands here.
            if (writeChunk(destination.handle(), job.buffer, got, &writeError) != got) {
                destination.close();
                return failWith(WriteFailed, writeError);
            }
            // On the way to a disk commit, let the disk start on this chunk
            // now instead of all at once at the end.
            if (job.commit)
                startWriteBack(destination.handle(), result.copied, got);
            // Advanced only after startWriteBack, which takes the old value as this chunk's file
            // offset: with 4 MiB chunks the third call covers offset 8 MiB, length 4 MiB.
            result.copied += got;
            if (digest.state)
                XXH3_64bits_update(digest.state, job.buffer, size_t(got));
            // A false return does not stop at once: the latched flag is seen by stopped() on the
            // next pass, or after the loop if the source is at its end.
            if (job.afterChunk && !job.afterChunk(result.copied, result.expected, source.atEnd()))
                cancelled = true;
        } while (!source.atEnd());
    }

    // A copy keeps the date a rename would keep. Where the destination cannot
    // take it the copy is still good.
    const QDateTime modified = source.fileTime(QFileDevice::FileModificationTime);
    source.close();
    // Its result gates both setting the file time and the FinishFailed check below.
    const bool flushed = destination.flush();
    // A failed setFileTime is not checked, in keeping with the rule above that the copy still
    // counts.
    if (flushed && modified.isValid())
        destination.setFileTime(modified, QFileDevice::FileModificationTime);

    // A stopped run skips the commit and goes on to the Cancelled return below.
    if (job.commit && !stopped()) {
        // The folder commit runs only after the file commit succeeded, and only when commitFolder
        // is set; either failure gives CommitFailed with no system text.
        const bool committed = commitFileToDisk(destination)
            && (!job.commitFolder || commitFolderToDisk(QFileInfo(job.dst).absolutePath()));
        if (!committed) {
            destination.close();
            return failWith(CommitFailed, QString());
        }
        // Fires only once the file commit and any folder commit asked for have both succeeded.
        reachMoment(Moment::Committed, job.dst);
    }
    destination.close();

    // Cancellation is checked before the finish and size checks, so a stopped copy is never
    // reported as one of those failures.
    if (stopped()) {
        result.code = Outcome::Cancelled;
        return result;
    }
    // error() is read after close, so an error raised while closing is included.
    if (!flushed || destination.error() != QFileDevice::NoError)
        return failWith(FinishFailed, destination.errorString());

    // Reading the source size again catches a file that grew: with expected 10 MiB, copied 10 MiB
    // and now 12 MiB, the copy fails as SourceChanged although the bytes read match the size at
    // open.
    result.now = QFileInfo(job.src).size();
    if (result.copied != result.expected || result.now != result.expected)
        return failWith(SourceChanged, QString());

    // Taken by name from the file system after close, not from the handle.
    result.written = QFileInfo(job.dst).size();
    if (result.written != result.expected)
        return failWith(WrongSize, QString());

    // The digest is filled only on Done; failed and cancelled results keep 0.
    if (digest.state)
        result.digest = XXH3_64bits_digest(digest.state);
    result.code = Outcome::Done;
    return result;
}

namespace {

// Digests what `readChunk` yields, chunk by chunk, until `atEnd` says the
// file is done; the stop request is looked at before every chunk.
template <typename ReadChunk, typename AtEnd>
HashOutcome digestChunks(qint64 total, char* buffer, const std::function<bool()>& stopRequested,
                         const std::function<bool(qint64, qint64)>& afterChunk, ReadChunk readChunk, AtEnd atEnd)
{
    HashOutcome outcome;
    DigestState digest;
    digest.state = XXH3_createState();
    // When no state can be made, the default outcome is returned: Failed with digest 0.
    if (!digest.state || XXH3_64bits_reset(digest.state) != XXH_OK)
        return outcome;
    qint64 done = 0;
    bool cancelled = false;
    auto stopped = [&] { return cancelled || (stopRequested && stopRequested()); };
    for (;;) {
        if (stopped())
            break;
        const qint64 got = readChunk(buffer);
        // A read error returns Failed and drops the digest in progress.
        if (got < 0)
            return outcome;
        if (got == 0)
            break;
        XXH3_64bits_update(digest.state, buffer, size_t(got));
        done += got;
        // As in copy, a false return is latched; even when atEnd then ends the loop, the check
        // after it still yields Cancelled.
        if (afterChunk && !afterChunk(done, total))
            cancelled = true;
        // atEnd gets this read's size so that a reader without an end flag of its own can treat a
        // short read as the end.
        if (atEnd(got))
            break;
    }
    if (stopped()) {
        outcome.code = Outcome::Cancelled;
        return outcome;
    }
    outcome.code = Outcome::Done;
    outcome.digest = XXH3_64bits_digest(digest.state);
    return outcome;
}

} // namespace

// Returns a default HashOutcome, which is Failed, when the file won't open; the size at open is
// used only as the progress total.
HashOutcome hash(const QString& path, char* buffer, const std::function<bool()>& stopRequested,
                 const std::function<bool(qint64, qint64)>& afterChunk)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return digestChunks(
        file.size(), buffer, stopRequested, afterChunk, [&file](char* into) { return file.read(into, chunkSize); },
        [&file](qint64) { return file.atEnd(); });
}

// The path without fromDisk reads through QFile. The fromDisk path uses DiskReader, whose reads go
// into the aligned buffer from alignedChunk.
HashOutcome readBack(const QString& path, char* buffer, bool fromDisk, const std::function<bool()>& stopRequested,
                     const std::function<bool(qint64, qint64)>& afterChunk)
{
    if (!fromDisk) {
        // On this path the moment fires before the open; on the disk path it fires only once the
        // reader has opened, so a failed open fires no moment there.
        reachMoment(Moment::BeforeReadBack, path);
        return hash(path, buffer, stopRequested, afterChunk);
    }
    // Taken by name before opening and used only as the progress total.
    const qint64 total = QFileInfo(path).size();
    DiskReader reader(path);
    if (!reader.isOpen())
        return {};
    reachMoment(Moment::BeforeReadBack, path);
    // A short read is the end of the file.
    return digestChunks(
        total, buffer, stopRequested, afterChunk, [&reader](char* into) { return reader.read(into, chunkSize); },
        [](qint64 got) { return got < chunkSize; });
}

// copy itself never sets ReadBackFailed, VerifyMismatch, SourceModified or PlaceFailed; those are
// set after it, as verifiedCopy does for the first two.
QString faultMessage(const Result& result)
{
    switch (result.fault) {
    case NoFault:
        return QString();
    case SourceOpen:
        return QStringLiteral("Couldn't read source: %1").arg(result.errorString);
    case DestinationOpen:
        return QStringLiteral("Couldn't create destination: %1").arg(result.errorString);
    case DestinationAppeared:
        return appearedMessage();
    case DigestInit:
        return QStringLiteral("Couldn't initialise verification.");
    case ReadFailed:
        return QStringLiteral("Read failed mid-copy: %1").arg(result.errorString);
    case WriteFailed:
        return QStringLiteral("Write failed mid-copy: %1").arg(result.errorString);
    case CommitFailed:
        return QStringLiteral("The destination disk didn't confirm the copy was written, so it wasn't trusted. "
                              "Nothing has been deleted — check the drive and try again.");
    case FinishFailed:
        return QStringLiteral("The destination reported a write error while finishing. Nothing has been deleted — "
                              "check free space and the drive, then try again.");
    case SourceChanged:
        return QStringLiteral("Source file changed during the copy (started at %1, read %2, now %3). "
                              "Try again when the file is stable.")
            .arg(formatSize(result.expected), formatSize(result.copied), formatSize(result.now));
    case WrongSize:
        return QStringLiteral("The destination file came out the wrong size (%1 on disk, expected %2), "
                              "so it wasn't trusted. Nothing has been deleted.")
            .arg(formatSize(result.written), formatSize(result.expected));
    case ReadBackFailed:
        return QStringLiteral("Couldn't read the copy back to check it, so it wasn't trusted. The destination has "
                              "been left unchanged — check the drive and try again.");
    case VerifyMismatch:
        return QStringLiteral("Copy completed but failed verification. The destination has been left unchanged.");
    case SourceModified:
        return QStringLiteral("Source file changed while it was copied (it was modified or replaced), so the copy "
                              "wasn't trusted and was removed. Nothing has been deleted — try again when the file "
                              "is stable.");
    case PlaceFailed:
        return QStringLiteral("Couldn't put the finished copy in place: %1. The destination has been left "
                              "unchanged.")
            .arg(result.errorString);
    }
    // Reached only for a value outside the enum, since every enumerator has a case that returns.
    return QString();
}

} // namespace CopyCore

CopyCore::Outcome verifiedCopy(const QString& src, const QString& dst, bool verify, QString* error,
                               const std::function<bool(qint64 bytesDone, qint64 bytesTotal, int phase)>& onChunk)
{
    // storage lives until this function returns, so buffer stays valid for both the copy and the
    // read-back.
    QByteArray storage;
    char* buffer = CopyCore::alignedChunk(storage);
    CopyCore::Job job;
    job.src = src;
    job.dst = dst;
    job.hash = verify;
    // Commit is always on here, which readBack's fromDisk path requires.
    job.commit = true;
    job.buffer = buffer;
    if (onChunk)
        job.afterChunk = [&onChunk](qint64 done, qint64 total, bool) { return onChunk(done, total, 0); };

    CopyCore::Result result = CopyCore::copy(job);
    // Kept before the read-back, which may change code and fault but not this flag.
    const bool created = result.created;
    // No preview stands behind these copies: a taken name is plainly one.
    if (result.fault == CopyCore::DestinationAppeared)
        result.fault = CopyCore::DestinationOpen;
    using CopyCore::Outcome;
    // Read-back runs only after a Done copy. No stop callback is passed, so only a false return
    // from onChunk can cancel it.
    if (result.code == Outcome::Done && verify) {
        std::function<bool(qint64, qint64)> onReadBack;
        if (onChunk)
            onReadBack = [&onChunk](qint64 done, qint64 total) { return onChunk(done, total, 1); };
        // The same buffer is reused, now that the copy has finished with it.
        const CopyCore::HashOutcome check = CopyCore::readBack(dst, buffer, true, {}, onReadBack);
        if (check.code == Outcome::Cancelled) {
            result.code = Outcome::Cancelled;
        } else if (check.code == Outcome::Failed) {
            result.code = Outcome::Failed;
            result.fault = CopyCore::ReadBackFailed;
        } else if (check.digest != result.digest) {
            result.code = Outcome::Failed;
            result.fault = CopyCore::VerifyMismatch;
        }
    }
    if (result.code != Outcome::Done) {
        // Only the file this copy made goes, never one that took its name.
        if (created && result.createdId.valid && fileIdentityOf(dst) == result.createdId)
            removeFile(dst);
        // A cancelled run still removes its file but leaves error untouched.
        if (result.code == Outcome::Failed && error)
            *error = CopyCore::faultMessage(result);
    }
    return result.code;
}

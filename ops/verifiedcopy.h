#pragma once

#include "platform/fileidentity.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

class QFile;

namespace CopyCore {
enum class Outcome : int;
}

// Copies `src` to `dst`, which must not exist yet (it is created new, never
// truncated), in 4 MiB chunks, hashing the source data with XXH3-64 as it
// goes, keeps the source's modification time, commits the copy and its
// folder to disk and, when `verify` is set, reads the copy back from the disk
// and compares. `onChunk` (may be empty) hears of every
// chunk: phase 0 while copying, 1 while reading back; returning false cancels.
// Returns Done, Failed (`error`, may be null, says why) or Cancelled. On
// failure or cancel nothing is left at `dst`.
CopyCore::Outcome verifiedCopy(const QString& src, const QString& dst, bool verify, QString* error,
                               const std::function<bool(qint64 bytesDone, qint64 bytesTotal, int phase)>& onChunk = {});

// The one copy loop of the program, shared by verifiedCopy and the media
// manager's per-file copy. It leaves the files it made in place: callers
// decide what to remove.
namespace CopyCore {

// How a copy, a read-back or a hash ended.
enum class Outcome : int {
    Done = 0,
    Failed = 1,
    Cancelled = 2,
};

// What is read, hashed and written between two looks at the stop flag.
constexpr qint64 chunkSize = 4 * 1024 * 1024;

// A copy buffer: `chunkSize` bytes starting on a disk-read boundary inside
// `storage`, which is sized for that here once.
char* alignedChunk(QByteArray& storage);

// Moments of a file step that tests look in on; the hook runs on the copying
// thread. Set it only while no copy runs.
enum class Moment {
    TempMade,       // a run's temporary file has just been made, still empty
    BeforeWrite,    // the destination is about to be written
    Committed,      // the copy and its folder are on disk
    BeforeReadBack, // the copy is about to be read back
};
void setMomentHook(std::function<void(Moment, const QString& path)> hook);
void reachMoment(Moment moment, const QString& path);

enum Fault {
    NoFault,
    SourceOpen,
    DestinationOpen,
    DestinationAppeared,
    DigestInit,
    ReadFailed,
    WriteFailed,
    CommitFailed,
    FinishFailed,
    SourceChanged,
    WrongSize,
    ReadBackFailed,
    VerifyMismatch,
    // The source is no longer the file that was copied (edited in place,
    // or another file renamed over it).
    SourceModified,
    // The finished copy could not be renamed into place.
    PlaceFailed,
};

struct Job
{
    QString src;
    QString dst;
    bool hash = false;
    bool commit = false;
    // With `commit`, also commit the folder that holds `dst`. A copy written
    // under a temporary name leaves that to the rename that puts it in place.
    bool commitFolder = true;
    char* buffer = nullptr; // chunkSize bytes
    // The destination, already created new and open for writing (`dst` is
    // its name); when null the copy creates `dst` itself, new only.
    QFile* into = nullptr;
    // True when the run has been asked to stop; read before every chunk.
    std::function<bool()> stopRequested;
    // After every chunk written: bytes copied, bytes expected, source at end.
    // Returning false asks the loop to stop.
    std::function<bool(qint64, qint64, bool)> afterChunk;
};

struct Result
{
    Outcome code = Outcome::Done;
    Fault fault = NoFault;
    QString errorString;
    qint64 expected = 0;
    qint64 copied = 0;
    qint64 now = 0;
    qint64 written = 0;
    quint64 digest = 0;
    // The copy made the file at the destination (whatever it holds now).
    bool created = false;
    // The identity of that file, from its handle.
    FileIdentity createdId;
};

// Steps up to and including the size checks; no read-back.
Result copy(const Job& job);

// XXH3-64 (seed 0) of a whole file.
struct HashOutcome
{
    Outcome code = Outcome::Failed;
    quint64 digest = 0;
};
HashOutcome hash(const QString& path, char* buffer, const std::function<bool()>& stopRequested,
                 const std::function<bool(qint64, qint64)>& afterChunk = {});

// The hash of a finished copy. `fromDisk` reads what the disk holds rather
// than the cached pages the copy left (the copy must have been committed);
// `buffer` comes from alignedChunk.
HashOutcome readBack(const QString& path, char* buffer, bool fromDisk, const std::function<bool()>& stopRequested,
                     const std::function<bool(qint64, qint64)>& afterChunk = {});

// Something is at `path`: a file, a folder, or a link even when it leads
// nowhere. A copy never writes over it.
bool occupied(const QString& path);

// The text of an item whose destination was taken by someone else after the
// conflict check.
QString appearedMessage();

// The user-facing text of a failed copy.
QString faultMessage(const Result& result);

} // namespace CopyCore

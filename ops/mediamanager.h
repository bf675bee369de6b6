#pragma once

#include "core/mediafile.h"
#include "core/workerthreadhandle.h"
#include "ops/foldercommits.h"
#include "ops/oplog.h"
#include "ops/verifiedcopy.h"
#include "platform/fileidentity.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class OpItemGuard;
class ParkGuard;

// Copies, moves and deletes lists of media files on its own worker thread,
// each run journalled so that a crash can be undone at the next start.
// Reports only through signals, all emitted from the worker thread.
class MediaManager : public QObject
{
    Q_OBJECT

public:
    enum ConflictPolicy : int {
        KeepBoth = 0,
        Skip = 1,
        Replace = 2,
    };

    // What hashFile read: code a CopyCore::Outcome as its number (0 done,
    // 1 failed, 2 cancelled), and the XXH3 digest of the whole file (0 unless
    // done).
    struct HashResult
    {
        int code = 1;
        quint64 digest = 0;
    };

    explicit MediaManager(QObject* parent = nullptr);
    ~MediaManager() override;

    void executeCopy(QList<MediaFile> files, const QString& destination, bool preserveStructure,
                     const QHash<QString, ConflictPolicy>& policies);
    void executeMove(QList<MediaFile> files, const QString& destination, bool preserveStructure,
                     const QHash<QString, ConflictPolicy>& policies);
    void executeDelete(QList<MediaFile> files);

    static QString destinationPathFor(const MediaFile& file, const QString& destination, bool preserveStructure);
    // The first free ".Copy.NN" name beside `path` (01 to 99, then 100 to 999).
    static std::optional<QString> findFreeCopyName(const QString& path);
    static QString summaryText(const QString& kindLabel, int succeeded, int failed, int skipped);
    // The summary of a run that ended before all its items: cancelled, or
    // stopped by itself (a full destination).
    static QString stoppedSummaryText(const QString& kindLabel, bool cancelled, int succeeded, int failed, int skipped,
                                      int notStarted);
    // The line of a run that stopped because the volume its files were read
    // from has gone.
    static QString sourceGoneText(const QString& volume, int notStarted);
    // The item line of a run that refuses a path whose text does not name
    // its file exactly (see platform/filenamecodec.h).
    static QString unsafeNameMessage();
    // The same for `path` where the system refused it because Windows reads
    // one of its names as another (a trailing dot or space, a device name).
    static QString unsafeNameMessage(const QString& path);
    // Where a path really lies: its folder (or the nearest one above that
    // exists) resolved through links, then the rest of it. Two spellings of
    // one place through a linked folder give one text, before and after the
    // file exists.
    static QString canonicalLocation(const QString& path);
    // The program's own trash folder under `trashRoot` and the place in it
    // that mirrors the file's place under that root, both found from where
    // the file really lies. None when the file does not lie under the root:
    // a trashed file never lands outside the trash folder.
    struct OwnTrashPlace
    {
        QString trashFolder;
        QString target;
    };
    static std::optional<OwnTrashPlace> ownTrashPlace(const QString& filePath, const QString& trashRoot);
    // False when the system trash on the file's volume loses track of files.
    // The probe file is named with `probeId` (the run's journal id), or with
    // a fresh id when that is empty.
    static bool probeSystemTrash(const QString& filePath, const QString& probeId = QString());

    // How an item's existing destination was settled: go on (destPath may
    // have changed), skipped or failed (the item's signal sent for both).
    // resolveConflict answers one of them as its number.
    enum ConflictResolution : int {
        GoOn = 0,
        Skipped = 1,
        Failed = 2,
    };
    int resolveConflict(const MediaFile& file, QString& destPath, const QHash<QString, ConflictPolicy>& policies,
                        const QSet<QString>& claims);
    bool claimDestination(const MediaFile& file, QString& destPath, QSet<QString>& claims);
    void reportRestoreFailure(OpItemGuard& item, const ParkGuard& guard, const MediaFile& file);
    // After a restore that could not remove the run's own files: a dirty
    // failure record (so the next start removes them) and a line naming them.
    void reportLeftBehind(const ParkGuard& guard, OpItemGuard& item);
    // The item's failure text once the guard has restored what it could.
    static QString failureText(const CopyCore::Result& result, const ParkGuard& guard);

    // Done, Failed (item signal sent) or Cancelled. Writes `src` into
    // the guard's temporary file beside `dst` (made by the caller) and
    // verifies it; placing it at `dst` is the caller's step. The guard is
    // armed by the caller and restored here on failure and cancel.
    CopyCore::Outcome copyFile(const QString& src, const QString& dst, const QString& fileName, int current, int total,
                               ParkGuard& guard, bool syncToDisk);
    // Reads the file at `path` from the disk, chunk by chunk through the copy
    // buffer, stopping at a cancel.
    HashResult hashFile(const QString& path);

    // The two halves of copyFile. The data: copy, commit, read-back; it
    // sends no signal and touches nothing of the manager but the stop flag,
    // so it may run on a thread of its own. `onChunk` hears of every chunk
    // copied. The verdict, on the worker thread: failure signal, restore.
    struct TransferData
    {
        CopyCore::Result copy;
        CopyCore::HashOutcome check;
        bool checked = false;
    };
    TransferData transferData(const QString& src, const QString& dst, const ParkGuard& guard, bool syncToDisk,
                              bool verify, char* buffer,
                              const std::function<void(qint64, qint64, bool)>& onChunk) const;
    CopyCore::Outcome judgeTransfer(const TransferData& data, const QString& src, const QString& fileName,
                                    ParkGuard& guard);

    QByteArray copyBuffer;
    WorkerThreadHandle worker;
    // A delete announces, moves and settles its files in batches of at most
    // this many files, each batch's moves ending after this long: a kill or a
    // power cut leaves at most one batch unsettled. Read when a run starts.
    int deleteBatchItems = 256;
    int deleteBatchMs = 250;
    // Items in flight where a run's sources and destination share a volume:
    // 0 asks the disk (itemsInFlightOnOneDevice where it does not seek, one
    // where it does or does not say). Read when a run starts.
    int oneDeviceInFlight = 0;
    // The CopyCore::Fault of the item that failed last, from whichever of
    // its steps failed (the copy, the source check, the rename into place);
    // each item clears it as it starts. Read by destinationLooksFull; worker
    // only.
    int lastCopyFault = 0;

signals:
    void operationProgress(QString fileName, int current, int total, double pct);
    void operationItemDone(QString fileName, QString filePath, bool success, QString error, bool skipped = false);
    void operationFinished(int succeeded, int failed);
    void operationLog(QtMsgType level, QString message);
    void clipHarbourTrashUsed(QString trashFolderPath, int fileCount);

private:
    struct RunState
    {
        int succeeded = 0;
        int failed = 0;
        int skipped = 0;
        QSet<QString> claims;
        bool journalWarned = false;
        // Files this run has placed at a destination: never "the original"
        // of a later item, whatever name it is reached by.
        QSet<FileIdentity> written;
        // The destination as the run found it at its start, and the volume
        // it lay on; nothing is made outside it.
        QString destination;
        quint64 destinationVolume = 0;
        // The destination reported that it is full: no further item starts.
        bool destinationFull = false;
        // The volume a failed item was read from has gone (unmounted, its
        // drive pulled): no further item starts. Its name, for the report.
        bool sourceGone = false;
        QString goneSource;
        bool halted() const { return destinationFull || sourceGone; }
        // Folders whose names must be on the disk before the end record.
        FolderCommits commits;
        // The volume of each source folder looked at (none: unreadable).
        QHash<QString, std::optional<quint64>> sourceVolumes;
        // Where each folder looked at really lies (canonicalLocation),
        // resolved once: the items of one folder share it.
        QHash<QString, QString> canonicalFolders;
        // Folders found below the destination, on its volume; each item
        // only checks that its folder is still a folder there.
        QSet<QString> foldersBelow;
    };
    // A source as an item found it at its start; the file it copies must
    // still be this one when it is placed and before a move removes it.
    struct SourceState
    {
        FileIdentity identity;
        qint64 size = -1;
        QDateTime modified;
        // The change time no program can set back (see fileChangeTimeOf).
        qint64 changed = -1;
        bool operator==(const SourceState& other) const
        {
            return identity == other.identity && size == other.size && modified == other.modified
                && changed == other.changed;
        }
    };
    static SourceState sourceStateOf(const QString& path);
    // canonicalLocation with the path's folder resolved once a run.
    static QString locationOf(const QString& path, RunState& state);
    // A set-aside original kept until the move's end record: its name and
    // the file it must still be when it goes.
    struct SetAside
    {
        QString path;
        FileIdentity identity;
        // The move it made way for: the file now at `dst` (`placed`, a copy
        // or the renamed source) came from `src`.
        QString src;
        QString dst;
        FileIdentity placed;
        bool copied = false;
        qint64 bytes = 0;
    };
    enum ItemEnd {
        ItemSucceeded,
        ItemFailed,
        ItemSkipped,
        ItemCancelled,
    };

    void runCopy(QList<MediaFile> files, const QString& destination, bool preserveStructure,
                 const QHash<QString, ConflictPolicy>& policies);
    void runMove(QList<MediaFile> files, const QString& destination, bool preserveStructure,
                 const QHash<QString, ConflictPolicy>& policies);
    void runDelete(QList<MediaFile> files);
    // The delete run's steps (ops/mediamanager_delete.cpp): what holds for
    // the whole run, and one file of the open batch.
    struct DeleteRun;
    struct DeleteItem;
    // Writes the op records of the next files behind those still open and
    // commits them at once; returns the index of the first file left out.
    int announceDeletes(const QList<MediaFile>& files, int next, DeleteRun& run);
    // Moves the open batch's files to a trash in list order until the batch,
    // its time or the run ends; returns how many were attempted.
    int deleteBatch(const QList<MediaFile>& files, DeleteRun& run, RunState& state);
    // One file: the system trash where it reports where files land, else the
    // program's own. The outcome is kept in the item for its record.
    ItemEnd deleteItem(const MediaFile& file, DeleteItem& item, DeleteRun& run, RunState& state);
    // Commits the folders the attempted files left and entered, then writes
    // and commits their outcome records.
    void settleDeletes(int attempted, DeleteRun& run, RunState& state);
    // `count`: the files the run was given.
    void finishDelete(DeleteRun& run, RunState& state, int count);
    // One loop for both: a copy keeps its set-aside originals per item, a move
    // only until its end record.
    void runTransfer(OpLog::Kind kind, const QList<MediaFile>& files, const QString& destination,
                     bool preserveStructure, const QHash<QString, ConflictPolicy>& policies);

    // What every copy and move item settles before it touches a file: the
    // conflict choice, the claim within the run and the destination folder.
    // An end means the item goes no further. `deferred`, when given, takes
    // the text of a destination folder that could not be made (an item
    // behind others reports in its turn).
    std::optional<ItemEnd> prepareItem(const MediaFile& file, QString& destPath,
                                       const QHash<QString, ConflictPolicy>& policies, RunState& state, bool move,
                                       QString* deferred = nullptr);
    // Writes the item's op record and sets an existing destination aside;
    // false (the item failed and settled) when it could not be set aside.
    bool announceAndPark(const MediaFile& file, const QString& destPath, ParkGuard& guard, OpItemGuard& item,
                         OpLog& log, const SourceState& source);
    // The two halves: the op record (naming the guard's temporary file, if
    // chosen), then the park of an existing destination and the arming.
    void announce(const MediaFile& file, const QString& destPath, const ParkGuard& guard, OpItemGuard& item, OpLog& log,
                  const SourceState& source);
    // `deferred`, when given, takes the item's failure text instead of the
    // signal (an item in flight behind others reports in its turn).
    bool parkAnnounced(const MediaFile& file, const QString& destPath, ParkGuard& guard, OpItemGuard& item, OpLog& log,
                       QString* deferred = nullptr);
    void itemFailed(const MediaFile& file, const QString& message, QString* deferred);
    // The steps of copyIntoPlace. Before the data: the op record, the
    // temporary file and its identity, the park (an end means the item
    // settled). After the data: the verdict settled, then the source check,
    // the rename into place and the folder commit.
    std::optional<ItemEnd> beginCopy(const MediaFile& file, const QString& destPath, ParkGuard& guard,
                                     OpItemGuard& item, OpLog& log, const SourceState& source, QString* deferred);
    std::optional<ItemEnd> settleTransfer(CopyCore::Outcome result, const MediaFile& file, ParkGuard& guard,
                                          OpItemGuard& item, OpLog& log);
    ItemEnd placeCopy(const MediaFile& file, const QString& destPath, ParkGuard& guard, OpItemGuard& item, OpLog& log,
                      const SourceState& source);
    // What follows a copy in place: a copy's done record, a move's removal
    // of its source.
    void finishCopyItem(const MediaFile& file, const QString& destPath, ParkGuard& guard, OpItemGuard& item, OpLog& log,
                        RunState& state);
    ItemEnd finishMoveByCopy(const MediaFile& file, ParkGuard& guard, OpItemGuard& item, OpLog& log,
                             const SourceState& source, RunState& state, QList<SetAside>& setAside);
    // The copy path of a copy and of a move: the temporary file, the op
    // record, the park, the verified copy, the source check and the rename
    // into place. On ItemSucceeded the copy is at `destPath` (the guard
    // still armed over it); every other end has settled the item.
    ItemEnd copyIntoPlace(const MediaFile& file, const QString& destPath, int current, int total, ParkGuard& guard,
                          OpItemGuard& item, OpLog& log, bool& attempted);
    // Creates the folders of `folder` below the run's destination, only
    // while the destination is still on the volume it was on at the start.
    static bool makeFolderBelowDestination(const QString& folder, RunState& state);
    // The run's destination is still the folder on the volume it was on.
    bool destinationStillThere(const RunState& state) const;
    // After a failed item: the destination's volume has no room left.
    bool destinationLooksFull(const QString& destPath, qint64 bytes) const;
    // The file, its folder and everything on the volume it was found on are
    // no longer there.
    static bool sourceVolumeGone(const MediaFile& file);
    // After a failed item: when its source volume has gone, the run halts
    // and remembers which volume it was; true then.
    static bool haltIfSourceGone(const MediaFile& file, RunState& state);

    void countItem(ItemEnd end, const MediaFile& file, const QString& destPath, RunState& state);
    // A move item that is a plain rename within the destination's volume,
    // with nothing at its destination to decide about.
    static bool renameBatchable(const MediaFile& file, const QString& destPath, RunState& state);
    // The volume of the folder a source lies in, looked up once a run (none:
    // unreadable).
    static std::optional<quint64> sourceVolumeOf(const MediaFile& file, RunState& state);
    // Moves the batchable items from `first` on, up to renameBatchItems of
    // them or renameBatchMs: their op records committed together, then the
    // renames, the folders they touched, and their done records committed
    // together. A kill or a power cut undoes at most one batch. Returns the
    // index of the first item not taken; `cancelled` when a stop ended it.
    int renameBatch(const QList<MediaFile>& files, int first, const QString& destination, bool preserveStructure,
                    const QHash<QString, ConflictPolicy>& policies, RunState& state, OpLog& log,
                    QList<SetAside>& setAside, int& reached, bool& cancelled);
    static constexpr int renameBatchItems = 256;
    static constexpr qint64 renameBatchMs = 250;
    // The copy path of a move: copy, verify, place, then remove the source.
    ItemEnd moveByCopy(const MediaFile& file, const QString& destPath, int current, int total, RunState& state,
                       OpLog& log, QList<SetAside>& setAside);
    // The last step of a move that placed its file: the source's folder is
    // noted for the commit, a set-aside original kept for the run's end.
    ItemEnd settleMoved(const MediaFile& file, ParkGuard& guard, OpItemGuard& item, const FileIdentity& placed,
                        OpLog& log, RunState& state, QList<SetAside>& setAside);
    // A failed item once its original has been put back (or could not be):
    // the restore failure is reported, else the item fails with `err` unless
    // it is settled already.
    void settleItemFailure(const MediaFile& file, ParkGuard& guard, OpItemGuard& item, OpLog& log, const QString& err);

    // Runs across devices keep this many items in flight: the next one is
    // read and hashed while the one before is committed and read back.
    static constexpr int itemsInFlight = 3;
    // On one disk that does not seek, the next item is written while the one
    // before is committed and read back (bench/copy_bench).
    static constexpr int itemsInFlightOnOneDevice = 2;
    struct Flight;
    // 1 in slow mode, for a single item, where a source's volume cannot be
    // told, where a move renames within the volume, and where the run may
    // fill the destination; on one volume oneDeviceInFlight or what the disk
    // says; itemsInFlight otherwise.
    int inFlightDepth(bool move, const QList<MediaFile>& files, RunState& state) const;
    // The item can be settled up to its op record without a signal.
    bool flightPlain(const MediaFile& file, const QString& destPath, const QHash<QString, ConflictPolicy>& policies,
                     const RunState& state) const;
    void transferInFlight(bool move, const QList<MediaFile>& files, const QString& destination, bool preserveStructure,
                          const QHash<QString, ConflictPolicy>& policies, RunState& state, OpLog& log,
                          QList<SetAside>& setAside, int& reached, int depth);

    ItemEnd copyItem(const MediaFile& file, QString destPath, int current, int total,
                     const QHash<QString, ConflictPolicy>& policies, RunState& state, OpLog& log);
    ItemEnd moveItem(const MediaFile& file, QString destPath, int current, int total,
                     const QHash<QString, ConflictPolicy>& policies, RunState& state, OpLog& log,
                     QList<SetAside>& setAside);

    void warnIfJournalStopped(RunState& state, const OpLog& log);
    // A move whose journal stopped taking records cannot write the end that
    // lets it drop the originals it replaced: each such move within a volume
    // is undone (the moved file back at its source, the original under its
    // own name); one across volumes is left, journal and all, to the next
    // start.
    void putBackSetAside(const QList<SetAside>& setAside, RunState& state, OpLog& log);
    // The item stops before its next step when the journal failed to take
    // its record; the item then failed and is settled.
    bool stopOnBrokenJournal(const MediaFile& file, OpItemGuard& item, OpLog& log, QString* deferred);
    // Commits the folders the run changed names in (before its end record);
    // warns once, naming them, where the disk did not confirm.
    void commitRunFolders(RunState& state);
    bool stopRequested() const;
};

#pragma once

#include "core/mediafile.h"
#include "core/workerthreadhandle.h"
#include "ops/foldercommits.h"
#include "ops/oplog.h"
#include "ops/verifiedcopy.h"
#include "platform/fileidentity.h"

#include <QByteArray>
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

    // The copy of one file as a run's item makes it: `fileName`, `current`
    // and `total` go into its progress signals, and `fault`, when given,
    // takes the fault of the step that failed it.
    struct ItemProgress
    {
        QString fileName;
        int current = 0;
        int total = 0;
    };
    CopyCore::Outcome copyFile(const QString& src, const QString& dst, const ItemProgress& progress, ParkGuard& guard,
                               bool syncToDisk, CopyCore::Fault* fault);

    // The two halves of copyFile. The data: copy, commit, read-back; it
    // sends no signal and touches nothing of the manager but the stop flag,
    // so it may run on a thread of its own. `onChunk` hears of every chunk
    // copied. The verdict, on the worker thread: failure signal, restore,
    // and the fault that failed it in `fault` (when given).
    struct TransferData
    {
        CopyCore::Result copy;
        CopyCore::HashOutcome check;
        bool checked = false;
    };
    // What the data asks of the disk: the copy committed (a set-aside
    // original goes once the copy succeeds), and read back.
    struct TransferChecks
    {
        bool syncToDisk = true;
        bool verify = true;
    };
    TransferData transferData(const QString& src, const QString& dst, const ParkGuard& guard,
                              const TransferChecks& checks, char* buffer,
                              const std::function<void(qint64, qint64, bool)>& onChunk) const;
    CopyCore::Outcome judgeTransfer(const TransferData& data, const QString& src, const QString& fileName,
                                    ParkGuard& guard, CopyCore::Fault* fault);

    QByteArray copyBuffer;
    WorkerThreadHandle worker;
    // A delete announces, moves and settles its files in batches of at most
    // this many files, each batch's moves ending after this long: a kill or a
    // power cut leaves at most one batch unsettled. Read when a run starts.
    int deleteBatchItems = 256;
    int deleteBatchMs = 250;
    // Items in flight where a run's sources and destination share a volume:
    // 0 asks the disk (TransferRun::itemsInFlightOnOneDevice where it does not seek, one
    // where it does or does not say). Read when a run starts.
    int oneDeviceInFlight = 0;

signals:
    void operationProgress(QString fileName, int current, int total, double pct);
    void operationItemDone(QString fileName, QString filePath, bool success, QString error, bool skipped = false);
    void operationFinished(int succeeded, int failed);
    void operationLog(QtMsgType level, QString message);
    void clipHarbourTrashUsed(QString trashFolderPath, int fileCount);

private:
    friend class TransferRun;
    friend struct TransferItem;
    friend class DeleteRun;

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
    // A short driver over DeleteRun's steps (ops/deleterun.h).
    void runDelete(QList<MediaFile> files);
    // One driver for both: the steps of a TransferRun of `kind`.
    void runTransfer(OpLog::Kind kind, const QList<MediaFile>& files, const QString& destination,
                     bool preserveStructure, const QHash<QString, ConflictPolicy>& policies);
    // The copy of a destination that another item of the run already
    // targets, or that the run itself wrote: the first free ".Copy.NN" name,
    // said in the log; false (the item's failure sent) when none is free.
    bool takeFreeCopyName(const MediaFile& file, QString& destPath);
    // The file, its folder and everything on the volume it was found on are
    // no longer there.
    static bool sourceVolumeGone(const MediaFile& file);
    // After a failed item: when its source volume has gone, the run halts
    // and remembers which volume it was; true then.
    static bool haltIfSourceGone(const MediaFile& file, RunState& state);

    // Counts the item's end; a failed item halts the run where its source
    // volume has gone.
    void countItem(ItemEnd end, const MediaFile& file, const QString& destPath, RunState& state);

    void warnIfJournalStopped(RunState& state, const OpLog& log);
    // Commits the folders the run changed names in (before its end record);
    // warns once, naming them, where the disk did not confirm.
    void commitRunFolders(RunState& state);
    bool stopRequested() const;
};

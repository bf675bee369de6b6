#pragma once

#include "core/mediafile.h"
#include "core/workerthreadhandle.h"
#include "ops/foldercommits.h"
#include "platform/fileidentity.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class OpItemGuard;
class OpLog;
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

    struct HashResult
    {
        int code = 1; // 0 ok, 1 failed, 2 cancelled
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
    static QString stoppedSummaryText(const QString& kindLabel, bool cancelled, int succeeded, int failed,
                                      int skipped, int notStarted);
    // The item line of a run that refuses a path whose text does not name
    // its file exactly (see platform/filenamecodec.h).
    static QString unsafeNameMessage();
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

    // 0 go on (destPath may have changed), 1 skipped, 2 failed.
    int resolveConflict(const MediaFile& file, QString& destPath, const QHash<QString, ConflictPolicy>& policies,
                        const QSet<QString>& claims);
    bool claimDestination(const MediaFile& file, QString& destPath, QSet<QString>& claims);
    void reportRestoreFailure(OpItemGuard& item, const ParkGuard& guard, const MediaFile& file);

    // 0 done, 1 failed (item signal sent), 2 cancelled. Writes `src` into
    // the guard's temporary file beside `dst` (made by the caller) and
    // verifies it; placing it at `dst` is the caller's step. The guard is
    // armed by the caller and restored here on failure and cancel.
    int copyFile(const QString& src, const QString& dst, const QString& fileName, int current, int total,
                 ParkGuard& guard, bool syncToDisk);
    HashResult hashFile(const QString& path);

    QByteArray copyBuffer;
    WorkerThreadHandle worker;
    // A delete announces, moves and settles its files in batches of at most
    // this many files, each batch's moves ending after this long: a kill or a
    // power cut leaves at most one batch unsettled. Read when a run starts.
    int deleteBatchItems = 256;
    int deleteBatchMs = 250;
    // The fault of the last failed copyFile (a CopyCore::Fault); worker only.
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
        // Folders whose names must be on the disk before the end record.
        FolderCommits commits;
    };
    // A source as an item found it at its start; the file it copies must
    // still be this one when it is placed and before a move removes it.
    struct SourceState
    {
        FileIdentity identity;
        qint64 size = -1;
        QDateTime modified;
        bool operator==(const SourceState& other) const
        {
            return identity == other.identity && size == other.size && modified == other.modified;
        }
    };
    static SourceState sourceStateOf(const QString& path);
    // A set-aside original kept until the move's end record: its name and
    // the file it must still be when it goes.
    struct SetAside
    {
        QString path;
        FileIdentity identity;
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
    void finishDelete(DeleteRun& run, RunState& state);
    // One loop for both: a copy keeps its set-aside originals per item, a move
    // only until its end record.
    void runTransfer(int kind, const QList<MediaFile>& files, const QString& destination,
                     bool preserveStructure, const QHash<QString, ConflictPolicy>& policies);

    // What every copy and move item settles before it touches a file: the
    // conflict choice, the claim within the run and the destination folder.
    // An end means the item goes no further.
    std::optional<ItemEnd> prepareItem(const MediaFile& file, QString& destPath,
                                       const QHash<QString, ConflictPolicy>& policies, RunState& state, bool move);
    // Writes the item's op record and sets an existing destination aside;
    // false (the item failed and settled) when it could not be set aside.
    bool announceAndPark(const MediaFile& file, const QString& destPath, ParkGuard& guard, OpItemGuard& item,
                         OpLog& log, const SourceState& source);
    // The copy path of a copy and of a move: the temporary file, the op
    // record, the park, the verified copy, the source check and the rename
    // into place. On ItemSucceeded the copy is at `destPath` (the guard
    // still armed over it); every other end has settled the item.
    ItemEnd copyIntoPlace(const MediaFile& file, const QString& destPath, int current, int total, ParkGuard& guard,
                          OpItemGuard& item, OpLog& log, bool& attempted);
    // Creates the folders of `folder` below the run's destination, only
    // while the destination is still on the volume it was on at the start.
    bool makeFolderBelowDestination(const QString& folder, RunState& state) const;
    // After a failed item: the destination's volume has no room left.
    bool destinationLooksFull(const QString& destPath, qint64 bytes) const;

    ItemEnd copyItem(const MediaFile& file, QString destPath, int current, int total,
                     const QHash<QString, ConflictPolicy>& policies, RunState& state, OpLog& log);
    ItemEnd moveItem(const MediaFile& file, QString destPath, int current, int total,
                     const QHash<QString, ConflictPolicy>& policies, RunState& state, OpLog& log,
                     QList<SetAside>& setAside);

    void warnIfJournalStopped(RunState& state, const OpLog& log);
    // Commits the folders the run changed names in (before its end record);
    // warns once, naming them, where the disk did not confirm.
    void commitRunFolders(RunState& state);
    bool stopRequested() const;
};

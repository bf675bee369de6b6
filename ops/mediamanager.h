#pragma once

#include "core/mediafile.h"
#include "core/workerthreadhandle.h"
#include "ops/foldercommits.h"

#include <QByteArray>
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

    // 0 done, 1 failed (item signal sent), 2 cancelled. The guard over `dst`
    // is armed by the caller and restored here on failure and cancel.
    int copyFile(const QString& src, const QString& dst, const QString& fileName, int current, int total,
                 ParkGuard& guard, bool syncToDisk);
    HashResult hashFile(const QString& path);

    QByteArray copyBuffer;
    WorkerThreadHandle worker;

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
        // Folders whose names must be on the disk before the end record.
        FolderCommits commits;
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
                         OpLog& log);

    ItemEnd copyItem(const MediaFile& file, QString destPath, int current, int total,
                     const QHash<QString, ConflictPolicy>& policies, RunState& state, OpLog& log);
    ItemEnd moveItem(const MediaFile& file, QString destPath, int current, int total,
                     const QHash<QString, ConflictPolicy>& policies, RunState& state, OpLog& log,
                     QStringList& setAside);

    void warnIfJournalStopped(RunState& state, const OpLog& log);
    // Commits the folders the run changed names in (before its end record);
    // warns once, naming them, where the disk did not confirm.
    void commitRunFolders(RunState& state);
    bool stopRequested() const;
};

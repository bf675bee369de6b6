#pragma once

#include "core/mediafile.h"
#include "ops/mediamanager.h"
#include "ops/opitemguard.h"
#include "ops/oplog.h"
#include "platform/fileidentity.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <deque>
#include <memory>
#include <optional>

class QFileInfo;

// One file of the open batch: what the run found before its op record,
// and, once attempted, its outcome for the batch's records.
struct DeleteItem
{
    int index = 0;
    // The path's text does not name its file exactly: no record, no move.
    bool refused = false;
    QString folder;
    QString volumeRoot;
    // The place in the program's own trash, settled before the op record,
    // which names it, so that a kill after the rename still leads recovery
    // to the file.
    bool hasPlace = false;
    QString trashFolder;
    QString targetFolder;
    QString target;
    bool slotsExhausted = false;
    // The file as the run found it: the one that goes to the trash, and the
    // one recovery may put back.
    FileIdentity sourceId;
    std::unique_ptr<OpItemGuard> guard;

    bool succeeded = false;
    QString final;
    QString err;
};

// One delete run on the manager's worker thread: its journal, its batch
// bounds, the open batch, the trash places it found and what it counted.
// Batch by batch the op records are committed together, then the files
// move, the folders they changed are committed and their outcome records
// are committed together; a kill or a power cut leaves at most one batch
// unsettled. MediaManager::runDelete takes the steps in order.
class DeleteRun
{
public:
    DeleteRun(MediaManager& manager, const QList<MediaFile>& runFiles);

    // The start line and the journal.
    void openJournal();
    // Files are left to announce or to settle, and nothing stops the run.
    bool goesOn() const;
    // Writes the op records of the next files behind those still open and
    // commits them at once; false when the journal did not take them (no
    // file moves whose record is not on the disk).
    bool announceDeletes();
    // Moves the open batch's files to a trash in list order until the batch,
    // its time or the run ends; returns how many were attempted.
    int deleteBatch();
    // Commits the folders the attempted files left and entered, then writes
    // and commits their outcome records.
    void settleDeletes(int attempted);
    // The journal-stopped warning, the end record once every changed name
    // is on the disk, and the run's last lines and signals.
    void finishDelete();

    // Where the system trash put a file it reported, when that can be
    // trusted: an absolute path with a file there.
    static bool trustedLocation(const QString& location);
    // A place the system trash reported, made absolute against the working
    // directory where Qt fell back to one under it.
    static QString reportedPlace(const QString& location);

private:
    // The next file as the run finds it; false when it would meet a file of
    // the open batch and waits for the next batch.
    bool announceItem(DeleteItem& item);
    void findTrashPlace(DeleteItem& item, const QString& filePath, const QString& name);
    bool meetsOpenBatch(const DeleteItem& item, const QString& targetKey) const;
    void writeOpRecord(DeleteItem& item, const FileStatus& status, const QFileInfo& now);

    // One file: the system trash where it reports where files land, else the
    // program's own. The outcome is kept in the item for its record.
    MediaManager::ItemEnd deleteItem(DeleteItem& item);
    // None: the file goes on to the program's own trash.
    std::optional<MediaManager::ItemEnd> toSystemTrash(DeleteItem& item);
    MediaManager::ItemEnd toOwnTrash(DeleteItem& item);
    // Right before a move: the path still holds the file found at the start.
    bool stillTheSame(const DeleteItem& item) const;
    MediaManager::ItemEnd failChanged(DeleteItem& item);
    // The rename into the program's trash, the trash folder made again once
    // where it went while the run was going.
    bool renameIntoTrash(DeleteItem& item);
    bool makeTrashFolder(const DeleteItem& item);
    MediaManager::ItemEnd succeed(DeleteItem& item, const QString& final);
    MediaManager::ItemEnd fail(DeleteItem& item, const QString& message, const QString& err);
    void warnFallback(const QString& message);

    // The summary lines, the program's trash notice and operationFinished.
    void reportEnd();

    QString volumeRootOf(const QString& filePath, const QString& folder);
    std::optional<MediaManager::OwnTrashPlace> ownTrashPlaceOf(const QString& filePath, const QString& folder,
                                                               const QString& name, const QString& trashRoot);

    MediaManager& owner;
    const QList<MediaFile>& files;
    std::unique_ptr<OpLog> journal;
    const int batchItems;
    const int batchMs;
    const bool osTrashDisabled;
    const QString trashRootOverride;
    // Names the run's trash probes after its journal, so that recovery can
    // find a probe that a kill left behind.
    QString probeId;

    // Asking for a path's volume reads the mount table, and finding its
    // place in the trash resolves its folder: files of one folder share both.
    QHash<QString, QString> folderRoots;
    QHash<QString, std::optional<QString>> folderPlaces;
    QHash<QString, bool> trashUsable;
    // Trash folders this run has made or found, each made once.
    QSet<QString> trashFoldersMade;
    bool fallbackWarned = false;
    int ownTrashCount = 0;
    QString lastTrashFolder;

    // The first file not yet announced.
    int next = 0;
    // Announced and not yet settled, in list order; never two that would
    // meet (one file by two names, one place in the trash).
    std::deque<DeleteItem> open;
    QSet<FileIdentity> openSources;
    QSet<QString> openTargets;

    MediaManager::RunState state;
};

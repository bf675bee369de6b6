#pragma once

#include "core/mediafile.h"
#include "ops/mediamanager.h"
#include "ops/oplog.h"
#include "ops/transferitem.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

// One copy or move run on the manager's worker thread: what holds for the
// whole run, and the steps of its items.
//
// An item goes through these steps, each written once and shared by the
// three ways an item is taken:
//   prepare   the conflict choice, the claim within the run and the folder
//             below the destination (an early end goes no further);
//   announce  its op record written and committed;
//   park      an existing destination set aside, the guard armed;
//   copy      the data written into the marked temporary file, committed
//             and read back (on a thread of its own while in flight);
//   place     the source checked, the copy renamed into place, its folder
//             committed;
//   finish    a copy's done record, or a move's removal of its source;
//   land      an item in flight taken to its end in list order;
//   count     its end counted, and the run halted where the destination is
//             full or the source volume has gone.
// One at a time: each item in turn. In a rename batch (a move within the
// destination's volume): the op records of many items committed together,
// then their renames, then their done records. In flight (across devices):
// the next items read and hashed while an earlier one is committed and read
// back.
class TransferRun
{
public:
    TransferRun(MediaManager& manager, OpLog::Kind kind, const QString& destination, bool preserveStructure,
                const QHash<QString, MediaManager::ConflictPolicy>& policies);

    // The start line and the journal; false when the destination cannot be
    // read (said in the log) and no item may start.
    bool start(const QList<MediaFile>& runFiles);
    // Every item, in flight where that pays, else one at a time.
    void transferAll();
    // The end record, the set-aside originals, the summary and the finished
    // signal.
    void finish();

private:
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
    using ItemEnd = MediaManager::ItemEnd;

    void transferOneByOne();
    void newItem(TransferItem& item, int index) const;
    // The item's guards over its destination, made once it is prepared.
    void guardItem(TransferItem& item);

    // What every item settles before it touches a file: the conflict choice,
    // the claim within the run and the destination folder. An end means the
    // item goes no further.
    std::optional<ItemEnd> prepareItem(TransferItem& item);
    // Writes the item's op record and sets an existing destination aside;
    // false (the item failed and settled) when it could not be set aside.
    bool announceAndPark(TransferItem& item);
    // The two halves: the op record (naming the guard's temporary file, if
    // chosen), then the park of an existing destination and the arming.
    void announce(TransferItem& item);
    bool parkAnnounced(TransferItem& item);
    // The item's failure signal, or its text kept for its turn.
    void itemFailed(TransferItem& item, const QString& message);
    // Before the data: the op record, the temporary file and its identity,
    // the park (an end means the item settled).
    std::optional<ItemEnd> beginCopy(TransferItem& item);
    // After the data: the verdict settled, then the source check, the rename
    // into place and the folder commit, then a copy's done record or a
    // move's removal of its source.
    ItemEnd finishData(TransferItem& item, CopyCore::Outcome outcome);
    std::optional<ItemEnd> settleTransfer(TransferItem& item, CopyCore::Outcome outcome);
    ItemEnd placeCopy(TransferItem& item);
    // The item failed at `fault`: the guard restored, the item's signal and
    // its fail record.
    ItemEnd failPlacing(TransferItem& item, CopyCore::Fault fault, const QString& why);
    void finishCopyItem(TransferItem& item);
    ItemEnd finishMoveByCopy(TransferItem& item);
    // The copy path of a copy and of a move, the data moved here: the
    // temporary file, the op record, the park, the verified copy, then
    // finishData. `attempted` says whether the data was touched.
    ItemEnd copyIntoPlace(TransferItem& item, bool& attempted);
    // The last step of a move that placed its file: the source's folder is
    // noted for the commit, a set-aside original kept for the run's end.
    ItemEnd settleMoved(TransferItem& item, const FileIdentity& placed);
    // A failed item once its original has been put back (or could not be):
    // the restore failure is reported, else the item fails with `err` unless
    // it is settled already.
    void settleItemFailure(TransferItem& item, const QString& err);
    // The item stops before its next step when the journal failed to take
    // its record; the item then failed and is settled.
    bool stopOnBrokenJournal(TransferItem& item);
    // After a rename refused or overtaken: the item fails, or (two mounts of
    // one volume) takes the copy path on its own.
    ItemEnd renameRefused(TransferItem& item);

    ItemEnd copyItem(TransferItem& item);
    ItemEnd moveItem(TransferItem& item);
    // The copy path of a move: copy, verify, place, then remove the source.
    ItemEnd moveByCopy(TransferItem& item);
    void countItem(const TransferItem& item, ItemEnd end);

    // Creates the folders of `folder` below the run's destination, only
    // while the destination is still on the volume it was on at the start.
    bool makeFolderBelowDestination(const QString& folder);
    // The run's destination is still the folder on the volume it was on.
    bool destinationStillThere() const;
    // After a failed item: its fault is one of a full disk, and the
    // destination's volume has no room left.
    bool destinationLooksFull(const TransferItem& item) const;
    // canonicalLocation with the path's folder resolved once a run.
    QString locationOf(const QString& path);
    // The volume of the folder a source lies in, looked up once a run (none:
    // unreadable).
    std::optional<quint64> sourceVolumeOf(const MediaFile& file);

    // A move item that is a plain rename within the destination's volume,
    // with nothing at its destination to decide about.
    bool renameBatchable(const MediaFile& file, const QString& destPath);
    // Moves the batchable items from `first` on, up to renameBatchItems of
    // them or renameBatchMs: their op records committed together, then the
    // renames, the folders they touched, and their done records committed
    // together. A kill or a power cut undoes at most one batch. Returns the
    // index of the first item not taken; `cancelled` when a stop ended it.
    int renameBatch(int first);
    void announceBatch(std::deque<TransferItem>& batch, int first);
    void renameBatchItem(TransferItem& item);
    static constexpr int renameBatchItems = 256;
    static constexpr qint64 renameBatchMs = 250;

    // Runs across devices keep this many items in flight: the next one is
    // read and hashed while the one before is committed and read back.
    static constexpr int itemsInFlight = 3;
    // On one disk that does not seek, the next item is written while the one
    // before is committed and read back (bench/copy_bench).
    static constexpr int itemsInFlightOnOneDevice = 2;
    // 1 in slow mode, for a single item, where a source's volume cannot be
    // told, where a move renames within the volume, and where the run may
    // fill the destination; on one volume oneDeviceInFlight or what the disk
    // says; itemsInFlight otherwise.
    int inFlightDepth();
    // The item can be settled up to its op record without a signal, and
    // neither its name nor its source is one of an item in flight.
    bool flightPlain(const MediaFile& file, const QString& destPath) const;
    void transferInFlight();
    // Prepares the next item and starts its data on a thread of its own (or
    // keeps its early end for its turn).
    void takeOff(TransferItem& item);
    // Takes the oldest item in flight to its end; false when the run was
    // cancelled.
    bool land();
    // Waits for the item's data, showing the progress of the oldest item.
    MediaManager::TransferData awaitData(TransferItem& item);
    CopyCore::Outcome judgeLanded(TransferItem& item, const MediaManager::TransferData& data);
    void cancelFlight(TransferItem& item);
    void show(TransferItem& item);
    void leaveFlight(const TransferItem& item);

    // A move whose journal stopped taking records cannot write the end that
    // lets it drop the originals it replaced: each such move within a volume
    // is undone (the moved file back at its source, the original under its
    // own name); one across volumes is left, journal and all, to the next
    // start.
    void putBackSetAside();
    void removeSetAside();
    void reportStop(int notStarted, bool stopped);

    MediaManager& manager;
    const OpLog::Kind kind;
    const bool move;
    const QString destination;
    const bool preserveStructure;
    const QHash<QString, MediaManager::ConflictPolicy> policies;
    QList<MediaFile> files;
    int count = 0;
    std::unique_ptr<OpLog> log;
    MediaManager::RunState state;
    QList<SetAside> setAside;
    // Items up to here have ended (an item interrupted by a cancel was rolled
    // back: it counts with the ones never started).
    int reached = 0;
    bool cancelled = false;

    // The items in flight, oldest first, and how many may be.
    std::deque<TransferItem> flights;
    int depth = 1;
    bool verify = true;
    // One chunk buffer per item in flight, kept for the run.
    std::vector<QByteArray> storage;
    std::vector<bool> slotBusy;
    // The folded names of the sources and destinations in flight: on one
    // volume an item's name may be another's source, and neither is written,
    // set aside or read while the other is in flight.
    QSet<QString> namesInFlight;
};

#pragma once

#include "core/mediafile.h"
#include "ops/mediamanager.h"
#include "ops/opitemguard.h"
#include "ops/parkguard.h"
#include "ops/sourcestate.h"
#include "ops/verifiedcopy.h"

#include <QString>

#include <atomic>
#include <future>
#include <memory>
#include <optional>

// One item of a copy or a move, the same record on every path: one at a
// time, in a rename batch, and in flight. Its data may move on a thread of
// its own; everything else (journal, guards, signals) happens on the worker
// thread, in the order of the list.
struct TransferItem
{
    // Its place in the run's list, from 0.
    int index = 0;
    MediaFile file;
    QString destPath;
    SourceState source;
    std::unique_ptr<ParkGuard> guard;
    std::unique_ptr<OpItemGuard> item;
    // Ended before its data moved: a skip, a conflict, a folder that could
    // not be made (its signal has gone, or waits in `earlyMessage`); counted
    // in its turn.
    std::optional<MediaManager::ItemEnd> early;
    // An item behind others keeps its failure text here and reports it in
    // its turn; one on its own sends it at once.
    bool deferred = false;
    QString earlyMessage;
    // The fault of the step that failed the item (the copy, the source check,
    // the rename into place); read when the item is counted.
    CopyCore::Fault fault = CopyCore::NoFault;
    // A rename of the batch that took place: its done record follows the
    // batch's folder commit.
    bool renamed = false;
    // Its first progress signal has gone.
    bool shown = false;
    // The chunk buffer it copies through while in flight.
    int slot = -1;
    std::atomic<qint64> copied{0};
    std::atomic<qint64> expected{0};
    // Last: waited for before anything the copy uses goes.
    std::future<MediaManager::TransferData> data;
};

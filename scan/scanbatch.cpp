/*
 * Implements the batch's progress throttle, the scan thread's bounded wait for its tasks, and the
 * lending of pool threads to tasks it gave up on.
 */
#include "scan/scanbatch.h"

#include "scan/scanpool.h"
#include "scan/scanstate.h"

#include <algorithm>

namespace {

constexpr qint64 progressIntervalMs = 33;
// How often the waiting scan thread looks at the stop flag.
constexpr int stopPollMs = 50;

} // namespace

ScanBatch::ScanBatch(int files, int tasks)
    : count(files)
    , remaining(tasks < 0 ? files : tasks)
{
    clock.start();
}

bool ScanBatch::progressDue(int n)
{
    if (n == count)
        return true;
    const qint64 now = clock.elapsed();
    qint64 last = lastProgressMs.load();
    // Only the task whose compare-exchange wins reports for an interval: with last at 0 and now at
    // 40, two tasks both pass the time test, but the second fails the exchange.
    return now - last >= progressIntervalMs && lastProgressMs.compare_exchange_strong(last, now);
}

bool ScanBatch::waitLocked(const ScanState& state)
{
    QDeadlineTimer grace(QDeadlineTimer::Forever);
    while (remaining > 0) {
        if (state.scannerGone())
            return false;
        // The grace starts at the first pass that sees the stop flag and is never restarted after
        // that.
        if (state.stopRequested.load() && grace.isForever())
            grace.setRemainingTime(stopGraceMs);
        if (grace.hasExpired())
            return false;
        // Without a stop it wakes every 50 ms to recheck the flags; during the grace it wakes no
        // later than the grace's end.
        const qint64 ms = grace.isForever() ? stopPollMs : std::clamp<qint64>(grace.remainingTime(), 1, stopPollMs);
        allFinished.wait(&mutex, QDeadlineTimer(ms));
    }
    return true;
}

void ScanBatch::lendThreads()
{
    for (; lent < running; ++lent)
        scanThreadPool()->releaseThread();
}

void ScanBatch::returnLentThread()
{
    if (lent > 0) {
        --lent;
        scanThreadPool()->reserveThread();
    }
}

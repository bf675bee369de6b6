#pragma once

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <atomic>

class ScanState;

// One batch of a scan's pool tasks and the scan thread's wait for it, shared
// by the tasks and the scan thread through a shared pointer. A task hands its
// results over through deliver() or finish(); once the scan thread has stopped
// waiting, a task that is still running (stuck in a read) hands over nothing
// and its results are dropped with the batch.
class ScanBatch
{
public:
    // `count` items (folders, files) for progress, handled by `tasks` tasks.
    explicit ScanBatch(int files, int tasks = -1);

    const int count;

    // The progress rule of a batch: the last task reports, and otherwise one
    // task at most per 33 ms. `n` is the task's number in finishing order.
    bool progressDue(int n);
    int taskDone() { return done.fetch_add(1) + 1; }

    // Called by each task first.
    void taskStarted()
    {
        QMutexLocker lock(&mutex);
        ++running;
    }

    // Runs `hand` under the batch lock while the scan thread still waits.
    template <typename Deliver>
    void deliver(Deliver&& hand)
    {
        QMutexLocker lock(&mutex);
        if (!abandoned)
            hand();
    }

    // Runs `hand` as deliver() does, then counts the task as finished.
    template <typename Deliver>
    void finish(Deliver&& hand)
    {
        QMutexLocker lock(&mutex);
        if (!abandoned)
            hand();
        --running;
        if (abandoned)
            returnLentThread();
        if (--remaining == 0)
            allFinished.wakeAll();
    }
    void finish()
    {
        finish([] {});
    }

    // The next item for a task that takes items one by one; -1 when none is left.
    int nextItem()
    {
        const int item = next.fetch_add(1);
        return item < count ? item : -1;
    }

    // Waits until every task has finished. Once the scan's stop flag is set it
    // waits at most stopGraceMs more for the tasks to see it, and not at all
    // once the scanner is gone. False when tasks were given up; `collect` runs
    // under the batch lock in both cases, after which no task delivers.
    template <typename Collect>
    bool wait(const ScanState& state, Collect&& collect)
    {
        QMutexLocker lock(&mutex);
        const bool complete = waitLocked(state);
        abandoned = true;
        if (!complete)
            lendThreads();
        collect();
        return complete;
    }

    static constexpr int stopGraceMs = 5000;

private:
    bool waitLocked(const ScanState& state);
    // A given-up task may hold its pool thread for good; the pool gets one
    // thread more for each until it ends, so later scans still have threads.
    void lendThreads();
    void returnLentThread();

    QMutex mutex;
    QWaitCondition allFinished;
    int remaining;
    int running = 0;
    int lent = 0;
    bool abandoned = false;
    std::atomic_int done{0};
    std::atomic_int next{0};
    QElapsedTimer clock;
    std::atomic<qint64> lastProgressMs{0};
};

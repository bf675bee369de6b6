#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <utility>

// The owner's current worker thread and its cooperative stop request. An
// owner runs one job at a time: start() stops the previous worker first.
class WorkerThreadHandle
{
public:
    explicit WorkerThreadHandle(QObject* ownerObject);
    ~WorkerThreadHandle();

    WorkerThreadHandle(const WorkerThreadHandle&) = delete;
    WorkerThreadHandle& operator=(const WorkerThreadHandle&) = delete;

    template <typename Callable>
    void start(Callable&& callable)
    {
        stopRunning();
        stopRequested.store(false);
        launch(QThread::create(std::forward<Callable>(callable)));
    }

    // Sets the stop request and waits for the worker (10000 ms, then
    // terminates it). Owners call it first thing in their destructors.
    void stop();

    QObject* owner = nullptr;
    // Null as soon as the thread object is deleted: its deleteLater can be
    // delivered before the clean-up that clears this (an event loop that ends
    // sends deferred deletions and nothing else).
    QPointer<QThread> thread;
    std::atomic<bool> stopRequested{false};

private:
    void stopRunning();
    void launch(QThread* newThread);
};

// Asks the thread to quit and waits `ms`; a thread still running then is
// terminated. True when the thread is null or ended in time.
bool stopThread(QThread* thread, int ms);

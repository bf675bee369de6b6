/*
 * Holds an owner's single worker thread. start stops the old worker, clears the stop flag and
 * launches a new QThread, which deletes itself when finished and, on the owner's thread, clears
 * the handle's pointer. stop and the destructor set the flag, cut that clean-up connection and
 * wait, terminating a thread that does not end in time.
 */
#include "core/workerthreadhandle.h"

#include "core/logcategories.h"

WorkerThreadHandle::WorkerThreadHandle(QObject* ownerObject)
    : owner(ownerObject)
{
}

WorkerThreadHandle::~WorkerThreadHandle()
{
    stop();
}

void WorkerThreadHandle::stopRunning()
{
    // A worker being replaced gets 5000 ms, half of what stop allows.
    if (thread && thread->isRunning()) {
        stopRequested.store(true);
        stopThread(thread, 5000);
    }
}

void WorkerThreadHandle::launch(QThread* newThread)
{
    thread = newThread;
    QObject::connect(newThread, &QThread::finished, newThread, &QObject::deleteLater);
    // The pointer is cleared only if it still names this thread, so a late finished signal from an
    // older worker leaves a newer one in place.
    QObject::connect(newThread, &QThread::finished, owner, [this, newThread] {
        if (thread.data() == newThread)
            thread = nullptr;
    });
    newThread->start(QThread::InheritPriority);
}

void WorkerThreadHandle::stop()
{
    // The flag is set even when there is no thread.
    stopRequested.store(true);
    if (!thread)
        return;
    // The clean-up connection would reach this handle after it is gone; the
    // deleteLater connection stays so the thread still frees itself.
    QObject::disconnect(thread.data(), &QThread::finished, owner, nullptr);
    stopThread(thread, 10000);
    thread = nullptr;
}

bool stopThread(QThread* thread, int ms)
{
    if (!thread)
        return true;
    // quit ends only an event loop; a worker running a function ends in time only if it polls
    // stopRequested.
    thread->quit();
    if (thread->wait(ms))
        return true;
    qCWarning(lcWorker(), "did not quit within %d ms; terminating.", ms);
    thread->terminate();
    // After terminating, the wait is capped at 1000 ms, and false is returned either way.
    thread->wait(1000);
    return false;
}

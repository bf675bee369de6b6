#include <QtTest>

#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include "core/workerthreadhandle.h"

#include <atomic>

namespace {

class Owner : public QObject
{
public:
    WorkerThreadHandle worker{this};
};

// Waits for the flag, or gives up after `ms` so a broken stop cannot hang the test.
bool waitFor(const std::atomic<bool>& flag, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!flag.load()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

} // namespace

class TestWorkerThread : public QObject
{
    Q_OBJECT

private slots:
    void runsJobAndClearsItself()
    {
        Owner owner;
        std::atomic<bool> ran{false};
        std::atomic<bool> onOtherThread{false};
        QThread* const gui = QThread::currentThread();
        owner.worker.start([&] {
            onOtherThread = QThread::currentThread() != gui;
            ran = true;
        });
        QPointer<QThread> thread = owner.worker.thread;
        QVERIFY(thread);
        QVERIFY(!owner.worker.stopRequested.load());
        QTRY_VERIFY(owner.worker.thread == nullptr);
        QVERIFY(ran.load());
        QVERIFY(onOtherThread.load());
        QTRY_VERIFY(thread.isNull()); // the thread deletes itself
    }

    void secondStartStopsTheFirst()
    {
        Owner owner;
        std::atomic<bool> firstStarted{false};
        std::atomic<bool> firstSawStop{false};
        std::atomic<bool> firstEnded{false};
        std::atomic<bool> secondSawFirstEnded{false};
        std::atomic<bool> secondSawStopCleared{false};
        std::atomic<bool> secondRunning{false};
        std::atomic<bool> releaseSecond{false};

        owner.worker.start([&] {
            firstStarted = true;
            firstSawStop = waitFor(owner.worker.stopRequested);
            firstEnded = true;
        });
        QPointer<QThread> first = owner.worker.thread;
        QVERIFY(waitFor(firstStarted));

        owner.worker.start([&] {
            secondSawFirstEnded = firstEnded.load();
            secondSawStopCleared = !owner.worker.stopRequested.load();
            secondRunning = true;
            waitFor(releaseSecond);
        });
        QThread* const second = owner.worker.thread;
        QVERIFY(second != first.data());
        QVERIFY(firstSawStop.load());
        QVERIFY(first && first->isFinished()); // stopped before start() returned
        QVERIFY(waitFor(secondRunning));
        QVERIFY(secondSawFirstEnded.load());
        QVERIFY(secondSawStopCleared.load());

        // The first thread's clean-up is delivered before its deletion; once it
        // is gone, the newer thread must still be the handle's.
        QTRY_VERIFY(first.isNull());
        QCOMPARE(owner.worker.thread, second);
        QVERIFY(second->isRunning());

        releaseSecond = true;
        QTRY_VERIFY(owner.worker.thread == nullptr);
    }

    void startAfterTheFirstFinishedKeepsTheNewer()
    {
        // The first job has ended but its clean-up is still queued when the
        // second job starts.
        Owner owner;
        std::atomic<bool> release{false};
        owner.worker.start([] {});
        QPointer<QThread> first = owner.worker.thread;
        QVERIFY(first->wait(10000));
        QVERIFY(owner.worker.thread == first.data()); // clean-up not yet delivered
        owner.worker.start([&] { waitFor(release); });
        QThread* const second = owner.worker.thread;
        QTRY_VERIFY(first.isNull());
        QCOMPARE(owner.worker.thread, second);
        release = true;
        QTRY_VERIFY(owner.worker.thread == nullptr);
    }

    void destructionStopsTheWorker()
    {
        auto* owner = new Owner;
        std::atomic<bool> started{false};
        std::atomic<bool> sawStop{false};
        owner->worker.start([&] {
            started = true;
            sawStop = waitFor(owner->worker.stopRequested);
        });
        QPointer<QThread> thread = owner->worker.thread;
        QVERIFY(waitFor(started));
        delete owner;
        QVERIFY(sawStop.load());
        QVERIFY(thread && thread->isFinished());
        QTRY_VERIFY(thread.isNull()); // still freed by its own deleteLater
    }

    void stopWhenIdle()
    {
        Owner owner;
        owner.worker.stop();
        QVERIFY(owner.worker.stopRequested.load());
        QVERIFY(owner.worker.thread == nullptr);
        owner.worker.start([] {});
        QVERIFY(!owner.worker.stopRequested.load()); // cleared by every start
        QTRY_VERIFY(owner.worker.thread == nullptr);
    }

    void stopThreadEndsInTime()
    {
        QVERIFY(stopThread(nullptr, 10));

        QThread loop; // default run(): an event loop that quit() ends
        loop.start();
        QVERIFY(stopThread(&loop, 5000));
        QVERIFY(loop.isFinished());

        QThread* done = QThread::create([] {});
        done->start();
        QVERIFY(done->wait(10000));
        QVERIFY(stopThread(done, 10));
        delete done;
    }

    void stopThreadTerminatesAfterTheWait()
    {
        // A plain QThread subclass: cancelling a QThread::create thread unwinds
        // through std::future's forced-unwind catch, which UBSan reports as a
        // null reference although nothing is wrong.
        class Stubborn : public QThread
        {
        public:
            std::atomic<bool> started{false};
            std::atomic<bool> never{false};

        protected:
            void run() override
            {
                started = true;
                while (!never.load())
                    QThread::msleep(5);
            }
        };

        Stubborn stubborn;
        stubborn.start();
        QVERIFY(waitFor(stubborn.started));
        QTest::ignoreMessage(QtWarningMsg, "did not quit within 150 ms; terminating.");
        QVERIFY(!stopThread(&stubborn, 150));
        QVERIFY(stubborn.wait(5000));
        QVERIFY(stubborn.isFinished());
    }
};

QTEST_GUILESS_MAIN(TestWorkerThread)
#include "tst_workerthread.moc"

#include <QtTest>

#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include "core/mediafile.h"
#include "core/workerthreadhandle.h"
#include "ops/mediamanager.h"
#include "rebalance/rebalancer.h"
#include "scan/mediascanner.h"
#include "tests/support/temporaryhome.h"

#include <QTemporaryDir>

#include <atomic>
#include <functional>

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

// The moment a program that quits when a run ends lives through: the run's
// last signal has arrived, its thread has finished, and the thread's own
// deletion is delivered before the owner's clean-up (an event loop that ends
// sends the deferred deletions and nothing else).
void deliverOnlyTheThreadsDeletion(QThread* thread)
{
    if (!thread)
        return;
    thread->wait(20000);
    QCoreApplication::sendPostedEvents(thread, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestWorkerThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        setTemporaryHome({.home = root.filePath(QStringLiteral("home")),
                          .dataHome = root.filePath(QStringLiteral("xdgdata")),
                          .journalDir = root.filePath(QStringLiteral("journal"))});
    }

    void ownersDestroyedRightAfterTheirRuns_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::newRow("copy") << QStringLiteral("copy");
        QTest::newRow("move") << QStringLiteral("move");
        QTest::newRow("scan") << QStringLiteral("scan");
        QTest::newRow("rebalance") << QStringLiteral("rebalance");
    }

    void ownersDestroyedRightAfterTheirRuns()
    {
        QFETCH(QString, owner);
        const QString work = root.filePath(QStringLiteral("owners-") + owner);
        QVERIFY(QDir().mkpath(work));
        const QString file = work + QStringLiteral("/A01.mxf");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("media");
        }

        for (int i = 0; i < 60; ++i) {
            QObject* made = nullptr;
            // The worker thread, as seen by a direct slot of the run's last signal.
            std::atomic<QThread*> worker{nullptr};
            auto seeWorker = [&worker] { worker = QThread::currentThread(); };
            std::function<void()> run;
            const QString dest = work + QStringLiteral("/dest-%1").arg(i);
            MediaFile media;
            media.filePath = file;
            media.fileName = QStringLiteral("A01.mxf");
            media.folder = QStringLiteral("1");
            media.sizeBytes = 5;
            if (owner == QLatin1String("copy") || owner == QLatin1String("move")) {
                auto* manager = new MediaManager;
                made = manager;
                connect(manager, &MediaManager::operationFinished, manager, seeWorker, Qt::DirectConnection);
                const bool move = owner == QLatin1String("move");
                run = [=] {
                    QDir().mkpath(dest);
                    if (move)
                        manager->executeMove({media}, dest, false, {});
                    else
                        manager->executeCopy({media}, dest, false, {});
                };
            } else if (owner == QLatin1String("scan")) {
                auto* scanner = new MediaScanner;
                made = scanner;
                connect(scanner, &MediaScanner::scanFinished, scanner, seeWorker, Qt::DirectConnection);
                MediaScanner::Options options;
                options.paths = QStringList{work};
                run = [=] { scanner->startScan(options); };
            } else {
                auto* rebalancer = new Rebalancer;
                made = rebalancer;
                connect(rebalancer, &Rebalancer::finished, rebalancer, seeWorker, Qt::DirectConnection);
                RebalancePlan plan;
                plan.mxfRoot = work;
                run = [=] { rebalancer->executeAsync(plan); };
            }
            run();
            // Without delivering any event here: the thread object is deleted
            // only on this thread, so it is still there.
            QDeadlineTimer deadline(20000);
            while (!worker.load() && !deadline.hasExpired())
                QThread::msleep(1);
            QVERIFY2(worker.load(), qPrintable(QStringLiteral("run %1 did not end").arg(i)));
            deliverOnlyTheThreadsDeletion(worker.load());
            delete made;
            if (owner == QLatin1String("move")) {
                // Put the file back for the next run.
                QVERIFY(QFile::rename(dest + QStringLiteral("/A01.mxf"), file));
            }
        }
    }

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
        QThread* const second = owner.worker.thread.data();
        QVERIFY(second != first.data());
        QVERIFY(firstSawStop.load());
        QVERIFY(first && first->isFinished()); // stopped before start() returned
        QVERIFY(waitFor(secondRunning));
        QVERIFY(secondSawFirstEnded.load());
        QVERIFY(secondSawStopCleared.load());

        // The first thread's clean-up is delivered before its deletion; once it
        // is gone, the newer thread must still be the handle's.
        QTRY_VERIFY(first.isNull());
        QCOMPARE(owner.worker.thread.data(), second);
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
        QThread* const second = owner.worker.thread.data();
        QTRY_VERIFY(first.isNull());
        QCOMPARE(owner.worker.thread.data(), second);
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

    void startRightAfterTheThreadWasFreed()
    {
        // The previous thread is gone before its clean-up reached the owner.
        Owner owner;
        owner.worker.start([] {});
        deliverOnlyTheThreadsDeletion(owner.worker.thread);
        std::atomic<bool> ran{false};
        owner.worker.start([&] { ran = true; });
        QTRY_VERIFY(ran.load());
        QTRY_VERIFY(owner.worker.thread == nullptr);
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

private:
    QTemporaryDir root;
};

QTEST_GUILESS_MAIN(TestWorkerThread)
#include "tst_workerthread.moc"

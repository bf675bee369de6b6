// A verified copy within one volume against plain cp, cp + sync, cp plus
// hashing both sides and a peer (a small writer with several files in flight
// that commits each and reads it back from the disk), a move through the
// copy path within one volume with the page cache cold (its read-back reads
// the disk), a move and a verified copy from a tmpfs to the disk, and with
// --other a cold move to another volume, each against cp + sync and the
// peer, the big-file figures the medians of interleaved rounds; then the
// rate of same-volume moves and deletes of small files (their journal
// records and folders committed once per batch of files) against mv and rm,
// each measured in the same round. The folder commits of each small-file
// run are counted. The mv and rm figures include starting the shell and the
// tool (a few milliseconds); where the folder is on a volume mounted with
// discard, rm waits for the device to trim every freed block, so the delete
// figure is taken on one without (a loop image).
//
// copy_bench [--files N] [--mib M] [--small N] [--rounds N] [--dir PATH] [--cold]
//            [--other PATH] [--peer N] [--big-only] [--small-only]
// Defaults: 4 files of 128 MiB, 2,000 small files, 5 rounds, 4 files in
// flight in the peer, a folder under /tmp (a few minutes). --small-only
// gives the small-file figures alone, --big-only the big-file ones.
// The tmpfs is one the bench mounts (root needed; run it in a mount
// namespace of its own); --cold also runs the copy within one volume cold;
// --other names a folder on another volume. Cold means the system's caches
// are dropped (as root), else the files' own pages.
#include "core/debugswitches.h"
#include "core/mediafile.h"
#include "ops/mediamanager.h"
#include "bench/benchtiming.h"
#include "ops/verifiedcopy.h"
#include "platform/chunkcopy.h"
#include "platform/diskcommit.h"
#include "platform/diskreader.h"
#include "platform/seekpenalty.h"
#include "tests/support/filedigest.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <xxhash.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#if __has_include(<fcntl.h>) && __has_include(<unistd.h>)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

struct Options
{
    int files = 4;
    qint64 mib = 128;
    int small = 2000;
    QString dir;
    bool cold = false;
    // Interleaved rounds of every figure.
    int rounds = 5;
    // Only the small-file figures, or only the big-file ones.
    bool smallOnly = false;
    bool bigOnly = false;
    QString other;
    int peer = 4;
};

double seconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

std::atomic<int> folderCommits{0};

void countFolderCommit(const QString&)
{
    ++folderCommits;
}

bool run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, args);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The tools every figure here is set against, and the shell that runs them:
// Windows has none of them.
bool anchorToolsHere()
{
    for (const char* tool : {"sh", "cp", "mv", "rm", "sync"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    }
    return true;
}

bool shell(const QString& command)
{
    return run(QStringLiteral("sh"), {QStringLiteral("-c"), command});
}

QString quoted(const QString& path)
{
    QString q = path;
    q.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

QString quotedAll(const QStringList& paths)
{
    QStringList out;
    for (const QString& p : paths)
        out.append(quoted(p));
    return out.join(QLatin1Char(' '));
}

bool writeData(const QString& path, qint64 size, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
    quint64 x = 0x9E3779B97F4A7C15ull ^ seed;
    qint64 left = size;
    while (left > 0) {
        auto* words = reinterpret_cast<quint64*>(block.data());
        for (qsizetype i = 0; i < block.size() / 8; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            words[i] = x;
        }
        const qint64 n = qMin<qint64>(left, block.size());
        if (file.write(block.constData(), n) != n)
            return false;
        left -= n;
    }
    return true;
}

void warm(const QStringList& paths)
{
    for (const QString& p : paths)
        fileDigest(p);
}

bool dropCaches(const QStringList& paths)
{
    bool all = true;
    for (const QString& p : paths)
        all = DiskReader::dropCachedPages(p) && all;
    return all;
}

QList<MediaFile> records(const QStringList& paths)
{
    QList<MediaFile> out;
    for (const QString& p : paths) {
        MediaFile f;
        f.filePath = p;
        f.fileName = QFileInfo(p).fileName();
        f.folder = QStringLiteral("1");
        f.sizeBytes = QFileInfo(p).size();
        out.append(f);
    }
    return out;
}

// Runs one manager run to its end; false when any item failed.
bool managerRun(const std::function<void(MediaManager&)>& start)
{
    MediaManager manager;
    QEventLoop loop;
    int failed = -1;
    int succeeded = 0;
    QObject::connect(
        &manager, &MediaManager::operationFinished, &loop,
        [&](int ok, int f) {
            succeeded = ok;
            failed = f;
            loop.quit();
        },
        Qt::QueuedConnection);
    start(manager);
    loop.exec();
    // A run that did nothing (a destination that is not there) is no figure.
    return failed == 0 && succeeded > 0;
}

QStringList listFiles(const QString& folder)
{
    QStringList out;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
        out.append(folder + QLatin1Char('/') + name);
    return out;
}

void clearFolder(const QString& folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

// The anchor a verified copy is set against besides cp + sync: a small
// writer with several files in flight, each on a thread of its own that
// reads, hashes and writes its file, commits it and its folder, and reads it
// back from the disk (O_DIRECT where there is one) to compare.
bool readBackDirect(const QString& path, quint64 digest, char* buffer)
{
    XXH3_state_t* state = XXH3_createState();
    XXH3_64bits_reset(state);
    bool ok = false;
#if defined(O_DIRECT)
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (fd >= 0) {
        ok = true;
        for (;;) {
            const ssize_t got = ::read(fd, buffer, size_t(CopyCore::chunkSize));
            if (got < 0) {
                ok = false;
                break;
            }
            if (got == 0)
                break;
            XXH3_64bits_update(state, buffer, size_t(got));
        }
        ::close(fd);
    }
#else
    DiskReader reader(path);
    if (reader.isOpen()) {
        ok = true;
        for (qint64 got; (got = reader.read(buffer, CopyCore::chunkSize)) > 0;)
            XXH3_64bits_update(state, buffer, size_t(got));
    }
#endif
    ok = ok && XXH3_64bits_digest(state) == digest;
    XXH3_freeState(state);
    return ok;
}

bool peerCopy(const QStringList& sources, const QString& destDir, int inFlight)
{
    QDir().mkpath(destDir);
    std::atomic<int> next{0};
    std::atomic<bool> ok{true};
    auto work = [&] {
        QByteArray storage;
        char* buffer = CopyCore::alignedChunk(storage);
        XXH3_state_t* state = XXH3_createState();
        for (int i; (i = next++) < sources.size();) {
            QFile in(sources.at(i));
            QFile out(destDir + QLatin1Char('/') + QFileInfo(sources.at(i)).fileName());
            if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                ok = false;
                break;
            }
            XXH3_64bits_reset(state);
            for (qint64 got; (got = in.read(buffer, CopyCore::chunkSize)) > 0;) {
                XXH3_64bits_update(state, buffer, size_t(got));
                if (writeChunk(out.handle(), buffer, got, nullptr) != got) {
                    ok = false;
                    break;
                }
            }
            const bool committed = commitFileToDisk(out.handle());
            out.close();
            if (!committed || !commitFolderToDiskNow(destDir)
                || !readBackDirect(out.fileName(), XXH3_64bits_digest(state), buffer))
                ok = false;
        }
        XXH3_freeState(state);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < inFlight; ++t)
        threads.emplace_back(work);
    for (std::thread& thread : threads)
        thread.join();
    return ok.load();
}

// Every contender of a figure is timed once per round, the rounds
// interleaved; a figure is the median over the rounds of its time and of
// its ratio to each anchor timed in the same round.
struct Series
{
    QList<double> times;
    double medianTime() const { return median(times); }
    double medianRatio(const Series& anchor) const
    {
        QList<double> ratios;
        for (qsizetype i = 0; i < qMin(times.size(), anchor.times.size()); ++i)
            ratios.append(times[i] / anchor.times[i]);
        return median(ratios);
    }
};

void printLine(const char* name, const Series& series, double totalMiB, const Series* cpSync, const Series* peer,
               const char* goal = "")
{
    std::printf("  %-22s %7.2f s %6.0f MiB/s", name, series.medianTime(), totalMiB / series.medianTime());
    if (cpSync && cpSync != &series)
        std::printf("  %5.2fx cp+sync", series.medianRatio(*cpSync));
    if (peer && peer != &series)
        std::printf("  %5.2fx peer", series.medianRatio(*peer));
    std::printf("%s\n", goal);
}

// Cold: the caches of the whole system dropped where that may be done,
// else the files' own pages.
bool dropAll(const QStringList& paths)
{
    shell(QStringLiteral("sync"));
    QFile control(QStringLiteral("/proc/sys/vm/drop_caches"));
    if (control.open(QIODevice::WriteOnly) && control.write("3\n") == 2) {
        control.close();
        return true;
    }
    return dropCaches(paths);
}

// Small files: same-volume moves (renames) and deletes into the program's
// trash, against mv and rm of as many files. The rounds interleave the run
// and its anchor (which goes first alternates), each on fresh files, and the
// figure is the median of the rounds' ratios.
void smallFileFigures(const QString& base, const Options& options)
{
    std::printf("\nSmall files (%d of 4 KiB), %d interleaved rounds:\n", options.small, options.rounds);
    const QByteArray tiny(4096, 's');
    auto makeSmall = [&](const QString& folder, QStringList* made) {
        clearFolder(folder);
        for (int i = 0; i < options.small; ++i) {
            const QString path = folder + QStringLiteral("/s%1.mxf").arg(i, 5, 10, QLatin1Char('0'));
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(tiny) != tiny.size())
                return false;
            if (made)
                made->append(path);
        }
        shell(QStringLiteral("sync"));
        return true;
    };
    const QString smallDir = base + QStringLiteral("/small");
    const QString movedDir = base + QStringLiteral("/small-moved");
    const QString mvDest = base + QStringLiteral("/small-mv");
    const QString deleteDir = base + QStringLiteral("/small-delete");
    const QString trash = base + QStringLiteral("/_ClipHarbour_Trash");
    QList<double> moveTimes;
    QList<double> mvTimes;
    QList<double> deleteTimes;
    QList<double> rmTimes;
    QList<double> moveRatios;
    QList<double> deleteRatios;
    bool moveOk = true;
    bool deleteOk = true;
    int moveCommits = 0;
    int deleteCommits = 0;
    setFolderCommitObserver(countFolderCommit);
    for (int round = 0; round < options.rounds; ++round) {
        const bool anchorFirst = round % 2 == 1;
        double move = 0;
        double mv = 0;
        auto runMove = [&] {
            QStringList smallFiles;
            if (!makeSmall(smallDir, &smallFiles))
                return false;
            clearFolder(movedDir);
            folderCommits = 0;
            move = seconds([&] {
                moveOk = managerRun([&](MediaManager& m) { m.executeMove(records(smallFiles), movedDir, false, {}); })
                    && moveOk;
            });
            moveCommits = folderCommits.exchange(0);
            return true;
        };
        auto runMv = [&] {
            if (!makeSmall(smallDir, nullptr))
                return false;
            clearFolder(mvDest);
            mv = seconds([&] { shell(QStringLiteral("mv -t %1 -- %2/*").arg(quoted(mvDest), quoted(smallDir))); });
            return true;
        };
        if (!(anchorFirst ? runMv() && runMove() : runMove() && runMv())) {
            std::printf("cannot write the small files\n");
            return;
        }
        // Deletes into the program's trash against rm, each of fresh files
        // in a folder of their own and an empty trash.
        qputenv("CLIPHARBOUR_DISABLE_OS_TRASH", "1");
        qputenv("CLIPHARBOUR_TRASH_ROOT", QFile::encodeName(base));
        double del = 0;
        double rm = 0;
        auto runDelete = [&] {
            QStringList toDelete;
            QDir(trash).removeRecursively();
            if (!makeSmall(deleteDir, &toDelete))
                return false;
            folderCommits = 0;
            del = seconds([&] {
                deleteOk = managerRun([&](MediaManager& m) { m.executeDelete(records(toDelete)); }) && deleteOk;
            });
            deleteCommits = folderCommits.exchange(0);
            return true;
        };
        auto runRm = [&] {
            if (!makeSmall(deleteDir, nullptr))
                return false;
            rm = seconds([&] { shell(QStringLiteral("rm -f -- %1/*").arg(quoted(deleteDir))); });
            return true;
        };
        const bool made = anchorFirst ? runRm() && runDelete() : runDelete() && runRm();
        qunsetenv("CLIPHARBOUR_DISABLE_OS_TRASH");
        qunsetenv("CLIPHARBOUR_TRASH_ROOT");
        if (!made) {
            std::printf("cannot write the small files\n");
            return;
        }
        moveTimes.append(move);
        mvTimes.append(mv);
        deleteTimes.append(del);
        rmTimes.append(rm);
        moveRatios.append(move / mv);
        deleteRatios.append(del / rm);
        std::printf("  round %d: move %.3f s, mv %.3f s (%.2fx); delete %.3f s, rm %.3f s (%.2fx)\n", round + 1, move,
                    mv, move / mv, del, rm, del / rm);
    }
    setFolderCommitObserver(nullptr);
    for (const QString& folder : {smallDir, movedDir, mvDest, deleteDir, trash})
        QDir(folder).removeRecursively();

    const double moveRatio = median(moveRatios);
    const double deleteRatio = median(deleteRatios);
    std::printf("  medians of %d rounds:\n", options.rounds);
    std::printf("  same-volume move     %7.3f s  %7.0f files/s%s\n", median(moveTimes),
                options.small / median(moveTimes), moveOk ? "" : "  (failures)");
    std::printf("  mv                   %7.3f s  %7.0f files/s\n", median(mvTimes), options.small / median(mvTimes));
    std::printf("  delete (own trash)   %7.3f s  %7.0f files/s%s\n", median(deleteTimes),
                options.small / median(deleteTimes), deleteOk ? "" : "  (failures)");
    std::printf("  rm                   %7.3f s  %7.0f files/s\n", median(rmTimes), options.small / median(rmTimes));
    std::printf("  ratio move / mv                %.2fx: %.0f %% of mv's rate (goal >= 40 %%)\n", moveRatio,
                100.0 / moveRatio);
    std::printf("  ratio delete / rm              %.2fx (goal <= 2.5)\n", deleteRatio);
    std::printf("  folder commits: move %d, delete %d (for %d files each)\n", moveCommits, deleteCommits,
                options.small);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--files") && hasValue)
            options.files = args[++i].toInt();
        else if (a == QLatin1String("--mib") && hasValue)
            options.mib = args[++i].toLongLong();
        else if (a == QLatin1String("--small") && hasValue)
            options.small = args[++i].toInt();
        else if (a == QLatin1String("--dir") && hasValue)
            options.dir = args[++i];
        else if (a == QLatin1String("--cold"))
            options.cold = true;
        else if (a == QLatin1String("--rounds") && hasValue)
            options.rounds = qMax(1, args[++i].toInt());
        else if (a == QLatin1String("--small-only"))
            options.smallOnly = true;
        else if (a == QLatin1String("--other") && hasValue)
            options.other = args[++i];
        else if (a == QLatin1String("--peer") && hasValue)
            options.peer = qMax(1, args[++i].toInt());
        else if (a == QLatin1String("--big-only"))
            options.bigOnly = true;
    }

    if (!anchorToolsHere()) {
        std::printf("copy_bench: skipped: sh, cp, mv, rm and sync, which every figure is set against, are not on "
                    "this system (Windows has none of them)\n");
        return 0;
    }

    QTemporaryDir scratch(options.dir.isEmpty() ? QDir::tempPath() + QStringLiteral("/copy_bench-XXXXXX")
                                                : options.dir + QStringLiteral("/copy_bench-XXXXXX"));
    if (!scratch.isValid()) {
        std::printf("cannot create a scratch folder\n");
        return 1;
    }
    const QString base = scratch.path();
    // Journals, trash and settings stay inside the scratch folder.
    qputenv("HOME", QFile::encodeName(base + QStringLiteral("/home")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(base + QStringLiteral("/home/data")));
    qputenv("CLIPHARBOUR_OPLOG_DIR", QFile::encodeName(base + QStringLiteral("/oplog")));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.0.2"));
    verificationEnabled.store(true);
    if (options.smallOnly) {
        smallFileFigures(base, options);
        return 0;
    }

    const qint64 fileSize = options.mib * 1024 * 1024;
    const double totalMiB = double(options.files) * double(options.mib);
    std::printf("copy_bench: %d files of %lld MiB (%.0f MiB) in %s\n", options.files, options.mib, totalMiB,
                qPrintable(base));

    const QString sourceDir = base + QStringLiteral("/src");
    QDir().mkpath(sourceDir);
    QStringList sources;
    for (int i = 0; i < options.files; ++i) {
        const QString path = sourceDir + QStringLiteral("/clip%1.mxf").arg(i);
        if (!writeData(path, fileSize, quint32(i))) {
            std::printf("cannot write %s\n", qPrintable(path));
            return 1;
        }
        sources.append(path);
    }
    shell(QStringLiteral("sync"));

    const int rounds = options.rounds;
    const int inFlight = options.peer;
    auto cpSyncInto = [&](const QStringList& from, const QString& folder) {
        clearFolder(folder);
        const bool done = shell(QStringLiteral("cp %1 %2/ && sync").arg(quotedAll(from), quoted(folder)));
        return done;
    };
    // `oneDevice`: items in flight where sources and destination share a
    // volume (0: what the disk says).
    auto managerCopy = [&](const QStringList& from, const QString& folder, int oneDevice = 0) {
        clearFolder(folder);
        return managerRun([&](MediaManager& m) {
            m.oneDeviceInFlight = oneDevice;
            m.executeCopy(records(from), folder, false, {});
        });
    };
    auto managerMove = [&](const QStringList& from, const QString& folder, bool forced, int oneDevice = 0) {
        clearFolder(folder);
        if (forced)
            qputenv("CLIPHARBOUR_FORCE_MOVE_COPY", "1");
        const bool done = managerRun([&](MediaManager& m) {
            m.oneDeviceInFlight = oneDevice;
            m.executeMove(records(from), folder, false, {});
        });
        qunsetenv("CLIPHARBOUR_FORCE_MOVE_COPY");
        return done;
    };
    auto peerInto = [&](const QStringList& from, const QString& folder) {
        clearFolder(folder);
        return peerCopy(from, folder, inFlight);
    };
    std::printf("  medians of %d interleaved rounds; the peer has %d files in flight\n", rounds, inFlight);
    const std::optional<bool> seeks = hasSeekPenalty(base);
    std::printf("  the scratch folder's disk %s, so a run within its volume keeps %s in flight\n",
                !seeks ? "does not say whether it seeks" : (*seeks ? "says it seeks" : "says it does not seek"),
                seeks == std::optional<bool>(false) ? "two items" : "one item");

    // A verified copy within one volume, the sources cached or not.
    for (const bool cold : {false, true}) {
        if (cold && !options.cold)
            continue;
        Series manager, serial, cp, cpSync, cpHash, peer;
        const bool haveXxhsum = !QStandardPaths::findExecutable(QStringLiteral("xxhsum")).isEmpty();
        const QString dest = base + QStringLiteral("/copy-dest");
        auto prepare = [&] {
            QDir(dest).removeRecursively();
            if (cold)
                dropAll(sources);
            else {
                shell(QStringLiteral("sync"));
                warm(sources);
            }
        };
        bool ok = true;
        for (int round = 0; round < rounds && ok; ++round) {
            prepare();
            manager.times.append(seconds([&] { ok = managerCopy(sources, dest, 2) && ok; }));
            prepare();
            serial.times.append(seconds([&] { ok = managerCopy(sources, dest, 1) && ok; }));
            prepare();
            cpSync.times.append(seconds([&] { ok = cpSyncInto(sources, dest) && ok; }));
            prepare();
            peer.times.append(seconds([&] { ok = peerInto(sources, dest) && ok; }));
            prepare();
            cp.times.append(seconds([&] {
                clearFolder(dest);
                ok = shell(QStringLiteral("cp %1 %2/").arg(quotedAll(sources), quoted(dest))) && ok;
            }));
            prepare();
            cpHash.times.append(seconds([&] {
                clearFolder(dest);
                ok = shell(QStringLiteral("cp %1 %2/").arg(quotedAll(sources), quoted(dest))) && ok;
                const QStringList copies = listFiles(dest);
                if (haveXxhsum) {
                    ok = ok && run(QStringLiteral("xxhsum"), QStringList{QStringLiteral("-H3")} + sources)
                        && run(QStringLiteral("xxhsum"), QStringList{QStringLiteral("-H3")} + copies);
                } else {
                    for (int i = 0; i < sources.size(); ++i)
                        ok = ok && fileDigest(sources[i]) == fileDigest(copies[i]);
                }
            }));
        }
        QDir(dest).removeRecursively();
        if (!ok) {
            std::printf("verified copy run failed\n");
            return 1;
        }
        std::printf("\nVerified copy within one volume, page cache %s (hashing with %s):\n", cold ? "cold" : "warm",
                    haveXxhsum ? "xxhsum -H3" : "the xxHash library");
        printLine("verified copy, two", manager, totalMiB, &cpSync, &peer, cold ? "" : "  (goal <= 1.5x cp+sync)");
        printLine("verified copy, one", serial, totalMiB, &cpSync, &peer);
        printLine("cp + sync", cpSync, totalMiB, &cpSync, &peer);
        printLine("peer", peer, totalMiB, &cpSync, &peer);
        printLine("cp", cp, totalMiB, &cpSync, &peer);
        printLine("cp + both hashes", cpHash, totalMiB, &cpSync, &peer);
    }

    // A move through the copy path, cold: the sources come from the disk and
    // the read-back before each source goes reads the disk too.
    {
        const QString dest = base + QStringLiteral("/cold-dest");
        Series move, serial, cpSync, peer;
        bool ok = true;
        auto moveBack = [&] {
            // Back where they were for the next round: a rename on one disk.
            for (const QString& s : sources)
                ok = QFile::rename(dest + QLatin1Char('/') + QFileInfo(s).fileName(), s) && ok;
            QDir(dest).removeRecursively();
        };
        for (int round = 0; round < rounds && ok; ++round) {
            dropAll(sources);
            cpSync.times.append(seconds([&] { ok = cpSyncInto(sources, dest) && ok; }));
            QDir(dest).removeRecursively();
            dropAll(sources);
            peer.times.append(seconds([&] { ok = peerInto(sources, dest) && ok; }));
            QDir(dest).removeRecursively();
            dropAll(sources);
            move.times.append(seconds([&] { ok = managerMove(sources, dest, true, 2) && ok; }));
            moveBack();
            dropAll(sources);
            serial.times.append(seconds([&] { ok = managerMove(sources, dest, true, 1) && ok; }));
            moveBack();
        }
        if (!ok) {
            std::printf("  move run failed\n");
            return 1;
        }
        std::printf("\nMove through the copy path within one volume, page cache cold:\n");
        printLine("verified move, two", move, totalMiB, &cpSync, &peer, "  (goal <= 1.4x cp+sync)");
        printLine("verified move, one", serial, totalMiB, &cpSync, &peer);
        printLine("cp + sync", cpSync, totalMiB, &cpSync, &peer);
        printLine("peer", peer, totalMiB, &cpSync, &peer);
    }

    // Move to another file system: the files start on a tmpfs and move to
    // the scratch folder's disk, where the copy path commits them.
    std::printf("\nMove to another file system (tmpfs -> disk):\n");
    const QString otherFs = base + QStringLiteral("/otherfs");
    QDir().mkpath(otherFs);
    const qint64 tmpfsSize = qint64(options.files) * fileSize + 64 * 1024 * 1024;
    if (!run(QStringLiteral("mount"),
             {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
              QStringLiteral("size=%1").arg(tmpfsSize), QStringLiteral("tmpfs"), otherFs})) {
        std::printf("  skipped: cannot mount a tmpfs here\n");
    } else {
        const QString dest = base + QStringLiteral("/across-dest");
        Series move, copy, cpSync, peer;
        bool ok = true;
        for (int round = 0; round < rounds && ok; ++round) {
            clearFolder(otherFs);
            shell(QStringLiteral("cp %1 %2/").arg(quotedAll(sources), quoted(otherFs)));
            const QStringList onTmpfs = listFiles(otherFs);
            shell(QStringLiteral("sync"));
            cpSync.times.append(seconds([&] { ok = cpSyncInto(onTmpfs, dest) && ok; }));
            QDir(dest).removeRecursively();
            shell(QStringLiteral("sync"));
            peer.times.append(seconds([&] { ok = peerInto(onTmpfs, dest) && ok; }));
            QDir(dest).removeRecursively();
            shell(QStringLiteral("sync"));
            copy.times.append(seconds([&] { ok = managerCopy(onTmpfs, dest) && ok; }));
            QDir(dest).removeRecursively();
            shell(QStringLiteral("sync"));
            move.times.append(seconds([&] { ok = managerMove(onTmpfs, dest, false) && ok; }));
            QDir(dest).removeRecursively();
        }
        clearFolder(otherFs);
        run(QStringLiteral("umount"), {otherFs});
        if (!ok) {
            std::printf("  move run failed\n");
        } else {
            printLine("move run (copy path)", move, totalMiB, &cpSync, &peer, "  (goal <= 1.3x cp+sync)");
            printLine("verified copy run", copy, totalMiB, &cpSync, &peer);
            printLine("cp + sync", cpSync, totalMiB, &cpSync, &peer);
            printLine("peer", peer, totalMiB, &cpSync, &peer);
        }
    }

    // Move to another volume (--other), cold, the files going back and forth
    // between the two: each round starts from where the last one left them.
    if (!options.other.isEmpty()) {
        QTemporaryDir otherScratch(options.other + QStringLiteral("/copy_bench-XXXXXX"));
        const QString there = otherScratch.path() + QStringLiteral("/src");
        const QString here = sourceDir;
        Series move, cpSync, peer;
        bool ok = otherScratch.isValid();
        for (int round = 0; round < rounds && ok; ++round) {
            const QString from = round % 2 == 0 ? here : there;
            const QString to = round % 2 == 0 ? there : here;
            const QString scratchTo = (round % 2 == 0 ? otherScratch.path() : base) + QStringLiteral("/anchor");
            const QStringList files = listFiles(from);
            dropAll(files);
            cpSync.times.append(seconds([&] { ok = cpSyncInto(files, scratchTo) && ok; }));
            QDir(scratchTo).removeRecursively();
            dropAll(files);
            peer.times.append(seconds([&] { ok = peerInto(files, scratchTo) && ok; }));
            QDir(scratchTo).removeRecursively();
            dropAll(files);
            move.times.append(seconds([&] { ok = managerMove(files, to, false) && ok; }));
        }
        // The sources end where they began.
        if (ok && !listFiles(there).isEmpty()) {
            const QStringList back = listFiles(there);
            ok = managerMove(back, here, false);
        }
        if (!ok) {
            std::printf("  move to the other volume failed\n");
            return 1;
        }
        std::printf("\nMove to another volume (%s), page cache cold:\n", qPrintable(options.other));
        printLine("move run (copy path)", move, totalMiB, &cpSync, &peer, "  (goal <= 1.1x peer)");
        printLine("cp + sync", cpSync, totalMiB, &cpSync, &peer);
        printLine("peer", peer, totalMiB, &cpSync, &peer);
    }
    for (const QString& s : sources)
        QFile::remove(s);
    if (options.bigOnly)
        return 0;

    smallFileFigures(base, options);
    return 0;
}

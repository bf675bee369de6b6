// Verified copy against plain cp, against cp plus hashing both sides, a move
// through the copy path with the page cache cold (its read-back reads the
// disk; both sides on one device) against cp + sync, a move and a verified
// copy to another file system (across devices) against cp + sync,
// and the rate of same-volume moves and deletes of small files (their
// journal records and folders committed once per batch of files) against mv
// and rm, each measured in the same round. The ratios against cp + sync and
// mv show what the runs' disk commits and checks cost; the folder commits of
// each small-file run are counted. The mv and rm figures include starting
// the shell and the tool (a few milliseconds); where the folder is on a
// volume mounted with discard, rm waits for the device to trim every freed
// block, so the delete figure is taken on one without (a loop image).
//
// copy_bench [--files N] [--mib M] [--small N] [--rounds N] [--dir PATH] [--cold]
//            [--small-only]
// Defaults: 4 files of 128 MiB, 2,000 small files in 5 rounds, a folder
// under /tmp (a minute or two). --small-only gives the small-file figures
// alone.
// The other file system is a tmpfs the bench mounts (root needed; run it in
// a mount namespace of its own); --cold also runs the copies cold. Cold means
// the files' own pages are dropped from the cache, nobody else's.
#include "core/debugswitches.h"
#include "core/mediafile.h"
#include "ops/mediamanager.h"
#include "platform/diskcommit.h"
#include "platform/diskreader.h"
#include "bench/benchtiming.h"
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

namespace {

struct Options
{
    int files = 4;
    qint64 mib = 128;
    int small = 2000;
    QString dir;
    bool cold = false;
    // Interleaved rounds of the small-file figures.
    int rounds = 5;
    // Only the small-file figures.
    bool smallOnly = false;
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

// The machine is shared; the best of a few rounds is the least disturbed.
constexpr int bestOfRounds = 3;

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

struct CopyFigures
{
    double manager = 0;
    double cp = 0;
    double cpHash = 0;
    double cpSync = 0;
};

bool copyComparison(const QStringList& sources, const QString& base, bool cold, CopyFigures& out)
{
    const QString managerDest = base + QStringLiteral("/copy-manager");
    const QString cpDest = base + QStringLiteral("/copy-cp");
    const bool haveXxhsum = !QStandardPaths::findExecutable(QStringLiteral("xxhsum")).isEmpty();
    auto prepare = [&] {
        shell(QStringLiteral("sync"));
        if (cold)
            dropCaches(sources);
        else
            warm(sources);
    };
    bool ok = true;
    out.manager = out.cp = out.cpHash = out.cpSync = 1e30;
    for (int round = 0; round < bestOfRounds && ok; ++round) {
        clearFolder(managerDest);
        prepare();
        out.manager = qMin(out.manager, seconds([&] {
                               ok = managerRun([&](MediaManager& m) {
                                   QDir().mkpath(managerDest);
                                   m.executeCopy(records(sources), managerDest, false, {});
                               });
                           }));
        QDir(managerDest).removeRecursively();
        if (!ok) {
            std::printf("verified copy run failed\n");
            return false;
        }

        clearFolder(cpDest);
        prepare();
        out.cp = qMin(
            out.cp, seconds([&] { ok = shell(QStringLiteral("cp %1 %2/").arg(quotedAll(sources), quoted(cpDest))); }));
        clearFolder(cpDest);
        prepare();
        out.cpSync =
            qMin(out.cpSync, seconds([&] {
                     ok = ok && shell(QStringLiteral("cp %1 %2/ && sync").arg(quotedAll(sources), quoted(cpDest)));
                 }));
        clearFolder(cpDest);
        prepare();
        out.cpHash = qMin(out.cpHash, seconds([&] {
                              ok = shell(QStringLiteral("cp %1 %2/").arg(quotedAll(sources), quoted(cpDest)));
                              const QStringList copies = listFiles(cpDest);
                              if (haveXxhsum) {
                                  ok = ok && run(QStringLiteral("xxhsum"), QStringList{QStringLiteral("-H3")} + sources)
                                      && run(QStringLiteral("xxhsum"), QStringList{QStringLiteral("-H3")} + copies);
                              } else {
                                  for (int i = 0; i < sources.size(); ++i)
                                      ok = ok && fileDigest(sources[i]) == fileDigest(copies[i]);
                              }
                          }));
        QDir(cpDest).removeRecursively();
    }
    std::printf("  best of %d rounds; hashing with %s\n", bestOfRounds,
                haveXxhsum ? "xxhsum -H3" : "the xxHash library");
    return ok;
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

    CopyFigures hot;
    std::printf("\nCopy, page cache warm:\n");
    if (!copyComparison(sources, base, false, hot))
        return 1;
    std::printf("  verified copy run   %7.2f s  %7.0f MiB/s\n", hot.manager, totalMiB / hot.manager);
    std::printf("  cp                  %7.2f s  %7.0f MiB/s\n", hot.cp, totalMiB / hot.cp);
    std::printf("  cp + sync           %7.2f s\n", hot.cpSync);
    std::printf("  cp + both hashes    %7.2f s\n", hot.cpHash);
    std::printf("  ratio verified / cp            %.2f (goal <= 1.5)\n", hot.manager / hot.cp);
    std::printf("  ratio verified / cp + sync     %.2f\n", hot.manager / hot.cpSync);
    std::printf("  ratio verified / cp + hashes   %.2f (goal <= 0.8)\n", hot.manager / hot.cpHash);

    if (options.cold) {
        if (!dropCaches(sources)) {
            std::printf("\nCopy, page cache cold: skipped (cannot drop caches here)\n");
        } else {
            CopyFigures cold;
            std::printf("\nCopy, page cache cold:\n");
            if (!copyComparison(sources, base, true, cold))
                return 1;
            std::printf("  verified copy run   %7.2f s\n", cold.manager);
            std::printf("  cp                  %7.2f s\n", cold.cp);
            std::printf("  cp + sync           %7.2f s\n", cold.cpSync);
            std::printf("  cp + both hashes    %7.2f s\n", cold.cpHash);
            std::printf("  ratio verified / cp            %.2f\n", cold.manager / cold.cp);
            std::printf("  ratio verified / cp + sync     %.2f\n", cold.manager / cold.cpSync);
            std::printf("  ratio verified / cp + hashes   %.2f\n", cold.manager / cold.cpHash);
        }
    }

    // A move through the copy path, cold: the sources come from the disk and
    // the read-back before each source goes reads the disk too.
    std::printf("\nMove through the copy path, page cache cold (one disk, copy forced):\n");
    if (!dropCaches(sources)) {
        std::printf("  skipped: cannot drop the files' cached pages here\n");
    } else {
        const QString cpDest = base + QStringLiteral("/cold-cp");
        const QString moveDest = base + QStringLiteral("/cold-move");
        double cpSync = 1e30;
        double moveTime = 1e30;
        bool ok = true;
        for (int round = 0; round < bestOfRounds && ok; ++round) {
            clearFolder(cpDest);
            shell(QStringLiteral("sync"));
            dropCaches(sources);
            cpSync = qMin(cpSync, seconds([&] {
                              ok = shell(QStringLiteral("cp %1 %2/ && sync").arg(quotedAll(sources), quoted(cpDest)));
                          }));
            QDir(cpDest).removeRecursively();
            clearFolder(moveDest);
            shell(QStringLiteral("sync"));
            dropCaches(sources);
            qputenv("CLIPHARBOUR_FORCE_MOVE_COPY", "1");
            moveTime = qMin(moveTime, seconds([&] {
                                ok = ok && managerRun([&](MediaManager& m) {
                                         QDir().mkpath(moveDest);
                                         m.executeMove(records(sources), moveDest, false, {});
                                     });
                            }));
            qunsetenv("CLIPHARBOUR_FORCE_MOVE_COPY");
            // Back where they were for the next round: a rename on one disk.
            for (const QString& s : sources)
                ok = QFile::rename(moveDest + QLatin1Char('/') + QFileInfo(s).fileName(), s) && ok;
            QDir(moveDest).removeRecursively();
        }
        if (!ok) {
            std::printf("  move run failed\n");
            return 1;
        }
        std::printf("  best of %d rounds\n", bestOfRounds);
        std::printf("  verified move        %7.2f s  %7.0f MiB/s\n", moveTime, totalMiB / moveTime);
        std::printf("  cp + sync            %7.2f s  %7.0f MiB/s\n", cpSync, totalMiB / cpSync);
        std::printf("  ratio move / cp + sync         %.2f\n", moveTime / cpSync);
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
        const QString cpDest = base + QStringLiteral("/move-cp");
        const QString moveDest = base + QStringLiteral("/move-manager");
        const QString copyDest = base + QStringLiteral("/copy-across");
        double cpSync = 1e30;
        double moveTime = 1e30;
        double copyTime = 1e30;
        bool ok = true;
        for (int round = 0; round < bestOfRounds && ok; ++round) {
            shell(QStringLiteral("cp %1 %2/").arg(quotedAll(sources), quoted(otherFs)));
            const QStringList onTmpfs = listFiles(otherFs);
            clearFolder(cpDest);
            clearFolder(moveDest);
            clearFolder(copyDest);
            shell(QStringLiteral("sync"));
            cpSync = qMin(cpSync, seconds([&] {
                              shell(QStringLiteral("cp %1 %2/ && sync").arg(quotedAll(onTmpfs), quoted(cpDest)));
                          }));
            QDir(cpDest).removeRecursively();
            shell(QStringLiteral("sync"));
            // The same files copied, verified from the disk, across devices.
            copyTime = qMin(copyTime, seconds([&] {
                                ok = managerRun(
                                    [&](MediaManager& m) { m.executeCopy(records(onTmpfs), copyDest, false, {}); });
                            }));
            QDir(copyDest).removeRecursively();
            shell(QStringLiteral("sync"));
            moveTime = qMin(moveTime, seconds([&] {
                                ok = managerRun([&](MediaManager& m) {
                                    QDir().mkpath(moveDest);
                                    m.executeMove(records(onTmpfs), moveDest, false, {});
                                });
                            }));
            QDir(moveDest).removeRecursively();
            clearFolder(otherFs);
        }
        run(QStringLiteral("umount"), {otherFs});
        if (!ok) {
            std::printf("  move run failed\n");
        } else {
            std::printf("  best of %d rounds\n", bestOfRounds);
            std::printf("  move run (copy path) %7.2f s\n", moveTime);
            std::printf("  verified copy run    %7.2f s\n", copyTime);
            std::printf("  cp + sync            %7.2f s\n", cpSync);
            std::printf("  ratio move / cp + sync         %.2f (goal <= 1.3)\n", moveTime / cpSync);
            std::printf("  ratio copy / cp + sync         %.2f\n", copyTime / cpSync);
        }
    }
    for (const QString& s : sources)
        QFile::remove(s);

    smallFileFigures(base, options);
    return 0;
}

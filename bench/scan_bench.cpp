// Full three-stage scan of a generated Avid volume against the floor any scan
// must pay: listing every folder and reading the first 256 KiB of every MXF
// file with plain system calls on as many threads as the scan's pool has.
//
//   scan_bench [--folders N] [--files M] [--size KIB] [--runs R] [--rescans S]
//              [--no-return] [--dir PATH] [--keep] [--dump FILE]
//
// The volume (N numbered folders of M sparse MXF files of KIB KiB, 300 by
// default, with real headers, a msmFMID.pmr and a msmMMOB.mdb each) is
// generated under PATH, by default a new folder in the current directory,
// and deleted afterwards unless --keep is given.
//
// R rounds (at least five; 0 for the rescans alone) each time the floor and then the scan, so every
// ratio is against a floor measured moments before it. Then S rescans of
// the same volume follow, as a user rescanning through the day does, each
// keeping the previous table until the new one arrives, and the resident
// memory after each is printed with its growth over the first.
//
// --dump writes every field of every record of the last scan to FILE, one
// line a record, so that two builds' results can be compared with diff.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include "core/mediafile.h"
#include "platform/memoryadvice.h"
#include "scan/mediascanner.h"
#include "tests/support/avidvolumefixture.h"

namespace {

constexpr size_t floorRead = 256 * 1024;

qint64 procStatusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

qint64 procMemTotalKiB()
{
    QFile info(QStringLiteral("/proc/meminfo"));
    if (!info.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : info.readAll().split('\n')) {
        if (line.startsWith("MemTotal:"))
            return line.mid(9).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
bool resetPeakRss()
{
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return ok;
}

// Where the resident memory is: anonymous pages (the heap, stacks) and
// mapped files, and how much the heap holds from the system, free or not.
void printMemoryBreakdown()
{
    const struct mallinfo2 info = mallinfo2();
    std::printf("        resident %.1f MiB anonymous, %.1f MiB files; heap holds %.1f MiB (%.1f MiB free in it, %.1f "
                "MiB mapped alone), %d threads\n",
                procStatusKiB("RssAnon") / 1024.0, procStatusKiB("RssFile") / 1024.0,
                double(info.arena + info.hblkhd) / (1024.0 * 1024), double(info.fordblks) / (1024.0 * 1024),
                double(info.hblkhd) / (1024.0 * 1024), int(procStatusKiB("Threads")));
}

qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

bool generate(const QString& root, int folders, int filesPerFolder, qint64 fileSize)
{
    AvidVolumeFixture fixture(root);
    QList<int> indices;
    for (int i = 0; i < folders; ++i)
        indices.append(i);
    std::atomic_bool ok{true};
    QtConcurrent::blockingMap(indices, [&](int i) {
        AvidVolumeFixture::Folder folder =
            AvidVolumeFixture::numberedFolder(QString::number(i + 1), filesPerFolder, quint32(i * filesPerFolder + 1),
                                              QStringLiteral("Project %1").arg(i % 5));
        for (AvidVolumeFixture::Media& m : folder.files)
            m.fileSize = fileSize;
        if (fixture.addFolder(folder).isEmpty())
            ok = false;
    });
    return ok;
}

struct FloorResult
{
    qint64 files = 0;
    qint64 bytes = 0;
};

FloorResult runFloor(const QString& mxfRoot, int threads)
{
    std::vector<std::string> folders;
    const QByteArray rootBytes = QFile::encodeName(mxfRoot);
    if (DIR* dir = ::opendir(rootBytes.constData())) {
        while (dirent* e = ::readdir(dir)) {
            if (e->d_name[0] == '.')
                continue;
            folders.push_back(rootBytes.toStdString() + '/' + e->d_name);
        }
        ::closedir(dir);
    }
    std::atomic<size_t> next{0};
    std::atomic<qint64> files{0};
    std::atomic<qint64> bytes{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            std::vector<char> buffer(floorRead);
            qint64 myFiles = 0;
            qint64 myBytes = 0;
            for (size_t i = next++; i < folders.size(); i = next++) {
                DIR* dir = ::opendir(folders[i].c_str());
                if (!dir)
                    continue;
                std::vector<std::string> names;
                while (dirent* e = ::readdir(dir)) {
                    const size_t n = strlen(e->d_name);
                    if (e->d_name[0] != '.' && n > 4 && strcasecmp(e->d_name + n - 4, ".mxf") == 0)
                        names.emplace_back(e->d_name);
                }
                ::closedir(dir);
                for (const std::string& name : names) {
                    const std::string path = folders[i] + '/' + name;
                    const int fd = ::open(path.c_str(), O_RDONLY);
                    if (fd < 0)
                        continue;
                    size_t got = 0;
                    while (got < floorRead) {
                        const ssize_t r = ::read(fd, buffer.data() + got, floorRead - got);
                        if (r <= 0)
                            break;
                        got += size_t(r);
                    }
                    ::close(fd);
                    ++myFiles;
                    myBytes += qint64(got);
                }
            }
            files += myFiles;
            bytes += myBytes;
        });
    }
    for (std::thread& t : pool)
        t.join();
    return {files.load(), bytes.load()};
}

struct ScanRun
{
    QList<MediaFile> results;
    int progressSignals = 0;
    int logBatches = 0;
    int logMessages = 0;
};

ScanRun runScan(const QString& volume)
{
    ScanRun run;
    MediaScanner scanner;
    QObject receiver;
    QEventLoop loop;
    QObject::connect(
        &scanner, &MediaScanner::scanProgress, &receiver, [&](int, int, const QString&) { ++run.progressSignals; },
        Qt::QueuedConnection);
    QObject::connect(
        &scanner, &MediaScanner::scanLogBatch, &receiver,
        [&](const QList<LogMsg>& batch) {
            ++run.logBatches;
            run.logMessages += int(batch.size());
        },
        Qt::QueuedConnection);
    QObject::connect(
        &scanner, &MediaScanner::scanFinished, &receiver,
        [&](const QList<MediaFile>& files) {
            run.results = files;
            loop.quit();
        },
        Qt::QueuedConnection);
    scanner.startScan(MediaScanner::Options{{volume}});
    loop.exec();
    return run;
}

bool dumpRecords(const QString& path, const QList<MediaFile>& files)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray text;
    for (const MediaFile& f : files) {
        const QStringList fields = {
            f.mobId,
            f.masterMobId,
            f.umid,
            f.clipName,
            QString::number(f.clipNameSource),
            f.project,
            f.bin,
            f.codec,
            f.codecLabelHex,
            f.resolution,
            f.frameRate,
            f.bitDepth,
            QString::number(f.audioSampleRate),
            QString::number(f.channelCount),
            QString::number(f.durationFrames),
            QString::number(f.fpsRounded),
            QString::number(f.dropFrame),
            f.sourcePath,
            f.sourceFile,
            f.sourceContainer,
            QString::number(f.imported),
            f.filePath,
            f.fileName,
            f.extension,
            f.volumeName,
            f.volumeRoot,
            f.folder,
            f.volumePath,
            QString::number(f.sizeBytes),
            f.created.isValid() ? f.created.toString(Qt::ISODateWithMs) : QStringLiteral("-"),
            QString::number(f.created.offsetFromUtc()),
            QString::number(f.kind),
            QString::number(f.type),
            QString::number(f.noReference),
            QString::number(f.dbStatus),
            QString::number(f.badUmid),
            QString::number(f.nonPortable),
            QString::number(f.noProject),
            QString::number(f.inQuarantine),
            QString::number(f.matchPending),
        };
        text += fields.join(QLatin1Char('|')).toUtf8();
        text += '\n';
        if (text.size() > (1 << 20)) {
            out.write(text);
            text.clear();
        }
    }
    return out.write(text) == text.size() && out.flush();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The readers' per-file debug lines would measure the log, not the scan.
    QLoggingCategory::setFilterRules(QStringLiteral("clipharbour.*.debug=false\nclipharbour.*.warning=false"));
    registerMediaMetaTypes();

    int folders = 200;
    int filesPerFolder = 500;
    int runs = 5;
    int rescans = 6;
    qint64 fileSize = 300 * 1024;
    bool keep = false;
    bool giveBack = true;
    QString dir;
    QString dumpPath;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--folders") && hasValue)
            folders = args.at(++i).toInt();
        else if (a == QLatin1String("--files") && hasValue)
            filesPerFolder = args.at(++i).toInt();
        else if (a == QLatin1String("--runs") && hasValue) {
            const int asked = args.at(++i).toInt();
            runs = asked <= 0 ? 0 : std::max(5, asked);
        } else if (a == QLatin1String("--rescans") && hasValue)
            rescans = std::max(0, args.at(++i).toInt());
        else if (a == QLatin1String("--size") && hasValue)
            fileSize = std::max(8, args.at(++i).toInt()) * qint64(1024);
        else if (a == QLatin1String("--dir") && hasValue)
            dir = args.at(++i);
        else if (a == QLatin1String("--dump") && hasValue)
            dumpPath = args.at(++i);
        else if (a == QLatin1String("--keep"))
            keep = true;
        else if (a == QLatin1String("--no-return"))
            giveBack = false;
        else {
            std::fprintf(stderr,
                         "usage: scan_bench [--folders N] [--files M] [--size KIB] [--runs R] [--rescans S] "
                         "[--no-return] [--dir PATH] [--keep] [--dump FILE]\n");
            return 2;
        }
    }
    const bool ownDir = dir.isEmpty();
    if (ownDir)
        dir = QDir::current().filePath(QStringLiteral("scan-bench-%1").arg(QCoreApplication::applicationPid()));
    const QString volume = dir + QStringLiteral("/volume");
    const QString mxfRoot = volume + QStringLiteral("/Avid MediaFiles/MXF");
    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    const qint64 expected = qint64(folders) * filesPerFolder;

    QElapsedTimer timer;
    if (!QFileInfo::exists(mxfRoot)) {
        std::printf("generating %d folders x %d files (%lld files of %lld KiB) in %s\n", folders, filesPerFolder,
                    expected, fileSize / 1024, qPrintable(volume));
        std::fflush(stdout);
        timer.start();
        if (!generate(volume, folders, filesPerFolder, fileSize)) {
            std::fprintf(stderr, "could not generate the volume\n");
            return 1;
        }
        std::printf("generated in %.1f s\n", timer.elapsed() / 1000.0);
    } else {
        std::printf("reusing the volume in %s\n", qPrintable(volume));
    }

    // Warm the caches once with each road before timing.
    runFloor(mxfRoot, threads);
    if (runs > 0)
        runScan(volume);

    std::vector<double> scanRates;
    std::vector<double> floorRates;
    std::vector<double> ratios;
    qint64 scannedFiles = 0;
    qint64 peakPerFileBytes = 0;
    qint64 heldPerFileBytes = 0;
    ScanRun last;
    for (int r = 0; r < runs; ++r) {
        timer.restart();
        const FloorResult floor = runFloor(mxfRoot, threads);
        const double floorSeconds = timer.nsecsElapsed() / 1e9;
        floorRates.push_back(floor.files / floorSeconds);

        last = ScanRun();
        malloc_trim(0);
        const qint64 rssBefore = procStatusKiB("VmRSS");
        const qint64 heapBefore = heapInUse();
        const bool peakReset = resetPeakRss();
        timer.restart();
        last = runScan(volume);
        const double scanSeconds = timer.nsecsElapsed() / 1e9;
        scannedFiles = last.results.size();
        scanRates.push_back(scannedFiles / scanSeconds);
        ratios.push_back(scanSeconds / floorSeconds);
        const qint64 peak = procStatusKiB("VmHWM");
        const qint64 heapHeld = heapInUse() - heapBefore;
        if (scannedFiles > 0) {
            if (peakReset && peak > 0)
                peakPerFileBytes = std::max(peakPerFileBytes, (peak - rssBefore) * 1024 / scannedFiles);
            heldPerFileBytes = heapHeld / scannedFiles;
        }
        std::printf("run %d: floor %lld files in %.3f s (%.0f files/s), scan %lld files in %.3f s (%.0f files/s), "
                    "ratio %.2f\n",
                    r + 1, floor.files, floorSeconds, floor.files / floorSeconds, scannedFiles, scanSeconds,
                    scannedFiles / scanSeconds, scanSeconds / floorSeconds);
        std::fflush(stdout);
    }

    if (runs > 0) {
        const double scanRate = median(scanRates);
        const double floorRate = median(floorRates);
        std::printf("\nthreads: %d, files: %lld (expected %lld)\n", threads, scannedFiles, expected);
        // Holes read back as zero pages that live in the page cache, so the
        // runs are cache-warm only when the bytes read per pass fit in memory.
        std::printf("bytes read per pass: %.1f GiB, memory: %.1f GiB\n",
                    double(expected) * double(std::min<qint64>(fileSize, floorRead)) / (1024.0 * 1024 * 1024),
                    procMemTotalKiB() / (1024.0 * 1024));
        std::printf("scan:  %.0f files/s (median of %d)\n", scanRate, runs);
        std::printf("floor: %.0f files/s (median of %d)\n", floorRate, runs);
        std::printf("ratio scan/floor: %.2f median of the rounds' ratios (%.2f to %.2f), %.2f of the median rates "
                    "(goal <= 1.5)\n",
                    median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()), floorRate / scanRate);
        std::printf("peak resident memory per scanned file: %lld bytes\n", peakPerFileBytes);
        std::printf("heap held per MediaFile after the scan: %lld bytes (goal <= 2048; sizeof(MediaFile) %zu)\n",
                    heldPerFileBytes, sizeof(MediaFile));
        std::printf("GUI-facing signals per scan: %d progress, %d log batches (%d messages), 1 finished\n",
                    last.progressSignals, last.logBatches, last.logMessages);
    }

    // Rescans as the window makes them: the previous table is held while
    // the next scan runs and let go when its results arrive. --no-return
    // leaves out giving the freed memory back, to show what the heap keeps.
    if (rescans > 0) {
        last = ScanRun();
        QList<MediaFile> shown = runScan(volume).results;
        scannedFiles = shown.size();
        std::printf("\nrescans of the same %lld files, resident memory after each:\n", scannedFiles);
        const qint64 first = procStatusKiB("VmRSS");
        std::printf("scan 1: %.1f MiB resident, %.1f MiB of it in use by the heap\n", first / 1024.0,
                    heapInUse() / (1024.0 * 1024));
        printMemoryBreakdown();
        qint64 previous = first;
        // Resident memory after each scan, to tell a plateau from growth.
        std::vector<qint64> after{first};
        for (int s = 2; s <= rescans + 1; ++s) {
            ScanRun next = runScan(volume);
            shown = std::move(next.results);
            // As the window does once its table holds the new records (on a
            // pool thread there; timed here).
            QElapsedTimer trimTimer;
            trimTimer.start();
            if (giveBack)
                returnFreedMemory();
            const double trimMs = trimTimer.nsecsElapsed() / 1e6;
            const qint64 now = procStatusKiB("VmRSS");
            std::printf("scan %d: %.1f MiB resident (%+.1f MiB over scan 1, %+.1f MiB over the last), %.1f MiB in use "
                        "by the heap; giving back the freed memory took %.1f ms\n",
                        s, now / 1024.0, (now - first) / 1024.0, (now - previous) / 1024.0,
                        heapInUse() / (1024.0 * 1024), trimMs);
            printMemoryBreakdown();
            std::fflush(stdout);
            previous = now;
            after.push_back(now);
        }
        std::printf("growth over %d rescans: %.1f MiB (%.0f bytes per file)\n", rescans, (previous - first) / 1024.0,
                    shown.isEmpty() ? 0.0 : double(previous - first) * 1024 / shown.size());
        // The first scan's heap is not yet the one two tables need; from the
        // second on, a flat footprint gains nothing. Halves are compared so
        // the one-scan swing of a table's placement does not count.
        if (after.size() >= 5) {
            const size_t half = (after.size() - 1) / 2;
            const qint64 second = after[1];
            const qint64 middle = after[1 + half];
            const qint64 last = after.back();
            std::printf("growth after the second scan: %.1f MiB over %zu rescans (%.2f MiB a rescan); first half "
                        "%.2f, second half %.2f MiB a rescan\n",
                        (last - second) / 1024.0, after.size() - 2, (last - second) / 1024.0 / double(after.size() - 2),
                        (middle - second) / 1024.0 / double(half),
                        (last - middle) / 1024.0 / double(after.size() - 1 - 1 - half));
        }
    }

    if (!dumpPath.isEmpty()) {
        const QList<MediaFile> dumped = runScan(volume).results;
        if (!dumpRecords(dumpPath, dumped)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(dumpPath));
            return 1;
        }
        std::printf("wrote %lld records to %s\n", qint64(dumped.size()), qPrintable(dumpPath));
    }

    last = ScanRun();
    if (!keep) {
        QDir(ownDir ? dir : volume).removeRecursively();
        std::printf("removed %s\n", qPrintable(ownDir ? dir : volume));
    }
    return scannedFiles == expected ? 0 : 1;
}

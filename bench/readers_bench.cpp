// Reader throughput on generated data in the page cache: MXF headers parsed
// per second against a plain read of the same bytes, the MDB reader on a
// database of 20,000 mobs and the bin reader on a 100 MB bin.
#include "readers/avbreader.h"
#include "readers/mdbreader.h"
#include "readers/mxfheader.h"
#include "tests/support/avbwriter.h"
#include "tests/support/fixturemobid.h"
#include "tests/support/mdbwriter.h"
#include "tests/support/mxfwriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Every timed figure is the fastest of this many runs, so a slow first run, or one disturbed by
// other load, does not count.
constexpr int runs = 11;

// Best of runs, in seconds.
double bestTime(const std::function<void()>& work)
{
    // Starts above any real time, so the first run sets it.
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

QByteArray readWhole(const QString& path)
{
    QFile file(path);
    // Returns an empty array when the file cannot be opened. It is also called with its result
    // ignored, to bring a file into the page cache.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void benchMxf(const QTemporaryDir& dir)
{
    // Of the 400 files, every third one (i % 3 == 2) is an audio clip and the rest are 1920x1080
    // video. The UMID seeds 2i+1 and 2i+2 keep every clip's two ids distinct across all files.
    constexpr int fileCount = 400;
    const QByteArray dnxhd = MxfWriter::label("060E2B34040101010401020271010000");
    QStringList paths;
    for (int i = 0; i < fileCount; ++i) {
        MxfWriter::Clip clip = (i % 3 == 2) ? MxfWriter::audioClip(48000, 1, 24, 2500 + i)
                                            : MxfWriter::videoClip(1920, 1080, dnxhd, 25, 1, 2500 + i);
        clip.materialUmid = MxfWriter::makeUmid(quint32(2 * i + 1));
        clip.sourceUmid = MxfWriter::makeUmid(quint32(2 * i + 2));
        clip.materialName = QStringLiteral("Clip %1").arg(i);
        const QString path = dir.filePath(QStringLiteral("clip%1.mxf").arg(i));
        if (!MxfWriter::writeFile(path, clip, 4 * 1024 * 1024)) {
            std::printf("MXF: cannot write %s\n", qPrintable(path));
            return;
        }
        paths.append(path);
    }
    QList<qint64> sizes(paths.size());
    qint64 usable = 0;
    for (int i = 0; i < paths.size(); ++i) {
        // This untimed pass counts usable headers and fills sizes with what is printed as the
        // bytes read per file. It also puts the files in the page cache before either timing.
        if (parseMxfFile(paths[i], &sizes[i]).usable)
            ++usable;
    }
    qint64 totalBytes = 0;
    for (qint64 s : sizes)
        totalBytes += s;

    const double parse = bestTime([&] {
        for (const QString& path : paths)
            parseMxfFile(path, nullptr);
    });
    QByteArray sink;
    const double plain = bestTime([&] {
        // Reads exactly the byte count the parser reported for each file, so the ratio sets
        // parsing against reading the same bytes.
        for (int i = 0; i < paths.size(); ++i) {
            QFile file(paths[i]);
            if (file.open(QIODevice::ReadOnly))
                sink = file.read(sizes[i]);
        }
    });
    std::printf("MXF headers: %d files, %lld KiB read each, %d usable\n", fileCount,
                static_cast<long long>(totalBytes / fileCount / 1024), int(usable));
    std::printf("  parseMxfFile: %.0f headers/s (%.3f ms each)\n", fileCount / parse, parse * 1e3 / fileCount);
    std::printf("  open and read the same bytes: %.0f files/s (%.3f ms each)\n", fileCount / plain,
                plain * 1e3 / fileCount);
    // For example, 0.12 s of parsing against 0.10 s of reading gives a ratio of 1.20 and prints
    // that parsing adds 20 %.
    std::printf("  parse/read time ratio: %.2f (parse adds %.0f%%; goal at most 25%%)\n", parse / plain,
                (parse / plain - 1.0) * 100.0);
}

void benchMdb(const QTemporaryDir& dir)
{
    constexpr int mobCount = 20000;
    MdbWriter writer;
    writer.dictionary();
    static const char* containers[] = {"MXF", "MOV", "QTFF", "WAV", "AIFF", "MP4", "AVI"};
    for (int i = 0; i < mobCount; ++i) {
        MdbWriter::Mob mob;
        mob.mobId = fixtureMobId(quint32(i + 1));
        // Names group 40 takes per scene, bins group 1,000 mobs per day and paths group 500 per
        // card. For example, mob 1,085 becomes Scene 27 take 5 in Day 1 dailies, with
        // A1085C001_250101.mov on Card 2.
        mob.name = QByteArray("Scene ") + QByteArray::number(i / 40) + " take " + QByteArray::number(i % 40);
        mob.bin = QByteArray("Day ") + QByteArray::number(i / 1000) + " dailies";
        mob.sourcePath = QByteArray("E:\\Shoot\\Card ") + QByteArray::number(i / 500) + "\\A"
            + QByteArray::number(i).rightJustified(4, '0') + "C001_250101.mov";
        mob.container = containers[i % 7];
        mob.imported = i % 2 == 0;
        mob.pairs = 1 + i % 3;
        // Every fourth mob gets one inner id seeded from mobCount + i + 1. That is above the 1 to
        // 20,000 used for the mobs' own ids, so the two never collide.
        if (i % 4 == 0)
            mob.innerIds = {fixtureMobId(quint32(mobCount + i + 1))};
        writer.mob(mob);
        // The rest of a mob's record: more properties and binary fields.
        writer.append(QByteArray("\x02\x00\x00\x00\x18\x00\x00\x00", 8));
        writer.property("_TAPE", "A" + QByteArray::number(i / 500).rightJustified(3, '0') + "C001");
        writer.property("_START_TC", "01:00:" + QByteArray::number(10 + i % 50) + ":00");
        writer.property("_VIDEO_FORMAT", "1080p/25 DNxHD 120");
        writer.property("_AUDIO_FORMAT", "48 kHz 24 bit");
        writer.property("_CREATION_DATE", "2025-01-01T10:" + QByteArray::number(10 + i % 50) + ":00");
        writer.property("_MODIFIED_DATE", "2025-01-02T18:" + QByteArray::number(10 + i % 50) + ":00");
        writer.property("_TRACKS", "V1 A1 A2 A3 A4");
        // The 160 bytes are zero except every eighth, which holds k + i cut to a char, so the
        // records differ.
        QByteArray fields(160, '\0');
        for (int k = 0; k < fields.size(); k += 8)
            fields[k] = char(k + i);
        writer.append(fields);
    }
    const QString path = dir.filePath("msmMMOB.mdb");
    if (!writer.writeFile(path)) {
        std::printf("MDB: cannot write %s\n", qPrintable(path));
        return;
    }
    const qint64 size = writer.data().size();
    int mobs = 0;
    // Untimed read, so the timed runs find the file in the page cache.
    readWhole(path);
    // mobs keeps the count from the last run.
    const double file = bestTime([&] { mobs = int(readMdbFile(path, nullptr).size()); });
    // Read once outside the timing, so the in-memory figure measures parsing alone.
    const QByteArray data = readWhole(path);
    const double memory = bestTime([&] { readMdbData(data, path, nullptr); });
    std::printf("MDB reader: %d mobs, %.1f MB, %d mobs found\n", mobCount, size / 1e6, mobs);
    std::printf("  readMdbFile: %.0f MB/s (%.1f ms; goal at least 300 MB/s)\n", size / 1e6 / file, file * 1e3);
    std::printf("  bytes in memory: %.0f MB/s\n", size / 1e6 / memory);
}

void benchAvb(const QTemporaryDir& dir)
{
    // 100 MB in decimal units, matching the MB/s figures. The loop adds whole blocks until the
    // size reaches it, so the bin ends slightly larger. Filler lengths run from 1,800 to 2,399
    // bytes by block number.
    constexpr qint64 targetBytes = 100 * 1000 * 1000;
    constexpr int distinctIds = 20000;
    AvbWriter writer;
    quint32 block = 0;
    while (writer.data().size() < targetBytes) {
        writer.filler(1800 + int(block % 600), block);
        // Ids cycle through 20,000 seeds, so each one repeats. Every 50th block also writes an id
        // as quoted text.
        writer.taggedMobId(fixtureMobId(block % distinctIds + 1));
        if (block % 50 == 0)
            writer.append("\"").textId(fixtureMobId(block % distinctIds + 1)).append("\"");
        ++block;
    }
    const QString path = dir.filePath("Large.avb");
    if (!writer.writeFile(path)) {
        std::printf("Bin: cannot write %s\n", qPrintable(path));
        return;
    }
    const qint64 size = writer.data().size();
    readWhole(path);
    qsizetype ids = 0;
    // ids keeps the count from the last run.
    const double file = bestTime([&] { ids = readAvidBin(path).mobIds.size(); });
    const QByteArray data = readWhole(path);
    const double memory = bestTime([&] { readAvidBinData(data, path); });
    std::printf("Bin reader: %.1f MB, %u tagged ids (%d distinct), %lld id texts\n", size / 1e6, block, distinctIds,
                static_cast<long long>(ids));
    std::printf("  readAvidBin: %.0f MB/s (%.1f ms; goal at least 1000 MB/s)\n", size / 1e6 / file, file * 1e3);
    std::printf("  bytes in memory: %.0f MB/s\n", size / 1e6 / memory);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Turns off the program's log categories, so no log lines appear among the printed figures.
    QLoggingCategory::setFilterRules(QStringLiteral("clipharbour.*=false"));
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::printf("cannot create a temporary folder\n");
        return 1;
    }
    // Optional arguments pick the parts: mxf, mdb, avb.
    const QStringList parts = app.arguments().mid(1);
    // With no arguments all three parts run; otherwise only the named ones do. So "readers_bench
    // mdb avb" skips the MXF part, and arguments naming no part run nothing.
    if (parts.isEmpty() || parts.contains("mxf"))
        benchMxf(dir);
    if (parts.isEmpty() || parts.contains("mdb"))
        benchMdb(dir);
    if (parts.isEmpty() || parts.contains("avb"))
        benchAvb(dir);
    return 0;
}

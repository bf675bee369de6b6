/*
 * Drives MediaScanner end to end against volumes the fixture helpers write to disk, and checks
 * what reaches the GUI thread: file records, console log batches, progress, and the finalising,
 * cancelled and finished signals. ScanObserver records every signal over queued connections, in
 * arrival order. Each test either calls the scan helper or calls startScan itself, then spins the
 * event loop until the observer's finished signal fires, and then inspects the observer's lists.
 * Tests that must act at an exact moment add direct connections, which run on the scan thread, and
 * hold a scan or a folder read in place with semaphores or named pipes. The scan thread pool is
 * shared by every test, so tests that leave reads hanging release them and wait for the pool to
 * drain before returning.
 */
#include <QtTest>

#include <QDir>
#include <QSemaphore>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <vector>

#include "core/debugswitches.h"
#include "core/logmsg.h"
#include "core/mediafile.h"
#include "readers/umid.h"
#include "scan/mediascanner.h"
#include "scan/scanbatch.h"
#include "scan/scanpool.h"
#include "tests/support/avidvolumefixture.h"
#include "tests/support/fixturemobid.h"
#include "tests/support/hungfile.h"
#include "tests/support/scopedmount.h"
#include "tests/support/rawname.h"
#include "tests/support/symboliclink.h"
#include "tests/support/wine.h"

using Fixture = AvidVolumeFixture;
using Db = AvidVolumeFixture::Database;

namespace {

// One scanProgress emission as the observer received it. The tests read three shapes: (0, 0,
// location) when a location starts; (n, folders, path) for folder work within a root; and (0,
// headers, empty path) followed by (n, headers, file) for the header stage.
struct Progress
{
    // On a root's last folder and on the last header, current equals total. On the start signals
    // it is zero.
    int current;
    int total;
    QString path;
};

} // namespace

// Receives the scanner's signals the way the main window does: queued, on the
// GUI thread, and keeps them in arrival order.
class ScanObserver : public QObject
{
    Q_OBJECT

public:
    // All five connections are queued, so each lambda runs on the observer's thread (the test's
    // main thread) and never on the scan thread. The lists therefore need no locking, and their
    // order is the order in which the scanner posted the signals. The connections end on their own
    // when either object is destroyed, which several tests rely on after they reset the scanner.
    explicit ScanObserver(MediaScanner* scanner)
    {
        connect(
            scanner, &MediaScanner::scanProgress, this,
            [this](int current, int total, const QString& path) {
                progress.append({current, total, path});
                events.append(QStringLiteral("progress"));
            },
            Qt::QueuedConnection);
        connect(
            scanner, &MediaScanner::scanLogBatch, this,
            [this](const QList<LogMsg>& batch) {
                // batches keeps the grouping, so tests can check batch sizes and how many signals
                // were sent. logs flattens every batch into one list in arrival order, for message
                // lookups.
                batches.append(batch);
                logs.append(batch);
                events.append(QStringLiteral("log"));
            },
            Qt::QueuedConnection);
        connect(
            scanner, &MediaScanner::scanFinalising, this,
            [this] {
                // Counted rather than flagged, so a second emission in one scan would show up as
                // 2.
                ++finalising;
                events.append(QStringLiteral("finalising"));
            },
            Qt::QueuedConnection);
        connect(
            scanner, &MediaScanner::scanCancelled, this,
            [this] {
                // The cancelled tag lands in events just before the finished tag of the same scan,
                // and cancelPoints checks this position.
                ++cancelledCount;
                events.append(QStringLiteral("cancelled"));
            },
            Qt::QueuedConnection);
        connect(
            scanner, &MediaScanner::scanFinished, this,
            [this](const QList<MediaFile>& files) {
                // Replaced, not appended. After a follow-up scan, results holds only the newest
                // scan's files, which is why the restart tests compare sizes against the second
                // location alone.
                results = files;
                ++finishedCount;
                events.append(QStringLiteral("finished"));
                // Emitted last, after the counters and results are updated. A QSignalSpy, or a
                // handler that starts the next scan from here, therefore sees the completed state.
                emit finished();
            },
            Qt::QueuedConnection);
    }

    // Text only, without level and category. A new list is built on each call, so loops that reuse
    // it take one copy first.
    QStringList messages() const
    {
        QStringList out;
        for (const LogMsg& m : logs)
            out.append(m.message);
        return out;
    }

    // Returns the first message whose text matches exactly, or null. The pointer points into logs
    // and stays good only until logs grows again.
    const LogMsg* find(const QString& text) const
    {
        for (const LogMsg& m : logs) {
            if (m.message == text)
                return &m;
        }
        return nullptr;
    }

    // Exact, case-sensitive match on the record's file name, returning the first hit or null. The
    // pointer lasts until results is replaced by a later scan.
    const MediaFile* file(const QString& fileName) const
    {
        for (const MediaFile& f : results) {
            if (f.fileName == fileName)
                return &f;
        }
        return nullptr;
    }

    QList<Progress> progress;
    QList<QList<LogMsg>> batches;
    QList<LogMsg> logs;
    // One tag per signal, in arrival order, so tests can compare the relative order of finalising,
    // log, cancelled and finished.
    QStringList events;
    QList<MediaFile> results;
    int finalising = 0;
    int finishedCount = 0;
    int cancelledCount = 0;

signals:
    void finished();
};

// Each private slot is one Qt Test case. Each builds its volumes inside its own QTemporaryDir,
// which deletes them when the slot returns, and most create their own scanner and observer.
// Helpers below are static and shared.
class TestMediaScanner : public QObject
{
    Q_OBJECT

private:
    // Runs one scan to its end and leaves the observer filled.
    static bool scan(MediaScanner& scanner, ScanObserver& observer, const QStringList& paths)
    {
        // The spy is attached before the scan starts. Because the observer's slots are queued,
        // finished cannot fire until wait spins the event loop, so the emission is never missed.
        QSignalSpy spy(&observer, &ScanObserver::finished);
        scanner.startScan(MediaScanner::Options{paths});
        // Returns false if 60 s pass without a result. Callers wrap the helper in QVERIFY, so a
        // hung scan fails the test instead of blocking it.
        return spy.wait(60000);
    }

    // Plain concatenation, so the volume must not end in a separator. Every caller passes a path
    // built without one.
    static QString mxfRootOf(const QString& volume) { return volume + QStringLiteral("/Avid MediaFiles/MXF"); }

    // A volume of three folders; the second one's msmFMID.pmr hangs.
    static bool writeVolumeWithHungFolder(const QString& volume)
    {
        Fixture fixture(volume);
        // The second argument is the file count, so the volume holds 3 + 2 + 4 = 9 media files, 7
        // of them outside folder 2. Folder 2 gets no PMR, which leaves that path free for a
        // HungFile the calling test creates.
        Fixture::Folder hung = Fixture::numberedFolder(QStringLiteral("2"), 2, 20);
        hung.pmr = Db::Missing;
        // Returns true only when each addFolder returned a non-empty path. An empty path marks a
        // folder that could not be written.
        return !fixture.addFolder(Fixture::numberedFolder(QStringLiteral("1"), 3, 1)).isEmpty()
            && !fixture.addFolder(hung).isEmpty()
            && !fixture.addFolder(Fixture::numberedFolder(QStringLiteral("3"), 4, 40)).isEmpty();
    }

private slots:
    void initTestCase()
    {
        // Points QStandardPaths at test locations, so nothing the scanner stores or reads there
        // touches the user's real folders.
        QStandardPaths::setTestModeEnabled(true);
        // Runs before any scan, since queued signals copy QList<MediaFile> and QList<LogMsg>
        // arguments across threads.
        registerMediaMetaTypes();
    }

    // One volume covers every case the classifier separates: PMR matches, MDB recoveries,
    // unreferenced files, folders with missing or unreadable databases, quarantine, and odd names,
    // extensions and sizes. Expected records: 13 + 1 + 2 + 3 + 2 + 3 = 24, from folders 1, 2, 3,
    // 4, Quarantined Files and 5. The three non-media names in folder 1 are excluded.
    void classifiesEveryFileOfAVolume()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString volume = tmp.path() + QStringLiteral("/vol");
        Fixture fixture(volume);

        Fixture::Folder one;
        one.name = QStringLiteral("1");
        Fixture::Media normal = Fixture::media(1, QStringLiteral("Alpha"));
        normal.clipName = QString(); // the MDB names it
        normal.mdbName = QStringLiteral("MDB Clip 1");
        const Fixture::Media audio = Fixture::media(2, QStringLiteral("Alpha"), true);
        // Listed by the PMR with an empty project, so the file counts as "No project" with
        // noProject set, not as unreferenced.
        const Fixture::Media emptyProject = Fixture::media(3, QString());
        // Out of the PMR but present in the MDB with its own name. The UMID lookup must place it,
        // and its clip name must still come from the header's material package.
        Fixture::Media recovered = Fixture::media(4);
        recovered.inPmr = false;
        recovered.mdbName = QStringLiteral("MDB Clip 4");
        // The MDB stores this mob id in the alternate byte order. The record's mobId keeps the
        // MDB's order, while umid keeps the header's.
        Fixture::Media swapped = Fixture::media(5);
        swapped.inPmr = false;
        swapped.mdbAlternateOrder = true;
        // In neither database, so only "No reference" can apply.
        Fixture::Media unreferenced = Fixture::media(6);
        unreferenced.inPmr = false;
        unreferenced.inMdb = false;
        Fixture::Media badUmid = Fixture::media(7);
        badUmid.inPmr = false;
        badUmid.headerUmid = Fixture::zeroUmid();
        // The accented name must be flagged non-portable. The portable name shows that spaces,
        // parentheses, '#', '_' and '-' do not count against portability.
        Fixture::Media accented = Fixture::media(8, QStringLiteral("Alpha"));
        accented.fileName = QStringLiteral("Café Take 1.mxf");
        Fixture::Media portable = Fixture::media(13, QStringLiteral("Alpha"));
        portable.fileName = QStringLiteral("Scene (1) #2_a-b.mxf");
        Fixture::Media caseDiffers = Fixture::media(9, QStringLiteral("Alpha"));
        // The PMR lists the lower-case name and the file still matches. PMR names are therefore
        // compared without regard to case.
        caseDiffers.pmrFileName = caseDiffers.fileName.toLower();
        Fixture::Media stemOnly = Fixture::media(10, QStringLiteral("Alpha"));
        // left(size - 4) drops the four characters of ".mxf", so the PMR entry differs only in
        // extension. The file still matches by its stem.
        stemOnly.pmrFileName = stemOnly.fileName.left(stemOnly.fileName.size() - 4) + QStringLiteral(".omf");
        Fixture::Media parked = Fixture::media(11);
        parked.inPmr = false;
        // The suffix follows ".mxf", so the scanner must still list the file while taking the
        // whole suffix as its extension and skipping its header.
        parked.fileName += QStringLiteral(".__movereplace_0b7e2c1a-uuid");
        Fixture::Media decomposed = Fixture::media(12, QStringLiteral("Alpha"));
        // The disk name uses 'e' plus a combining acute accent, while the PMR uses the precomposed
        // letter. The match is expected to succeed, and the file still counts as non-portable.
        decomposed.fileName = QStringLiteral("Cafe\u0301 Take 2.mxf");
        decomposed.pmrFileName = QStringLiteral("Caf\u00e9 Take 2.mxf");
        one.files = {normal,   audio,    emptyProject, recovered, swapped, unreferenced, badUmid,
                     accented, portable, caseDiffers,  stemOnly,  parked,  decomposed};
        // A hidden dot file, a non-media extension and a backup suffix. None of them may appear in
        // the results.
        one.otherFiles = {QStringLiteral(".hidden.mxf"), QStringLiteral("notes.txt"), QStringLiteral("clip.mxf.bak")};
        QVERIFY(!fixture.addFolder(one).isEmpty());

        Fixture::Folder two;
        two.name = QStringLiteral("2");
        two.files = {Fixture::media(20)};
        // With both databases missing, each file gets "No database" and dbStatus 1, even with a
        // readable UMID.
        two.pmr = Db::Missing;
        two.mdb = Db::Missing;
        QVERIFY(!fixture.addFolder(two).isEmpty());

        Fixture::Folder three;
        three.name = QStringLiteral("3");
        Fixture::Media orphanThree = Fixture::media(31);
        orphanThree.inPmr = false;
        three.files = {Fixture::media(30, QStringLiteral("Beta")), orphanThree};
        // A corrupt MDB: the PMR-listed file keeps its project, and the orphan falls to dbStatus
        // 2.
        three.mdb = Db::Corrupt;
        QVERIFY(!fixture.addFolder(three).isEmpty());

        Fixture::Folder four;
        four.name = QStringLiteral("4");
        Fixture::Media inMdbOnly = Fixture::media(41);
        inMdbOnly.inPmr = false;
        Fixture::Media nowhere = Fixture::media(42);
        nowhere.inPmr = false;
        nowhere.inMdb = false;
        four.files = {Fixture::media(40, QStringLiteral("Gamma")), inMdbOnly, nowhere};
        // A corrupt PMR beside a readable MDB. The PMR entry still places file 40, the MDB rescues
        // inMdbOnly, and nowhere falls to dbStatus 2.
        four.pmr = Db::Corrupt;
        QVERIFY(!fixture.addFolder(four).isEmpty());

        Fixture::Folder quarantine;
        quarantine.name = QStringLiteral("Quarantined Files");
        Fixture::Media deep = Fixture::media(50);
        // Two levels below the quarantine folder. The record keeps "Quarantined Files" as its
        // folder, and the subpath appears in volumePath.
        deep.subfolder = QStringLiteral("sub/deeper");
        quarantine.files = {deep, Fixture::media(51)};
        quarantine.pmr = Db::Missing;
        quarantine.mdb = Db::Missing;
        QVERIFY(!fixture.addFolder(quarantine).isEmpty());

        Fixture::Folder five;
        five.name = QStringLiteral("5");
        // No databases and no MXF headers. The upper-case extension must come out in lower case,
        // and the 1024-byte and 1025-byte files must both be listed, since the count of 24
        // includes them.
        five.pmr = Db::Missing;
        five.mdb = Db::Missing;
        Fixture::Media upper;
        upper.fileName = QStringLiteral("UPPER.MXF");
        upper.header = false;
        Fixture::Media tiny = upper;
        tiny.fileName = QStringLiteral("tiny.mxf");
        tiny.fileSize = 1024;
        Fixture::Media small = upper;
        small.fileName = QStringLiteral("small.mxf");
        small.fileSize = 1025;
        five.files = {upper, tiny, small};
        QVERIFY(!fixture.addFolder(five).isEmpty());

        MediaScanner scanner;
        ScanObserver observer(&scanner);
        QVERIFY(scan(scanner, observer, {volume}));
        QCOMPARE(observer.finishedCount, 1);
        // Exactly one finalising and one finished signal for a scan that ran to its end.
        QCOMPARE(observer.finalising, 1);
        QCOMPARE(observer.results.size(), 24);

        // Turns raw id bytes into the text form that records carry, so expectations compare like
        // with like.
        const auto idText = [](const QByteArray& id) { return umidToText(id); };

        // A file with a project, named by the MDB because its header has no material name.
        const MediaFile* f = observer.file(normal.fileName);
        QVERIFY(f);
        QCOMPARE(f->project, QStringLiteral("Alpha"));
        QCOMPARE(f->mobId, idText(normal.fileMobId));
        QCOMPARE(f->masterMobId, idText(normal.masterMobId));
        // For a PMR match, umid is the header's master mob id, the same text as masterMobId.
        QCOMPARE(f->umid, idText(normal.masterMobId));
        QCOMPARE(f->clipName, QStringLiteral("MDB Clip 1"));
        // Source 1 marks a clip name taken from the MDB. The audio file below, named by its
        // header, reports 2.
        QCOMPARE(f->clipNameSource, 1);
        QCOMPARE(f->bin, normal.bin);
        QCOMPARE(f->sourcePath, normal.sourcePath);
        QCOMPARE(f->sourceFile, QStringLiteral("C0001.mov"));
        QCOMPARE(f->sourceContainer, QStringLiteral("MXF"));
        QCOMPARE(f->resolution, QStringLiteral("1920x1080"));
        QCOMPARE(f->frameRate, QStringLiteral("25"));
        QCOMPARE(f->durationFrames, qint64(250));
        QVERIFY2(f->codec.contains(QStringLiteral("DNxHD")), qPrintable(f->codec));
        QCOMPARE(f->codecLabelHex, QStringLiteral("060E2B34040101010D01030102060201"));
        QCOMPARE(f->kind, 0);
        QCOMPARE(f->type, 0);
        QCOMPARE(f->extension, QStringLiteral(".mxf"));
        // volumeName is the last component of the scanned location, and volumePath starts from
        // that component.
        QCOMPARE(f->volumeName, QStringLiteral("vol"));
        QCOMPARE(f->volumeRoot, volume);
        QCOMPARE(f->folder, QStringLiteral("1"));
        QCOMPARE(f->volumePath, QStringLiteral("vol/Avid MediaFiles/MXF/1"));
        QCOMPARE(f->filePath, fixture.folderPath(QStringLiteral("1")) + QLatin1Char('/') + normal.fileName);
        QVERIFY(!f->noReference && !f->noProject && f->dbStatus == 0 && !f->badUmid && !f->nonPortable);
        QVERIFY(!f->inQuarantine);
        QCOMPARE(f->sizeBytes, QFileInfo(f->filePath).size());
        // The same instant and local wall time as the file system's birth time.
        const QDateTime birth = QFileInfo(f->filePath).birthTime();
        // Where the file system keeps no birth time, both values are invalid and the finer checks
        // are skipped.
        QCOMPARE(f->created.isValid(), birth.isValid());
        if (birth.isValid()) {
            QCOMPARE(f->created.toMSecsSinceEpoch(), birth.toMSecsSinceEpoch());
            QCOMPARE(f->created.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                     birth.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        }

        f = observer.file(audio.fileName);
        QVERIFY(f);
        // Kind 1 marks audio. The fixture's audio file is mono at 48 kHz.
        QCOMPARE(f->kind, 1);
        QCOMPARE(f->audioSampleRate, 48000);
        QCOMPARE(f->channelCount, 1);
        QCOMPARE(f->clipName, audio.clipName);
        QCOMPARE(f->clipNameSource, 2);

        // Listed by the PMR without a project, in a folder whose MDB has mobs.
        f = observer.file(emptyProject.fileName);
        QVERIFY(f);
        QCOMPARE(f->project, QStringLiteral("No project"));
        QVERIFY(f->noProject && !f->noReference && f->dbStatus == 0);

        // Not in the PMR: recovered through the MDB by UMID, in both byte orders.
        f = observer.file(recovered.fileName);
        QVERIFY(f);
        QCOMPARE(f->project, QStringLiteral("No project"));
        QVERIFY(f->noProject && !f->noReference && f->dbStatus == 0);
        QCOMPARE(f->mobId, idText(recovered.masterMobId));
        // A recovered file has only mobId filled, taken from the MDB mob. masterMobId stays empty.
        QVERIFY(f->masterMobId.isEmpty());
        QCOMPARE(f->clipName, recovered.clipName); // the material package name wins
        QCOMPARE(f->bin, recovered.bin);
        f = observer.file(swapped.fileName);
        QVERIFY(f);
        QCOMPARE(f->project, QStringLiteral("No project"));
        QCOMPARE(f->mobId, idText(fixtureAlternateOrder(swapped.masterMobId)));
        QCOMPARE(f->umid, idText(swapped.masterMobId));

        f = observer.file(unreferenced.fileName);
        QVERIFY(f);
        QCOMPARE(f->project, QStringLiteral("No reference"));
        QVERIFY(f->noReference && !f->noProject && f->dbStatus == 0);
        // No id is assigned when neither database knows the file.
        QVERIFY(f->mobId.isEmpty());

        // A zero UMID is flagged and never looked up, although its mob is in the MDB.
        f = observer.file(badUmid.fileName);
        QVERIFY(f);
        QVERIFY(f->badUmid);
        QCOMPARE(f->project, QStringLiteral("No reference"));

        f = observer.file(accented.fileName);
        QVERIFY(f);
        QVERIFY(f->nonPortable);
        QCOMPARE(f->project, QStringLiteral("Alpha"));
        f = observer.file(portable.fileName);
        QVERIFY(f);
        QVERIFY(!f->nonPortable);

        f = observer.file(caseDiffers.fileName);
        QVERIFY(f);
        QCOMPARE(f->project, QStringLiteral("Alpha"));
        QCOMPARE(f->mobId, idText(caseDiffers.fileMobId));
        f = observer.file(stemOnly.fileName);
        QVERIFY(f);
        QCOMPARE(f->project, QStringLiteral("Alpha"));
        f = observer.file(decomposed.fileName);
        QVERIFY(f);
        QCOMPARE(f->project, QStringLiteral("Alpha"));
        QVERIFY(f->nonPortable);

        // A parked file is listed under its full name and its header is not read.
        f = observer.file(parked.fileName);
        QVERIFY(f);
        // The extension is everything after the last dot, and umid is empty because the header was
        // never read.
        QCOMPARE(f->extension, QStringLiteral(".__movereplace_0b7e2c1a-uuid"));
        QVERIFY(f->umid.isEmpty());
        QCOMPARE(f->project, QStringLiteral("No reference"));

        QVERIFY(!observer.file(QStringLiteral(".hidden.mxf")));
        QVERIFY(!observer.file(QStringLiteral("notes.txt")));
        QVERIFY(!observer.file(QStringLiteral("clip.mxf.bak")));

        // Folder without databases: status 1, even with a readable UMID.
        f = observer.file(Fixture::media(20).fileName);
        QVERIFY(f);
        QCOMPARE(f->project, QStringLiteral("No database"));
        QCOMPARE(f->dbStatus, 1);
        QVERIFY(!f->noReference && !f->noProject);

        // Unrecognisable MDB: status 2 for unmatched files, the PMR still places the others.
        f = observer.file(Fixture::media(30).fileName);
        QVERIFY(f);
        QCOMPARE(f->project, QStringLiteral("Beta"));
        QCOMPARE(f->dbStatus, 0);
        f = observer.file(orphanThree.fileName);
        QVERIFY(f);
        QCOMPARE(f->project, QStringLiteral("No database"));
        QCOMPARE(f->dbStatus, 2);

        // Truncated PMR: its entries still match; an MDB mob rescues an unmatched file.
        f = observer.file(Fixture::media(40).fileName);
        QVERIFY(f);
        QCOMPARE(f->project, QStringLiteral("Gamma"));
        f = observer.file(inMdbOnly.fileName);
        QVERIFY(f);
        QCOMPARE(f->project, QStringLiteral("No project"));
        QCOMPARE(f->dbStatus, 0);
        f = observer.file(nowhere.fileName);
        QVERIFY(f);
        QCOMPARE(f->project, QStringLiteral("No database"));
        QCOMPARE(f->dbStatus, 2);

        // The quarantine walk reaches subfolders.
        f = observer.file(deep.fileName);
        QVERIFY(f);
        QVERIFY(f->inQuarantine);
        QCOMPARE(f->folder, QStringLiteral("Quarantined Files"));
        QCOMPARE(f->volumePath, QStringLiteral("vol/Avid MediaFiles/MXF/Quarantined Files/sub/deeper"));
        // The quarantine file sitting directly in the folder is flagged as well.
        QVERIFY(observer.file(Fixture::media(51).fileName)->inQuarantine);

        f = observer.file(QStringLiteral("UPPER.MXF"));
        QVERIFY(f);
        // The extension is lower-cased even when the name on disk is upper case.
        QCOMPARE(f->extension, QStringLiteral(".mxf"));

        // Console: per-folder lines in folder order, the stage lines and the summary.
        const QStringList msgs = observer.messages();
        // The opening line counts the locations passed, here 1. It is logged at info level in the
        // scanner category.
        QCOMPARE(msgs.first(), QStringLiteral("Scanning 1 location(s)..."));
        QCOMPARE(observer.logs.first().level, QtInfoMsg);
        QCOMPARE(observer.logs.first().category, QStringLiteral("scanner"));
        // Expected lines in order. "6 subfolders" means 1 to 5 plus quarantine. "PMR: 8" is folder
        // 1's 13 files minus the 5 kept out of the PMR. "Recovered 3" is recovered, swapped and
        // inMdbOnly. "3 no reference" is unreferenced, badUmid and parked. "8 no readable
        // database" is 1 + 1 + 1 + 2 + 3 (folder 2, orphanThree, nowhere, quarantine, folder 5).
        // "4 no project" is emptyProject, recovered, swapped and inMdbOnly. "2 non-portable" is
        // accented and decomposed.
        const QStringList expectedOrder = {
            QStringLiteral("Scanning: vol (%1)").arg(volume),
            QStringLiteral("  Found Avid MediaFiles/MXF"),
            QStringLiteral("  6 subfolders queued for concurrent scanning"),
            QStringLiteral("  PMR: 8 file entries in /1"),
            QStringLiteral("  MDB: 12 records in /1"),
            QStringLiteral("  No msmFMID.pmr in /2"),
            QStringLiteral("  No msmMMOB.mdb in /2"),
            QStringLiteral("  PMR: 1 file entries in /3"),
            QStringLiteral("  msmMMOB.mdb in /3 is unreadable; unmatched files here surface as 'No database', not "
                           "'No reference'"),
            QStringLiteral("  msmFMID.pmr in /4 is unreadable; unmatched files here surface as 'No database', not "
                           "'No reference'"),
            QStringLiteral("  MDB: 2 records in /4"),
            QStringLiteral("  No msmFMID.pmr in /5"),
            QStringLiteral("  No msmMMOB.mdb in /5"),
            QStringLiteral("  No msmFMID.pmr in /Quarantined Files"),
            QStringLiteral("  No msmMMOB.mdb in /Quarantined Files"),
            QStringLiteral("⚠️ Avid Quarantined Files folder on vol contains 2 MXF file(s)!"),
            QStringLiteral("  vol: 24 media files found"),
            QStringLiteral("Parsing MXF headers for 21 files"),
            QStringLiteral("Recovered 3 file(s) via MDB / UMID lookup"),
            QStringLiteral("Scan complete: 24 files found"),
            QStringLiteral("3 files with no local database reference"),
            QStringLiteral("8 files in folders with no readable database"),
            QStringLiteral("1 file with bad UMID"),
            QStringLiteral("4 files with no project"),
            QStringLiteral("2 non-portable filenames"),
        };
        // Each expected line is searched from just past the previous match. Lines must appear in
        // this order but may have others between them, and one line can never satisfy two
        // expectations. On a miss, the whole console is dumped first.
        qsizetype at = 0;
        for (const QString& expected : expectedOrder) {
            const qsizetype next = msgs.indexOf(expected, at);
            if (next < 0)
                qWarning() << "console:" << msgs;
            QVERIFY2(next >= 0, qPrintable(expected));
            at = next + 1;
        }
        // Stage lines carry their own categories (pmr, mdb, mxf), and warnings about unreadable
        // databases or bad UMIDs are logged at warning level.
        QCOMPARE(observer.find(QStringLiteral("  PMR: 1 file entries in /3"))->category, QStringLiteral("pmr"));
        QCOMPARE(observer.find(QStringLiteral("  MDB: 2 records in /4"))->category, QStringLiteral("mdb"));
        QCOMPARE(observer
                     .find(QStringLiteral("  msmFMID.pmr in /4 is unreadable; unmatched files here surface "
                                          "as 'No database', not 'No reference'"))
                     ->level,
                 QtWarningMsg);
        QCOMPARE(observer.find(QStringLiteral("Recovered 3 file(s) via MDB / UMID lookup"))->category,
                 QStringLiteral("mdb"));
        QCOMPARE(observer.find(QStringLiteral("1 file with bad UMID"))->level, QtWarningMsg);
        // The parse summary includes an average timing that varies between runs, so it is matched
        // by prefix only.
        const auto parseLine = std::find_if(observer.logs.cbegin(), observer.logs.cend(), [](const LogMsg& m) {
            return m.message.startsWith(QStringLiteral("MXF parse: 21 files, avg "));
        });
        QVERIFY(parseLine != observer.logs.cend());
        QCOMPARE(parseLine->category, QStringLiteral("mxf"));
        QVERIFY(!msgs.contains(QStringLiteral("Scan cancelled by user")));

        // Batches arrive in order, none larger than 50, all before the result.
        for (const auto& batch : std::as_const(observer.batches))
            QVERIFY(batch.size() <= 50);
        // The result comes last, and log batches still arrive after finalising, so finalising does
        // not mark the end of the console.
        QCOMPARE(observer.events.last(), QStringLiteral("finished"));
        QVERIFY(observer.events.indexOf(QStringLiteral("finalising"))
                < observer.events.lastIndexOf(QStringLiteral("log")));

        // Progress: the location, each root's last folder and the last header.
        QCOMPARE(observer.progress.first().current, 0);
        QCOMPARE(observer.progress.first().total, 0);
        QCOMPARE(observer.progress.first().path, volume);
        bool lastFolder = false;
        bool stageTwoStart = false;
        bool lastHeader = false;
        for (const Progress& p : std::as_const(observer.progress)) {
            // 6 of 6 marks the last of the six folders. (0, 21, empty) opens the header stage.
            // (21, 21, file) is its last header.
            lastFolder = lastFolder || (p.current == 6 && p.total == 6);
            stageTwoStart = stageTwoStart || (p.current == 0 && p.total == 21 && p.path.isEmpty());
            lastHeader = lastHeader || (p.current == 21 && p.total == 21 && !p.path.isEmpty());
        }
        QVERIFY(lastFolder);
        QVERIFY(stageTwoStart);
        QVERIFY(lastHeader);
    }

    // Both folders are built with the same count and id seed, so folder 2's MDB holds mobs for the
    // very files folder 1 lacks. The 4 results are 2 + 2.
    void recoveryUsesOnlyAFoldersOwnMobs()
    {
        // A recognised MDB without mobs is not kept for the recovery; the PMR
        // entry without a project stays "No reference" there.
        QTemporaryDir tmp;
        const QString volume = tmp.path() + QStringLiteral("/vol");
        Fixture fixture(volume);
        Fixture::Folder empty = Fixture::numberedFolder(QStringLiteral("1"), 2, 1);
        // File 0 is out of the PMR, leaving only recovery to place it. File 1 is in the PMR
        // without a project.
        empty.files[0].inPmr = false;
        empty.files[1].project.clear();
        empty.mdb = Db::Empty;
        QVERIFY(!fixture.addFolder(empty).isEmpty());
        // The same ids in a neighbour's MDB do not help either.
        QVERIFY(!fixture.addFolder(Fixture::numberedFolder(QStringLiteral("2"), 2, 1)).isEmpty());

        MediaScanner scanner;
        ScanObserver observer(&scanner);
        QVERIFY(scan(scanner, observer, {volume}));
        QCOMPARE(observer.results.size(), 4);
        QVERIFY(observer.messages().contains(QStringLiteral("  MDB: 0 records in /1")));
        for (const MediaFile& f : std::as_const(observer.results)) {
            if (f.folder != QLatin1String("1"))
                continue;
            QCOMPARE(f.project, QStringLiteral("No reference"));
            QVERIFY(f.noReference);
        }
        // Not one file may be recovered, so no "Recovered" line may appear at all.
        for (const QString& m : observer.messages())
            QVERIFY2(!m.startsWith(QStringLiteral("Recovered ")), qPrintable(m));
    }

    // Rows are named after the location rules. A layout starting with '@' is built by hand in
    // locationRules; any other layout is where the fixture writes its volume. Rows with zero files
    // expect "No media files found." and stop there.
    void locationRules_data()
    {
        QTest::addColumn<QString>("layout");   // where the Avid tree lies below the temporary folder
        QTest::addColumn<QString>("location"); // what the user scans, relative to the temporary folder
        QTest::addColumn<QString>("message");  // the rule's console line (%1: temporary folder)
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("volumePath"); // of the file in folder 1

        // volumePath starts with the scanned location's last component. Scanning ".../MXF/1" gives
        // "1/MXF/1", while rules 1 and 5 keep the full "Avid MediaFiles/MXF" path below it.
        QTest::newRow("rule 1: volume root") << "vol"
                                             << "vol"
                                             << "  Found Avid MediaFiles/MXF" << 2 << "vol/Avid MediaFiles/MXF/1";
        QTest::newRow("rule 2: a numbered folder")
            << "vol"
            << "vol/Avid MediaFiles/MXF/1"
            << "  Found MXF folder at %1/vol/Avid MediaFiles/MXF" << 2 << "1/MXF/1";
        QTest::newRow("rule 2: the Avid MediaFiles folder")
            << "vol"
            << "vol/Avid MediaFiles"
            << "  Found MXF folder at %1/vol/Avid MediaFiles/MXF" << 2 << "Avid MediaFiles/MXF/1";
        QTest::newRow("rule 2: MXF elsewhere in the tree") << "vol/Avid MediaFiles/Old"
                                                           << "vol/Avid MediaFiles/Old/Avid MediaFiles/MXF"
                                                           << "  Pointed directly at MXF folder" << 2 << "MXF/MXF/1";
        QTest::newRow("rule 2: the MXF folder itself")
            << "proj/Media"
            << "proj/Media/Avid MediaFiles/MXF"
            << "  Found MXF folder at %1/proj/Media/Avid MediaFiles/MXF" << 2 << "MXF/MXF/1";
        QTest::newRow("rule 3: mxf outside an Avid tree") << "@mxf"
                                                          << "export/mxf"
                                                          << "  MXF folder with 2 subfolders" << 2 << "mxf/mxf/1";
        QTest::newRow("rule 4: one database folder") << "@single"
                                                     << "single/1"
                                                     << "  Found database files in folder" << 1 << "1/1";
        QTest::newRow("rule 5: child") << "top/child"
                                       << "top"
                                       << "  Found Avid media at %1/top/child/Avid MediaFiles/MXF" << 2
                                       << "top/Avid MediaFiles/MXF/1";
        // Rule 5 searches below the chosen folder: two levels down is found, three levels (a/b/c)
        // is not.
        QTest::newRow("rule 5: grandchild")
            << "top/child/grand"
            << "top"
            << "  Found Avid media at %1/top/child/grand/Avid MediaFiles/MXF" << 2 << "top/Avid MediaFiles/MXF/1";
        QTest::newRow("rule 5: too deep") << "top/a/b/c"
                                          << "top"
                                          << "  No Avid MediaFiles found in top" << 0 << "";
        // An MXF folder with no subfolders does not count as a media root.
        QTest::newRow("empty MXF folder is no root") << "@emptymxf"
                                                     << "e/MXF"
                                                     << "  No Avid MediaFiles found in MXF" << 0 << "";
    }

    void locationRules()
    {
        QFETCH(QString, layout);
        QFETCH(QString, location);
        QFETCH(QString, message);
        QFETCH(int, files);
        QFETCH(QString, volumePath);

        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString base = tmp.path();
        // Two folders of one file each, with different seeds so their names and ids differ.
        Fixture::Folder one = Fixture::numberedFolder(QStringLiteral("1"), 1, 1);
        Fixture::Folder two = Fixture::numberedFolder(QStringLiteral("2"), 1, 2);
        if (layout == QLatin1String("@mxf")) {
            QVERIFY(Fixture::writeFolder(base + QStringLiteral("/export/mxf/1"), one));
            QVERIFY(Fixture::writeFolder(base + QStringLiteral("/export/mxf/2"), two));
        } else if (layout == QLatin1String("@single")) {
            // The MDB is left out, so the folder is recognised by its PMR alone.
            one.mdb = Db::Missing;
            QVERIFY(Fixture::writeFolder(base + QStringLiteral("/single/1"), one));
        } else if (layout == QLatin1String("@emptymxf")) {
            QVERIFY(QDir().mkpath(base + QStringLiteral("/e/MXF")));
        } else {
            Fixture fixture(base + QLatin1Char('/') + layout);
            QVERIFY(!fixture.addFolder(one).isEmpty());
            QVERIFY(!fixture.addFolder(two).isEmpty());
        }

        MediaScanner scanner;
        ScanObserver observer(&scanner);
        const QString path = base + QLatin1Char('/') + location;
        QVERIFY(scan(scanner, observer, {path}));
        // Only some messages carry the temporary folder, and only those are expanded.
        const QString expected = message.contains(QLatin1String("%1")) ? message.arg(base) : message;
        if (!observer.messages().contains(expected))
            qWarning() << observer.messages();
        QVERIFY(observer.messages().contains(expected));
        QCOMPARE(observer.results.size(), files);
        if (files == 0) {
            QVERIFY(observer.messages().contains(QStringLiteral("No media files found.")));
            return;
        }
        const MediaFile* first = observer.file(one.files.first().fileName);
        QVERIFY(first);
        QCOMPARE(first->volumePath, volumePath);
        // volumeName follows the location as scanned, not the volume the fixture wrote.
        QCOMPARE(first->volumeName, QDir(path).dirName());
        QCOMPARE(first->project, QStringLiteral("Project"));
        if (layout == QLatin1String("@single")) {
            // The single folder is scanned on the scan thread: no folder progress.
            for (const Progress& p : std::as_const(observer.progress))
                QVERIFY(!(p.total == 1 && p.path == path));
            QCOMPARE(first->folder, QStringLiteral("1"));
        }
    }

    // With no locations, the scan still runs its full course: two console lines, one finalising
    // signal and no progress at all.
    void emptyAndUnreadableLocations()
    {
        MediaScanner scanner;
        ScanObserver observer(&scanner);
        QVERIFY(scan(scanner, observer, {}));
        QCOMPARE(observer.messages(),
                 QStringList({QStringLiteral("Scanning 0 location(s)..."), QStringLiteral("No media files found.")}));
        QCOMPARE(observer.finalising, 1);
        QVERIFY(observer.results.isEmpty());
        QVERIFY(observer.progress.isEmpty());

        QTemporaryDir tmp;
        const QString missing = tmp.path() + QStringLiteral("/not-there");
        // The same scanner is reused. The first observer stays connected and also receives this
        // scan, but only the second one is checked.
        ScanObserver second(&scanner);
        QVERIFY(scan(scanner, second, {missing}));
        // A location that does not exist is reported with the permission message at critical
        // level, then a warning-level hint, and the scan ends as incomplete with one unread
        // folder.
        QCOMPARE(second.messages(),
                 QStringList({QStringLiteral("Scanning 1 location(s)..."),
                              QStringLiteral("Permission denied: %1").arg(missing),
                              QStringLiteral("Grant Full Disk Access in System Preferences > "
                                             "Privacy & Security"),
                              // Not read is not empty: the scan says it is incomplete.
                              QStringLiteral("Scan incomplete: 0 files found; 1 folder(s) could "
                                             "not be read")}));
        QCOMPARE(second.logs.at(1).level, QtCriticalMsg);
        QCOMPARE(second.logs.at(2).level, QtWarningMsg);
    }

    // A folder inside a listed volume, a parent folder whose search reaches the
    // volume, and a link to it: the volume's MXF root is scanned once, by the
    // first location that reaches it.
    void overlappingLocationsScanOnce()
    {
        QTemporaryDir tmp;
        const QString parent = tmp.path() + QStringLiteral("/mnt");
        const QString volume = parent + QStringLiteral("/vol");
        Fixture fixture(volume);
        QVERIFY(!fixture.addFolder(Fixture::numberedFolder(QStringLiteral("1"), 3, 1)).isEmpty());
        QVERIFY(!fixture.addFolder(Fixture::numberedFolder(QStringLiteral("2"), 2, 10)).isEmpty());
        const QString link = tmp.path() + QStringLiteral("/link");
        // The link points at the volume, so its MXF root is the same folder under a different
        // path.
        MAKE_SYMBOLIC_LINK(volume, link);
        const QString mxf = mxfRootOf(volume);

        MediaScanner scanner;
        ScanObserver observer(&scanner);
        // Volume first, then a folder inside it (rule 2 climbs to the root), the parent (rule 5
        // finds the volume), and the link. Only the first scans; the files are 3 + 2 = 5.
        QVERIFY(scan(scanner, observer, {volume, fixture.folderPath(QStringLiteral("1")), parent, link}));
        QCOMPARE(observer.results.size(), 5);
        for (const MediaFile& f : std::as_const(observer.results))
            QCOMPARE(f.volumeName, QStringLiteral("vol"));
        const QStringList msgs = observer.messages();
        QCOMPARE(msgs.count(QStringLiteral("  2 subfolders queued for concurrent scanning")), 1);
        // The canonical root is skipped twice, by the inner folder and by the parent. The link's
        // root is skipped once, under the link's own path.
        QCOMPARE(msgs.count(QStringLiteral("  Skipping %1: already scanned").arg(mxf)), 2);
        QCOMPARE(msgs.count(QStringLiteral("  Skipping %1: already scanned").arg(mxfRootOf(link))), 1);
        const LogMsg* skipped = observer.find(QStringLiteral("  Skipping %1: already scanned").arg(mxfRootOf(link)));
        QVERIFY(skipped);
        QCOMPARE(skipped->level, QtInfoMsg);
        QCOMPARE(skipped->category, QStringLiteral("scanner"));
        // The parent's search found the volume's media, so it warns of nothing.
        QVERIFY(!msgs.contains(QStringLiteral("  No Avid MediaFiles found in mnt")));
        QVERIFY(msgs.contains(QStringLiteral("Scan complete: 5 files found")));
        // The parent only reached a root that was already scanned, so it reports no file count of
        // its own.
        QVERIFY(!msgs.contains(QStringLiteral("  mnt: 5 media files found")));

        // The next scan starts afresh.
        ScanObserver second(&scanner);
        QVERIFY(scan(scanner, second, {link}));
        QCOMPARE(second.results.size(), 5);
        // Nothing of the skip record carries over, so the link is scanned and names the volume
        // after itself.
        QCOMPARE(second.results.first().volumeName, QStringLiteral("link"));
    }

    void oversizedFolders()
    {
        SKIP_UNDER_WINE(wineLargeFolderDifference);
        QTemporaryDir tmp;
        const QString volume = tmp.path() + QStringLiteral("/vol");
        Fixture fixture(volume);
        // The second argument is the file count: 4500 + 4501 + 4502 = 13503. Only counts above
        // 4500 are listed, so folder 1 is not.
        QVERIFY(!fixture.addFolder(Fixture::plainFolder(QStringLiteral("1"), 4500)).isEmpty());
        QVERIFY(!fixture.addFolder(Fixture::plainFolder(QStringLiteral("2"), 4501)).isEmpty());
        QVERIFY(!fixture.addFolder(Fixture::plainFolder(QStringLiteral("3"), 4502)).isEmpty());
        MediaScanner scanner;
        ScanObserver observer(&scanner);
        QVERIFY(scan(scanner, observer, {volume}));
        QCOMPARE(observer.results.size(), 13503);
        // One warning, the last line, listing the folders in the order they finished.
        const LogMsg& warning = observer.logs.last();
        QCOMPARE(warning.level, QtWarningMsg);
        QCOMPARE(warning.category, QStringLiteral("scanner"));
        QStringList lines = warning.message.split(QLatin1Char('\n'));
        QCOMPARE(lines.takeFirst(),
                 QStringLiteral("2 folder(s) over 4500 files (Avid recommends staying under 5000):"));
        // Lines follow completion order, which varies with the pool threads, so they are sorted
        // before comparing.
        lines.sort();
        QCOMPARE(lines, QStringList({QStringLiteral("  vol/2 — 4501 files"), QStringLiteral("  vol/3 — 4502 files")}));
        // Plain folders have no databases, so every file counts as in a folder with no readable
        // database.
        QVERIFY(observer.messages().contains(QStringLiteral("13503 files in folders with no readable database")));
        for (const auto& batch : std::as_const(observer.batches))
            QVERIFY(batch.size() <= 50);
    }

    // A name that is not UTF-8 reads as the text of another name ("\xff" as
    // U+FFFD): such files and folders are left out, with one warning per
    // folder, and the valid name of the same text is listed once, by itself.
    void namesThatAreNotUtf8AreSkipped()
    {
        if (!rawNamesSupported())
            QSKIP("File names here are not bytes");
        QTemporaryDir tmp;
        const QString volume = tmp.path() + QStringLiteral("/vol");
        Fixture fixture(volume);
        QVERIFY(!fixture.addFolder(Fixture::plainFolder(QStringLiteral("1"), 2)).isEmpty());
        QVERIFY(!fixture.addFolder(Fixture::plainFolder(QStringLiteral("Quarantined Files"), 1)).isEmpty());
        // encodeName gives the folder's path as bytes, so raw name bytes can be appended without
        // any decoding.
        const QByteArray one = QFile::encodeName(fixture.folderPath(QStringLiteral("1")));
        // Two invalid media names and one invalid text name sit in folder 1, beside one valid name
        // that decodes to the same text as the first invalid name.
        QVERIFY(writeRawNamed(one + "/clip\xff.mxf", "invalid"));
        QVERIFY(writeRawNamed(one + "/clip\xef\xbf\xbd.mxf", "valid"));
        QVERIFY(writeRawNamed(one + "/other\xfe\xfd.mxf", "invalid"));
        QVERIFY(writeRawNamed(one + "/notes\xff.txt", "not media"));
        const QByteArray quarantine = QFile::encodeName(fixture.folderPath(QStringLiteral("Quarantined Files")));
        QVERIFY(writeRawNamed(quarantine + "/q\xff.mxf", "invalid"));
        // A folder with an invalid name directly under the MXF root, holding a file with a valid
        // name.
        const QByteArray badFolder = QFile::encodeName(fixture.mxfRoot()) + "/7\xff";
        QVERIFY(makeRawNamedFolder(badFolder));
        QVERIFY(writeRawNamed(badFolder + "/in.mxf", "inside"));
        // Qt's own removal of the temporary folder passes over such names.
        const auto removeRaw = qScopeGuard([&] {
            for (const QByteArray& path : {one + "/clip\xff.mxf", one + "/other\xfe\xfd.mxf", one + "/notes\xff.txt",
                                           quarantine + "/q\xff.mxf", badFolder + "/in.mxf"})
                removeRawNamed(path);
            removeRawNamedFolder(badFolder);
        });

        MediaScanner scanner;
        ScanObserver observer(&scanner);
        QVERIFY(scan(scanner, observer, {volume}));
        // Exactly one record may carry the lossy text. Its size of 5 bytes, the length of "valid",
        // shows it is the valid file.
        const QString lossy = QFile::decodeName("clip\xff.mxf");
        int named = 0;
        for (const MediaFile& f : std::as_const(observer.results)) {
            // Every listed path must round-trip through encodeName and decodeName unchanged.
            QVERIFY2(QFile::decodeName(QFile::encodeName(f.filePath)) == f.filePath, qPrintable(f.filePath));
            if (f.fileName == lossy) {
                ++named;
                QCOMPARE(f.sizeBytes, qint64(5)); // the valid one's bytes
            }
        }
        QCOMPARE(named, 1);
        // 2 plain files in folder 1, plus the valid raw name, plus 1 plain file in quarantine.
        // Nothing comes from the folder with the invalid name.
        QCOMPARE(observer.results.size(), 2 + 1 + 1);
        const QString text = QStringLiteral("  %1 name(s) in /%2 skipped: they are not valid UTF-8, so they can't be "
                                            "told apart from other names. Rename them to see them here.");
        // Folder 1 reports 2 skipped names, since the text file is not counted. Quarantine reports
        // 1. The MXF root reports 1, for the folder.
        const LogMsg* folderWarning = observer.find(text.arg(2).arg(QStringLiteral("1")));
        QVERIFY(folderWarning);
        QCOMPARE(folderWarning->level, QtWarningMsg);
        QCOMPARE(folderWarning->category, QStringLiteral("scanner"));
        QVERIFY(observer.find(text.arg(1).arg(QStringLiteral("Quarantined Files"))));
        QVERIFY(observer.find(text.arg(1).arg(QStringLiteral("MXF"))));
    }

    void manyFoldersLogInFolderOrder()
    {
        QTemporaryDir tmp;
        const QString volume = tmp.path() + QStringLiteral("/vol");
        Fixture fixture(volume);
        // One file per folder, each with its own seed, so every folder logs one PMR entry.
        for (int i = 1; i <= 40; ++i) {
            QVERIFY(!fixture.addFolder(Fixture::numberedFolder(QString::number(i), 1, quint32(i))).isEmpty());
        }
        MediaScanner scanner;
        ScanObserver observer(&scanner);
        QVERIFY(scan(scanner, observer, {volume}));
        QCOMPARE(observer.results.size(), 40);
        // Plain name order: 1, 10, 11, ..., 19, 2, 20, ...
        QStringList folderOrder;
        for (const QString& m : observer.messages()) {
            if (m.startsWith(QStringLiteral("  PMR: 1 file entries in /")))
                folderOrder.append(m.mid(m.lastIndexOf(QLatin1Char('/')) + 1));
        }
        QStringList expected;
        for (int i = 1; i <= 40; ++i)
            expected.append(QString::number(i));
        // std::sort on QString compares code units, which gives the "1, 10, 11" order the scanner
        // is expected to log in.
        std::sort(expected.begin(), expected.end());
        QCOMPARE(folderOrder, expected);
        // More than 80 messages travel in far fewer signals, none over 50.
        QVERIFY(observer.logs.size() > 80);
        // Fewer signals than half the messages means more than two messages per signal on average.
        QVERIFY(observer.batches.size() < observer.logs.size() / 2);
        for (const auto& batch : std::as_const(observer.batches))
            QVERIFY(batch.size() <= 50);
        // The progress of a root ends on its last folder.
        int lastFolderSignals = 0;
        for (const Progress& p : std::as_const(observer.progress))
            lastFolderSignals += (p.current == 40 && p.total == 40 && p.path.startsWith(fixture.mxfRoot())) ? 1 : 0;
        QCOMPARE(lastFolderSignals, 1);
    }

    // Cancels land at three points: the start of the second location, the start of the header
    // stage, and finalising.
    void cancelPoints_data()
    {
        QTest::addColumn<int>("point");
        QTest::newRow("stage 1") << 1;
        QTest::newRow("stage 2") << 2;
        QTest::newRow("stage 3") << 3;
    }

    void cancelPoints()
    {
        QFETCH(int, point);
        QTemporaryDir tmp;
        const QString first = tmp.path() + QStringLiteral("/first");
        const QString second = tmp.path() + QStringLiteral("/second");
        // The first location holds 3 files waiting for UMID recovery plus a plain folder of 4501
        // files, which would draw the oversized warning. The second holds 2 files the PMR places.
        // Totals are 3 + 4501 + 2 = 4506.
        Fixture a(first);
        Fixture::Folder one = Fixture::numberedFolder(QStringLiteral("1"), 3, 1);
        for (Fixture::Media& m : one.files)
            m.inPmr = false; // left for the UMID recovery
        QVERIFY(!a.addFolder(one).isEmpty());
        QVERIFY(!a.addFolder(Fixture::plainFolder(QStringLiteral("2"), 4501)).isEmpty());
        Fixture b(second);
        QVERIFY(!b.addFolder(Fixture::numberedFolder(QStringLiteral("1"), 2, 10)).isEmpty());

        MediaScanner scanner;
        ScanObserver observer(&scanner);
        // Direct connections run on the scan thread at the moment the scanner
        // reaches the point, so the cancel lands exactly there.
        if (point == 1) {
            connect(
                &scanner, &MediaScanner::scanProgress, &scanner,
                [&scanner, second](int current, int total, const QString& path) {
                    // Matches only the announcement of the second location, (0, 0, second).
                    if (current == 0 && total == 0 && path == second)
                        scanner.cancel();
                },
                Qt::DirectConnection);
        } else if (point == 2) {
            connect(
                &scanner, &MediaScanner::scanProgress, &scanner,
                [&scanner](int current, int total, const QString& path) {
                    // The header stage opens with an empty path and a positive total.
                    if (current == 0 && total > 0 && path.isEmpty())
                        scanner.cancel();
                },
                Qt::DirectConnection);
        } else {
            connect(
                &scanner, &MediaScanner::scanFinalising, &scanner, [&scanner] { scanner.cancel(); },
                Qt::DirectConnection);
        }
        QVERIFY(scan(scanner, observer, {first, second}));

        const QStringList msgs = observer.messages();
        QCOMPARE(msgs.last(), QStringLiteral("Scan cancelled by user"));
        QCOMPARE(observer.logs.last().level, QtWarningMsg);
        // No summary of completion and no oversized warning, although 4501 is above 4500. Both
        // come after the last stop point.
        QVERIFY(!msgs.contains(QStringLiteral("Scan complete: 4504 files found")));
        for (const QString& m : msgs)
            QVERIFY2(!m.contains(QStringLiteral("folder(s) over")), qPrintable(m));
        QCOMPARE(observer.finishedCount, 1);
        // Only a cancel at finalising happens after the finalising signal.
        QCOMPARE(observer.finalising, point == 3 ? 1 : 0);
        // The result is announced as a cancelled scan's, just before it comes.
        QCOMPARE(observer.cancelledCount, 1);
        // "cancelled" is second to last, right before the result.
        QCOMPARE(observer.events.at(observer.events.size() - 2), QStringLiteral("cancelled"));

        // The files only the UMID lookup could place are not called
        // unreferenced: the lookup never reached them.
        for (const Fixture::Media& m : std::as_const(one.files)) {
            const MediaFile* pending = observer.file(m.fileName);
            QVERIFY2(pending, qPrintable(m.fileName));
            QVERIFY(pending->matchPending);
            QVERIFY(!pending->noReference);
            QVERIFY(!pending->noProject);
            QCOMPARE(pending->project, QStringLiteral("Not matched (scan cancelled)"));
        }
        // The rest are what the scan found: the lookup could not change them
        // (the second location's are placed by name, the plain folder has no
        // databases to look in).
        int settled = 0;
        for (const MediaFile& r : std::as_const(observer.results)) {
            // The first location's folder 1 is identified by both folder and volume name, since
            // the second location also has a folder 1.
            if (r.folder == QStringLiteral("1") && r.volumeName == QStringLiteral("first"))
                continue;
            QVERIFY2(!r.matchPending, qPrintable(r.filePath));
            ++settled;
        }
        // 4501 plain files at point 1, or 4503 with the second location's files, both above 4500.
        QVERIFY(settled > 4500);

        if (point == 1) {
            // The first location is complete, the second never started.
            QCOMPARE(observer.results.size(), 4504);
            QVERIFY(!msgs.contains(QStringLiteral("Parsing MXF headers for 3 files")));
            for (const MediaFile& f : std::as_const(observer.results))
                QVERIFY(f.volumeName == QStringLiteral("first"));
        } else {
            // The header stage covers 3 + 2 = 5 files. The plain folder's files are not in it.
            QCOMPARE(observer.results.size(), 4506);
            QVERIFY(msgs.contains(QStringLiteral("Parsing MXF headers for 5 files")));
            const auto parseLine = std::find_if(msgs.cbegin(), msgs.cend(), [](const QString& m) {
                return m.startsWith(QStringLiteral("MXF parse: 5 files"));
            });
            QVERIFY(parseLine != msgs.cend());
            const MediaFile* f = observer.file(one.files.first().fileName);
            QVERIFY(f);
            if (point == 2) {
                // Every header task saw the flag before it started.
                for (const MediaFile& r : std::as_const(observer.results))
                    QVERIFY(r.umid.isEmpty());
            } else {
                // Headers were read; the recovery never ran.
                QCOMPARE(f->umid, umidToText(one.files.first().masterMobId));
                QVERIFY(!msgs.contains(QStringLiteral("Recovered 3 file(s) via MDB / UMID lookup")));
            }
        }
    }

    void secondStartDuringScanIsIgnored()
    {
        QTemporaryDir tmp;
        const QString first = tmp.path() + QStringLiteral("/first");
        const QString other = tmp.path() + QStringLiteral("/other");
        Fixture a(first);
        QVERIFY(!a.addFolder(Fixture::numberedFolder(QStringLiteral("1"), 2, 1)).isEmpty());
        Fixture b(other);
        QVERIFY(!b.addFolder(Fixture::numberedFolder(QStringLiteral("1"), 5, 20)).isEmpty());

        auto scanner = std::make_unique<MediaScanner>();
        ScanObserver observer(scanner.get());
        // The direct handler blocks the scan thread at its first progress signal. The once flag
        // keeps later emissions from blocking.
        QSemaphore reached;
        QSemaphore release;
        std::atomic_bool once{false};
        connect(
            scanner.get(), &MediaScanner::scanProgress, scanner.get(),
            [&](int, int, const QString&) {
                if (!once.exchange(true)) {
                    reached.release();
                    release.acquire();
                }
            },
            Qt::DirectConnection);
        QSignalSpy finished(&observer, &ScanObserver::finished);
        scanner->startScan(MediaScanner::Options{{first}});
        // Proceeds only once the scan is surely running, bounded at 30 s.
        QVERIFY(reached.tryAcquire(1, 30000));
        // Issued while the first scan is held. The scanner must ignore it.
        scanner->startScan(MediaScanner::Options{{other}});
        release.release();
        QVERIFY(finished.wait(30000));
        // The 2 files of the first location. The ignored scan added nothing.
        QCOMPARE(observer.results.size(), 2);
        QVERIFY(!observer.messages().contains(QStringLiteral("Scanning: other (%1)").arg(other)));
        // Once the scanner has stopped its thread, nothing more can arrive.
        scanner.reset();
        QCoreApplication::processEvents();
        QCOMPARE(observer.finishedCount, 1);
        QCOMPARE(observer.messages().count(QStringLiteral("Scanning 1 location(s)...")), 1);
    }

    void nextScanFromTheResultHandlerIsAccepted()
    {
        QTemporaryDir tmp;
        const QString first = tmp.path() + QStringLiteral("/first");
        const QString other = tmp.path() + QStringLiteral("/other");
        Fixture a(first);
        QVERIFY(!a.addFolder(Fixture::numberedFolder(QStringLiteral("1"), 1, 1)).isEmpty());
        Fixture b(other);
        QVERIFY(!b.addFolder(Fixture::numberedFolder(QStringLiteral("1"), 3, 20)).isEmpty());

        MediaScanner scanner;
        ScanObserver observer(&scanner);
        QSignalSpy finished(&observer, &ScanObserver::finished);
        // Runs on the main thread when the queued result arrives, and starts the next scan from
        // inside that handler.
        connect(&observer, &ScanObserver::finished, &observer, [&] {
            if (observer.finishedCount == 1)
                scanner.startScan(MediaScanner::Options{{other}});
        });
        scanner.startScan(MediaScanner::Options{{first}});
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 30000);
        // results was replaced by the second scan's 3 files.
        QCOMPARE(observer.results.size(), 3);
    }

    void scanStartedFromTheResultHandlerKeepsItsClaim()
    {
        QTemporaryDir tmp;
        const QString first = tmp.path() + QStringLiteral("/first");
        const QString other = tmp.path() + QStringLiteral("/other");
        const QString third = tmp.path() + QStringLiteral("/third");
        Fixture a(first);
        QVERIFY(!a.addFolder(Fixture::numberedFolder(QStringLiteral("1"), 1, 1)).isEmpty());
        Fixture b(other);
        QVERIFY(!b.addFolder(Fixture::numberedFolder(QStringLiteral("1"), 3, 20)).isEmpty());
        Fixture c(third);
        QVERIFY(!c.addFolder(Fixture::numberedFolder(QStringLiteral("1"), 2, 40)).isEmpty());

        MediaScanner scanner;
        ScanObserver observer(&scanner);
        // Keeps the first scan's thread alive for a while after its result
        // went out, so the next scan is accepted before that thread ends.
        QSemaphore never;
        std::atomic_int results{0};
        // The direct slot runs on the first scan's thread right after the result is sent, and
        // holds that thread for up to 500 ms.
        connect(
            &scanner, &MediaScanner::scanFinished, &scanner,
            [&](const QList<MediaFile>&) {
                // fetch_add returns the previous count, so only the first result waits.
                if (results.fetch_add(1) == 0)
                    never.tryAcquire(1, 500);
            },
            Qt::DirectConnection);
        // The handler runs while the first thread is still held. "other" must be accepted and
        // "third" refused.
        connect(&observer, &ScanObserver::finished, &observer, [&] {
            if (observer.finishedCount == 1) {
                scanner.startScan(MediaScanner::Options{{other}});
                // The ending thread must not have given up the new scan's claim.
                scanner.startScan(MediaScanner::Options{{third}});
            }
        });
        scanner.startScan(MediaScanner::Options{{first}});
        // Two results: first and other.
        QTRY_COMPARE_WITH_TIMEOUT(observer.finishedCount, 2, 30000);
        QCOMPARE(observer.results.size(), 3);
        const QStringList msgs = observer.messages();
        QVERIFY(!msgs.contains(QStringLiteral("Scan cancelled by user")));
        QVERIFY(!msgs.contains(QStringLiteral("Scanning: third (%1)").arg(third)));
        // Two opening lines, for first and other. None for third.
        QCOMPARE(msgs.count(QStringLiteral("Scanning 1 location(s)...")), 2);
    }

    // Cancelling while a folder read hangs ends the scan all the same, with
    // what the other folders gave; the hung task is given up.
    void cancelTooLateToStop()
    {
        // A cancel that lands once the scan can no longer stop is answered:
        // the results stand, and the console says why.
        QTemporaryDir tmp;
        Fixture a(tmp.path() + QStringLiteral("/vol"));
        QVERIFY(!a.addFolder(Fixture::numberedFolder(QStringLiteral("1"), 3, 1)).isEmpty());
        // Static hook, called on the scan thread once the last point where a scan can stop has
        // passed. It cancels from there.
        MediaScanner::setPastLastStopHookForTesting([](MediaScanner* scanner) { scanner->cancel(); });
        // Clears the hook on every exit, so later tests run without it.
        const auto unhook = qScopeGuard([] { MediaScanner::setPastLastStopHookForTesting({}); });
        MediaScanner scanner;
        ScanObserver observer(&scanner);
        QVERIFY(scan(scanner, observer, {a.root()}));
        const QStringList msgs = observer.messages();
        QCOMPARE(observer.results.size(), 3);
        QVERIFY(!msgs.contains(QStringLiteral("Scan cancelled by user")));
        QVERIFY(msgs.contains(QStringLiteral("Scan complete: 3 files found")));
        QCOMPARE(msgs.last(),
                 QStringLiteral("Cancel came too late to stop this scan: it was finalising, so its "
                                "results are shown."));
    }

    void cancelWhileAFolderReadHangs()
    {
        QTemporaryDir tmp;
        const QString volume = tmp.path() + QStringLiteral("/vol");
        QVERIFY(writeVolumeWithHungFolder(volume));
        if (!HungFile::supported())
            QSKIP("this system has no named pipes in folders");
        // The pipe takes the place of folder 2's missing PMR, so reading it blocks until release.
        HungFile pipe(mxfRootOf(volume) + QStringLiteral("/2/msmFMID.pmr"));
        QVERIFY(pipe.isValid());

        MediaScanner scanner;
        ScanObserver observer(&scanner);
        QSignalSpy finished(&observer, &ScanObserver::finished);
        scanner.startScan(MediaScanner::Options{{volume}});
        // Waits until folder 2's task is blocked in the read.
        QTRY_VERIFY_WITH_TIMEOUT(pipe.readerHeld(), 30000);
        // The other two folders finish first, however slow the machine: only
        // the hung task is left on the pool when the cancel comes.
        QTRY_COMPARE_WITH_TIMEOUT(scanThreadPool()->activeThreadCount(), 1, 30000);
        scanner.cancel();
        // The scanner may wait out its grace period for the hung task, and 15 s of margin is added
        // on top.
        QVERIFY(finished.wait(ScanBatch::stopGraceMs + 15000));
        QCOMPARE(observer.finishedCount, 1);
        // 3 + 4 files from folders 1 and 3. Folder 2 gives nothing.
        QCOMPARE(observer.results.size(), 7);
        for (const MediaFile& f : std::as_const(observer.results))
            QVERIFY(f.folder != QStringLiteral("2"));
        const QStringList msgs = observer.messages();
        QCOMPARE(msgs.last(), QStringLiteral("Scan cancelled by user"));
        QVERIFY(!msgs.contains(QStringLiteral("  No msmFMID.pmr in /2")));

        // The read ends at last; the given-up task finishes on its own copies.
        pipe.release();
        QVERIFY(scanThreadPool()->waitForDone(30000));
        QCoreApplication::processEvents();
        QCOMPARE(observer.finishedCount, 1);
        QCOMPARE(observer.results.size(), 7);
    }

    // A volume unmounted in the middle of a scan: the folder that could no
    // longer be listed and the files that could no longer be read are named
    // in the console with the system's reason, and the scan does not call
    // itself complete.
    void volumeGoneMidScanIsReportedIncomplete()
    {
        if (!HungFile::supported())
            QSKIP("this system has no named pipes in folders");
        QTemporaryDir tmp;
        const QString volume = tmp.path() + QStringLiteral("/vol");
        // 64 MiB (64 << 20 = 67108864 bytes). The test is skipped with the system's reason when
        // the mount fails.
        ScopedMount disk = ScopedMount::tmpfs(volume, qint64(64) << 20);
        if (!disk.ok)
            QSKIP(qPrintable(disk.why));
        QVERIFY(writeVolumeWithHungFolder(volume));
        const QString mxf = mxfRootOf(volume);
        HungFile pipe(mxf + QStringLiteral("/2/msmFMID.pmr"));
        QVERIFY(pipe.isValid());

        MediaScanner scanner;
        ScanObserver observer(&scanner);
        QSignalSpy finished(&observer, &ScanObserver::finished);
        scanner.startScan(MediaScanner::Options{{volume}});
        QTRY_VERIFY_WITH_TIMEOUT(pipe.readerHeld(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(scanThreadPool()->activeThreadCount(), 1, 30000);
        // Folders 1 and 3 are listed; folder 2 waits in its database read.
        disk.unmount();
        // Checks the unmount really removed the tree before the hung read continues.
        QVERIFY(!QFileInfo::exists(mxf));
        // Folder 2's task now resumes and finds its folder gone.
        pipe.release();
        QVERIFY(finished.wait(60000));

        QCOMPARE(observer.results.size(), 7);
        const QStringList msgs = observer.messages();
        const QString gone = QStringLiteral("No such file or directory");
        const LogMsg* folder = observer.find(QStringLiteral("  Cannot read folder %1/2: %2").arg(mxf, gone));
        QVERIFY2(folder, qPrintable(msgs.join(QLatin1Char('\n'))));
        QCOMPARE(folder->level, QtCriticalMsg);
        // Folder 1's 3 files and folder 3's 4 were listed but could no longer be read. They are
        // counted, at critical level.
        const LogMsg* first = observer.find(QStringLiteral("  3 file(s) in %1/1 could not be read: %2").arg(mxf, gone));
        QVERIFY2(first, qPrintable(msgs.join(QLatin1Char('\n'))));
        QCOMPARE(first->level, QtCriticalMsg);
        QVERIFY(observer.find(QStringLiteral("  4 file(s) in %1/3 could not be read: %2").arg(mxf, gone)));
        // 7 files still come back, but the three failures make the summary read incomplete.
        const LogMsg* end =
            observer.find(QStringLiteral("Scan incomplete: 7 files found; 3 folder(s) could not be read"));
        QVERIFY2(end, qPrintable(msgs.join(QLatin1Char('\n'))));
        QCOMPARE(end->level, QtWarningMsg);
        for (const QString& m : msgs)
            QVERIFY2(!m.startsWith(QStringLiteral("Scan complete")), qPrintable(m));
    }

    // A location that ends in a separator, as a root does ("/", "C:/"):
    // paths built from it carry one separator, in the console and in the records.
    void locationsEndingInASeparatorJoinOnce()
    {
        // avidMxfPath adds no second separator after a root that already ends in one.
        QCOMPARE(avidMxfPath(QStringLiteral("/")), QStringLiteral("/Avid MediaFiles/MXF"));
        QCOMPARE(avidMxfPath(QStringLiteral("C:/")), QStringLiteral("C:/Avid MediaFiles/MXF"));
        QCOMPARE(avidMxfPath(QStringLiteral("/mnt/vol")), QStringLiteral("/mnt/vol/Avid MediaFiles/MXF"));

        QTemporaryDir tmp;
        const QString parent = tmp.path() + QStringLiteral("/mnt");
        Fixture fixture(parent + QStringLiteral("/vol"));
        QVERIFY(!fixture.addFolder(Fixture::numberedFolder(QStringLiteral("1"), 2, 1)).isEmpty());
        // The parent reaches the volume by search, and the volume is given directly. Both end in
        // '/'.
        for (const QString& location : {parent + QLatin1Char('/'), parent + QStringLiteral("/vol/")}) {
            MediaScanner scanner;
            ScanObserver observer(&scanner);
            QVERIFY(scan(scanner, observer, {location}));
            QCOMPARE(observer.results.size(), 2);
            const QStringList msgs = observer.messages();
            for (const QString& m : msgs) {
                // The location's own line quotes it as given.
                if (m.startsWith(QStringLiteral("Scanning: ")))
                    continue;
                // No built path may contain "//".
                QVERIFY2(!m.contains(QStringLiteral("//")), qPrintable(m));
            }
            for (const MediaFile& f : std::as_const(observer.results)) {
                QVERIFY2(!f.filePath.contains(QStringLiteral("//")), qPrintable(f.filePath));
                QVERIFY2(!f.volumePath.contains(QStringLiteral("//")), qPrintable(f.volumePath));
            }
        }
    }

    // An empty folder that still lists is simply empty; the scan is complete.
    // A folder's files come in the order of their lower-case names, and each
    // record's extension is its own suffix in lower case, whatever the file
    // before it had; names whose lower case is longer or holds letters
    // outside the basic plane keep both.
    void folderOrderAndExtensionsOfMixedNames()
    {
        QTemporaryDir tmp;
        // A hand-made folder with no databases, holding empty files.
        const QString folder = mxfRootOf(tmp.path() + QStringLiteral("/vol")) + QStringLiteral("/1");
        QVERIFY(QDir().mkpath(folder));
        const QStringList names = {
            QStringLiteral("b.MXF"),
            QStringLiteral("A.mxf"),
            QStringLiteral("c.Mxf"),
            QString(QChar(0x130)) + QStringLiteral("stanbul.mxf"),
            QStringLiteral("Istanbul.WAV"),
            QStringLiteral("\u00c4rger.wav"),
            QString::fromUcs4(U"\U0001D49Cx.AIF"),
            QStringLiteral("a.aif"),
            QStringLiteral("Zed.omf"),
            QStringLiteral("zeta.OMF"),
        };
        // Zero-length files are enough, since only listing order and extensions are checked.
        for (const QString& name : names) {
            QFile file(folder + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        MediaScanner scanner;
        ScanObserver observer(&scanner);
        QVERIFY(scan(scanner, observer, {tmp.path() + QStringLiteral("/vol")}));

        QStringList expected = names;
        // The order the scanner is expected to use: a comparison of the lower-case names.
        std::sort(expected.begin(), expected.end(),
                  [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
        QStringList listed;
        for (const MediaFile& f : std::as_const(observer.results)) {
            listed.append(f.fileName);
            // The extension is the text after the last dot, lower-cased, built fresh for each
            // record.
            QCOMPARE(f.extension,
                     QLatin1Char('.') + f.fileName.mid(f.fileName.lastIndexOf(QLatin1Char('.')) + 1).toLower());
            QCOMPARE(f.volumePath, QStringLiteral("vol/Avid MediaFiles/MXF/1"));
        }
        QCOMPARE(listed, expected);
    }

    void emptyFolderLeavesTheScanComplete()
    {
        QTemporaryDir tmp;
        const QString volume = tmp.path() + QStringLiteral("/vol");
        Fixture fixture(volume);
        QVERIFY(!fixture.addFolder(Fixture::numberedFolder(QStringLiteral("1"), 2, 1)).isEmpty());
        // A second folder that lists fine and holds nothing.
        QVERIFY(QDir().mkpath(mxfRootOf(volume) + QStringLiteral("/2")));
        MediaScanner scanner;
        ScanObserver observer(&scanner);
        QVERIFY(scan(scanner, observer, {volume}));
        QVERIFY(observer.find(QStringLiteral("Scan complete: 2 files found")));
        for (const QString& m : observer.messages())
            QVERIFY2(!m.contains(QStringLiteral("could not be read")) && !m.contains(QStringLiteral("Cannot read")),
                     qPrintable(m));
    }

    // Reads that hang for good hold their pool threads; the pool lends a
    // thread for each, so the next scan still runs.
    void nextScanRunsWhileReadsHang()
    {
        QTemporaryDir tmp;
        const QString hungVolume = tmp.path() + QStringLiteral("/hung");
        const QString other = tmp.path() + QStringLiteral("/other");
        // One hung folder for each pool thread, so every pool thread blocks.
        const int threads = scanThreadPool()->maxThreadCount();
        Fixture hung(hungVolume);
        if (!HungFile::supported())
            QSKIP("this system has no named pipes in folders");
        std::vector<std::unique_ptr<HungFile>> pipes;
        for (int i = 1; i <= threads; ++i) {
            Fixture::Folder folder = Fixture::numberedFolder(QString::number(i), 1, quint32(i));
            folder.pmr = Db::Missing;
            QVERIFY(!hung.addFolder(folder).isEmpty());
            pipes.push_back(
                std::make_unique<HungFile>(hung.folderPath(QString::number(i)) + QStringLiteral("/msmFMID.pmr")));
            QVERIFY(pipes.back()->isValid());
        }
        Fixture fine(other);
        QVERIFY(!fine.addFolder(Fixture::numberedFolder(QStringLiteral("1"), 3, 100)).isEmpty());
        QVERIFY(!fine.addFolder(Fixture::numberedFolder(QStringLiteral("2"), 2, 200)).isEmpty());

        MediaScanner scanner;
        ScanObserver observer(&scanner);
        QSignalSpy finished(&observer, &ScanObserver::finished);
        scanner.startScan(MediaScanner::Options{{hungVolume}});
        // Each pipe is checked on every call, since readerHeld is evaluated before the &&.
        const auto allHeld = [&pipes] {
            bool all = true;
            for (const auto& pipe : pipes)
                all = pipe->readerHeld() && all;
            return all;
        };
        QTRY_VERIFY_WITH_TIMEOUT(allHeld(), 30000);
        scanner.cancel();
        QVERIFY(finished.wait(ScanBatch::stopGraceMs + 15000));
        // Every folder hung, so the cancelled scan returns no files.
        QVERIFY(observer.results.isEmpty());

        // Every pool thread of the scan still hangs in its read.
        scanner.startScan(MediaScanner::Options{{other}});
        QVERIFY(finished.wait(30000));
        // 3 + 2 files from the second volume, although every earlier pool thread is still blocked.
        QCOMPARE(observer.results.size(), 5);
        QVERIFY(observer.messages().contains(QStringLiteral("Scan complete: 5 files found")));

        for (const auto& pipe : pipes)
            pipe->release();
        // Releases all reads and drains the pool, so later tests start with idle threads.
        QVERIFY(scanThreadPool()->waitForDone(30000));
    }

    // Destroying the scanner while a folder read hangs neither terminates the
    // scan thread nor leaves the task anything of the scanner or that thread:
    // when its read ends it finishes on the shared state alone (the sanitizer
    // build catches any use of freed memory).
    void destroyedWhileAFolderReadHangs()
    {
        QTemporaryDir tmp;
        const QString volume = tmp.path() + QStringLiteral("/vol");
        QVERIFY(writeVolumeWithHungFolder(volume));
        if (!HungFile::supported())
            QSKIP("this system has no named pipes in folders");
        HungFile pipe(mxfRootOf(volume) + QStringLiteral("/2/msmFMID.pmr"));
        QVERIFY(pipe.isValid());
        // The test fails if the scanner warns that its thread did not quit in time.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("did not quit within")));

        auto scanner = std::make_unique<MediaScanner>();
        ScanObserver observer(scanner.get());
        scanner->startScan(MediaScanner::Options{{volume}});
        QTRY_VERIFY_WITH_TIMEOUT(pipe.readerHeld(), 30000);
        QElapsedTimer closing;
        closing.start();
        scanner.reset();
        // Destruction must return sooner than the scanner's stop grace period, so it does not wait
        // for the hung read.
        QCOMPARE_LT(closing.elapsed(), qint64(ScanBatch::stopGraceMs));
        QCoreApplication::processEvents();
        // A destroyed scanner delivers no result, neither now nor once the read ends.
        QCOMPARE(observer.finishedCount, 0);

        pipe.release();
        QVERIFY(scanThreadPool()->waitForDone(30000));
        QCoreApplication::processEvents();
        QCOMPARE(observer.finishedCount, 0);
    }

    // Slow mode pauses each folder task; a cancel cuts the pauses short
    // instead of waiting them out.
    void cancelInSlowModeIsPrompt()
    {
        QTemporaryDir tmp;
        const QString volume = tmp.path() + QStringLiteral("/vol");
        Fixture fixture(volume);
        for (int i = 1; i <= 12; ++i)
            QVERIFY(!fixture.addFolder(Fixture::numberedFolder(QString::number(i), 1, quint32(i))).isEmpty());
        // A global switch. The scope guard turns it off on every exit.
        slowModeEnabled.store(true);
        const auto fast = qScopeGuard([] { slowModeEnabled.store(false); });

        MediaScanner scanner;
        ScanObserver observer(&scanner);
        QSignalSpy finished(&observer, &ScanObserver::finished);
        scanner.startScan(MediaScanner::Options{{volume}});
        // The folder tasks are running: each has its folder done within
        // moments and then pauses.
        QTRY_VERIFY_WITH_TIMEOUT(scanThreadPool()->activeThreadCount() > 0, 30000);
        QElapsedTimer sinceCancel;
        sinceCancel.start();
        scanner.cancel();
        QVERIFY(finished.wait(30000));
        // The cancel must end the scan within 2 s, well short of sitting out each folder's pause.
        QCOMPARE_LT(sinceCancel.elapsed(), qint64(2000));
        QCOMPARE(observer.messages().last(), QStringLiteral("Scan cancelled by user"));
    }

    void destroyedDuringScanDeliversNoResult()
    {
        QTemporaryDir tmp;
        const QString volume = tmp.path() + QStringLiteral("/vol");
        Fixture fixture(volume);
        QVERIFY(!fixture.addFolder(Fixture::numberedFolder(QStringLiteral("1"), 2, 1)).isEmpty());

        auto scanner = std::make_unique<MediaScanner>();
        ScanObserver observer(scanner.get());
        QSemaphore reached;
        QSemaphore never;
        connect(
            scanner.get(), &MediaScanner::scanProgress, scanner.get(),
            [&](int current, int total, const QString&) {
                // The location's start signal. Holding it for up to 1.5 s makes the reset start
                // while the scan thread is inside the emit.
                if (current == 0 && total == 0) {
                    reached.release();
                    // Holds the scan until the destructor has begun.
                    never.tryAcquire(1, 1500);
                }
            },
            Qt::DirectConnection);
        scanner->startScan(MediaScanner::Options{{volume}});
        QVERIFY(reached.tryAcquire(1, 30000));
        scanner.reset();
        QCoreApplication::processEvents();
        // No result reaches the observer after destruction.
        QCOMPARE(observer.finishedCount, 0);
    }
};

// A main built on QCoreApplication, with no widgets, which is all the scanner's signals need.
QTEST_GUILESS_MAIN(TestMediaScanner)
#include "tst_mediascanner.moc"

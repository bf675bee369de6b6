/*
 * Exercises the media manager's copy, move and delete runs end to end on real files, temporary
 * mounts and injected faults, checking what lands on disk, what the signals report and what the
 * operations journal records. Each test writes pattern files under its own work folder, starts a
 * run and waits with QTRY until a Recorder, fed through queued connections, has seen
 * operationFinished. Moment hooks, rename hooks, folder-commit observers and direct-connected
 * signal handlers let a test act at one exact point of a run: cancelling, corrupting a copy,
 * filling a disk or unmounting. initTestCase keeps home, data and journal folders inside one
 * temporary root; init gives every row a fresh work folder; cleanup checks that nothing was left
 * behind.
 */
#include "core/avidnames.h"
#include "core/debugswitches.h"
#include "core/mediafile.h"
#include "ops/mediamanager.h"
#include "ops/oplog.h"
#include "ops/oprecovery.h"
#include "ops/parkguard.h"
#include "ops/verifiedcopy.h"
#include "platform/diskcommit.h"
#include "platform/diskreader.h"
#include "platform/filechangetime.h"
#include "platform/fileidentity.h"
#include "platform/renamenoreplace.h"
#include "platform/systemtrash.h"
#include "scan/medianames.h"
#include "tests/support/casefoldmount.h"
#include "tests/support/exfatvolume.h"
#include "tests/support/filebytes.h"
#include "tests/support/fileprobe.h"
#include "tests/support/hardlink.h"
#include "tests/support/journalrecords.h"
#include "tests/support/loopvolume.h"
#include "tests/support/mediarecords.h"
#include "tests/support/rawname.h"
#include "tests/support/renamehook.h"
#include "tests/support/scopedmount.h"
#include "tests/support/scopedtemporaryhome.h"
#include "tests/support/symboliclink.h"
#include "tests/support/temporaryhome.h"
#include "tests/support/wine.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <tuple>

namespace {

// One operationItemDone signal as the recorder stores it, with the fields in the signal's own
// argument order, so tests can index items in the order the window would hear of them.
struct ItemRecord
{
    QString fileName;
    QString filePath;
    // A skipped item arrives with success true and skipped true (the conflicts rows with Skip
    // expect exactly that), so code counting failures must look at both flags, not at success
    // alone.
    bool success = false;
    QString error;
    bool skipped = false;
};

// Collects a manager's signals on the test's thread, as the window does.
class Recorder : public QObject
{
public:
    // Every connection is queued, so each handler runs on the thread that owns the recorder, the
    // test's thread, whenever its event loop turns; QTRY_VERIFY and QTRY_COMPARE spin that loop
    // while they wait. The lists are therefore only ever touched from one thread and need no lock,
    // whatever thread the manager emits from.
    explicit Recorder(MediaManager* manager)
    {
        connect(
            manager, &MediaManager::operationItemDone, this,
            [this](QString fileName, QString filePath, bool success, QString error, bool skipped) {
                items.append({fileName, filePath, success, error, skipped});
            },
            Qt::QueuedConnection);
        connect(
            manager, &MediaManager::operationLog, this,
            [this](QtMsgType level, QString message) {
                // Each log keeps its level as well as its text, so a test can tell a warning
                // summary from an info one, as faultDiskFull does when it expects the final
                // summary at QtWarningMsg.
                logs.append({level, message});
            },
            Qt::QueuedConnection);
        connect(
            manager, &MediaManager::operationProgress, this,
            [this](QString fileName, int current, int total, double pct) {
                // One entry per progress report, in arrival order; several tests walk this list to
                // check that current never goes down from one report to the next.
                progress.append({fileName, current, total, pct});
            },
            Qt::QueuedConnection);
        connect(
            manager, &MediaManager::clipHarbourTrashUsed, this,
            [this](QString folder, int count) {
                // Only the latest folder and count are kept; trashSignals tells how many such
                // signals came, for example one per delete run in deleteToOwnTrash and none at all
                // where the system trash took every file.
                trashFolder = folder;
                trashCount = count;
                ++trashSignals;
            },
            Qt::QueuedConnection);
        connect(
            manager, &MediaManager::operationFinished, this,
            [this](int succeeded, int failed) {
                // finished stays empty until the run ends, which is what every test polls with
                // has_value(); finishedSignals counts arrivals so a run that reported its end
                // twice could be noticed.
                finished = {succeeded, failed};
                ++finishedSignals;
            },
            Qt::QueuedConnection);
    }

    // current is the 1-based position of the item in the list handed to the run, total the length
    // of that list and pct the item's byte progress from 0 to 100; copyVerifiesEveryFile indexes
    // perFile[current - 1] on exactly that basis.
    struct Progress
    {
        QString fileName;
        int current;
        int total;
        double pct;
    };

    // Exact match on the whole message text, whatever its level; logStartsWith below is the prefix
    // form, used where a message ends in a path, a size or a count the test cannot predict.
    bool hasLog(const QString& text) const
    {
        for (const auto& entry : logs)
            if (entry.second == text)
                return true;
        return false;
    }
    // Counts entries of one level, so a test can assert that no warning was logged at all, as the
    // trash tests do, or that exactly one was.
    int countLogs(QtMsgType level) const
    {
        int n = 0;
        for (const auto& entry : logs)
            if (entry.first == level)
                ++n;
        return n;
    }
    bool logStartsWith(const QString& head) const
    {
        for (const auto& entry : logs)
            if (entry.second.startsWith(head))
                return true;
        return false;
    }

    QList<ItemRecord> items;
    QList<QPair<QtMsgType, QString>> logs;
    QList<Progress> progress;
    // Succeeded and failed counts as the manager reports them; skipped items appear in neither,
    // which is why the skip rows of the conflicts test expect (0, 0).
    std::optional<QPair<int, int>> finished;
    int finishedSignals = 0;
    QString trashFolder;
    int trashCount = 0;
    int trashSignals = 0;
};

// Deterministic test data: the same size and seed always give the same bytes, so a test
// regenerates expected contents instead of keeping copies, and different seeds make files of equal
// size differ. Each output byte is the low eight bits of a 32-bit state advanced by three
// shift-and-xor steps; a size of 0 gives an empty array and a loop that never runs.
QByteArray patternBytes(qint64 size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    // The seed is xored into a fixed nonzero start value; for the small seeds used throughout the
    // state never starts at zero, which would make every later step zero as well.
    quint32 x = 2166136261u ^ quint32(seed);
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // char(x) keeps only the low byte of the state; the array was sized with
        // Qt::Uninitialized, so every index has to be written by this loop.
        data[i] = char(x);
    }
    return data;
}

// The set-up of a run onto a volume of its own: a small tmpfs at
// <work>/<folder> (none where `volumeBytes` is 0: the run goes to <work>/dest
// on the test's own disk), pattern files under <work>/src, a manager and the
// recorder of its signals. Where the machine cannot mount one, `ok()` is
// false and `why()` says why, for a QSKIP.
class VolumeRun
{
public:
    // dest starts as <work>/dest, which init() has already created, and is moved to the mount
    // point when a volume is asked for; where the mount fails dest still takes the mount point, so
    // callers check ok() and skip before using it.
    VolumeRun(const QString& work, qint64 volumeBytes, const QString& folder = QStringLiteral("other"))
        : work(work)
        , dest(work + QStringLiteral("/dest"))
    {
        if (volumeBytes > 0) {
            volume.emplace(ScopedMount::tmpfs(work + QLatin1Char('/') + folder, volumeBytes));
            dest = volume->mountPoint;
        }
    }

    // True where no volume was asked for; otherwise the mount's own verdict, with why() carrying
    // the reason the test passes to QSKIP.
    bool ok() const { return !volume || volume->ok; }
    QString why() const { return volume ? volume->why : QString(); }

    // Writes <work>/src/<relative> with `size` pattern bytes and lists it,
    // in media folder `mediaFolder`, for the run.
    bool addFile(const QString& relative, qint64 size, int seed, const QString& mediaFolder = QStringLiteral("1"))
    {
        // contents grows before the write, so contents[i] lines up with files[i] only while every
        // call succeeds; callers wrap each call in QVERIFY, which ends the test at the first
        // failure, so a mismatched pair is never used.
        const QString path = work + QStringLiteral("/src/") + relative;
        contents.append(patternBytes(size, seed));
        if (!writeFile(path, contents.last()))
            return false;
        // The media folder is what a run with preserveStructure puts between the destination's
        // media tree and the file name: folder "1" lands under .../MXF/1/, folder "2" under
        // .../MXF/2/.
        files.append(mediaFile(path, mediaFolder));
        return true;
    }

    // Copies or moves the listed files into `into` (the run's destination
    // when empty).
    void start(bool move, const QHash<QString, MediaManager::ConflictPolicy>& policies = {},
               const QString& into = QString(), bool preserveStructure = false)
    {
        // An empty into means the run's own destination; fullJournalDiskStopsTheRun and
        // destinationTurnsReadOnlyMidRun pass a folder below it instead, and
        // itemEndedEarlyKeepsListOrder passes dest itself with preserveStructure set.
        const QString target = into.isEmpty() ? dest : into;
        if (move)
            manager.executeMove(files, target, preserveStructure, policies);
        else
            manager.executeCopy(files, target, preserveStructure, policies);
    }

    // A no-op where the run had no volume, so tests can call it at their end whichever way the run
    // was set up.
    void unmount()
    {
        if (volume)
            volume->unmount();
    }

    const QString work;
    // Empty for a run on the test's own disk, so no mount is made and ok() is true.
    std::optional<ScopedMount> volume;
    // The volume's root, or <work>/dest.
    QString dest;
    QList<MediaFile> files;
    QList<QByteArray> contents;
    // Declared after volume and before rec: rec's constructor needs the manager to exist already,
    // and since members are destroyed in reverse order the recorder goes first, then the manager,
    // and the volume is released only after the manager is gone.
    MediaManager manager;
    Recorder rec{&manager};
};

// The rows of a test that runs once as a copy and once as a move.
void copyAndMoveRows()
{
    // Shared by every data-driven test whose steps are the same for a copy and a move; the row
    // name becomes part of the work folder's name through init().
    QTest::addColumn<bool>("move");
    QTest::newRow("copy") << false;
    QTest::newRow("move") << true;
}

// Every hidden leftover a run may make: originals set aside by a replacing copy or move, the
// system-trash probe and temporary copies carrying the journal's marker. QDir::Hidden and
// QDir::System are needed because these names start with a dot; most tests expect this list to be
// empty once a run has finished.
QStringList hiddenLeftovers(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String(".__copyreplace_")) || path.contains(QLatin1String(".__movereplace_"))
            || path.contains(QLatin1String(".ch_trashprobe_")) || path.contains(QLatin1String(OpLog::TempMarker)))
            out.append(path);
    }
    return out;
}

// The set-aside originals among the hidden files under `folder`.
QStringList parkedOriginals(const QString& folder)
{
    // Only the set-aside originals, without probes or temporary copies; tests that expect an
    // original still parked after a failed restore compare this list's size with 1 and read its
    // bytes.
    QStringList out;
    for (const QString& path : hiddenLeftovers(folder))
        if (path.contains(QLatin1String(".__copyreplace_")) || path.contains(QLatin1String(".__movereplace_")))
            out.append(path);
    return out;
}

// Whether some file under `folder` (hidden ones included) holds `data`.
bool heldSomewhere(const QString& folder, const QByteArray& data)
{
    // Size is compared first so that only files of the right length are read in full;
    // twoRunsOntoOneNameLoseNothing uses this to prove that each of three contents survived
    // somewhere, under any name.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).size() == data.size() && readAll(path) == data)
            return true;
    }
    return false;
}

// Another program puts a new file at `swapTarget` the moment the run first
// renames that name (the park), after the run checked what lay there.
QByteArray swapTarget;
// Makes the swap happen once per test even though every rename of the process passes through the
// hook; fileSwappedBeforeTheParkStays resets it to false before installing the hook.
std::atomic<bool> swapDone{false};

// Rename hook called with the source path of each rename. When that path is swapTarget and no swap
// has happened yet, it writes "newcomer" to a sibling .fresh file and renames that over the
// target, so the file the run then renames is not the one it examined. Every other rename passes
// untouched, and the hook returns 0 in every case.
int swapBeforeRename(const char* from)
{
    if (swapTarget.isEmpty() || swapTarget != from || swapDone.exchange(true))
        return 0;
    const QString target = QFile::decodeName(swapTarget);
    const QString fresh = target + QStringLiteral(".fresh");
    QFile file(fresh);
    // 8 is the length of "newcomer"; the swap is made only where the whole text was written, so
    // the test's later comparison with "newcomer" holds.
    if (file.open(QIODevice::WriteOnly) && file.write("newcomer") == 8) {
        file.close();
        std::rename(QFile::encodeName(fresh).constData(), swapTarget.constData());
    }
    return 0;
}

// Upper bound, in milliseconds, for every QTRY wait on a run's end: a run that never finishes
// fails its test after 60 seconds instead of hanging the whole binary.
constexpr int waitMs = 60000;

// Listens to the copy moments for one test; unhooks when it goes.
struct MomentHook
{
    // Installs the copy core's single moment hook for the scope of one test and clears it with an
    // empty function on destruction, so no later test sees an earlier one's hook. A second
    // MomentHook alive at the same time would replace the first. The hooks given here keep their
    // state in atomics or behind a mutex, since destinationTurnsReadOnlyMidRun shows three copies
    // reaching one moment at once.
    explicit MomentHook(std::function<void(CopyCore::Moment, const QString&)> hook)
    {
        CopyCore::setMomentHook(std::move(hook));
    }
    ~MomentHook() { CopyCore::setMomentHook({}); }
};

// The file a run writes for `dst` before it renames it into place: the
// destination's name, the temporary marker and a UUID.
bool isCopyFor(const QString& path, const QString& dst)
{
    // A prefix test: for dst /d/A.mxf it matches /d/A.mxf followed by the marker and any UUID, but
    // not /d/A.mxf itself, so a hook can single out the temporary file of one item among several
    // in flight.
    return path.startsWith(dst + QLatin1String(OpLog::TempMarker));
}

// The item error expected whenever someone else's file takes the destination name between the
// run's check and its write; newcomerAtDestinationStays and fileSwappedBeforeTheParkStays compare
// it word for word.
const QString appearedText = QStringLiteral(
    "Not written: a file appeared at this destination after the preview and was left as it is. Run the operation "
    "again to choose Replace or Keep Both.");

} // namespace

// QtTest runs the private slots in declaration order, each wrapped by init() and cleanup(), and
// every slot ending in _data feeds rows to the slot of the same name without that suffix.
class TestMediaManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void destinationPathFor_data();
    void destinationPathFor();
    void findFreeCopyName_data();
    void findFreeCopyName();
    void findFreeCopyNameAllTaken();
    void summaryText_data();
    void summaryText();

    void renameNeverReplacesOrCopies();
    void folderCommit();
    void copyVerifiesEveryFile();
    void copyWithoutVerification();
    void verifiedCopyHelper();
    void moveSameVolumeIsRename();
    void moveForcedCopyPath();
    void readOnlyFiles_data();
    void readOnlyFiles();
    void moveAcrossVolumes();
    void itemsInFlightAcrossVolumes_data();
    void itemsInFlightAcrossVolumes();
    void keepBothItemsInFlight_data();
    void keepBothItemsInFlight();
    void cancelWithItemsInFlight_data();
    void cancelWithItemsInFlight();
    void originalBehindACancelledItemInFlight_data();
    void originalBehindACancelledItemInFlight();
    void sameVolumeMovesInBatches();
    void itemEndedEarlyKeepsListOrder_data();
    void itemEndedEarlyKeepsListOrder();
    void temporaryFileNamedBeforeItIsMade_data();
    void temporaryFileNamedBeforeItIsMade();
    void conflicts_data();
    void conflicts();
    void twoFilesOfOneName_data();
    void twoFilesOfOneName();
    void replaceJournalRecords();
    void moveKeepsSetAsideUntilTheEnd();
    void fullJournalDiskStopsTheRun_data();
    void fullJournalDiskStopsTheRun();
    void destinationTurnsReadOnlyMidRun_data();
    void destinationTurnsReadOnlyMidRun();
    void cancelInThirdOfFive_data();
    void cancelInThirdOfFive();
    void stopBeforeFirstFile();

    void deleteToSystemTrash();
    void systemTrashRecordIsEscaped();
    void deleteToOwnTrash();
    void deleteWithTrashRootOverride();

    void faultDiskFull_data();
    void faultDiskFull();
    void faultReadOnlyDestination();
    void faultSourceGrows();
    void faultSourceCannotBeRemoved();
    void faultCorruptedBeforeReadBack_data();
    void faultCorruptedBeforeReadBack();
    void faultParkedFileCannotGoBack();

    void newcomerAtDestinationStays_data();
    void newcomerAtDestinationStays();
    void danglingLinkAtDestinationIsAConflict_data();
    void danglingLinkAtDestinationIsAConflict();
    void replaceCommitsTheCopyBeforeTheOriginalGoes_data();
    void replaceCommitsTheCopyBeforeTheOriginalGoes();
    void readBackReadsTheDisk_data();
    void readBackReadsTheDisk();
    void failedEndRecordUndoesTheReplacingMove();
    void longNamesCanBeReplaced_data();
    void longNamesCanBeReplaced();
    void recoveryCopyBackOfALongName();
    void intoTheFilesOwnFolder_data();
    void intoTheFilesOwnFolder();
    void claimsThroughALinkedFolder_data();
    void claimsThroughALinkedFolder();
    void ownTrashPlaceThroughLinks();
    void deleteThroughALinkedFolderStaysInTheTrash();
    void copiesKeepTheModificationTime_data();
    void copiesKeepTheModificationTime();
    void deleteOpNamesItsOwnTrashPlace();
    void deleteTakesBackWhatTheTrashMislaid();
    void deleteProbeIsNamedAfterTheJournal();
    void folderCommitsCounted();

    void caseInsensitiveDestination_data();
    void caseInsensitiveDestination();
    void runsOwnFileIsNeverTheOriginal_data();
    void runsOwnFileIsNeverTheOriginal();
    void twoRunsOntoOneNameLoseNothing();
    void sourceChangedInPlace_data();
    void sourceChangedInPlace();
    void sourceReplacedDuringReadBack_data();
    void sourceReplacedDuringReadBack();
    void destinationUnmountedMidRun_data();
    void destinationUnmountedMidRun();
    void destinationMustExist();
    void nameThatIsNotUtf8IsRefused();
    void folderSwappedForALinkMidCopy();
    void fullDestinationStopsTheRun_data();
    void fullDestinationStopsTheRun();
    void journalNamesTheTemporaryFile();
    void renameRefusedBetweenTwoMountsOfOneVolume();
    void fileSwappedBeforeTheParkStays_data();
    void fileSwappedBeforeTheParkStays();
    void ontoAVolumeWithoutLinks_data();
    void ontoAVolumeWithoutLinks();
    void deleteOnAVolumeWithoutLinks();

    // Folders resolved once a run.
    void linkedSubfolderClaimsItsRealPlace_data();
    void linkedSubfolderClaimsItsRealPlace();

    // Two items in flight on one volume.
    void itemsInFlightOnOneVolume_data();
    void itemsInFlightOnOneVolume();
    void failedItemInFlightOnOneVolume_data();
    void failedItemInFlightOnOneVolume();
    void sourceInFlightIsNotReplaced();
    void hashFileReadsWhatTheDiskHolds();

private:
    // Inside the temporary root, so the journal folder goes with the root at the end; cleanup also
    // empties it after every test.
    QString journalDir() const { return root.filePath(QStringLiteral("journal")); }
    // Home, XDG data and journal folders all inside the root, so trash, data files and journals
    // never reach the real user's folders; deleteTakesBackWhatTheTrashMislaid puts the same set
    // back after it changes HOME.
    TemporaryHome testHome() const
    {
        return {.home = root.filePath(QStringLiteral("home")),
                .dataHome = root.filePath(QStringLiteral("xdgdata")),
                .journalDir = journalDir()};
    }
    // Only the journal files, named oplog-*.jsonl, sorted by name; cleanup expects none after a
    // passing run of most tests.
    QStringList journals() const
    {
        return QDir(journalDir()).entryList({QStringLiteral("oplog-*.jsonl")}, QDir::Files, QDir::Name);
    }
    // Keeps a journal readable after the run deletes it: a hard link made
    // while the run is going.
    void keepJournal(MediaManager& manager, const QString& linkPath);

    // Removed with everything in it when the test object goes; work is reset by init() for each
    // test row.
    QTemporaryDir root;
    QString work;
};

void TestMediaManager::initTestCase()
{
    QVERIFY(root.isValid());
    setTemporaryHome(testHome());
    // These environment switches are cleared so a value set in the shell that starts the tests
    // cannot force the copy path, turn the system trash off or move the trash root for every test.
    qunsetenv("CLIPHARBOUR_FORCE_MOVE_COPY");
    qunsetenv("CLIPHARBOUR_DISABLE_OS_TRASH");
    qunsetenv("CLIPHARBOUR_TRASH_ROOT");
    QCoreApplication::setApplicationVersion(QStringLiteral("0.0.2"));
    // The process's working folder becomes an empty folder inside the root; cleanup checks it
    // stays empty, which catches any file a run writes through a relative path, such as a trash
    // that fell back to the working folder.
    QDir().mkpath(root.filePath(QStringLiteral("cwd")));
    QDir::setCurrent(root.filePath(QStringLiteral("cwd")));
}

void TestMediaManager::init()
{
    // One folder per function and row, for example work-conflicts-copy_keep_both for the row "copy
    // keep both" of conflicts, so rows never share files.
    work = root.filePath(QStringLiteral("work-%1").arg(QString::fromLatin1(QTest::currentTestFunction())));
    if (QTest::currentDataTag())
        work +=
            QLatin1Char('-') + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    // Starts each row from an empty folder, whatever an earlier run of the binary left under the
    // same name.
    QDir(work).removeRecursively();
    QVERIFY(QDir().mkpath(work));
    // The destination a run is given exists: the dialog only offers
    // existing folders.
    QVERIFY(QDir().mkpath(work + QStringLiteral("/dest")));
    // Both are process-wide atomics that some tests change; resetting them here keeps one test's
    // setting out of the next, since tests such as copyWithoutVerification do not undo their own.
    verificationEnabled.store(true);
    slowModeEnabled.store(false);
}

// Unsets the switches again so a test that set one and failed part-way does not pass it on, and
// points the journal folder back at journalDir(), which fullJournalDiskStopsTheRun moves onto a
// small disk of its own.
void TestMediaManager::cleanup()
{
    qunsetenv("CLIPHARBOUR_FORCE_MOVE_COPY");
    qunsetenv("CLIPHARBOUR_DISABLE_OS_TRASH");
    qunsetenv("CLIPHARBOUR_TRASH_ROOT");
    qputenv("CLIPHARBOUR_OPLOG_DIR", QFile::encodeName(journalDir()));
    // Nothing of a finished clean run stays in the journal folder.
    if (!QTest::currentTestFailed() && QTest::currentTestFunction() != QByteArray("faultParkedFileCannotGoBack")
        && QTest::currentTestFunction() != QByteArray("fullJournalDiskStopsTheRun"))
        QCOMPARE(journals(), QStringList());
    // faultParkedFileCannotGoBack and fullJournalDiskStopsTheRun are spared the empty-journal
    // check because they leave a journal for the next start by design; the folder is emptied
    // either way so the next test counts only its own journals.
    QDir(journalDir()).removeRecursively();
    // Nothing landed under the working folder (a trash fallback would).
    QCOMPARE(QDir(root.filePath(QStringLiteral("cwd"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

// Hard-links the run's only journal to linkPath on the first progress report, while the run is
// still going; the run deletes its journal when it ends cleanly, but the link keeps the same file
// readable afterwards. The direct connection runs the handler on the emitting thread at the moment
// of the report, and the shared atomic flag makes it one-shot. Where the folder holds no journal
// or more than one, nothing is linked.
void TestMediaManager::keepJournal(MediaManager& manager, const QString& linkPath)
{
    auto made = std::make_shared<std::atomic<bool>>(false);
    const QString dir = journalDir();
    connect(
        &manager, &MediaManager::operationProgress, &manager,
        [made, dir, linkPath](QString, int, int, double) {
            if (made->exchange(true))
                return;
            const QStringList names = QDir(dir).entryList({QStringLiteral("oplog-*.jsonl")}, QDir::Files);
            if (names.size() == 1)
                makeHardLink(dir + QLatin1Char('/') + names.first(), linkPath);
        },
        Qt::DirectConnection);
}

void TestMediaManager::destinationPathFor_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("preserve");
    QTest::addColumn<QString>("expected");
    // The preserved rows put the media tree and the file's folder "1.2" between destination and
    // name; the file's own parent folders on the source side play no part, as the expected paths
    // show.
    QTest::newRow("flat") << "/media/b" << false << QStringLiteral("/media/b/A01.mxf");
    QTest::newRow("preserved") << "/media/b" << true << QStringLiteral("/media/b/Avid MediaFiles/MXF/1.2/A01.mxf");
    // A root as the destination: one separator, not "//" or "N://".
    QTest::newRow("root, flat") << "/" << false << QStringLiteral("/A01.mxf");
    QTest::newRow("root, preserved") << "/" << true << QStringLiteral("/Avid MediaFiles/MXF/1.2/A01.mxf");
    QTest::newRow("drive root") << "N:/" << false << QStringLiteral("N:/A01.mxf");
}

void TestMediaManager::destinationPathFor()
{
    QFETCH(QString, destination);
    QFETCH(bool, preserve);
    QFETCH(QString, expected);
    MediaFile file;
    file.fileName = QStringLiteral("A01.mxf");
    file.folder = QStringLiteral("1.2");
    file.filePath = QStringLiteral("/media/a/Avid MediaFiles/MXF/1.2/A01.mxf");
    QCOMPARE(MediaManager::destinationPathFor(file, destination, preserve), expected);
}

void TestMediaManager::findFreeCopyName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("taken");
    QTest::addColumn<QString>("expected");
    // Numbers start at 01 with at least two digits and grow to three past 99: with 99 copies taken
    // the next is 100. The marker goes before the last suffix only, so clip.v2.mxf becomes
    // clip.v2.Copy.01.mxf, and a name without a suffix simply ends in .Copy.01.
    QTest::newRow("first") << QStringLiteral("A01.mxf") << 0 << QStringLiteral("A01.Copy.01.mxf");
    QTest::newRow("after 01-03") << QStringLiteral("A01.mxf") << 3 << QStringLiteral("A01.Copy.04.mxf");
    QTest::newRow("three digits") << QStringLiteral("A01.mxf") << 99 << QStringLiteral("A01.Copy.100.mxf");
    QTest::newRow("no suffix") << QStringLiteral("README") << 0 << QStringLiteral("README.Copy.01");
    QTest::newRow("two dots") << QStringLiteral("clip.v2.mxf") << 0 << QStringLiteral("clip.v2.Copy.01.mxf");
}

void TestMediaManager::findFreeCopyName()
{
    QFETCH(QString, name);
    QFETCH(int, taken);
    QFETCH(QString, expected);
    const QString path = work + QLatin1Char('/') + name;
    QVERIFY(writeFile(path, "x"));
    // Each name found is written at once, so the next call must step past it; after three rounds
    // .Copy.01 to .Copy.03 exist and the expected answer is .Copy.04.
    for (int n = 1; n <= taken; ++n) {
        const std::optional<QString> next = MediaManager::findFreeCopyName(path);
        QVERIFY(next);
        QVERIFY(writeFile(*next, "x"));
    }
    QCOMPARE(MediaManager::findFreeCopyName(path), std::optional<QString>(work + QLatin1Char('/') + expected));
}

void TestMediaManager::findFreeCopyNameAllTaken()
{
    const QString path = work + QStringLiteral("/A01.mxf");
    // Writes .Copy.01 up to .Copy.999 (the width of 2 pads only 1 to 9); with all of them taken
    // the search has nothing to offer and returns nullopt rather than a four-digit name.
    for (int n = 1; n <= 999; ++n)
        QVERIFY(writeFile(work + QStringLiteral("/A01.Copy.%1.mxf").arg(n, 2, 10, QLatin1Char('0')), QByteArray()));
    QCOMPARE(MediaManager::findFreeCopyName(path), std::nullopt);
}

void TestMediaManager::summaryText_data()
{
    QTest::addColumn<int>("ok");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<QString>("expected");
    // The skipped part appears only when there are skips; a run with none ends its summary at the
    // failed count.
    QTest::newRow("with skips") << 3 << 1 << 2 << QStringLiteral("Copy complete: 3 succeeded, 1 failed, 2 skipped");
    QTest::newRow("no skips") << 3 << 0 << 0 << QStringLiteral("Copy complete: 3 succeeded, 0 failed");
}

void TestMediaManager::summaryText()
{
    QFETCH(int, ok);
    QFETCH(int, failed);
    QFETCH(int, skipped);
    QFETCH(QString, expected);
    QCOMPARE(MediaManager::summaryText(QStringLiteral("Copy"), ok, failed, skipped), expected);
}

void TestMediaManager::renameNeverReplacesOrCopies()
{
    const QString a = work + QStringLiteral("/a.mxf");
    const QString b = work + QStringLiteral("/b.mxf");
    QVERIFY(writeFile(a, "aaa"));
    QVERIFY(writeFile(b, "bbb"));
    QString error;
    // renameNoReplace refuses to overwrite an existing target, reports an error text and leaves
    // both files as they were; the rename to a free name afterwards succeeds and removes the old
    // name.
    QVERIFY(!renameNoReplace(a, b, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readAll(a), QByteArray("aaa"));
    QCOMPARE(readAll(b), QByteArray("bbb"));
    QVERIFY(renameNoReplace(a, work + QStringLiteral("/c.mxf")));
    QVERIFY(!QFile::exists(a));
    QCOMPARE(readAll(work + QStringLiteral("/c.mxf")), QByteArray("aaa"));

    // 1 MiB is plenty: the mount only has to be a different file system, and onto it the rename
    // must fail rather than fall back to a copy, leaving the source and creating nothing.
    ScopedMount other = ScopedMount::tmpfs(work + QStringLiteral("/other"), 1024 * 1024);
    if (!other.ok)
        QSKIP(qPrintable(other.why));
    error.clear();
    QVERIFY(!renameNoReplace(b, other.mountPoint + QStringLiteral("/b.mxf"), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readAll(b), QByteArray("bbb"));
    QVERIFY(!QFile::exists(other.mountPoint + QStringLiteral("/b.mxf")));
    other.unmount();
}

void TestMediaManager::folderCommit()
{
    // A folder that does not exist, a QFile that is not open and the descriptor -1 all report
    // failure; an open file with data written reports success.
    QVERIFY(commitFolderToDisk(work));
    QVERIFY(!commitFolderToDisk(work + QStringLiteral("/missing")));
    QFile file(work + QStringLiteral("/f"));
    QVERIFY(!commitFileToDisk(file));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
    QVERIFY(commitFileToDisk(file));
    QVERIFY(!commitFileToDisk(-1));
}

void TestMediaManager::copyVerifiesEveryFile()
{
    // The sizes cover an empty file, a file of exactly one 4 MiB chunk and one that ends in a
    // partial chunk, the three cases the progress checks below tell apart.
    const QList<qint64> sizes{0, 4 * 1024 * 1024, 9 * 1024 * 1024 + 17};
    QList<MediaFile> files;
    for (int i = 0; i < sizes.size(); ++i) {
        const QString path = work + QStringLiteral("/src/F%1.mxf").arg(i);
        QVERIFY(writeFile(path, patternBytes(sizes[i], i)));
        files.append(mediaFile(path));
    }
    const QString dest = work + QStringLiteral("/dest");
    MediaManager manager;
    Recorder rec(&manager);
    // No conflict policies: the destination folder is empty, so no item meets an existing file.
    manager.executeCopy(files, dest, false, {});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(*rec.finished, qMakePair(3, 0));
    QCOMPARE(rec.items.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(rec.items[i].success);
        QVERIFY(rec.items[i].error.isEmpty());
        // Items are reported in list order, each naming its own source path, and a copy leaves
        // every source in place.
        QCOMPARE(rec.items[i].filePath, files[i].filePath);
        QCOMPARE(readAll(dest + QStringLiteral("/F%1.mxf").arg(i)), patternBytes(sizes[i], i));
        QVERIFY(QFile::exists(files[i].filePath));
        QVERIFY(rec.hasLog(QStringLiteral("Verifying F%1.mxf").arg(i)));
    }
    // The first log announces the count and the folder and the last is the summary, both at info
    // level because nothing failed.
    QCOMPARE(rec.logs.first(), qMakePair(QtInfoMsg, QStringLiteral("Copying 3 files to %1").arg(dest)));
    QCOMPARE(rec.logs.last(), qMakePair(QtInfoMsg, QStringLiteral("Copy complete: 3 succeeded, 0 failed")));
    // The empty file reports no byte progress; exactly 4 MiB is one chunk and
    // one report at 100; every item starts with 0.
    QList<double> perFile[3];
    for (const auto& p : rec.progress) {
        QCOMPARE(p.total, 3);
        // current is 1-based, hence the index shift; every report also carries the run's total of
        // 3.
        perFile[p.current - 1].append(p.pct);
    }
    QCOMPARE(perFile[0], QList<double>{0.0});
    QCOMPARE(perFile[1], (QList<double>{0.0, 100.0}));
    QCOMPARE(perFile[2].first(), 0.0);
    QCOMPARE(perFile[2].last(), 100.0);
    // 9 MiB + 17 bytes is three chunks, 4 MiB, 4 MiB and the rest, so besides the opening 0 and
    // the closing 100 there may be up to two reports in between, about 44 and 89.
    QVERIFY(perFile[2].size() >= 2 && perFile[2].size() <= 4);
    QCOMPARE(hiddenLeftovers(work), QStringList());
}

void TestMediaManager::copyWithoutVerification()
{
    const QString path = work + QStringLiteral("/src/A.mxf");
    QVERIFY(writeFile(path, patternBytes(5 * 1024 * 1024, 7)));
    // Turned off for this test only; init() turns it back on for the next one.
    verificationEnabled.store(false);
    MediaManager manager;
    Recorder rec(&manager);
    manager.executeCopy({mediaFile(path)}, work + QStringLiteral("/dest"), false, {});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(*rec.finished, qMakePair(1, 0));
    // No read-back log appears, yet the bytes must still match: turning verification off must not
    // change what is written.
    QVERIFY(!rec.logStartsWith(QStringLiteral("Verifying")));
    QCOMPARE(readAll(work + QStringLiteral("/dest/A.mxf")), patternBytes(5 * 1024 * 1024, 7));
}

void TestMediaManager::verifiedCopyHelper()
{
    const QString src = work + QStringLiteral("/a.bin");
    const QString dst = work + QStringLiteral("/b.bin");
    QVERIFY(writeFile(src, patternBytes(9 * 1024 * 1024, 3)));
    QList<int> phases;
    QString error;
    // The callback gets bytes done, the total and a phase, 0 while writing and 1 while reading the
    // copy back; returning true lets the copy go on, and this one always does because the total is
    // right.
    QCOMPARE(verifiedCopy(src, dst, true, &error,
                          [&](qint64, qint64 total, int phase) {
                              phases.append(phase);
                              return total == 9 * 1024 * 1024;
                          }),
             CopyCore::Outcome::Done);
    QCOMPARE(readAll(dst), readAll(src));
    // 9 MiB in 4 MiB chunks gives three reports per phase (4, 4 and 1 MiB): three for the write,
    // then three for the read-back.
    QCOMPARE(phases, (QList<int>{0, 0, 0, 1, 1, 1}));

    // The destination exists: never truncated, nothing written.
    QVERIFY(writeFile(dst, "keep"));
    QCOMPARE(verifiedCopy(src, dst, true, &error), CopyCore::Outcome::Failed);
    // The message prefix tells the caller that creating the destination failed, not reading the
    // source, and the existing file keeps its four bytes.
    QVERIFY2(error.startsWith(QStringLiteral("Couldn't create destination: ")), qPrintable(error));
    QCOMPARE(readAll(dst), QByteArray("keep"));

    // Cancelled in the read-back: nothing left behind.
    const QString third = work + QStringLiteral("/c.bin");
    // The callback lets the write phase go on but answers false to the first read-back report,
    // which cancels; the partial copy is removed, so c.bin does not exist afterwards.
    QCOMPARE(verifiedCopy(src, third, true, &error, [](qint64, qint64, int phase) { return phase == 0; }),
             CopyCore::Outcome::Cancelled);
    QVERIFY(!QFile::exists(third));
    // A missing source fails before anything is created, with an error that names the read of the
    // source.
    QCOMPARE(verifiedCopy(work + QStringLiteral("/missing"), third, false, &error), CopyCore::Outcome::Failed);
    QVERIFY(error.startsWith(QStringLiteral("Couldn't read source: ")));
    QVERIFY(!QFile::exists(third));
}

void TestMediaManager::moveSameVolumeIsRename()
{
    const QString a = work + QStringLiteral("/src/A.mxf");
    const QString b = work + QStringLiteral("/src/B.mxf");
    QVERIFY(writeFile(a, patternBytes(3 * 1024 * 1024, 1)));
    QVERIFY(writeFile(b, patternBytes(1000, 2)));
    const QString dest = work + QStringLiteral("/dest");
    MediaManager manager;
    Recorder rec(&manager);
    // Within one volume the move renames: no Verifying log appears, and with preserveStructure
    // true both files end under the media tree in folder "1", the folder mediaFile() gives by
    // default.
    manager.executeMove({mediaFile(a), mediaFile(b)}, dest, true, {});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(*rec.finished, qMakePair(2, 0));
    QVERIFY(!QFile::exists(a));
    QVERIFY(!QFile::exists(b));
    QCOMPARE(readAll(dest + QStringLiteral("/Avid MediaFiles/MXF/1/A.mxf")), patternBytes(3 * 1024 * 1024, 1));
    QCOMPARE(readAll(dest + QStringLiteral("/Avid MediaFiles/MXF/1/B.mxf")), patternBytes(1000, 2));
    QVERIFY(!rec.logStartsWith(QStringLiteral("Verifying")));
    // A move announces and summarises itself with Moving and Move rather than Copying and Copy.
    QCOMPARE(rec.logs.first().second, QStringLiteral("Moving 2 files to %1").arg(dest));
    QCOMPARE(rec.logs.last().second, QStringLiteral("Move complete: 2 succeeded, 0 failed"));
}

void TestMediaManager::moveForcedCopyPath()
{
    const QString a = work + QStringLiteral("/src/A.mxf");
    QVERIFY(writeFile(a, patternBytes(6 * 1024 * 1024, 4)));
    // Forces a same-volume move through the copy path, which verifies like a copy and removes the
    // source only after that.
    qputenv("CLIPHARBOUR_FORCE_MOVE_COPY", "1");
    MediaManager manager;
    Recorder rec(&manager);
    manager.executeMove({mediaFile(a)}, work + QStringLiteral("/dest"), false, {});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(*rec.finished, qMakePair(1, 0));
    QVERIFY(rec.hasLog(QStringLiteral("Verifying A.mxf")));
    QVERIFY(!QFile::exists(a));
    QCOMPARE(readAll(work + QStringLiteral("/dest/A.mxf")), patternBytes(6 * 1024 * 1024, 4));
}

// Windows refuses to delete a read-only file: the replaced original and a
// moved source copied across go all the same, and nothing stays behind.
void TestMediaManager::readOnlyFiles_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<bool>("replace");
    QTest::newRow("copy replacing a read-only original") << false << true;
    QTest::newRow("move replacing a read-only original") << true << true;
    QTest::newRow("move of a read-only source through the copy") << true << false;
}

void TestMediaManager::readOnlyFiles()
{
    QFETCH(bool, move);
    QFETCH(bool, replace);
    // Read bits only, so neither the owner nor anyone else may write the file.
    const QFileDevice::Permissions readOnly =
        QFileDevice::ReadOwner | QFileDevice::ReadUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QString src = work + QStringLiteral("/src/A01.mxf");
    const QString dest = work + QStringLiteral("/dest");
    const QByteArray data = patternBytes(300000, 12);
    QVERIFY(writeFile(src, data));
    QHash<QString, MediaManager::ConflictPolicy> policies;
    // In the replace rows the destination's original is read-only; in the other row the source is,
    // and the move is forced through the copy so the run itself must remove a read-only source.
    if (replace) {
        QVERIFY(writeFile(dest + QStringLiteral("/A01.mxf"), "read-only original"));
        QVERIFY(QFile::setPermissions(dest + QStringLiteral("/A01.mxf"), readOnly));
        policies.insert(src, MediaManager::Replace);
    } else {
        QVERIFY(QFile::setPermissions(src, readOnly));
        qputenv("CLIPHARBOUR_FORCE_MOVE_COPY", "1");
    }
    MediaManager manager;
    Recorder rec(&manager);
    if (move)
        manager.executeMove({mediaFile(src)}, dest, false, policies);
    else
        manager.executeCopy({mediaFile(src)}, dest, false, policies);
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(rec.items.size(), 1);
    QCOMPARE(rec.items[0].error, QString());
    QCOMPARE(*rec.finished, qMakePair(1, 0));
    QCOMPARE(readAll(dest + QStringLiteral("/A01.mxf")), data);
    // A copy keeps its source; a move must have removed it, read-only or not, and nothing hidden
    // may stay behind.
    QCOMPARE(QFile::exists(src), !move);
    QCOMPARE(hiddenLeftovers(work), QStringList());
}

void TestMediaManager::moveAcrossVolumes()
{
    // A 64 MiB tmpfs is another file system, so a move cannot rename and must copy, verify and
    // then remove each source.
    VolumeRun run(work, 64 * 1024 * 1024);
    if (!run.ok())
        QSKIP(qPrintable(run.why()));
    QVERIFY(run.addFile(QStringLiteral("A.mxf"), 6 * 1024 * 1024, 5));
    QVERIFY(run.addFile(QStringLiteral("B.mxf"), 10, 6));
    const QString a = run.files[0].filePath;
    const QString b = run.files[1].filePath;
    // B replaces an existing file on the volume; A meets no conflict.
    QVERIFY(writeFile(run.dest + QStringLiteral("/B.mxf"), "old B"));
    run.start(true, {{b, MediaManager::Replace}});
    QTRY_VERIFY_WITH_TIMEOUT(run.rec.finished.has_value(), waitMs);
    QCOMPARE(*run.rec.finished, qMakePair(2, 0));
    QVERIFY(run.rec.hasLog(QStringLiteral("Verifying A.mxf")));
    QVERIFY(run.rec.hasLog(QStringLiteral("Verifying B.mxf")));
    QVERIFY(!QFile::exists(a));
    QVERIFY(!QFile::exists(b));
    QCOMPARE(readAll(run.dest + QStringLiteral("/A.mxf")), patternBytes(6 * 1024 * 1024, 5));
    QCOMPARE(readAll(run.dest + QStringLiteral("/B.mxf")), patternBytes(10, 6));
    QCOMPARE(hiddenLeftovers(run.dest), QStringList());
}

void TestMediaManager::itemsInFlightAcrossVolumes_data()
{
    copyAndMoveRows();
}

// Several items in flight to another volume: every file arrives whole and
// verified, a replaced original goes, a kept one stays, and the window hears
// of the items in the order of the list.
void TestMediaManager::itemsInFlightAcrossVolumes()
{
    QFETCH(bool, move);
    VolumeRun run(work, 96 * 1024 * 1024);
    if (!run.ok())
        QSKIP(qPrintable(run.why()));
    // Sizes mix a 9 MiB file with tiny, empty and just-past-a-chunk ones, so items of very
    // different durations are in flight together and finish out of list order on disk.
    const QList<qint64> sizes{9 * 1024 * 1024, 10, 0, 5 * 1024 * 1024 + 3, 70000, 4 * 1024 * 1024, 1, 123456};
    for (int i = 0; i < sizes.size(); ++i)
        QVERIFY(run.addFile(QStringLiteral("F%1.mxf").arg(i), sizes.at(i), 20 + i));
    const QList<MediaFile>& files = run.files;
    const QList<QByteArray>& contents = run.contents;
    QVERIFY(writeFile(run.dest + QStringLiteral("/F1.mxf"), "old F1"));
    QVERIFY(writeFile(run.dest + QStringLiteral("/F4.mxf"), "old F4"));
    // F1 replaces its existing file and F4 keeps both, so F4's copy takes F4.Copy.01.mxf while
    // F4.mxf keeps the 6 bytes of "old F4", the length checked below.
    const QHash<QString, MediaManager::ConflictPolicy> policies{{files[1].filePath, MediaManager::Replace},
                                                                {files[4].filePath, MediaManager::KeepBoth}};
    run.start(move, policies);
    QTRY_VERIFY_WITH_TIMEOUT(run.rec.finished.has_value(), waitMs);
    QCOMPARE(*run.rec.finished, qMakePair(int(files.size()), 0));
    QCOMPARE(run.rec.items.size(), files.size());
    for (int i = 0; i < files.size(); ++i) {
        QCOMPARE(run.rec.items[i].filePath, files[i].filePath);
        QVERIFY(run.rec.items[i].success);
        QVERIFY(run.rec.hasLog(QStringLiteral("Verifying F%1.mxf").arg(i)));
        QCOMPARE(readAll(run.dest + QStringLiteral("/F%1.mxf").arg(i)).size(), i == 4 ? 6 : sizes.at(i));
        QCOMPARE(QFileInfo::exists(files[i].filePath), !move);
    }
    QCOMPARE(readAll(run.dest + QStringLiteral("/F4.Copy.01.mxf")), contents[4]);
    QCOMPARE(readAll(run.dest + QStringLiteral("/F4.mxf")), QByteArray("old F4"));
    QCOMPARE(readAll(run.dest + QStringLiteral("/F1.mxf")), contents[1]);
    QCOMPARE(readAll(run.dest + QStringLiteral("/F0.mxf")), contents[0]);
    // Progress goes from item to item in the order of the list.
    int current = 0;
    for (const Recorder::Progress& p : std::as_const(run.rec.progress)) {
        // current never goes down and ends at 8, so reports from items further down the list never
        // reach the window ahead of those before them; each report also names the file of its
        // position.
        QVERIFY2(p.current >= current, qPrintable(QStringLiteral("item %1 after %2").arg(p.current).arg(current)));
        current = p.current;
        QCOMPARE(p.fileName, files[p.current - 1].fileName);
    }
    QCOMPARE(current, int(files.size()));
    // Neither the destination nor the source folder may keep a temporary copy or a set-aside
    // original once the run has finished.
    QCOMPARE(hiddenLeftovers(run.dest), QStringList());
    QCOMPARE(hiddenLeftovers(work + QStringLiteral("/src")), QStringList());
}

void TestMediaManager::originalBehindACancelledItemInFlight_data()
{
    copyAndMoveRows();
}

// A cancel while an item behind the first one in flight has set its
// original aside, and someone else's file takes the original's name: the
// original cannot go back, the user hears where it is, and the journal keeps
// it for the next start, which puts it back once the name is free.
void TestMediaManager::originalBehindACancelledItemInFlight()
{
    QFETCH(bool, move);
    VolumeRun run(work, 96 * 1024 * 1024);
    if (!run.ok())
        QSKIP(qPrintable(run.why()));
    // Three items of just over 3 MiB each; only H2 meets an existing file at the destination and
    // replaces it.
    for (int i = 0; i < 3; ++i)
        QVERIFY(run.addFile(QStringLiteral("H%1.mxf").arg(i), 3 * 1024 * 1024 + i, 80 + i));
    const QList<MediaFile>& files = run.files;
    const QList<QByteArray>& contents = run.contents;
    const QString original = run.dest + QStringLiteral("/H2.mxf");
    QVERIFY(writeFile(original, "old H2"));
    std::atomic<bool> cancelled{false};
    // Right after H2's original was set aside, with H0 and H1 in flight.
    MomentHook hook([&](CopyCore::Moment moment, const QString& path) {
        // Fires once, for H2's own name: stopRequested ends the run, and the stranger's file now
        // holds the name the set-aside original would have to go back to.
        if (moment != CopyCore::Moment::BeforeWrite || path != original || cancelled.exchange(true))
            return;
        run.manager.worker.stopRequested.store(true);
        writeFile(original, "someone else's");
    });
    run.start(move, {{files[2].filePath, MediaManager::Replace}});
    QTRY_VERIFY_WITH_TIMEOUT(run.rec.finished.has_value(), waitMs);
    QVERIFY(cancelled.load());
    // A cancelled run counts nothing as done or failed; H0 and H1, still in flight, are taken back
    // as well.
    QCOMPARE(*run.rec.finished, qMakePair(0, 0));
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(readAll(files[i].filePath), contents[i]);
    QCOMPARE(readAll(original), QByteArray("someone else's"));
    const QStringList parked = parkedOriginals(run.dest);
    // Exactly one set-aside original remains, with its old bytes, and the critical log names it by
    // its hidden file name.
    QCOMPARE(parked.size(), 1);
    QCOMPARE(readAll(parked.first()), QByteArray("old H2"));
    QVERIFY(run.rec.hasLog(QStringLiteral("Couldn't put the original 'H2.mxf' back — it's still in the destination "
                                      "folder, named '%1'. ClipHarbour will finish restoring it automatically on "
                                      "the next launch.")
                           .arg(QFileInfo(parked.first()).fileName())));
    // The unfinished journal stays so a later recovery can restore the original.
    QCOMPARE(journals().size(), 1);
    // Once the name is free again, the next start puts the original back;
    // the start after that forgets the recovered journal.
    QVERIFY(QFile::remove(original));
    // With the name free again, recovery restores the original and counts one file put back; no
    // set-aside copy remains.
    const OpRecovery::Summary summary = OpRecovery::run(journalDir());
    QCOMPARE(summary.filesPutBack, 1);
    QCOMPARE(readAll(original), QByteArray("old H2"));
    QCOMPARE(hiddenLeftovers(run.dest), QStringList());
    OpRecovery::run(journalDir());
    QCOMPARE(journals(), QStringList());
}

void TestMediaManager::keepBothItemsInFlight_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<bool>("caseFolding");
    QTest::addColumn<QString>("second");
    // In the case-folding rows the second file's name differs from the first only in case, which
    // that mount takes as the same name as Clip.mxf.
    QTest::newRow("copy") << false << false << QStringLiteral("Clip.mxf");
    QTest::newRow("move") << true << false << QStringLiteral("Clip.mxf");
    QTest::newRow("copy, names one file") << false << true << QStringLiteral("clip.mxf");
    QTest::newRow("move, names one file") << true << true << QStringLiteral("clip.mxf");
}

// Two items in flight to another volume that both keep a copy beside one
// existing file: each takes the next free .Copy.NN name, as one item at a
// time would, even where the destination takes two spellings as one name.
void TestMediaManager::keepBothItemsInFlight()
{
    QFETCH(bool, move);
    QFETCH(bool, caseFolding);
    QFETCH(QString, second);
    std::optional<ScopedMount> other;
    std::optional<CaseFoldMount> folding;
    QString dest;
    if (caseFolding) {
        // Either a case-folding mount or a plain tmpfs; in both rows the destination is a mount of
        // its own, apart from the sources.
        folding.emplace(work + QStringLiteral("/backing"), work + QStringLiteral("/ci"));
        if (!folding->ok)
            QSKIP(qPrintable(folding->why));
        dest = folding->mountPoint;
    } else {
        other.emplace(ScopedMount::tmpfs(work + QStringLiteral("/other"), 64 * 1024 * 1024));
        if (!other->ok)
            QSKIP(qPrintable(other->why));
        dest = other->mountPoint;
    }
    const QString a = work + QStringLiteral("/src/a/Clip.mxf");
    const QString b = work + QStringLiteral("/src/b/") + second;
    const QByteArray firstData = patternBytes(300000, 1);
    const QByteArray secondData = patternBytes(300001, 2);
    QVERIFY(writeFile(a, firstData));
    QVERIFY(writeFile(b, secondData));
    QVERIFY(writeFile(dest + QStringLiteral("/Clip.mxf"), "the original"));
    {
        MediaManager manager;
        Recorder rec(&manager);
        const QHash<QString, MediaManager::ConflictPolicy> policies{{a, MediaManager::KeepBoth},
                                                                    {b, MediaManager::KeepBoth}};
        if (move)
            manager.executeMove({mediaFile(a), mediaFile(b)}, dest, false, policies);
        else
            manager.executeCopy({mediaFile(a), mediaFile(b)}, dest, false, policies);
        QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
        QCOMPARE(rec.items.size(), 2);
        QCOMPARE(rec.items[1].error, QString());
        QCOMPARE(*rec.finished, qMakePair(2, 0));
    }
    // The second copy is named after the second file's own stem: Clip.Copy.02.mxf in the plain
    // rows, clip.Copy.02.mxf in the case-folding ones, which that mount also finds under the other
    // spelling.
    const QString stem = QFileInfo(second).completeBaseName();
    QCOMPARE(readAll(dest + QStringLiteral("/Clip.mxf")), QByteArray("the original"));
    QCOMPARE(readAll(dest + QStringLiteral("/Clip.Copy.01.mxf")), firstData);
    QCOMPARE(readAll(dest + QLatin1Char('/') + stem + QStringLiteral(".Copy.02.mxf")), secondData);
    // Exactly three files, hidden ones included: the original and the two copies, no temporary or
    // set-aside file.
    QCOMPARE(QDir(dest).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3);
    QCOMPARE(QFileInfo::exists(a), !move);
    QCOMPARE(QFileInfo::exists(b), !move);
    if (folding)
        folding->unmount();
}

void TestMediaManager::cancelWithItemsInFlight_data()
{
    copyAndMoveRows();
}

// A cancel while the first item is read back stops the items behind it too,
// each put back as it was: no copy stays, every original is where it was.
void TestMediaManager::cancelWithItemsInFlight()
{
    QFETCH(bool, move);
    VolumeRun run(work, 96 * 1024 * 1024);
    if (!run.ok())
        QSKIP(qPrintable(run.why()));
    // G0 is 12 MiB, far longer than the 3 MiB items behind it, so those items are already on their
    // way when G0 reaches its read-back.
    for (int i = 0; i < 5; ++i)
        QVERIFY(run.addFile(QStringLiteral("G%1.mxf").arg(i), i == 0 ? 12 * 1024 * 1024 : 3 * 1024 * 1024 + i, 40 + i));
    const QList<MediaFile>& files = run.files;
    const QList<QByteArray>& contents = run.contents;
    // G2 replaces an existing file, so the cancel must also bring that original back under its
    // name.
    QVERIFY(writeFile(run.dest + QStringLiteral("/G2.mxf"), "old G2"));
    const QString first = run.dest + QStringLiteral("/G0.mxf");
    const QString kept = work + QStringLiteral("/journal.jsonl");
    keepJournal(run.manager, kept);
    std::atomic<bool> cancelled{false};
    // Stops the run once, when G0's temporary copy is about to be read back.
    MomentHook hook([&](CopyCore::Moment moment, const QString& path) {
        if (moment == CopyCore::Moment::BeforeReadBack && isCopyFor(path, first) && !cancelled.exchange(true))
            run.manager.worker.stopRequested.store(true);
    });
    run.start(move, {{files[2].filePath, MediaManager::Replace}});
    QTRY_VERIFY_WITH_TIMEOUT(run.rec.finished.has_value(), waitMs);
    QVERIFY(cancelled.load());
    QCOMPARE(*run.rec.finished, qMakePair(0, 0));
    // Cancelled items are not reported to the window at all, not even as failures.
    QCOMPARE(run.rec.items.size(), 0);
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(readAll(files[i].filePath), contents[i]);
    // Only the original G2.mxf is left, nothing hidden: every copy in flight was removed.
    QCOMPARE(QDir(run.dest).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("G2.mxf")});
    QCOMPARE(readAll(run.dest + QStringLiteral("/G2.mxf")), QByteArray("old G2"));
    // Every item that got an op record was settled as interrupted.
    int ops = 0;
    int interrupted = 0;
    for (const QJsonObject& record : journalRecords(kept)) {
        if (record.value(QStringLiteral("rec")).toString() == QLatin1String("op"))
            ++ops;
        if (record.value(QStringLiteral("err")).toString() == QLatin1String("interrupted"))
            ++interrupted;
    }
    // At least G0 and one item behind it had op records, and each of them was settled with the
    // error "interrupted"; an op without that record would be an item left unsettled.
    QVERIFY(ops >= 2);
    QCOMPARE(interrupted, ops);
}

namespace {

// Commits of one folder, counted from the observer.
QString countedFolder;
// Atomic because the observer may be called on whichever thread commits the folder, while the test
// reads the count afterwards.
std::atomic<int> countedFolderCommits{0};

// Counts only commits of the destination folder; commits of any other folder are ignored.
void countFolderCommit(const QString& folder)
{
    if (folder == countedFolder)
        ++countedFolderCommits;
}

} // namespace

// Many renames within the volume: all done, in the order of the list, with
// no copy and no temporary file; the destination folder is committed once
// per batch of renames (before the batch's done records), not once per file
// and not only at the end.
void TestMediaManager::sameVolumeMovesInBatches()
{
    // 600 files across three source folders: more than two full batches of 256, so at least three
    // commits are needed.
    const int count = 600;
    QList<MediaFile> files;
    for (int i = 0; i < count; ++i) {
        const QString path = work + QStringLiteral("/src/%1/S%2.mxf").arg(i % 3).arg(i);
        QVERIFY(writeFile(path, QByteArray::number(i)));
        files.append(mediaFile(path));
    }
    const QString dest = work + QStringLiteral("/dest");
    MediaManager manager;
    Recorder rec(&manager);
    countedFolder = dest;
    countedFolderCommits = 0;
    setFolderCommitObserver(countFolderCommit);
    // Removes the observer however the test ends, so a failed check does not leave it counting for
    // later tests.
    const auto unobserve = qScopeGuard([] { setFolderCommitObserver(nullptr); });
    QElapsedTimer clock;
    clock.start();
    manager.executeMove(files, dest, false, {});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    const qint64 ranMs = clock.elapsed();
    QCOMPARE(*rec.finished, qMakePair(count, 0));
    QCOMPARE(rec.items.size(), count);
    // A batch holds up to 256 renames and ends after 250 ms: a slow run (a
    // loaded machine, Wine) has more batches, never one a file.
    const qint64 mostBatches = count / 256 + 2 + ranMs / 250;
    QVERIFY2(countedFolderCommits >= 3 && countedFolderCommits <= std::min<qint64>(mostBatches, count / 2),
             qPrintable(QStringLiteral("%1 commits in %2 ms").arg(countedFolderCommits).arg(ranMs)));
    for (int i = 0; i < count; ++i) {
        QCOMPARE(rec.items[i].filePath, files[i].filePath);
        QVERIFY(!QFileInfo::exists(files[i].filePath));
        QCOMPARE(readAll(dest + QStringLiteral("/S%1.mxf").arg(i)), QByteArray::number(i));
    }
    QVERIFY(!rec.logStartsWith(QStringLiteral("Verifying")));
    QCOMPARE(hiddenLeftovers(work), QStringList());
}

void TestMediaManager::itemEndedEarlyKeepsListOrder_data()
{
    QTest::addColumn<bool>("acrossVolumes");
    QTest::newRow("renames in a batch") << false;
    QTest::newRow("items in flight") << true;
}

// An item whose destination folder cannot be made (a file holds its name)
// fails before its op record, among items that go ahead: the window hears
// of every item in the order of the list, the failed one in its turn.
void TestMediaManager::itemEndedEarlyKeepsListOrder()
{
    QFETCH(bool, acrossVolumes);
    VolumeRun run(work, acrossVolumes ? 64 * 1024 * 1024 : 0);
    if (!run.ok())
        QSKIP(qPrintable(run.why()));
    const QString dest = run.dest;
    // A plain file sits where folder "2" of the media tree must be made, so only the item in media
    // folder "2" cannot be placed.
    const QString blocked = dest + QLatin1Char('/') + avidMxfTree() + QStringLiteral("/2");
    QVERIFY(writeFile(blocked, "not a folder"));
    for (int i = 0; i < 7; ++i) {
        // Item 4 alone goes to folder "2"; items 0 to 3, 5 and 6 go to folder "1".
        const QString folder = i == 4 ? QStringLiteral("2") : QStringLiteral("1");
        QVERIFY(run.addFile(QStringLiteral("%1/E%2.mxf").arg(folder).arg(i), 200000 + i, 60 + i, folder));
    }
    const QList<MediaFile>& files = run.files;
    // A move with preserveStructure true into the run's destination: on the test's own disk in one
    // row, onto a separate volume in the other.
    run.start(true, {}, dest, true);
    QTRY_VERIFY_WITH_TIMEOUT(run.rec.finished.has_value(), waitMs);
    // Six moved and one failed; the failed item's source stays, as the per-item checks show.
    QCOMPARE(*run.rec.finished, qMakePair(6, 1));
    QCOMPARE(run.rec.items.size(), files.size());
    for (int i = 0; i < files.size(); ++i) {
        QCOMPARE(run.rec.items[i].filePath, files[i].filePath);
        QCOMPARE(run.rec.items[i].success, i != 4);
        QCOMPARE(QFileInfo::exists(files[i].filePath), i == 4);
    }
    int current = 0;
    for (const Recorder::Progress& p : std::as_const(run.rec.progress)) {
        QVERIFY2(p.current >= current, qPrintable(QStringLiteral("item %1 after %2").arg(p.current).arg(current)));
        current = p.current;
    }
    // The blocking file is left as it was, not replaced by a folder.
    QCOMPARE(readAll(blocked), QByteArray("not a folder"));
    QCOMPARE(hiddenLeftovers(dest), QStringList());
}

void TestMediaManager::temporaryFileNamedBeforeItIsMade_data()
{
    QTest::addColumn<bool>("move");
    QTest::newRow("copy") << false;
    QTest::newRow("move by copy") << true;
}

// A kill right after a run made a temporary file leaves it where recovery
// finds it: the journal on the disk already names it, and recovery removes it
// though its identity was not recorded yet. The kill is played back: the
// journal as it was on the disk at that moment, and the empty file.
void TestMediaManager::temporaryFileNamedBeforeItIsMade()
{
    QFETCH(bool, move);
    // Forced into the copy path in both rows, so even the move writes a temporary file.
    qputenv("CLIPHARBOUR_FORCE_MOVE_COPY", "1");
    const QString src = work + QStringLiteral("/src/A.mxf");
    const QByteArray data = patternBytes(300 * 1024, 7);
    QVERIFY(writeFile(src, data));
    const QString dest = work + QStringLiteral("/dest");
    const QString destFile = dest + QStringLiteral("/A.mxf");
    MediaManager manager;
    Recorder rec(&manager);
    QString tempPath;
    QString journalName;
    QByteArray journalThen;
    bool tempEmpty = false;
    MomentHook hook([&](CopyCore::Moment moment, const QString& path) {
        // Acts only on the first temporary file made for A.mxf; tempPath doubles as the once-only
        // flag.
        if (moment != CopyCore::Moment::TempMade || !isCopyFor(path, destFile) || !tempPath.isEmpty())
            return;
        tempPath = path;
        // At this moment the temporary file exists and must still be empty.
        tempEmpty = QFileInfo(path).isFile() && QFileInfo(path).size() == 0;
        const QStringList names = journals();
        if (names.size() == 1) {
            journalName = names.first();
            // The journal's bytes exactly as they stood when the file was made, before the run
            // goes on and tidies up.
            journalThen = readAll(journalDir() + QLatin1Char('/') + journalName);
        }
        // The run goes no further; it takes back what it made.
        manager.worker.stopRequested.store(true);
    });
    if (move)
        manager.executeMove({mediaFile(src)}, dest, false, {});
    else
        manager.executeCopy({mediaFile(src)}, dest, false, {});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QVERIFY(!tempPath.isEmpty());
    QVERIFY(tempEmpty);
    QVERIFY(!journalName.isEmpty());
    // The stopped run removed what it made, so the staging below starts from a clean folder.
    QCOMPARE(hiddenLeftovers(work), QStringList());

    bool named = false;
    // Looks for an op record whose temporary-file key already names the file, proving the name was
    // in the journal on disk before the file existed.
    for (const QByteArray& line : journalThen.split('\n')) {
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        if (record.value(QStringLiteral("rec")).toString() == QLatin1String("op")
            && record.value(QLatin1String(OpLog::TempKey)).toString() == tempPath)
            named = true;
    }
    QVERIFY2(named, journalThen.constData());

    // The kill: the journal as the disk held it, the empty file beside it.
    QVERIFY(writeFile(journalDir() + QLatin1Char('/') + journalName, journalThen));
    // The file is recreated empty, as the moment saw it; recovery must remove it even though the
    // journal holds no identity for it yet.
    QVERIFY(writeFile(tempPath, QByteArray()));
    const OpRecovery::Summary summary = OpRecovery::run(journalDir());
    // No failures, the source intact and no file at the destination name: recovery removed only
    // what the run made.
    QCOMPARE(summary.failures, 0);
    QCOMPARE(hiddenLeftovers(work), QStringList());
    QCOMPARE(readAll(src), data);
    QVERIFY(!QFileInfo::exists(destFile));
    // The next start finishes the journal off.
    QCOMPARE(OpRecovery::run(journalDir()).messages, QStringList());
    QCOMPARE(journals(), QStringList());
}

void TestMediaManager::conflicts_data()
{
    QTest::addColumn<bool>("move");
    // -1 means no policy at all for the item, the case of a file that appeared at the destination
    // after the preview.
    QTest::addColumn<int>("policy"); // -1: none
    QTest::addColumn<QString>("landsAt");
    QTest::addColumn<bool>("skipped");
    QTest::addColumn<QString>("message");
    for (const bool move : {false, true}) {
        const char* kind = move ? "move" : "copy";
        QTest::addRow("%s keep both", kind)
            << move << int(MediaManager::KeepBoth) << QStringLiteral("A01.Copy.01.mxf") << false << QString();
        // A skip carries its reason in the error text while the item still counts as a success
        // with skipped set.
        QTest::addRow("%s skip", kind) << move << int(MediaManager::Skip) << QString() << true
                                       << QStringLiteral("Skipped (already exists)");
        QTest::addRow("%s replace", kind)
            << move << int(MediaManager::Replace) << QStringLiteral("A01.mxf") << false << QString();
        QTest::addRow("%s appeared", kind)
            << move << -1 << QString() << true
            << QStringLiteral("Skipped: a file appeared at this destination after the preview. Run the operation "
                              "again to choose Replace or Keep Both.");
    }
}

void TestMediaManager::conflicts()
{
    QFETCH(bool, move);
    QFETCH(int, policy);
    QFETCH(QString, landsAt);
    QFETCH(bool, skipped);
    QFETCH(QString, message);
    const QString src = work + QStringLiteral("/src/A01.mxf");
    const QByteArray data = patternBytes(2 * 1024 * 1024 + 3, 9);
    QVERIFY(writeFile(src, data));
    const QString dest = work + QStringLiteral("/dest");
    QVERIFY(writeFile(dest + QStringLiteral("/A01.mxf"), "existing"));
    QHash<QString, MediaManager::ConflictPolicy> policies;
    // ConflictPolicy(policy) turns the row's integer back into the enum; rows without a policy
    // leave the map empty.
    if (policy >= 0)
        policies.insert(src, MediaManager::ConflictPolicy(policy));
    MediaManager manager;
    Recorder rec(&manager);
    if (move)
        manager.executeMove({mediaFile(src)}, dest, false, policies);
    else
        manager.executeCopy({mediaFile(src)}, dest, false, policies);
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(rec.items.size(), 1);
    // Every row's item reports success, the skipped ones included; skipped is what tells them
    // apart.
    QCOMPARE(rec.items[0].success, true);
    QCOMPARE(rec.items[0].skipped, skipped);
    QCOMPARE(rec.items[0].error, message);
    const QString label = move ? QStringLiteral("Move") : QStringLiteral("Copy");
    if (skipped) {
        // A skip is neither succeeded nor failed in the totals but appears in the summary as 1
        // skipped, and the existing file, the source and the folder's single entry are all as they
        // were.
        QCOMPARE(*rec.finished, qMakePair(0, 0));
        QCOMPARE(readAll(dest + QStringLiteral("/A01.mxf")), QByteArray("existing"));
        QCOMPARE(readAll(src), data);
        QCOMPARE(rec.logs.last().second, label + QStringLiteral(" complete: 0 succeeded, 0 failed, 1 skipped"));
        QCOMPARE(QDir(dest).entryList(QDir::Files | QDir::Hidden).size(), 1);
        return;
    }
    QCOMPARE(*rec.finished, qMakePair(1, 0));
    QCOMPARE(readAll(dest + QLatin1Char('/') + landsAt), data);
    QCOMPARE(QFile::exists(src), !move);
    // Keep Both leaves the existing file alone and logs the new name the copy took.
    if (policy == MediaManager::KeepBoth) {
        QCOMPARE(readAll(dest + QStringLiteral("/A01.mxf")), QByteArray("existing"));
        QVERIFY(rec.hasLog(QStringLiteral("Renaming to A01.Copy.01.mxf")));
    }
    QCOMPARE(hiddenLeftovers(work), QStringList());
}

void TestMediaManager::twoFilesOfOneName_data()
{
    copyAndMoveRows();
}

void TestMediaManager::twoFilesOfOneName()
{
    QFETCH(bool, move);
    // Two sources with the same file name in different folders and no policies: nothing at the
    // destination conflicts yet, but the two items claim one name.
    const QString a = work + QStringLiteral("/src/1/A01.mxf");
    const QString b = work + QStringLiteral("/src/2/A01.mxf");
    QVERIFY(writeFile(a, patternBytes(100, 1)));
    QVERIFY(writeFile(b, patternBytes(200, 2)));
    const QString dest = work + QStringLiteral("/dest");
    MediaManager manager;
    Recorder rec(&manager);
    if (move)
        manager.executeMove({mediaFile(a), mediaFile(b)}, dest, false, {});
    else
        manager.executeCopy({mediaFile(a), mediaFile(b)}, dest, false, {});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(*rec.finished, qMakePair(2, 0));
    QCOMPARE(readAll(dest + QStringLiteral("/A01.mxf")), patternBytes(100, 1));
    // The first in list order takes the plain name; the second gets the next free copy name and a
    // log saying why.
    QCOMPARE(readAll(dest + QStringLiteral("/A01.Copy.01.mxf")), patternBytes(200, 2));
    QVERIFY(rec.hasLog(QStringLiteral("Renaming to A01.Copy.01.mxf (another selected file already targets A01.mxf)")));
    QCOMPARE(QFile::exists(a), !move);
    QCOMPARE(QFile::exists(b), !move);
}

void TestMediaManager::replaceJournalRecords()
{
    const QString src = work + QStringLiteral("/src/A01.mxf");
    QVERIFY(writeFile(src, patternBytes(1000, 1)));
    MediaFile file = mediaFile(src);
    // The op record must carry the size read when the run starts, 1000, not the 5 an earlier scan
    // saw.
    file.sizeBytes = 5; // what an older scan saw
    const QString dest = work + QStringLiteral("/dest");
    QVERIFY(writeFile(dest + QStringLiteral("/A01.mxf"), "old"));
    const QString kept = work + QStringLiteral("/journal-copy.jsonl");
    MediaManager manager;
    keepJournal(manager, kept);
    Recorder rec(&manager);
    manager.executeCopy({file}, dest, false, {{src, MediaManager::Replace}});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(*rec.finished, qMakePair(1, 0));
    const QList<QJsonObject> records = journalRecords(kept);
    // Six records: the header, the op, the temporary file's identity, the digest, done and end.
    QCOMPARE(records.size(), 6);
    QCOMPARE(records[0].value(QStringLiteral("kind")).toString(), QStringLiteral("copy"));
    QCOMPARE(records[0].value(QStringLiteral("meta")).toObject().value(QStringLiteral("dest")).toString(), dest);
    const QJsonObject op = records[1];
    QCOMPARE(op.value(QStringLiteral("rec")).toString(), QStringLiteral("op"));
    QCOMPARE(op.value(QStringLiteral("bytes")).toInteger(), 1000);
    QCOMPARE(op.value(QStringLiteral("src")).toString(), src);
    QCOMPARE(op.value(QStringLiteral("dst")).toString(), dest + QStringLiteral("/A01.mxf"));
    // The set-aside name is the destination name, the copy-replace marker and a lowercase UUID in
    // its 8-4-4-4-12 form, in the destination folder itself.
    QVERIFY(QRegularExpression(QStringLiteral("^%1/A01\\.mxf\\.__copyreplace_[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-"
                                              "[0-9a-f]{4}-[0-9a-f]{12}$")
                                   .arg(QRegularExpression::escape(dest)))
                .match(op.value(QStringLiteral("parked")).toString())
                .hasMatch());
    // The temporary file's identity, recorded once it was made.
    QCOMPARE(records[2].value(QStringLiteral("rec")).toString(), QStringLiteral("tmp"));
    // The tmp record belongs to the op by sharing its id.
    QCOMPARE(records[2].value(QStringLiteral("id")).toInt(), op.value(QStringLiteral("id")).toInt());
    // What the finished copy holds, before it takes its name.
    QCOMPARE(records[3].value(QStringLiteral("rec")).toString(), QStringLiteral("sum"));
    // The digest is the 64-bit XXH3 of the data written as lowercase hex and padded on the left to
    // 16 digits, so a value with leading zero nibbles still has 16 characters.
    QCOMPARE(
        records[3].value(QLatin1String(OpLog::DigestKey)).toString(),
        QString::number(XXH3_64bits(patternBytes(1000, 1).constData(), 1000), 16).rightJustified(16, QLatin1Char('0')));
    QCOMPARE(records[4].value(QStringLiteral("rec")).toString(), QStringLiteral("done"));
    QCOMPARE(records[5].value(QStringLiteral("rec")).toString(), QStringLiteral("end"));
    QCOMPARE(readAll(dest + QStringLiteral("/A01.mxf")), patternBytes(1000, 1));
    QCOMPARE(hiddenLeftovers(work), QStringList());
}

void TestMediaManager::moveKeepsSetAsideUntilTheEnd()
{
    const QString a = work + QStringLiteral("/src/A.mxf");
    const QString b = work + QStringLiteral("/src/B.mxf");
    QVERIFY(writeFile(a, patternBytes(100, 1)));
    QVERIFY(writeFile(b, patternBytes(100, 2)));
    const QString dest = work + QStringLiteral("/dest");
    QVERIFY(writeFile(dest + QStringLiteral("/A.mxf"), "old A"));
    MediaManager manager;
    Recorder rec(&manager);
    // While the second item runs, the first item's replaced original must
    // still be on disk: recovery of this unended journal moves A back and
    // needs it.
    std::atomic<int> parkedDuringSecond{-1};
    // Direct connection: the count is taken on the emitting thread at the moment item 2 reports,
    // while A's original must still be parked, not later when the queued signal reaches the test.
    connect(
        &manager, &MediaManager::operationProgress, &manager,
        [&](QString, int current, int, double) {
            if (current == 2)
                parkedDuringSecond = int(hiddenLeftovers(dest).size());
        },
        Qt::DirectConnection);
    manager.executeMove({mediaFile(a), mediaFile(b)}, dest, false, {{a, MediaManager::Replace}});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(*rec.finished, qMakePair(2, 0));
    // One hidden file, A's set-aside original, existed while B was moved; after the run none
    // remains and A.mxf holds the new data.
    QCOMPARE(parkedDuringSecond.load(), 1);
    QCOMPARE(hiddenLeftovers(work), QStringList());
    QCOMPARE(readAll(dest + QStringLiteral("/A.mxf")), patternBytes(100, 1));
}

void TestMediaManager::fullJournalDiskStopsTheRun_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<bool>("byCopy");
    QTest::addColumn<bool>("acrossVolumes");
    QTest::newRow("copy") << false << true << false;
    QTest::newRow("copy, items in flight") << false << true << true;
    QTest::newRow("move by rename") << true << false << false;
    QTest::newRow("move by copy") << true << true << false;
    QTest::newRow("move, items in flight") << true << true << true;
}

void TestMediaManager::fullJournalDiskStopsTheRun()
{
    QFETCH(bool, move);
    QFETCH(bool, byCopy);
    QFETCH(bool, acrossVolumes);
    // A 64 KiB tmpfs for the journal alone, so it can be filled without touching the disk the
    // files are on.
    ScopedMount journalDisk = ScopedMount::tmpfs(work + QStringLiteral("/jdisk"), 64 * 1024);
    if (!journalDisk.ok)
        QSKIP(qPrintable(journalDisk.why));
    VolumeRun run(work, acrossVolumes ? 16 * 1024 * 1024 : 0);
    if (!run.ok())
        QSKIP(qPrintable(run.why()));
    const QString dest = run.dest;
    if (move && byCopy)
        qputenv("CLIPHARBOUR_FORCE_MOVE_COPY", "1");
    const QString journalFolder = journalDisk.mountPoint + QStringLiteral("/oplog");
    qputenv("CLIPHARBOUR_OPLOG_DIR", QFile::encodeName(journalFolder));
    // Long names fill the journal's pages quickly: the disk refuses its
    // records a few items after the rest of it has been taken.
    const QString deep = QStringLiteral("/%1/%1").arg(QString(200, QLatin1Char('d')));
    constexpr int count = 24;
    QHash<QString, MediaManager::ConflictPolicy> policies;
    QStringList targets;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("F%1.mxf").arg(i);
        // Each source lies under the same deep path below <work>/src, and each has an existing
        // file to replace at the matching target.
        QVERIFY(run.addFile(deep.mid(1) + QLatin1Char('/') + name, 3000 + i, i));
        targets.append(dest + deep + QLatin1Char('/') + name);
        QVERIFY(writeFile(targets.last(), QByteArray("old ") + QByteArray::number(i)));
        policies.insert(run.files.last().filePath, MediaManager::Replace);
    }
    const QList<MediaFile>& files = run.files;
    const QString filler = journalDisk.mountPoint + QStringLiteral("/filler");
    connect(
        &run.manager, &MediaManager::operationProgress, &run.manager,
        [filler](QString, int current, int, double) {
            // At item 4's first report the filler takes all the journal disk's free space, written
            // unbuffered 1 KiB at a time until a write falls short, so the journal's next records
            // cannot be written.
            if (current != 4 || QFileInfo::exists(filler))
                return;
            QFile f(filler);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                return;
            const QByteArray block(1024, 'f');
            while (f.write(block) == block.size()) {
            }
        },
        Qt::DirectConnection);
    // into is the deep folder under dest, where the 24 targets already are.
    run.start(move, policies, dest + deep);
    QTRY_VERIFY_WITH_TIMEOUT(run.rec.finished.has_value(), waitMs);

    // Within a volume every original is under its own name at once and
    // nothing is left hidden. A move across volumes cannot move its files
    // back without a record: it keeps its journal and names the originals
    // it left set aside, and the next start puts them back.
    const bool waitsForNextStart = move && acrossVolumes;
    // An original still set aside is allowed only for a move across volumes, and must be named in
    // a critical log so the user knows where it is.
    const QStringList setAside = parkedOriginals(work);
    for (const QString& path : setAside) {
        QVERIFY2(waitsForNextStart, qPrintable(path));
        bool named = false;
        for (const auto& entry : std::as_const(run.rec.logs))
            named = named || (entry.first == QtCriticalMsg && entry.second.contains(path));
        QVERIFY2(named, qPrintable(path));
    }
    if (!waitsForNextStart)
        QCOMPARE(hiddenLeftovers(work), QStringList());
    int replaced = 0;
    for (int i = 0; i < count; ++i) {
        const QByteArray now = readAll(targets.at(i));
        // Each target holds either the new data or, unless recovery still has work to do, its old
        // bytes: never anything else.
        if (now == patternBytes(3000 + i, i))
            ++replaced;
        else if (!waitsForNextStart)
            QCOMPARE(now, QByteArray("old ") + QByteArray::number(i));
        if (!move)
            QCOMPARE(readAll(files.at(i).filePath), patternBytes(3000 + i, i));
    }
    // The journal failure stopped the run before all 24 were replaced; a move within one volume is
    // expected to leave none replaced.
    QVERIFY(replaced < count);
    if (move && !acrossVolumes)
        QCOMPARE(replaced, 0);
    // The run says why it stopped, and where, and does not call it a success.
    QVERIFY(run.rec.logStartsWith(
        QStringLiteral("The operations journal %1/oplog-").arg(QDir::toNativeSeparators(journalFolder))));
    // Succeeded equals the number of targets holding new data; either some item counts as failed
    // or the summary says the run stopped, and it never reports all 24 complete.
    QCOMPARE(run.rec.finished->first, replaced);
    const QString label = move ? QStringLiteral("Move") : QStringLiteral("Copy");
    QVERIFY(run.rec.finished->second > 0 || run.rec.logStartsWith(label + QStringLiteral(" stopped")));
    QVERIFY(!run.rec.logStartsWith(label + QStringLiteral(" complete: ") + QString::number(count)));

    // The next start puts back what the run left to it, and nothing else.
    QFile::remove(filler);
    const OpRecovery::Summary summary = OpRecovery::run(journalFolder);
    // Only a move across volumes that left originals aside gives recovery something to report.
    if (!waitsForNextStart || setAside.isEmpty())
        QCOMPARE(summary.messages, QStringList());
    QCOMPARE(summary.failures, 0);
    QCOMPARE(hiddenLeftovers(work), QStringList());
    for (int i = 0; i < count; ++i) {
        // After recovery every source has its data again and, for moves, every target its old
        // bytes.
        QCOMPARE(readAll(files.at(i).filePath), patternBytes(3000 + i, i));
        if (move)
            QCOMPARE(readAll(targets.at(i)), QByteArray("old ") + QByteArray::number(i));
    }
    // A second pass removes the recovered journal; a journal folder that does not exist counts as
    // empty.
    OpRecovery::run(journalFolder);
    QCOMPARE(QFileInfo::exists(journalFolder) ? QDir(journalFolder).entryList({QStringLiteral("oplog-*")}, QDir::Files)
                                              : QStringList(),
             QStringList());
    run.unmount();
    journalDisk.unmount();
}

void TestMediaManager::destinationTurnsReadOnlyMidRun_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<bool>("replace");
    QTest::newRow("copy over originals") << false << true;
    QTest::newRow("copy of new files") << false << false;
    QTest::newRow("move over originals") << true << true;
    QTest::newRow("move of new files") << true << false;
}

void TestMediaManager::destinationTurnsReadOnlyMidRun()
{
    QFETCH(bool, move);
    QFETCH(bool, replace);
    VolumeRun run(work, 16 * 1024 * 1024);
    if (!run.ok())
        QSKIP(qPrintable(run.why()));
    // A folder on the tmpfs bind-mounted onto itself, so that this bind alone can later be made
    // read-only without touching the rest of the volume.
    const QString dest = run.dest + QStringLiteral("/dest");
    QVERIFY(QDir().mkpath(dest));
    // Held in an optional so that drive.reset() below ends the bind and the folder is writable
    // again for recovery.
    std::optional<ScopedMount> drive(ScopedMount::bind(dest, dest));
    if (!drive->ok)
        QSKIP(qPrintable(drive->why));
    constexpr int count = 5;
    QHash<QString, MediaManager::ConflictPolicy> policies;
    for (int i = 0; i < count; ++i) {
        QVERIFY(run.addFile(QStringLiteral("F%1.mxf").arg(i), 200000 + i, i));
        if (replace) {
            QVERIFY(writeFile(dest + QStringLiteral("/F%1.mxf").arg(i), QByteArray("old ") + QByteArray::number(i)));
            policies.insert(run.files.last().filePath, MediaManager::Replace);
        }
    }
    const QList<MediaFile>& files = run.files;
    // Once the first three items are written and closed, the drive turns
    // read-only under the run, before any of them is read back and placed.
    std::mutex mutex;
    std::condition_variable turned;
    int arrived = 0;
    bool readOnly = false;
    QString why;
    MomentHook hook([&](CopyCore::Moment moment, const QString&) {
        if (moment != CopyCore::Moment::BeforeReadBack)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        // The third arrival remounts the bind read-only, records whether that worked, and sets the
        // count to 100 so the two already waiting, and any item arriving later, pass straight
        // through.
        if (++arrived == 3) {
            readOnly = drive->remountReadOnly(&why);
            arrived = 100;
            turned.notify_all();
        }
        // A safety net only: the three arrive at once.
        turned.wait_for(lock, std::chrono::seconds(30), [&] { return arrived >= 100; });
    });
    run.start(move, policies, dest);
    QTRY_VERIFY_WITH_TIMEOUT(run.rec.finished.has_value(), waitMs);
    QVERIFY2(readOnly, qPrintable(why));
    // None of the five items can succeed: each is read back and placed only after the remount.
    QCOMPARE(run.rec.finished->first, 0);
    // No item says the destination is unchanged where it is not.
    const QStringList left = hiddenLeftovers(dest);
    for (const ItemRecord& item : std::as_const(run.rec.items)) {
        QVERIFY(!item.success);
        // Where copies were left behind, no item may claim the destination was left unchanged.
        if (!left.isEmpty())
            QVERIFY2(!item.error.contains(QLatin1String("left unchanged")), qPrintable(item.error));
    }
    // Each finished copy the drive would not let go is named.
    int copiesLeft = 0;
    for (const QString& path : left) {
        if (!path.contains(QLatin1String(OpLog::TempMarker)))
            continue;
        ++copiesLeft;
        bool named = false;
        for (const auto& entry : std::as_const(run.rec.logs))
            named = named || (entry.first == QtCriticalMsg && entry.second.contains(path));
        QVERIFY2(named, qPrintable(path));
    }
    // Exactly the three copies written before the remount are left, each named in a critical log;
    // the other two items left none.
    QCOMPARE(copiesLeft, 3);

    // With the drive writable again, the next start removes them and puts
    // every original back.
    drive.reset();
    const OpRecovery::Summary summary = OpRecovery::run(journalDir());
    // Recovery removes the three copies and restores every original and source.
    QCOMPARE(summary.incompleteCopiesRemoved, 3);
    QCOMPARE(hiddenLeftovers(work), QStringList());
    for (int i = 0; i < count; ++i) {
        QCOMPARE(readAll(files.at(i).filePath), patternBytes(200000 + i, i));
        const QString target = dest + QStringLiteral("/F%1.mxf").arg(i);
        if (replace)
            QCOMPARE(readAll(target), QByteArray("old ") + QByteArray::number(i));
        else
            QVERIFY(!QFileInfo::exists(target));
    }
    // The journal, marked recovered, goes at the start after.
    OpRecovery::run(journalDir());
    run.unmount();
}

void TestMediaManager::cancelInThirdOfFive_data()
{
    copyAndMoveRows();
}

void TestMediaManager::cancelInThirdOfFive()
{
    QFETCH(bool, move);
    if (move)
        qputenv("CLIPHARBOUR_FORCE_MOVE_COPY", "1");
    QList<MediaFile> files;
    // 13 MiB per file spans several chunks, so item 3 reports progress above 0 well before its
    // copy is done.
    const qint64 size = 13 * 1024 * 1024;
    for (int i = 0; i < 5; ++i) {
        const QString path = work + QStringLiteral("/src/F%1.mxf").arg(i + 1);
        QVERIFY(writeFile(path, patternBytes(size, i)));
        files.append(mediaFile(path));
    }
    const QString dest = work + QStringLiteral("/dest");
    // The third file replaces an existing one, which must be back in place
    // after the cancel.
    QVERIFY(writeFile(dest + QStringLiteral("/F3.mxf"), "old 3"));
    const QHash<QString, MediaManager::ConflictPolicy> policies{{files[2].filePath, MediaManager::Replace}};
    MediaManager manager;
    const QString kept = work + QStringLiteral("/journal-kept.jsonl");
    keepJournal(manager, kept);
    Recorder rec(&manager);
    // Direct connection: the stop flag is set during item 3's first byte report, not later when
    // the queued signal reaches the test.
    connect(
        &manager, &MediaManager::operationProgress, &manager,
        [&manager](QString, int current, int, double pct) {
            if (current == 3 && pct > 0.0)
                manager.worker.stopRequested.store(true);
        },
        Qt::DirectConnection);
    if (move)
        manager.executeMove(files, dest, false, policies);
    else
        manager.executeCopy(files, dest, false, policies);
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(*rec.finished, qMakePair(2, 0));
    // Only the two finished items are reported; the interrupted third is not.
    QCOMPARE(rec.items.size(), 2);
    for (int i = 0; i < 5; ++i) {
        if (i != 2)
            QCOMPARE(QFile::exists(dest + QStringLiteral("/F%1.mxf").arg(i + 1)), i < 2);
        // A move removed only the first two sources; the third and the two never started keep
        // theirs.
        QCOMPARE(QFile::exists(files[i].filePath), !move || i >= 2);
    }
    QCOMPARE(readAll(dest + QStringLiteral("/F3.mxf")), QByteArray("old 3"));
    QCOMPARE(readAll(files[2].filePath), patternBytes(size, 2));
    const QList<QJsonObject> records = journalRecords(kept);
    // Each finished item: op, the temporary file's identity, what the copy
    // holds, its outcome; the interrupted one has no digest.
    QCOMPARE(records.size(), 1 + 2 * 4 + 3 + 1);
    QCOMPARE(records[3].value(QStringLiteral("rec")).toString(), QStringLiteral("sum"));
    QCOMPARE(records[9].value(QStringLiteral("rec")).toString(), QStringLiteral("op"));
    QCOMPARE(records[10].value(QStringLiteral("rec")).toString(), QStringLiteral("tmp"));
    QCOMPARE(records[11].value(QStringLiteral("rec")).toString(), QStringLiteral("fail"));
    QCOMPARE(records[11].value(QStringLiteral("err")).toString(), QStringLiteral("interrupted"));
    QCOMPARE(records[12].value(QStringLiteral("rec")).toString(), QStringLiteral("end"));
    // The end record marks the run cancelled with two items done.
    QCOMPARE(records[12].value(QStringLiteral("cancelled")).toBool(), true);
    QCOMPARE(records[12].value(QStringLiteral("ok")).toInt(), 2);
    QCOMPARE(hiddenLeftovers(work), QStringList());
    // The summary says the run was cancelled; the interrupted third file was
    // put back as it was and counts with the two never started.
    QCOMPARE(rec.logs.last().second,
             QStringLiteral("%1 cancelled: 2 succeeded, 0 failed, 3 not started")
                 .arg(move ? QStringLiteral("Move") : QStringLiteral("Copy")));
}

void TestMediaManager::stopBeforeFirstFile()
{
    const QString a = work + QStringLiteral("/src/A.mxf");
    QVERIFY(writeFile(a, "a"));
    MediaManager manager;
    Recorder rec(&manager);
    // Sets the stop flag when the opening "Copying" log is emitted, on the emitting thread, so the
    // flag is up before the first item starts.
    connect(
        &manager, &MediaManager::operationLog, &manager,
        [&manager](QtMsgType, QString message) {
            if (message.startsWith(QLatin1String("Copying")))
                manager.worker.stopRequested.store(true);
        },
        Qt::DirectConnection);
    manager.executeCopy({mediaFile(a)}, work + QStringLiteral("/dest"), false, {});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(*rec.finished, qMakePair(0, 0));
    QCOMPARE(rec.items.size(), 0);
    QCOMPARE(rec.progress.size(), 0);
    // Two logs only, the opening line and the cancelled summary; no item and no progress were
    // reported.
    QCOMPARE(rec.logs.size(), 2);
    QCOMPARE(rec.logs.last().second, QStringLiteral("Copy cancelled: 0 succeeded, 0 failed, 1 not started"));
}

void TestMediaManager::deleteToSystemTrash()
{
    SKIP_UNDER_WINE(wineTrashDifference);
    // The user's data folder does not exist yet: Qt 6.4's trash would then
    // land the files under the working folder and report a relative path.
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The data folder must lie inside the test root, or the system trash would write into the real
    // user's data.
    QVERIFY(dataFolder.startsWith(root.path()));
    QDir(dataFolder).removeRecursively();
    QList<MediaFile> files;
    for (int i = 0; i < 3; ++i) {
        const QString path = work + QStringLiteral("/vol/F%1.mxf").arg(i);
        QVERIFY(writeFile(path, patternBytes(1000 + i, i)));
        files.append(mediaFile(path));
    }
    MediaManager manager;
    const QString kept = work + QStringLiteral("/journal-delete.jsonl");
    keepJournal(manager, kept);
    Recorder rec(&manager);
    manager.executeDelete(files);
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    // All three went to the system trash: no warning and no signal about the program's own trash.
    QCOMPARE(*rec.finished, qMakePair(3, 0));
    QCOMPARE(rec.countLogs(QtWarningMsg), 0);
    QCOMPARE(rec.trashSignals, 0);
    QCOMPARE(rec.logs.first().second, QStringLiteral("Deleting 3 files"));
    QCOMPARE(rec.logs.last().second, QStringLiteral("Delete complete: 3 succeeded, 0 failed"));
    const QList<QJsonObject> records = journalRecords(kept);
    // 1 header + 3 ops + 3 dones + 1 end = 8; the header's meta is an empty object for a delete,
    // which has no destination.
    QCOMPARE(records.size(), 1 + 3 * 2 + 1);
    QCOMPARE(records[0].value(QStringLiteral("meta")).toObject(), QJsonObject());
    for (int i = 0; i < 3; ++i) {
        QVERIFY(!QFile::exists(files[i].filePath));
        // The three op records, committed together, then their outcomes.
        const QJsonObject op = records[1 + i];
        const QJsonObject done = records[4 + i];
        QCOMPARE(done.value(QStringLiteral("id")), op.value(QStringLiteral("id")));
        // Where the program's own trash would take it, had the system trash failed.
        const QString ownPlace = op.value(QStringLiteral("dst")).toString();
        // The op records the own-trash place even when the system trash takes the file: the source
        // path mirrored under the trash folder, which is never created here.
        QVERIFY2(ownPlace.endsWith(QStringLiteral("/_ClipHarbour_Trash") + files[i].filePath), qPrintable(ownPlace));
        QVERIFY(!QFileInfo::exists(ownPlace));
        QCOMPARE(op.value(QStringLiteral("bytes")).toInteger(), 1000 + i);
        const QString final = done.value(QStringLiteral("final")).toString();
        // final is where the system trash put the file, an absolute path under the test's data
        // folder.
        QVERIFY2(QFileInfo(final).isAbsolute() && final.startsWith(dataFolder), qPrintable(final));
        QCOMPARE(readAll(final), patternBytes(1000 + i, i));
    }
    QCOMPARE(hiddenLeftovers(work), QStringList());
    QCOMPARE(hiddenLeftovers(dataFolder), QStringList());
    QDir(dataFolder).removeRecursively();
}

void TestMediaManager::systemTrashRecordIsEscaped()
{
    SKIP_UNDER_WINE(wineTrashDifference);
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QVERIFY(dataFolder.startsWith(root.path()));
    QDir(dataFolder).removeRecursively();
    QVERIFY(QDir().mkpath(dataFolder));
    // Percent signs, spaces and %1, %2 and %n sequences: a name that breaks anything treating it
    // as a format string or as an unescaped URL.
    const QString name = QStringLiteral("Percent %1 %2 %n 100%A101.5234ABCD_01.mxf");
    const QString path = work + QStringLiteral("/vol/") + name;
    QVERIFY(writeFile(path, patternBytes(1500, 3)));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    MediaManager manager;
    Recorder rec(&manager);
    manager.executeDelete({mediaFile(path)});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(*rec.finished, qMakePair(1, 0));
    QVERIFY(!QFileInfo::exists(path));
    const QString trashed = dataFolder + QStringLiteral("/Trash/files/") + name;
    QCOMPARE(readAll(trashed), patternBytes(1500, 3));
    const QString record = dataFolder + QStringLiteral("/Trash/info/") + name + QStringLiteral(".trashinfo");
    const QList<QByteArray> lines = readAll(record).split('\n');
    // Split on newlines the record gives four parts, the last empty because the file ends with a
    // newline.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QByteArray("[Trash Info]"));
    // URL-escaped, so that a desktop restore puts it back under its own name.
    const QByteArray escaped = QFile::encodeName(work + QStringLiteral("/vol/")).toPercentEncoding("/")
        + "Percent%20%251%20%252%20%25n%20100%25A101.5234ABCD_01.mxf";
    QCOMPARE(lines[1], "Path=" + escaped);
    QCOMPARE(QUrl::fromPercentEncoding(lines[1].mid(5)), path);
    QVERIFY(lines[2].startsWith("DeletionDate="));
    QVERIFY(QDateTime::fromString(QString::fromLatin1(lines[2].mid(13)), Qt::ISODate).isValid());
    QCOMPARE(lines[3], QByteArray());
    QCOMPARE(hiddenLeftovers(dataFolder), QStringList());
    QDirIterator leftovers(dataFolder + QStringLiteral("/Trash/info"), QDir::Files | QDir::Hidden);
    QStringList inInfo;
    while (leftovers.hasNext())
        inInfo.append(QFileInfo(leftovers.next()).fileName());
    QCOMPARE(inInfo, QStringList{name + QStringLiteral(".trashinfo")});

    // Undo finds it by the escaped record, and by the unescaped one Qt writes.
    const QList<TrashedItem> found = findTrashedItems(path, before);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0].file, trashed);
    QVERIFY(writeFile(record,
                      "[Trash Info]\nPath=" + QFile::encodeName(path) + "\nDeletionDate=" + lines[2].mid(13) + "\n"));
    QCOMPARE(findTrashedItems(path, before).size(), 1);
    QDir(dataFolder).removeRecursively();
}

void TestMediaManager::deleteToOwnTrash()
{
    ScopedMount volume = ScopedMount::tmpfs(work + QStringLiteral("/vol"), 16 * 1024 * 1024);
    if (!volume.ok)
        QSKIP(qPrintable(volume.why));
    qputenv("CLIPHARBOUR_DISABLE_OS_TRASH", "1");
    const QString rel = QStringLiteral("Avid MediaFiles/MXF/1/A01.mxf");
    const QString path = volume.mountPoint + QLatin1Char('/') + rel;
    const QString trashFolder = volume.mountPoint + QStringLiteral("/_ClipHarbour_Trash");
    // Two runs on the same path: the first lands at its mirrored place, the second finds that
    // taken and gets the copy name.
    for (int run = 0; run < 2; ++run) {
        QVERIFY(writeFile(path, patternBytes(500, run)));
        MediaManager manager;
        Recorder rec(&manager);
        manager.executeDelete({mediaFile(path)});
        QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
        QCOMPARE(*rec.finished, qMakePair(1, 0));
        QCOMPARE(rec.countLogs(QtWarningMsg), 0);
        QCOMPARE(rec.trashSignals, 1);
        QCOMPARE(rec.trashFolder, trashFolder);
        QCOMPARE(rec.trashCount, 1);
        // With the system trash off, the last log names the program's own trash folder and the
        // count moved into it.
        QCOMPARE(rec.logs.last().second, QStringLiteral("1 file(s) moved to ClipHarbour Trash at %1").arg(trashFolder));
        QVERIFY(!QFile::exists(path));
    }
    QCOMPARE(readAll(trashFolder + QLatin1Char('/') + rel), patternBytes(500, 0));
    QCOMPARE(readAll(trashFolder + QStringLiteral("/Avid MediaFiles/MXF/1/A01.Copy.01.mxf")), patternBytes(500, 1));
    QCOMPARE(hiddenLeftovers(volume.mountPoint), QStringList());
    volume.unmount();
}

void TestMediaManager::deleteWithTrashRootOverride()
{
    qputenv("CLIPHARBOUR_DISABLE_OS_TRASH", "1");
    const QString trashRoot = work + QStringLiteral("/project");
    // The trash root switch sets which folder's trash is used; each file's path below that root is
    // mirrored inside it, here media/1 and media/2.
    qputenv("CLIPHARBOUR_TRASH_ROOT", QFile::encodeName(trashRoot));
    const QString a = trashRoot + QStringLiteral("/media/1/A.mxf");
    const QString b = trashRoot + QStringLiteral("/media/2/B.mxf");
    QVERIFY(writeFile(a, "aaa"));
    QVERIFY(writeFile(b, "bbb"));
    MediaManager manager;
    Recorder rec(&manager);
    manager.executeDelete({mediaFile(a), mediaFile(b)});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(*rec.finished, qMakePair(2, 0));
    const QString trashFolder = trashRoot + QStringLiteral("/_ClipHarbour_Trash");
    QCOMPARE(readAll(trashFolder + QStringLiteral("/media/1/A.mxf")), QByteArray("aaa"));
    QCOMPARE(readAll(trashFolder + QStringLiteral("/media/2/B.mxf")), QByteArray("bbb"));
    QCOMPARE(rec.trashCount, 2);
    QCOMPARE(rec.trashFolder, trashFolder);
}

void TestMediaManager::faultDiskFull_data()
{
    copyAndMoveRows();
}

void TestMediaManager::faultDiskFull()
{
    QFETCH(bool, move);
    // A 2 MiB volume for a 9 MiB file: the write runs out of space part-way.
    VolumeRun run(work, 2 * 1024 * 1024, QStringLiteral("small"));
    if (!run.ok())
        QSKIP(qPrintable(run.why()));
    QVERIFY(run.addFile(QStringLiteral("Big.mxf"), 9 * 1024 * 1024, 3));
    const QString src = run.files[0].filePath;
    const QByteArray data = run.contents[0];
    run.start(move);
    QTRY_VERIFY_WITH_TIMEOUT(run.rec.finished.has_value(), waitMs);
    QCOMPARE(*run.rec.finished, qMakePair(0, 1));
    QCOMPARE(run.rec.items.size(), 1);
    QVERIFY2(run.rec.items[0].error.startsWith(QStringLiteral("Write failed mid-copy: ")), qPrintable(run.rec.items[0].error));
    // No partial file at the destination name and the source untouched, in both rows.
    QVERIFY(!QFile::exists(run.dest + QStringLiteral("/Big.mxf")));
    QCOMPARE(readAll(src), data);
    QCOMPARE(run.rec.logs.last(),
             qMakePair(QtWarningMsg,
                       QStringLiteral("%1 complete: 0 succeeded, 1 failed")
                           .arg(move ? QStringLiteral("Move") : QStringLiteral("Copy"))));
    run.unmount();
}

void TestMediaManager::faultReadOnlyDestination()
{
    const QString target = work + QStringLiteral("/target");
    QDir().mkpath(target);
    // A read-only bind of an empty folder: nothing can be created at the destination.
    ScopedMount readOnly = ScopedMount::readOnlyBind(target, work + QStringLiteral("/ro"));
    if (!readOnly.ok)
        QSKIP(qPrintable(readOnly.why));
    const QString src = work + QStringLiteral("/src/A.mxf");
    QVERIFY(writeFile(src, patternBytes(1000, 1)));
    for (const bool move : {false, true}) {
        MediaManager manager;
        Recorder rec(&manager);
        if (move)
            manager.executeMove({mediaFile(src)}, readOnly.mountPoint, false, {});
        else
            manager.executeCopy({mediaFile(src)}, readOnly.mountPoint, false, {});
        QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
        QCOMPARE(*rec.finished, qMakePair(0, 1));
        QVERIFY2(rec.items[0].error.startsWith(QStringLiteral("Couldn't create destination: ")),
                 qPrintable(rec.items[0].error));
        QCOMPARE(readAll(src), patternBytes(1000, 1));
    }
    // Neither run left anything in the folder behind the bind, not even a hidden file.
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    readOnly.unmount();
}

void TestMediaManager::faultSourceGrows()
{
    const QString src = work + QStringLiteral("/src/A.mxf");
    const QByteArray data = patternBytes(9 * 1024 * 1024, 2);
    QVERIFY(writeFile(src, data));
    const QString dest = work + QStringLiteral("/dest");
    QVERIFY(writeFile(dest + QStringLiteral("/A.mxf"), "original"));
    MediaManager manager;
    Recorder rec(&manager);
    std::atomic<bool> grown{false};
    connect(
        &manager, &MediaManager::operationProgress, &manager,
        [&](QString, int, int, double pct) {
            // At the first report above 0 %, 1 MiB is appended to the source, once.
            if (pct > 0.0 && !grown.exchange(true)) {
                QFile f(src);
                if (f.open(QIODevice::Append))
                    f.write(QByteArray(1024 * 1024, 'g'));
            }
        },
        Qt::DirectConnection);
    manager.executeCopy({mediaFile(src)}, dest, false, {{src, MediaManager::Replace}});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(*rec.finished, qMakePair(0, 1));
    QVERIFY(grown.load());
    // Worked numbers: 9 MiB is 9,437,184 bytes, shown as 9.4 MB, and 9 MiB + 1 MiB is 10,485,760
    // bytes, shown as 10.5 MB; the bytes read are matched loosely as anything from 10.0 to 19.9
    // MB.
    const QRegularExpression message(QStringLiteral("^Source file changed during the copy \\(started at 9\\.4 MB, "
                                                    "read 1\\d\\.\\d MB, now 10\\.5 MB\\)\\. Try again when the "
                                                    "file is stable\\.$"));
    QVERIFY2(message.match(rec.items[0].error).hasMatch(), qPrintable(rec.items[0].error));
    QCOMPARE(readAll(dest + QStringLiteral("/A.mxf")), QByteArray("original"));
    // The source kept its first 9 MiB, and the replaced original is back at the destination.
    QCOMPARE(readAll(src).left(data.size()), data);
    QCOMPARE(hiddenLeftovers(work), QStringList());
}

void TestMediaManager::faultSourceCannotBeRemoved()
{
    const QString srcFolder = work + QStringLiteral("/srcfolder");
    const QByteArray data = patternBytes(3 * 1024 * 1024, 8);
    QVERIFY(writeFile(srcFolder + QStringLiteral("/A.mxf"), data));
    // The source is reached through a read-only bind, so it can be read but not renamed or
    // removed.
    ScopedMount readOnly = ScopedMount::readOnlyBind(srcFolder, work + QStringLiteral("/rosrc"));
    if (!readOnly.ok)
        QSKIP(qPrintable(readOnly.why));
    const QString src = readOnly.mountPoint + QStringLiteral("/A.mxf");
    const QString dest = work + QStringLiteral("/dest");
    QVERIFY(writeFile(dest + QStringLiteral("/A.mxf"), "original"));
    MediaManager manager;
    Recorder rec(&manager);
    // The read-only source cannot be renamed either, so the move takes the
    // copy path without being forced.
    manager.executeMove({mediaFile(src)}, dest, false, {{src, MediaManager::Replace}});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(*rec.finished, qMakePair(0, 1));
    // The copy succeeded but the source could not be removed, so the move is rolled back: the
    // original is back at the destination and no copy stays.
    QCOMPARE(rec.items[0].error,
             QStringLiteral("Copy succeeded but original couldn't be removed. Move rolled back; "
                            "source intact."));
    QVERIFY(rec.hasLog(QStringLiteral("Verifying A.mxf")));
    QCOMPARE(readAll(src), data);
    QCOMPARE(readAll(dest + QStringLiteral("/A.mxf")), QByteArray("original"));
    QCOMPARE(hiddenLeftovers(dest), QStringList());
    readOnly.unmount();
}

void TestMediaManager::faultCorruptedBeforeReadBack_data()
{
    copyAndMoveRows();
}

void TestMediaManager::faultCorruptedBeforeReadBack()
{
    QFETCH(bool, move);
    // Forced into the copy path, so even the move writes a temporary file that can be damaged.
    qputenv("CLIPHARBOUR_FORCE_MOVE_COPY", "1");
    const QString src = work + QStringLiteral("/src/A.mxf");
    const QByteArray data = patternBytes(6 * 1024 * 1024, 4);
    QVERIFY(writeFile(src, data));
    const QString dest = work + QStringLiteral("/dest");
    const QString destFile = dest + QStringLiteral("/A.mxf");
    QVERIFY(writeFile(destFile, "original"));
    MediaManager manager;
    const QString kept = work + QStringLiteral("/journal.jsonl");
    keepJournal(manager, kept);
    Recorder rec(&manager);
    std::atomic<bool> corrupted{false};
    // The copy is damaged on its way to the disk: the file being written
    // for the destination changes before it is read back.
    MomentHook hook([&](CopyCore::Moment moment, const QString& path) {
        if (moment != CopyCore::Moment::BeforeReadBack || !isCopyFor(path, destFile))
            return;
        QFile f(path);
        // Overwrites four bytes at offset 1234 of the temporary copy and commits them, so the
        // read-back must see the change; corrupted is set only when every step worked.
        if (f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly) && f.seek(1234) && f.write("XXXX") == 4 && f.flush()
            && commitFileToDisk(f))
            corrupted = true;
    });
    if (move)
        manager.executeMove({mediaFile(src)}, dest, false, {{src, MediaManager::Replace}});
    else
        manager.executeCopy({mediaFile(src)}, dest, false, {{src, MediaManager::Replace}});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QVERIFY(corrupted.load());
    QCOMPARE(*rec.finished, qMakePair(0, 1));
    // The verification failure leaves the original in place and the source unchanged.
    QCOMPARE(rec.items[0].error,
             QStringLiteral("Copy completed but failed verification. The destination has been left unchanged."));
    QCOMPARE(readAll(destFile), QByteArray("original"));
    QCOMPARE(readAll(src), data);
    QCOMPARE(hiddenLeftovers(work), QStringList());
    const QList<QJsonObject> records = journalRecords(kept);
    // Five records, the third the tmp record and the fourth carrying err "copy failed".
    QCOMPARE(records.size(), 5);
    QCOMPARE(records[2].value(QStringLiteral("rec")).toString(), QStringLiteral("tmp"));
    QCOMPARE(records[3].value(QStringLiteral("err")).toString(), QStringLiteral("copy failed"));
}

void TestMediaManager::faultParkedFileCannotGoBack()
{
    const QString src = work + QStringLiteral("/src/A.mxf");
    const QByteArray data = patternBytes(9 * 1024 * 1024, 5);
    QVERIFY(writeFile(src, data));
    const QString dest = work + QStringLiteral("/dest");
    QVERIFY(writeFile(dest + QStringLiteral("/A.mxf"), "original"));
    {
        // A throwaway read-only bind of dest onto itself, ended when the block closes, only to
        // learn whether binds can be made here.
        ScopedMount probe = ScopedMount::readOnlyBind(dest, dest);
        if (!probe.ok)
            QSKIP(qPrintable(probe.why));
    }
    MediaManager manager;
    Recorder rec(&manager);
    // Mid-copy the destination folder turns read-only (the open copy keeps
    // writing through its descriptor) and the source grows, so the copy
    // fails and the parked original cannot be renamed back.
    std::atomic<bool> locked{false};
    connect(
        &manager, &MediaManager::operationProgress, &manager,
        [&](QString, int, int, double pct) {
            // Once, at the first report above 0 %: bind dest onto itself, remount that bind
            // read-only, then grow the source so the copy fails.
            if (pct <= 0.0 || locked.exchange(true))
                return;
            QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), dest, dest});
            QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), dest});
            QFile f(src);
            if (f.open(QIODevice::Append))
                f.write("more");
        },
        Qt::DirectConnection);
    manager.executeCopy({mediaFile(src)}, dest, false, {{src, MediaManager::Replace}});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    // The read-only bind is ended before the checks so the parked file can be read and the folder
    // cleaned afterwards.
    QProcess::execute(QStringLiteral("umount"), {dest});
    QVERIFY(locked.load());
    QCOMPARE(*rec.finished, qMakePair(0, 1));
    QVERIFY2(rec.items[0].error.startsWith(QStringLiteral("Source file changed during the copy")),
             qPrintable(rec.items[0].error));
    const QStringList parked = parkedOriginals(dest);
    // The set-aside original could not return to the read-only folder and is still there, parked,
    // with its old bytes.
    QCOMPARE(parked.size(), 1);
    QCOMPARE(readAll(parked.first()), QByteArray("original"));
    QCOMPARE(readAll(src).left(data.size()), data);
    bool reported = false;
    for (const auto& entry : rec.logs)
        if (entry.first == QtCriticalMsg
            && entry.second
                == QStringLiteral("Couldn't put the original 'A.mxf' back — it's still in the destination folder, "
                                  "named '%1'. ClipHarbour will finish restoring it automatically on the next "
                                  "launch.")
                       .arg(QFileInfo(parked.first()).fileName()))
            reported = true;
    QVERIFY(reported);
    // The dirty journal stays for the next start.
    const QStringList left = journals();
    QCOMPARE(left.size(), 1);
    const QList<QJsonObject> records = journalRecords(journalDir() + QLatin1Char('/') + left.first());
    // The tmp record precedes the failure, whose record and the end record after it are both
    // marked dirty, so recovery knows work remains.
    QCOMPARE(records[2].value(QStringLiteral("rec")).toString(), QStringLiteral("tmp"));
    QCOMPARE(records[3].value(QStringLiteral("err")).toString(),
             QStringLiteral("restore failed; original still parked"));
    QCOMPARE(records[3].value(QStringLiteral("dirty")).toBool(), true);
    QCOMPARE(records[4].value(QStringLiteral("dirty")).toBool(), true);
}

void TestMediaManager::newcomerAtDestinationStays_data()
{
    QTest::addColumn<int>("mode"); // 0 copy, 1 move through the copy path, 2 move that tries a rename first
    QTest::addColumn<bool>("link");
    // Each mode runs once with a plain file and once with a dangling link taking the name.
    for (const bool link : {false, true}) {
        const char* what = link ? "dangling link" : "file";
        QTest::addRow("copy, %s", what) << 0 << link;
        QTest::addRow("move copy path, %s", what) << 1 << link;
        QTest::addRow("move, %s", what) << 2 << link;
    }
}

void TestMediaManager::newcomerAtDestinationStays()
{
    QFETCH(int, mode);
    QFETCH(bool, link);
    if (mode == 1)
        qputenv("CLIPHARBOUR_FORCE_MOVE_COPY", "1");
    const QString src = work + QStringLiteral("/src/A01.mxf");
    const QByteArray data = patternBytes(1024 * 1024 + 5, 3);
    QVERIFY(writeFile(src, data));
    const QString dest = work + QStringLiteral("/dest");
    const QString destFile = dest + QStringLiteral("/A01.mxf");
    const QString nowhere = work + QStringLiteral("/nowhere");
    // A trial link made and removed again before the run, so link support is settled before the
    // hook needs it.
    if (link) {
        MAKE_SYMBOLIC_LINK(nowhere, work + QStringLiteral("/can-link"));
        QVERIFY(QFile::remove(work + QStringLiteral("/can-link")));
    }
    // Someone else takes the name after the run settled the conflict.
    MomentHook hook([&](CopyCore::Moment moment, const QString& path) {
        // Just before the run writes A01.mxf, a stranger's file or a link to a path that does not
        // exist takes that name.
        if (moment != CopyCore::Moment::BeforeWrite || path != destFile)
            return;
        if (link)
            makeSymbolicLink(nowhere, destFile);
        else
            writeFile(destFile, "newcomer");
    });
    MediaManager manager;
    Recorder rec(&manager);
    if (mode == 0)
        manager.executeCopy({mediaFile(src)}, dest, false, {});
    else
        manager.executeMove({mediaFile(src)}, dest, false, {});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(*rec.finished, qMakePair(0, 1));
    QCOMPARE(rec.items.size(), 1);
    QCOMPARE(rec.items[0].success, false);
    // The item fails with the newcomer message and the newcomer, file or link, stays exactly as it
    // was.
    QCOMPARE(rec.items[0].error, appearedText);
    if (link) {
        QVERIFY(QFileInfo(destFile).isSymLink());
        QCOMPARE(QFileInfo(destFile).symLinkTarget(), nowhere);
    } else {
        QCOMPARE(readAll(destFile), QByteArray("newcomer"));
    }
    QCOMPARE(readAll(src), data);
    // Only the newcomer is in the folder: no copy and no temporary file.
    QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
}

void TestMediaManager::danglingLinkAtDestinationIsAConflict_data()
{
    copyAndMoveRows();
}

void TestMediaManager::danglingLinkAtDestinationIsAConflict()
{
    QFETCH(bool, move);
    const QString src = work + QStringLiteral("/src/A01.mxf");
    QVERIFY(writeFile(src, patternBytes(1000, 1)));
    const QString dest = work + QStringLiteral("/dest");
    QDir().mkpath(dest);
    const QString destFile = dest + QStringLiteral("/A01.mxf");
    const QString nowhere = work + QStringLiteral("/nowhere");
    // A link whose target does not exist: QFile::exists() reports no file, yet the name is taken.
    MAKE_SYMBOLIC_LINK(nowhere, destFile);
    MediaManager manager;
    Recorder rec(&manager);
    if (move)
        manager.executeMove({mediaFile(src)}, dest, false, {});
    else
        manager.executeCopy({mediaFile(src)}, dest, false, {});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    // Without a policy the dangling link counts as a conflict and the item is skipped, not failed;
    // the link stays.
    QCOMPARE(*rec.finished, qMakePair(0, 0));
    QCOMPARE(rec.items.size(), 1);
    QVERIFY(rec.items[0].skipped);
    QVERIFY(QFileInfo(destFile).isSymLink());
    QCOMPARE(QFileInfo(destFile).symLinkTarget(), nowhere);
    QCOMPARE(readAll(src), patternBytes(1000, 1));

    // With Keep Both the copy goes beside it.
    MediaManager again;
    Recorder rec2(&again);
    // With Keep Both the copy takes A01.Copy.01.mxf and the link keeps its name.
    again.executeCopy({mediaFile(src)}, dest, false, {{src, MediaManager::KeepBoth}});
    QTRY_VERIFY_WITH_TIMEOUT(rec2.finished.has_value(), waitMs);
    QCOMPARE(*rec2.finished, qMakePair(1, 0));
    QCOMPARE(readAll(dest + QStringLiteral("/A01.Copy.01.mxf")), patternBytes(1000, 1));
    QVERIFY(QFileInfo(destFile).isSymLink());
}

void TestMediaManager::replaceCommitsTheCopyBeforeTheOriginalGoes_data()
{
    QTest::addColumn<bool>("verify");
    QTest::newRow("verified") << true;
    QTest::newRow("unverified") << false;
}

void TestMediaManager::replaceCommitsTheCopyBeforeTheOriginalGoes()
{
    QFETCH(bool, verify);
    verificationEnabled.store(verify);
    const QString src = work + QStringLiteral("/src/A.mxf");
    QVERIFY(writeFile(src, patternBytes(5 * 1024 * 1024, 2)));
    const QString dest = work + QStringLiteral("/dest");
    const QString destFile = dest + QStringLiteral("/A.mxf");
    QVERIFY(writeFile(destFile, "original"));
    std::atomic<int> commits{0};
    std::atomic<bool> originalThere{false};
    // Counts commits of the copy's temporary file and records, at that moment, whether the
    // original is still set aside rather than gone.
    MomentHook hook([&](CopyCore::Moment moment, const QString& path) {
        if (moment == CopyCore::Moment::Committed && isCopyFor(path, destFile)) {
            ++commits;
            originalThere = parkedOriginals(dest).size() == 1;
        }
    });
    MediaManager manager;
    Recorder rec(&manager);
    manager.executeCopy({mediaFile(src)}, dest, false, {{src, MediaManager::Replace}});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(*rec.finished, qMakePair(1, 0));
    // The copy is committed once, and while the original was still parked, with verification on
    // and off.
    QCOMPARE(commits.load(), 1);
    QVERIFY(originalThere.load());
    QCOMPARE(readAll(destFile), patternBytes(5 * 1024 * 1024, 2));
    QCOMPARE(hiddenLeftovers(work), QStringList());
}

void TestMediaManager::readBackReadsTheDisk_data()
{
    QTest::addColumn<bool>("recovery");
    QTest::addColumn<bool>("copy");
    QTest::newRow("move") << false << false;
    QTest::newRow("copy") << false << true;
    QTest::newRow("recovery's copy back") << true << false;
}

void TestMediaManager::readBackReadsTheDisk()
{
    QFETCH(bool, recovery);
    QFETCH(bool, copy);
    const QByteArray data = patternBytes(12 * 1024 * 1024 + 100, 6);
    {
        // A probe file tells whether this file system really drops cached pages; where it cannot,
        // the check below would mean nothing.
        const QString probe = work + QStringLiteral("/probe");
        QVERIFY(writeFile(probe, data));
        if (!DiskReader::dropCachedPages(probe) || residentPages(probe) != 0)
            QSKIP("this file system keeps the pages of its files in memory");
        QFile::remove(probe);
    }
    const QString src = work + QStringLiteral("/src/A.mxf");
    QVERIFY(writeFile(src, data));
    const QString dst = work + QStringLiteral("/dest/A.mxf");
    // -2 shows the hook never ran; residentPages() gives the count of the file's pages held in
    // memory.
    std::atomic<qint64> resident{-2};
    MomentHook hook([&](CopyCore::Moment moment, const QString& path) {
        // Accepts both the final name and a temporary name, whichever the copy reads back.
        if (moment == CopyCore::Moment::BeforeReadBack && (path == dst || isCopyFor(path, dst)))
            resident = residentPages(path);
    });
    if (recovery) {
        QDir().mkpath(QFileInfo(dst).absolutePath());
        QString error;
        QCOMPARE(verifiedCopy(src, dst, true, &error), CopyCore::Outcome::Done);
    } else {
        // A plain copy (nothing replaced) is someone's backup: read back from
        // the disk as well.
        if (!copy)
            qputenv("CLIPHARBOUR_FORCE_MOVE_COPY", "1");
        MediaManager manager;
        Recorder rec(&manager);
        if (copy)
            manager.executeCopy({mediaFile(src)}, work + QStringLiteral("/dest"), false, {});
        else
            manager.executeMove({mediaFile(src)}, work + QStringLiteral("/dest"), false, {});
        QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
        QCOMPARE(*rec.finished, qMakePair(1, 0));
    }
    // No pages in memory at read-back time: the read-back is served from the disk, not from what
    // the write left cached.
    QCOMPARE(resident.load(), qint64(0));
    QCOMPARE(readAll(dst), data);
}

void TestMediaManager::failedEndRecordUndoesTheReplacingMove()
{
    const QString a = work + QStringLiteral("/src/A.mxf");
    QVERIFY(writeFile(a, patternBytes(100, 1)));
    const QString dest = work + QStringLiteral("/dest");
    QVERIFY(writeFile(dest + QStringLiteral("/A.mxf"), "old A"));
    MediaManager manager;
    Recorder rec(&manager);
    // Once the item's done record is on disk the journal may not grow: its
    // end record cannot be written.
    std::optional<FileSizeCap> sizeCap(std::in_place);
    if (!sizeCap->supported())
        QSKIP("This system cannot cap the size of a file");
    const QString dir = journalDir();
    std::atomic<bool> limited{false};
    connect(
        &manager, &MediaManager::operationItemDone, &manager,
        [&](QString, QString, bool, QString, bool) {
            const QStringList names = QDir(dir).entryList({QStringLiteral("oplog-*.jsonl")}, QDir::Files);
            if (names.size() != 1)
                return;
            // Caps file growth at the journal's current size once an item finishes, so the next
            // record, the end, cannot be written.
            limited = sizeCap->cap(QFileInfo(dir + QLatin1Char('/') + names.first()).size());
        },
        Qt::DirectConnection);
    manager.executeMove({mediaFile(a)}, dest, false, {{a, MediaManager::Replace}});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    // The cap is lifted before the checks so they and cleanup can write again.
    sizeCap.reset();
    QVERIFY(limited.load());
    // Without an end record the run cannot drop the original it replaced,
    // and must not leave it hidden: the move is undone.
    QCOMPARE(*rec.finished, qMakePair(0, 1));
    QCOMPARE(readAll(dest + QStringLiteral("/A.mxf")), QByteArray("old A"));
    QCOMPARE(readAll(a), patternBytes(100, 1));
    QCOMPARE(hiddenLeftovers(work), QStringList());
    // The journal's failure is logged with the journal folder, and the undo is logged with the
    // restored destination.
    QVERIFY(rec.logStartsWith(QStringLiteral("The operations journal %1/oplog-").arg(QDir::toNativeSeparators(dir))));
    QVERIFY(rec.hasLog(QStringLiteral("Without its journal the move can't keep what it replaced, so 1 move(s) were "
                                      "undone: the original(s) are back under their own names and the moved "
                                      "file(s) back where they came from: %1")
                           .arg(dest + QStringLiteral("/A.mxf"))));
}

void TestMediaManager::longNamesCanBeReplaced_data()
{
    QTest::addColumn<int>("mode"); // 0 copy, 1 move through the copy path, 2 move by rename
    QTest::newRow("copy") << 0;
    QTest::newRow("move copy path") << 1;
    QTest::newRow("move") << 2;
}

void TestMediaManager::longNamesCanBeReplaced()
{
    QFETCH(int, mode);
    if (mode == 1)
        qputenv("CLIPHARBOUR_FORCE_MOVE_COPY", "1");
    // 70 Japanese characters: 210 bytes, 214 with the extension.
    const QString name = QString(70, QChar(0x6620)) + QStringLiteral(".mxf");
    QCOMPARE(name.toUtf8().size(), 214);
    const QString src = work + QStringLiteral("/src/") + name;
    QVERIFY(writeFile(src, patternBytes(3000, 4)));
    const QString dest = work + QStringLiteral("/dest");
    QVERIFY(writeFile(dest + QLatin1Char('/') + name, "old"));
    MediaManager manager;
    const QString kept = work + QStringLiteral("/journal.jsonl");
    keepJournal(manager, kept);
    Recorder rec(&manager);
    if (mode == 0)
        manager.executeCopy({mediaFile(src)}, dest, false, {{src, MediaManager::Replace}});
    else
        manager.executeMove({mediaFile(src)}, dest, false, {{src, MediaManager::Replace}});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(*rec.finished, qMakePair(1, 0));
    QCOMPARE(readAll(dest + QLatin1Char('/') + name), patternBytes(3000, 4));
    QCOMPARE(hiddenLeftovers(work), QStringList());
    const QList<QJsonObject> records = journalRecords(kept);
    QVERIFY(records.size() >= 2);
    // records[1] is the op; its parked file name must fit the usual 255-byte limit: 214 bytes plus
    // a 15-character marker and a 36-character UUID would be 265, so the name has to be shortened.
    const QString parked = QFileInfo(records[1].value(QStringLiteral("parked")).toString()).fileName();
    QVERIFY(parked.toUtf8().size() <= 255);
    QVERIFY(parked.contains(mode == 0 ? QStringLiteral(".__copyreplace_") : QStringLiteral(".__movereplace_")));
    // The scan still knows a set-aside media file for what it is.
    QVERIFY(hasMediaExtension(nameBeforeParkingMarker(parked)));
    // The shortening keeps at least the first 20 characters of the original name.
    QVERIFY(parked.startsWith(QString(20, QChar(0x6620))));
}

void TestMediaManager::recoveryCopyBackOfALongName()
{
    ScopedMount other = ScopedMount::tmpfs(work + QStringLiteral("/other"), 16 * 1024 * 1024);
    if (!other.ok)
        QSKIP(qPrintable(other.why));
    // A move to another volume, killed after its copy and source removal:
    // recovery copies the file back across the volumes under a temporary name.
    const QString name = QString(70, QChar(0x6620)) + QStringLiteral(".mxf");
    // A journal op built by hand for a move whose copy exists at dst while the source is gone.
    JournalOp op;
    op.id = 0;
    op.src = work + QStringLiteral("/src/") + name;
    op.dst = other.mountPoint + QLatin1Char('/') + name;
    op.bytes = 5000;
    QVERIFY(writeFile(op.dst, patternBytes(5000, 7)));
    QDir().mkpath(work + QStringLiteral("/src"));
    QStringList errors;
    // undoMove returns 0 here with no errors; the file is back at src, gone from dst, and the
    // source folder holds just that one file.
    QCOMPARE(OpRecovery::undoMove(op, errors), 0);
    QCOMPARE(errors, QStringList());
    QCOMPARE(readAll(op.src), patternBytes(5000, 7));
    QVERIFY(!QFile::exists(op.dst));
    QCOMPARE(QDir(work + QStringLiteral("/src")).entryList(QDir::Files | QDir::Hidden).size(), 1);
    other.unmount();

    // The name recovery's temporary copy takes beside the source: hidden by a leading dot, marked
    // .__recovery_ after the full name, and at most 255 bytes.
    const QString temp =
        QFileInfo(ParkGuard::besideName(op.src, QStringLiteral("."), QStringLiteral(".__recovery_"))).fileName();
    QVERIFY(temp.toUtf8().size() <= 255);
    QVERIFY(temp.startsWith(QLatin1Char('.')));
    QVERIFY(temp.contains(QStringLiteral(".mxf.__recovery_")));
}

void TestMediaManager::intoTheFilesOwnFolder_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<int>("policy"); // -1: none
    QTest::addColumn<bool>("copied");
    for (const bool move : {false, true}) {
        const char* kind = move ? "move" : "copy";
        QTest::addRow("%s, no choice", kind) << move << -1 << false;
        // Only a copy with Keep Both makes copies in the file's own folder; every other row, the
        // move with Keep Both included, skips each item as already there.
        QTest::addRow("%s, keep both", kind) << move << int(MediaManager::KeepBoth) << !move;
        QTest::addRow("%s, skip", kind) << move << int(MediaManager::Skip) << false;
        QTest::addRow("%s, replace", kind) << move << int(MediaManager::Replace) << false;
    }
}

void TestMediaManager::intoTheFilesOwnFolder()
{
    QFETCH(bool, move);
    QFETCH(int, policy);
    QFETCH(bool, copied);
    const QString folder = work + QStringLiteral("/media");
    QList<MediaFile> files;
    QHash<QString, MediaManager::ConflictPolicy> policies;
    for (int i = 0; i < 3; ++i) {
        const QString path = folder + QStringLiteral("/A0%1.mxf").arg(i);
        QVERIFY(writeFile(path, patternBytes(2000, i)));
        files.append(mediaFile(path));
        if (policy >= 0)
            policies.insert(path, MediaManager::ConflictPolicy(policy));
    }
    MediaManager manager;
    Recorder rec(&manager);
    if (move)
        manager.executeMove(files, folder, false, policies);
    else
        manager.executeCopy(files, folder, false, policies);
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(rec.items.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(readAll(files[i].filePath), patternBytes(2000, i));
        const QString copy = folder + QStringLiteral("/A0%1.Copy.01.mxf").arg(i);
        QCOMPARE(QFile::exists(copy), copied);
        QVERIFY(rec.items[i].success);
        if (copied) {
            QCOMPARE(readAll(copy), patternBytes(2000, i));
            QVERIFY(!rec.items[i].skipped);
        } else {
            QVERIFY(rec.items[i].skipped);
            // A skip here has its own reason, distinct from "already exists".
            QCOMPARE(rec.items[i].error, QStringLiteral("Skipped: already in this folder"));
        }
    }
    QCOMPARE(*rec.finished, copied ? qMakePair(3, 0) : qMakePair(0, 0));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), copied ? 6 : 3);
}

void TestMediaManager::claimsThroughALinkedFolder_data()
{
    copyAndMoveRows();
}

void TestMediaManager::claimsThroughALinkedFolder()
{
    QFETCH(bool, move);
    const QString real = work + QStringLiteral("/real");
    QDir().mkpath(real);
    const QString linked = work + QStringLiteral("/linked");
    // The destination is given through a link; both files must land in the real folder, and the
    // name claim must see through the link.
    MAKE_SYMBOLIC_LINK(real, linked);
    const QString a = work + QStringLiteral("/src/1/A01.mxf");
    const QString b = work + QStringLiteral("/src/2/A01.mxf");
    QVERIFY(writeFile(a, patternBytes(100, 1)));
    QVERIFY(writeFile(b, patternBytes(200, 2)));
    MediaManager manager;
    Recorder rec(&manager);
    if (move)
        manager.executeMove({mediaFile(a), mediaFile(b)}, linked, false, {});
    else
        manager.executeCopy({mediaFile(a), mediaFile(b)}, linked, false, {});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(*rec.finished, qMakePair(2, 0));
    QCOMPARE(readAll(real + QStringLiteral("/A01.mxf")), patternBytes(100, 1));
    QCOMPARE(readAll(real + QStringLiteral("/A01.Copy.01.mxf")), patternBytes(200, 2));
    QVERIFY(rec.hasLog(QStringLiteral("Renaming to A01.Copy.01.mxf (another selected file already targets A01.mxf)")));
}

void TestMediaManager::ownTrashPlaceThroughLinks()
{
    const QString volume = work + QStringLiteral("/volume");
    const QString real = volume + QStringLiteral("/Avid MediaFiles/MXF/1/A01.mxf");
    QVERIFY(writeFile(real, "a"));
    const QString trash = volume + QStringLiteral("/_ClipHarbour_Trash");
    const QString mirrored = trash + QStringLiteral("/Avid MediaFiles/MXF/1/A01.mxf");

    // The file reached through a linked folder outside the volume's tree.
    const QString outside = work + QStringLiteral("/shortcut");
    // outside links to the media tree inside volume, so the file's path through it does not start
    // with the volume.
    MAKE_SYMBOLIC_LINK(volume + QStringLiteral("/Avid MediaFiles"), outside);
    // The place follows the file's real location: the trash at the volume's root, mirroring the
    // real path.
    const auto throughLink = MediaManager::ownTrashPlace(outside + QStringLiteral("/MXF/1/A01.mxf"), volume);
    QVERIFY(throughLink);
    QCOMPARE(throughLink->trashFolder, trash);
    QCOMPARE(throughLink->target, mirrored);

    // The root itself given through a link.
    const QString rootLink = work + QStringLiteral("/volumelink");
    MAKE_SYMBOLIC_LINK(volume, rootLink);
    // With the root given through a link, the place keeps the root's spelling as it was given.
    const auto viaRoot = MediaManager::ownTrashPlace(real, rootLink);
    QVERIFY(viaRoot);
    QCOMPARE(viaRoot->target, rootLink + QStringLiteral("/_ClipHarbour_Trash/Avid MediaFiles/MXF/1/A01.mxf"));

    // A file that does not lie under the root never gets a place.
    const QString elsewhere = work + QStringLiteral("/elsewhere/B.mxf");
    QVERIFY(writeFile(elsewhere, "b"));
    QCOMPARE(MediaManager::ownTrashPlace(elsewhere, volume).has_value(), false);
    // An empty root gives no place either.
    QCOMPARE(MediaManager::ownTrashPlace(elsewhere, QString()).has_value(), false);

    // Claims and places compare the same text before and after the file exists.
    const QString future = outside + QStringLiteral("/MXF/2/New.mxf");
    // canonicalLocation of a file that does not exist yet equals its form once it does, and both
    // resolve the linked folder.
    const QString before = MediaManager::canonicalLocation(future);
    QVERIFY(writeFile(future, "n"));
    QCOMPARE(MediaManager::canonicalLocation(future), before);
    QCOMPARE(before, volume + QStringLiteral("/Avid MediaFiles/MXF/2/New.mxf"));
}

void TestMediaManager::copiesKeepTheModificationTime_data()
{
    QTest::addColumn<int>("mode"); // 0 copy, 1 move through the copy path, 2 recovery's copy back
    QTest::newRow("copy") << 0;
    QTest::newRow("move copy path") << 1;
    QTest::newRow("copy back") << 2;
}

void TestMediaManager::copiesKeepTheModificationTime()
{
    QFETCH(int, mode);
    const QString src = work + QStringLiteral("/src/A.mxf");
    QVERIFY(writeFile(src, patternBytes(5 * 1024 * 1024, 8)));
    // A modification time with milliseconds, set on the source through an open handle.
    const QDateTime when = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
    {
        QFile f(src);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    // Confirms the file system kept the milliseconds, or the comparison below would mean nothing.
    QCOMPARE(QFileInfo(src).lastModified().toUTC(), when);
    const QString dest = work + QStringLiteral("/dest");
    const QString dst = dest + QStringLiteral("/A.mxf");
    // The read-back sees the copy already dated.
    std::atomic<bool> datedBeforeReadBack{false};
    MomentHook hook([&](CopyCore::Moment moment, const QString& path) {
        if (moment == CopyCore::Moment::BeforeReadBack && (path == dst || isCopyFor(path, dst)))
            datedBeforeReadBack = QFileInfo(path).lastModified().toUTC() == when;
    });
    // Row 2 calls verifiedCopy directly, as recovery's copy back does.
    if (mode == 2) {
        QDir().mkpath(dest);
        QCOMPARE(verifiedCopy(src, dst, true, nullptr), CopyCore::Outcome::Done);
    } else {
        if (mode == 1)
            qputenv("CLIPHARBOUR_FORCE_MOVE_COPY", "1");
        MediaManager manager;
        Recorder rec(&manager);
        if (mode == 0)
            manager.executeCopy({mediaFile(src)}, dest, false, {});
        else
            manager.executeMove({mediaFile(src)}, dest, false, {});
        QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
        QCOMPARE(*rec.finished, qMakePair(1, 0));
    }
    // The copy's modification time equals the source's to the millisecond.
    QCOMPARE(QFileInfo(dst).lastModified().toUTC(), when);
    QVERIFY(datedBeforeReadBack.load());
}

void TestMediaManager::deleteThroughALinkedFolderStaysInTheTrash()
{
    // The file is reached through a link on one file system into a volume of
    // its own: its place in that volume's trash mirrors where it really lies.
    // A delete has no destination folder.
    QVERIFY(QDir().rmdir(work + QStringLiteral("/dest")));
    ScopedMount volume = ScopedMount::tmpfs(work + QStringLiteral("/vol"), 4 * 1024 * 1024);
    if (!volume.ok)
        QSKIP(qPrintable(volume.why));
    qputenv("CLIPHARBOUR_DISABLE_OS_TRASH", "1");
    const QString real = work + QStringLiteral("/vol/Avid MediaFiles/MXF/1");
    QVERIFY(writeFile(real + QStringLiteral("/A01.mxf"), "media"));
    QVERIFY(QDir().mkpath(work + QStringLiteral("/links")));
    MAKE_SYMBOLIC_LINK(real, work + QStringLiteral("/links/1"));
    const QString viaLink = work + QStringLiteral("/links/1/A01.mxf");
    // The second round writes the file again through the link; its mirrored trash place is taken
    // by the first, so it becomes A01.Copy.01.mxf.
    for (const bool trashExists : {false, true}) {
        if (trashExists)
            QVERIFY(writeFile(viaLink, "media"));
        MediaManager manager;
        Recorder rec(&manager);
        manager.executeDelete({mediaFile(viaLink)});
        QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
        QCOMPARE(*rec.finished, qMakePair(1, 0));
        const QString inTrash = work + QStringLiteral("/vol/_ClipHarbour_Trash/Avid MediaFiles/MXF/1/")
            + (trashExists ? QStringLiteral("A01.Copy.01.mxf") : QStringLiteral("A01.mxf"));
        QCOMPARE(readAll(inTrash), QByteArray("media"));
        QVERIFY(!QFileInfo::exists(viaLink));
    }
    // Nothing was made outside the volume's trash.
    const auto entries = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden;
    // The work folder holds only the link folder and the volume, and the volume only its media
    // tree and the trash.
    QCOMPARE(QDir(work).entryList(entries, QDir::Name), QStringList({QStringLiteral("links"), QStringLiteral("vol")}));
    QCOMPARE(QDir(work + QStringLiteral("/vol")).entryList(entries, QDir::Name),
             QStringList({QStringLiteral("Avid MediaFiles"), QStringLiteral("_ClipHarbour_Trash")}));
}

// ---- delete runs: where a file went, the probe, folder commits ----------------

void TestMediaManager::deleteOpNamesItsOwnTrashPlace()
{
    // The place in the program's trash is in the op record before the
    // rename, so recovery can find a file whose done record never came.
    qputenv("CLIPHARBOUR_DISABLE_OS_TRASH", "1");
    qputenv("CLIPHARBOUR_TRASH_ROOT", QFile::encodeName(work + QStringLiteral("/vol")));
    const QString path = work + QStringLiteral("/vol/Avid MediaFiles/MXF/1/A01.mxf");
    const QString place = work + QStringLiteral("/vol/_ClipHarbour_Trash/Avid MediaFiles/MXF/1/A01.mxf");
    QVERIFY(writeFile(place, patternBytes(10, 1))); // an earlier delete of the same file
    QVERIFY(writeFile(path, patternBytes(300, 2)));
    MediaManager manager;
    const QString kept = work + QStringLiteral("/journal-delete.jsonl");
    keepJournal(manager, kept);
    Recorder rec(&manager);
    manager.executeDelete({mediaFile(path)});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(*rec.finished, qMakePair(1, 0));
    const QList<QJsonObject> records = journalRecords(kept);
    QCOMPARE(records.size(), 4);
    const QString copyPlace = work + QStringLiteral("/vol/_ClipHarbour_Trash/Avid MediaFiles/MXF/1/A01.Copy.01.mxf");
    // With the mirrored place already taken, the op record holds the free copy name before the
    // rename, and done's final agrees.
    QCOMPARE(records[1].value(QStringLiteral("dst")).toString(), copyPlace);
    QCOMPARE(records[2].value(QStringLiteral("final")).toString(), copyPlace);
    QCOMPARE(readAll(copyPlace), patternBytes(300, 2));
    QCOMPARE(readAll(place), patternBytes(10, 1));
}

void TestMediaManager::deleteTakesBackWhatTheTrashMislaid()
{
    SKIP_UNDER_WINE(wineTrashDifference);
    // The trash passes the probe and takes the first file; then the user's
    // trash can no longer be made, and Qt's trash takes the second file into
    // a folder under the working directory, reporting a relative place. That
    // file is taken back and goes to the program's own trash.
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QVERIFY(QDir().mkpath(dataFolder));
    const QString notAFolder = work + QStringLiteral("/home-is-a-file");
    QVERIFY(writeFile(notAFolder, "x"));
    // The run leaves HOME naming that file; the test's own folders are back
    // once the manager has gone, where the case fails as well.
    const ScopedTemporaryHome testsHome(testHome());
    qputenv("CLIPHARBOUR_TRASH_ROOT", QFile::encodeName(work + QStringLiteral("/vol")));
    const QString first = work + QStringLiteral("/vol/MXF/1/A01.mxf");
    const QString second = work + QStringLiteral("/vol/MXF/1/A02.mxf");
    QVERIFY(writeFile(first, patternBytes(600, 3)));
    QVERIFY(writeFile(second, patternBytes(700, 4)));
    MediaManager manager;
    // Direct connection: HOME changes on the emitting thread as soon as the first item is done,
    // before the second starts.
    connect(
        &manager, &MediaManager::operationItemDone, &manager,
        [notAFolder] { qputenv("HOME", QFile::encodeName(notAFolder)); }, Qt::DirectConnection);
    Recorder rec(&manager);
    manager.executeDelete({mediaFile(first), mediaFile(second)});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(*rec.finished, qMakePair(2, 0));
    QVERIFY(!QFileInfo::exists(first));
    QCOMPARE(readAll(work + QStringLiteral("/vol/_ClipHarbour_Trash/MXF/1/A02.mxf")), patternBytes(700, 4));
    // One signal for the program's own trash and one warning, both from the second item.
    QCOMPARE(rec.trashSignals, 1);
    QCOMPARE(rec.countLogs(QtWarningMsg), 1);
    QDir cwd(root.filePath(QStringLiteral("cwd")));
    QDirIterator it(cwd.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    QStringList left;
    while (it.hasNext())
        left.append(it.next());
    // No file under the working folder: the mislaid file was taken back out of it.
    QCOMPARE(left, QStringList());
    // Qt's empty fallback folders are not the run's.
    cwd.removeRecursively();
    QVERIFY(QDir().mkpath(cwd.path()));
    QDir(dataFolder).removeRecursively();
}

void TestMediaManager::deleteProbeIsNamedAfterTheJournal()
{
    SKIP_UNDER_WINE(wineTrashDifference);
    const QString path = work + QStringLiteral("/vol/A01.mxf");
    QVERIFY(writeFile(path, "a"));
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QDir(dataFolder).removeRecursively();
    QVERIFY(QDir().mkpath(dataFolder));
    // The probe is made new under the given id: where a file of that name
    // stands, nothing is written and nothing goes to the trash.
    const QString probe = work + QStringLiteral("/vol/.ch_trashprobe_0a1b2c3d.tmp");
    // A stranger's file already holds the probe name for id 0a1b2c3d.
    QVERIFY(writeFile(probe, "other"));
    // The probe still reports true, but leaves the stranger's file as it is and creates no trash
    // folder.
    QVERIFY(MediaManager::probeSystemTrash(path, QStringLiteral("0a1b2c3d")));
    QCOMPARE(readAll(probe), QByteArray("other"));
    QVERIFY(!QFileInfo::exists(dataFolder + QStringLiteral("/Trash")));
    QFile::remove(probe);

    // With the name free, the probe creates the trash's files folder, removes its own file and
    // leaves no trash record.
    QVERIFY(MediaManager::probeSystemTrash(path, QStringLiteral("0a1b2c3d")));
    QVERIFY(QFileInfo::exists(dataFolder + QStringLiteral("/Trash/files")));
    QCOMPARE(hiddenLeftovers(work), QStringList());
    QCOMPARE(hiddenLeftovers(dataFolder), QStringList());
    QDirIterator records(dataFolder, {QStringLiteral("*.trashinfo")}, QDir::Files | QDir::Hidden,
                         QDirIterator::Subdirectories);
    QVERIFY(!records.hasNext());
    QDir(dataFolder).removeRecursively();
}

namespace {

QStringList committedFolders;

void recordFolderCommit(const QString& folder)
{
    committedFolders.append(folder);
}

} // namespace

void TestMediaManager::folderCommitsCounted()
{
    committedFolders.clear();
    setFolderCommitObserver(recordFolderCommit);
    const QString src = work + QStringLiteral("/src/A01.mxf");
    QVERIFY(writeFile(src, patternBytes(4096, 4)));

    // A verified copy makes its new name durable with its data.
    QVERIFY(QDir().mkpath(work + QStringLiteral("/copies")));
    // verifiedCopy commits only the destination's folder.
    QCOMPARE(verifiedCopy(src, work + QStringLiteral("/copies/A01.mxf"), true, nullptr), CopyCore::Outcome::Done);
    QCOMPARE(committedFolders, QStringList{work + QStringLiteral("/copies")});

    // So does a journal when it is created, and the journal folder's own name.
    committedFolders.clear();
    {
        // A journal created, ended clean and removed commits the journal folder, then its parent,
        // which holds the journal folder's name.
        OpLog log(OpLog::Copy, {});
        QVERIFY(log.isOpen());
        log.end(0, 0, 0, false);
        log.removeIfClean();
    }
    QCOMPARE(committedFolders, (QStringList{journalDir(), QFileInfo(journalDir()).absolutePath()}));

    // A move that copies commits the destination folder once per file.
    committedFolders.clear();
    qputenv("CLIPHARBOUR_FORCE_MOVE_COPY", "1");
    const QString other = work + QStringLiteral("/src/B01.mxf");
    QVERIFY(writeFile(other, patternBytes(100, 5)));
    MediaManager manager;
    Recorder rec(&manager);
    const QString dest = work + QStringLiteral("/moved");
    QVERIFY(QDir().mkpath(dest));
    manager.executeMove({mediaFile(src), mediaFile(other)}, dest, false, {});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    setFolderCommitObserver(nullptr);
    QCOMPARE(*rec.finished, qMakePair(2, 0));
    // A forced-copy move of two files commits the destination folder once per file.
    QCOMPARE(committedFolders.count(dest), 2);
}

void TestMediaManager::caseInsensitiveDestination_data()
{
    QTest::addColumn<int>("mode"); // 0 copy, 1 move by rename, 2 move through the copy path
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("original");
    // é written precomposed and decomposed, plus an upper-case precomposed form: three spellings
    // the case-folding mount takes as one name.
    const QString cafe = QStringLiteral("caf\u00e9.mxf");
    const QString nfc = cafe.normalized(QString::NormalizationForm_C);
    const QString nfd = cafe.normalized(QString::NormalizationForm_D);
    const QString upper = QStringLiteral("CAF\u00c9.MXF").normalized(QString::NormalizationForm_C);
    const char* modes[] = {"copy", "move", "move copy path"};
    for (int mode = 0; mode < 3; ++mode) {
        QTest::addRow("%s, case", modes[mode])
            << mode << QStringLiteral("Clip.mxf") << QStringLiteral("clip.mxf") << QStringLiteral("CLIP.MXF");
        QTest::addRow("%s, NFC and NFD", modes[mode]) << mode << nfc << nfd << upper;
    }
}

void TestMediaManager::caseInsensitiveDestination()
{
    // Two selected files whose names the destination takes as one, moved or
    // copied with Replace into a folder that holds a third spelling of it:
    // the second item must not set the first one's fresh file aside as
    // "the original".
    QFETCH(int, mode);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, original);
    // NTFS takes names that differ in case as one, but keeps the Unicode
    // normalisation forms of a name apart.
    if (QSysInfo::kernelType() == QLatin1String("winnt") && first.compare(second, Qt::CaseInsensitive) != 0)
        QSKIP("NTFS keeps NFC and NFD spellings of a name apart");
    CaseFoldMount volume(work + QStringLiteral("/backing"), work + QStringLiteral("/ci"));
    if (!volume.ok)
        QSKIP(qPrintable(volume.why));
    if (mode == 2)
        qputenv("CLIPHARBOUR_FORCE_MOVE_COPY", "1");
    const QString a = volume.mountPoint + QStringLiteral("/a/") + first;
    const QString b = volume.mountPoint + QStringLiteral("/b/") + second;
    const QByteArray firstData = patternBytes(400000, 1);
    const QByteArray secondData = patternBytes(400001, 2);
    QVERIFY(writeFile(a, firstData));
    QVERIFY(writeFile(b, secondData));
    const QString dest = volume.mountPoint + QStringLiteral("/dest");
    QVERIFY(writeFile(dest + QLatin1Char('/') + original, "the original"));
    // The file system takes the spellings as one name.
    QVERIFY(QFileInfo::exists(dest + QLatin1Char('/') + first));
    QVERIFY(QFileInfo::exists(dest + QLatin1Char('/') + second));
    {
        MediaManager manager;
        Recorder rec(&manager);
        const QHash<QString, MediaManager::ConflictPolicy> policies{{a, MediaManager::Replace},
                                                                    {b, MediaManager::Replace}};
        if (mode == 0)
            manager.executeCopy({mediaFile(a), mediaFile(b)}, dest, false, policies);
        else
            manager.executeMove({mediaFile(a), mediaFile(b)}, dest, false, policies);
        QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
        QCOMPARE(*rec.finished, qMakePair(2, 0));
        // The second item was renamed away from the first item's fresh file.
        QVERIFY(rec.logStartsWith(QStringLiteral("Renaming to ")));
    }
    // Both files are at the destination: the first under the shared name,
    // the second beside it under a .Copy.01 name. The original was replaced.
    const QStringList names = QDir(dest).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QCOMPARE(names.size(), 2);
    // The shared name, reached by the second spelling, holds the first file's data.
    QCOMPARE(readAll(dest + QLatin1Char('/') + second), firstData);
    QList<QByteArray> contents;
    for (const QString& name : names)
        contents.append(readAll(dest + QLatin1Char('/') + name));
    QVERIFY(contents.contains(firstData));
    QVERIFY(contents.contains(secondData));
    QCOMPARE(QFileInfo::exists(a), mode == 0);
    QCOMPARE(QFileInfo::exists(b), mode == 0);
    volume.unmount();
}

void TestMediaManager::runsOwnFileIsNeverTheOriginal_data()
{
    QTest::addColumn<int>("mode"); // 0 copy, 1 move by rename, 2 move through the copy path
    QTest::newRow("copy") << 0;
    QTest::newRow("move") << 1;
    QTest::newRow("move copy path") << 2;
}

void TestMediaManager::runsOwnFileIsNeverTheOriginal()
{
    // A file system that takes two spellings as one name (NTFS, exFAT, SMB)
    // shows the first item's fresh file under the second item's name. Here
    // that second name is made a second link of the file, the moment the
    // first item is done.
    QFETCH(int, mode);
    if (mode == 2)
        qputenv("CLIPHARBOUR_FORCE_MOVE_COPY", "1");
    const QString first = work + QStringLiteral("/a/Clip.mxf");
    const QString second = work + QStringLiteral("/b/clip.mxf");
    const QByteArray firstData = patternBytes(300000, 1);
    const QByteArray secondData = patternBytes(300001, 2);
    QVERIFY(writeFile(first, firstData));
    QVERIFY(writeFile(second, secondData));
    const QString dest = work + QStringLiteral("/dest");
    const QString original = dest + QStringLiteral("/Clip.mxf");
    QVERIFY(writeFile(original, "the original"));
    const QString otherName = dest + QStringLiteral("/clip.mxf");
    MediaManager manager;
    Recorder rec(&manager);
    connect(
        &manager, &MediaManager::operationItemDone, &manager,
        [&](QString fileName, QString, bool success, QString, bool) {
            if (fileName == QLatin1String("Clip.mxf") && success)
                makeHardLink(original, otherName);
        },
        Qt::DirectConnection);
    const QHash<QString, MediaManager::ConflictPolicy> policies{{first, MediaManager::Replace},
                                                                {second, MediaManager::Replace}};
    if (mode == 0)
        manager.executeCopy({mediaFile(first), mediaFile(second)}, dest, false, policies);
    else
        manager.executeMove({mediaFile(first), mediaFile(second)}, dest, false, policies);
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(*rec.finished, qMakePair(2, 0));
    // The first item's file is still there under both names; the second
    // went beside it.
    QCOMPARE(readAll(original), firstData);
    QCOMPARE(readAll(otherName), firstData);
    // The second item took the copy name and did not replace the first item's file.
    QCOMPARE(readAll(dest + QStringLiteral("/clip.Copy.01.mxf")), secondData);
    QVERIFY(
        rec.hasLog(QStringLiteral("Renaming to clip.Copy.01.mxf (another selected file already targets clip.mxf)")));
    QCOMPARE(hiddenLeftovers(work), QStringList());
}

void TestMediaManager::twoRunsOntoOneNameLoseNothing()
{
    // Two windows move two files onto one name with Replace at once: the
    // first run is held before its read-back while the second runs whole.
    qputenv("CLIPHARBOUR_FORCE_MOVE_COPY", "1");
    const QString s1 = work + QStringLiteral("/one/A.mxf");
    const QString s2 = work + QStringLiteral("/two/A.mxf");
    const QByteArray d1 = patternBytes(5 * 1024 * 1024 + 3, 11);
    const QByteArray d2 = patternBytes(5 * 1024 * 1024 + 7, 12);
    const QByteArray original = patternBytes(4097, 13);
    QVERIFY(writeFile(s1, d1));
    QVERIFY(writeFile(s2, d2));
    const QString dest = work + QStringLiteral("/dest");
    QVERIFY(writeFile(dest + QStringLiteral("/A.mxf"), original));

    MediaManager firstRun;
    MediaManager secondRun;
    Recorder rec1(&firstRun);
    Recorder rec2(&secondRun);
    std::atomic<bool> secondDone{false};
    connect(
        &secondRun, &MediaManager::operationFinished, &secondRun, [&](int, int) { secondDone = true; },
        Qt::DirectConnection);
    std::atomic<bool> held{false};
    MomentHook hook([&](CopyCore::Moment moment, const QString&) {
        // The first read-back is the first run's: the second starts here.
        if (moment != CopyCore::Moment::BeforeReadBack || held.exchange(true))
            return;
        // Asks secondRun to start its move through invokeMethod, then holds the first run at its
        // read-back for up to 6000 × 10 ms = 60 s, until secondDone is set.
        QMetaObject::invokeMethod(&secondRun, [&] {
            secondRun.executeMove({mediaFile(s2)}, dest, false, {{s2, MediaManager::Replace}});
        });
        for (int i = 0; i < 6000 && !secondDone.load(); ++i)
            QThread::msleep(10);
    });
    firstRun.executeMove({mediaFile(s1)}, dest, false, {{s1, MediaManager::Replace}});
    QTRY_VERIFY_WITH_TIMEOUT(rec1.finished.has_value() && rec2.finished.has_value(), waitMs);
    QVERIFY(held.load());
    QVERIFY(secondDone.load());
    // Whatever each run reports, every one of the three files is somewhere.
    QVERIFY(heldSomewhere(work, d1));
    QVERIFY(heldSomewhere(work, d2));
    QVERIFY(heldSomewhere(work, original));
    // What a run calls moved is at the destination, and what it calls failed
    // is still at its source.
    for (const auto& [rec, src, data] : {std::tuple{&rec1, s1, d1}, std::tuple{&rec2, s2, d2}}) {
        QCOMPARE(rec->items.size(), 1);
        if (rec->items[0].success)
            QCOMPARE(readAll(dest + QStringLiteral("/A.mxf")), data);
        else
            QCOMPARE(readAll(src), data);
    }
    // A run that could not put the original back left it for the next start.
    QDir(journalDir()).removeRecursively();
}

void TestMediaManager::sourceChangedInPlace_data()
{
    QTest::addColumn<bool>("move");
    // The editing tool puts the modification time back afterwards (touch -r,
    // rsync -t --inplace, a restore tool).
    QTest::addColumn<bool>("timeBack");
    QTest::newRow("copy") << false << false;
    QTest::newRow("move") << true << false;
    QTest::newRow("copy, time put back") << false << true;
    QTest::newRow("move, time put back") << true << true;
}

void TestMediaManager::sourceChangedInPlace()
{
    // The source is rewritten in place with the same size while it is being
    // copied: a copy of the old bytes is not the file.
    QFETCH(bool, move);
    QFETCH(bool, timeBack);
    qputenv("CLIPHARBOUR_FORCE_MOVE_COPY", "1");
    const QString src = work + QStringLiteral("/src/A.mxf");
    const qint64 size = 9 * 1024 * 1024;
    QVERIFY(writeFile(src, patternBytes(size, 1)));
    // Modification and change times taken before the run; the change time is what the edit loop
    // waits to see move.
    const QDateTime modifiedBefore = QFileInfo(src).lastModified();
    const qint64 changedBefore = fileChangeTimeOf(src);
    QVERIFY(changedBefore >= 0);
    const QByteArray newer = patternBytes(size, 2);
    const QString dest = work + QStringLiteral("/dest");
    QVERIFY(writeFile(dest + QStringLiteral("/A.mxf"), "original"));
    MediaManager manager;
    Recorder rec(&manager);
    std::atomic<bool> edited{false};
    connect(
        &manager, &MediaManager::operationProgress, &manager,
        [&](QString, int, int, double pct) {
            if (pct <= 0.0 || edited.exchange(true))
                return;
            // Written again until the system's clock has moved on from the
            // file's last change, so the change shows however coarse it is.
            do {
                QFile f(src);
                if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
                    return;
                f.write(newer);
                // Rows with timeBack restore the old modification time, so only content and change
                // time tell of the edit; the others set it 5 s ahead.
                f.setFileTime(timeBack ? modifiedBefore : QDateTime::currentDateTimeUtc().addSecs(5),
                              QFileDevice::FileModificationTime);
            } while (fileChangeTimeOf(src) == changedBefore);
        },
        Qt::DirectConnection);
    if (move)
        manager.executeMove({mediaFile(src)}, dest, false, {{src, MediaManager::Replace}});
    else
        manager.executeCopy({mediaFile(src)}, dest, false, {{src, MediaManager::Replace}});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QVERIFY(edited.load());
    if (timeBack)
        QCOMPARE(QFileInfo(src).lastModified(), modifiedBefore);
    QCOMPARE(*rec.finished, qMakePair(0, 1));
    QVERIFY2(rec.items[0].error.startsWith(QStringLiteral("Source file changed")), qPrintable(rec.items[0].error));
    // The source keeps the edited content; the original at the destination is back.
    QCOMPARE(readAll(src), newer);
    QCOMPARE(readAll(dest + QStringLiteral("/A.mxf")), QByteArray("original"));
    QCOMPARE(hiddenLeftovers(work), QStringList());
}

void TestMediaManager::sourceReplacedDuringReadBack_data()
{
    copyAndMoveRows();
}

void TestMediaManager::sourceReplacedDuringReadBack()
{
    // While the copy is read back, another file is renamed over the source:
    // that file was never copied and must stay.
    QFETCH(bool, move);
    qputenv("CLIPHARBOUR_FORCE_MOVE_COPY", "1");
    const QString src = work + QStringLiteral("/src/A.mxf");
    const QByteArray data = patternBytes(2 * 1024 * 1024, 3);
    QVERIFY(writeFile(src, data));
    // A hidden sibling ready to be renamed over the source during the read-back.
    const QString newcomer = work + QStringLiteral("/src/.A.mxf.new");
    const QByteArray newerData = patternBytes(2 * 1024 * 1024, 4);
    QVERIFY(writeFile(newcomer, newerData));
    const QString dest = work + QStringLiteral("/dest");
    QVERIFY(QDir().mkpath(dest));
    std::atomic<bool> swapped{false};
    std::atomic<bool> swappedOk{false};
    MomentHook hook([&](CopyCore::Moment moment, const QString&) {
        if (moment == CopyCore::Moment::BeforeReadBack && !swapped.exchange(true))
            swappedOk = QFile::remove(src) && QFile::rename(newcomer, src);
    });
    MediaManager manager;
    Recorder rec(&manager);
    if (move)
        manager.executeMove({mediaFile(src)}, dest, false, {});
    else
        manager.executeCopy({mediaFile(src)}, dest, false, {});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QVERIFY(swappedOk.load());
    QCOMPARE(*rec.finished, qMakePair(0, 1));
    QVERIFY2(rec.items[0].error.startsWith(QStringLiteral("Source file changed")), qPrintable(rec.items[0].error));
    // The newcomer stays at the source path and nothing reaches the destination, in both rows.
    QCOMPARE(readAll(src), newerData);
    QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/A.mxf")));
    QCOMPARE(hiddenLeftovers(work), QStringList());
}

void TestMediaManager::destinationUnmountedMidRun_data()
{
    copyAndMoveRows();
}

void TestMediaManager::destinationUnmountedMidRun()
{
    QFETCH(bool, move);
    VolumeRun run(work, 16 * 1024 * 1024, QStringLiteral("vol"));
    if (!run.ok())
        QSKIP(qPrintable(run.why()));
    for (int i = 0; i < 3; ++i)
        QVERIFY(run.addFile(QStringLiteral("F%1.mxf").arg(i), 100000 + i, i));
    const QList<MediaFile>& files = run.files;
    // The volume goes away lazily after the first item: its mount point is
    // an empty folder on the system disk again.
    connect(
        &run.manager, &MediaManager::operationItemDone, &run.manager,
        [&](QString fileName, QString, bool, QString, bool) {
            // A lazy unmount after F0 leaves the mount point as an empty folder on the underlying
            // disk.
            if (fileName == QLatin1String("F0.mxf"))
                QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), run.dest});
        },
        Qt::DirectConnection);
    run.start(move, {}, QString(), true);
    QTRY_VERIFY_WITH_TIMEOUT(run.rec.finished.has_value(), waitMs);
    // F0 succeeded; F1 and F2 failed with the unmounted message.
    QCOMPARE(*run.rec.finished, qMakePair(1, 2));
    QCOMPARE(run.rec.items[1].error,
             QStringLiteral("The destination folder is no longer on the volume it was on when "
                            "the run started (was it unmounted?), so nothing was written there."));
    for (int i = 1; i < 3; ++i)
        QCOMPARE(readAll(files[i].filePath), patternBytes(100000 + i, i));
    // Nothing landed on the system disk under the empty mount point.
    QCOMPARE(QDir(run.dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    // Marks the volume as no longer mounted, since the lazy unmount already took it away.
    run.volume->ok = false;
}

void TestMediaManager::destinationMustExist()
{
    const QString src = work + QStringLiteral("/src/A.mxf");
    QVERIFY(writeFile(src, "a"));
    // Two levels that do not exist; a run with preserveStructure must not make them.
    const QString dest = work + QStringLiteral("/nowhere/dest");
    for (const bool move : {false, true}) {
        MediaManager manager;
        Recorder rec(&manager);
        if (move)
            manager.executeMove({mediaFile(src)}, dest, true, {});
        else
            manager.executeCopy({mediaFile(src)}, dest, true, {});
        QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
        // Nothing started: no item counts, and the summary says stopped with 1 not started.
        QCOMPARE(*rec.finished, qMakePair(0, 0));
        QVERIFY(
            rec.hasLog(QStringLiteral("The destination folder %1 doesn't exist or can't be read, so nothing was %2.")
                           .arg(dest, move ? QStringLiteral("moved") : QStringLiteral("copied"))));
        QCOMPARE(rec.logs.last().second,
                 QStringLiteral("%1 stopped: 0 succeeded, 0 failed, 1 not started")
                     .arg(move ? QStringLiteral("Move") : QStringLiteral("Copy")));
        QVERIFY(!QFileInfo::exists(work + QStringLiteral("/nowhere")));
        QCOMPARE(readAll(src), QByteArray("a"));
    }
}

void TestMediaManager::nameThatIsNotUtf8IsRefused()
{
    // "clip\xff.mxf" reads as "clip\uFFFD.mxf", the text of the valid name
    // beside it: a copy or move by that text must touch neither file.
    if (!rawNamesSupported())
        QSKIP("File names here are not bytes");
    const QByteArray folder = QFile::encodeName(work + QStringLiteral("/src"));
    QVERIFY(QDir().mkpath(work + QStringLiteral("/src")));
    // 0xFF alone is not valid UTF-8; the other name is U+FFFD encoded, which is what the invalid
    // name decodes to.
    const QByteArray invalid = folder + "/clip\xff.mxf";
    const QByteArray valid = folder + "/clip\xef\xbf\xbd.mxf";
    // Removes the invalid name by its raw bytes, which no decoded QString can reach.
    const auto removeRaw = qScopeGuard([&] { removeRawNamed(invalid); });
    QVERIFY(writeRawNamed(invalid, "invalid"));
    QVERIFY(writeRawNamed(valid, "valid"));
    const QString asRead = QFile::decodeName(invalid);
    const QString dest = work + QStringLiteral("/dest");
    QVERIFY(QDir().mkpath(dest));
    for (const bool move : {false, true}) {
        MediaManager manager;
        Recorder rec(&manager);
        if (move)
            manager.executeMove({mediaFile(asRead)}, dest, false, {});
        else
            manager.executeCopy({mediaFile(asRead)}, dest, false, {});
        QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
        QCOMPARE(*rec.finished, qMakePair(0, 1));
        QCOMPARE(rec.items.size(), 1);
        // Both rows fail the item with the manager's unsafe-name message and touch neither file.
        QCOMPARE(rec.items.first().error, MediaManager::unsafeNameMessage());
        QCOMPARE(readRawNamed(invalid), QByteArray("invalid"));
        QCOMPARE(readRawNamed(valid), QByteArray("valid"));
        QVERIFY(QDir(dest).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
}

void TestMediaManager::folderSwappedForALinkMidCopy()
{
    // Mid-copy the destination folder is swapped for a link to another
    // folder that holds a file of the same name: the roll-back must not
    // remove that file, which was never part of the run.
    const QString src = work + QStringLiteral("/src/A.mxf");
    QVERIFY(writeFile(src, patternBytes(9 * 1024 * 1024, 7)));
    const QString dest = work + QStringLiteral("/dest");
    QVERIFY(QDir().mkpath(dest));
    const QString elsewhere = work + QStringLiteral("/elsewhere");
    MediaManager manager;
    Recorder rec(&manager);
    std::atomic<bool> swapped{false};
    MomentHook hook([&](CopyCore::Moment moment, const QString& path) {
        if (moment != CopyCore::Moment::BeforeReadBack || swapped.exchange(true))
            return;
        // The same names as the run's in the other folder.
        writeFile(elsewhere + QLatin1Char('/') + QFileInfo(path).fileName(), "someone else's");
        writeFile(elsewhere + QStringLiteral("/A.mxf"), "someone else's");
        // dest is renamed aside and replaced by a link to elsewhere.
        QDir().rename(dest, work + QStringLiteral("/dest.real"));
        QFile::link(elsewhere, dest);
    });
    manager.executeCopy({mediaFile(src)}, dest, false, {});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QVERIFY(swapped.load());
    QCOMPARE(*rec.finished, qMakePair(0, 1));
    const QStringList there = QDir(elsewhere).entryList(QDir::Files | QDir::Hidden);
    // Both stranger files survive the run's roll-back with their bytes.
    QCOMPARE(there.size(), 2);
    for (const QString& name : there)
        QCOMPARE(readAll(elsewhere + QLatin1Char('/') + name), QByteArray("someone else's"));
    QCOMPARE(readAll(src), patternBytes(9 * 1024 * 1024, 7));
}

void TestMediaManager::fullDestinationStopsTheRun_data()
{
    copyAndMoveRows();
}

void TestMediaManager::fullDestinationStopsTheRun()
{
    QFETCH(bool, move);
    // A 2.5 MiB volume: two 1 MiB files fit and the third runs out of space.
    VolumeRun run(work, 5 * 512 * 1024, QStringLiteral("small"));
    if (!run.ok())
        QSKIP(qPrintable(run.why()));
    for (int i = 0; i < 6; ++i)
        QVERIFY(run.addFile(QStringLiteral("F%1.mxf").arg(i), 1024 * 1024, i));
    const QList<MediaFile>& files = run.files;
    run.start(move);
    QTRY_VERIFY_WITH_TIMEOUT(run.rec.finished.has_value(), waitMs);
    // Two done, one failed, three not started: the full volume stops the run.
    QCOMPARE(*run.rec.finished, qMakePair(2, 1));
    QCOMPARE(run.rec.items.size(), 3);
    QVERIFY2(run.rec.items[2].error.startsWith(QStringLiteral("Write failed mid-copy: ")), qPrintable(run.rec.items[2].error));
    QVERIFY(run.rec.hasLog(QStringLiteral("The destination %1 is full, so the run stopped: 3 item(s) were not started.")
                           .arg(run.dest)));
    QCOMPARE(run.rec.logs.last(),
             qMakePair(QtWarningMsg,
                       QStringLiteral("%1 stopped: 2 succeeded, 1 failed, 3 not started")
                           .arg(move ? QStringLiteral("Move") : QStringLiteral("Copy"))));
    for (int i = 2; i < 6; ++i) {
        QCOMPARE(readAll(files[i].filePath), patternBytes(1024 * 1024, i));
        QVERIFY(!QFileInfo::exists(run.dest + QStringLiteral("/F%1.mxf").arg(i)));
    }
    // The failed item's partial copy is gone.
    QCOMPARE(hiddenLeftovers(run.dest), QStringList());
    run.unmount();
}

void TestMediaManager::journalNamesTheTemporaryFile()
{
    // The copy is written under a marked name the op record gives before
    // the file is made, with the identity the journal records once it is
    // made; it is renamed into place, keeping that identity, and the
    // replaced original is the one the journal names.
    const QString src = work + QStringLiteral("/src/A.mxf");
    QVERIFY(writeFile(src, patternBytes(3 * 1024 * 1024, 9)));
    const QString dest = work + QStringLiteral("/dest");
    const QString dst = dest + QStringLiteral("/A.mxf");
    QVERIFY(writeFile(dst, "original"));
    // Identities of the original and the source, to compare with those the op record holds.
    const FileIdentity originalId = fileIdentityOf(dst);
    const FileIdentity sourceId = fileIdentityOf(src);
    MediaManager manager;
    const QString kept = work + QStringLiteral("/journal.jsonl");
    keepJournal(manager, kept);
    Recorder rec(&manager);
    FileIdentity tempAtWrite;
    QString tempPath;
    MomentHook hook([&](CopyCore::Moment moment, const QString& path) {
        if (moment == CopyCore::Moment::BeforeReadBack && isCopyFor(path, dst)) {
            tempPath = path;
            tempAtWrite = fileIdentityOf(path);
        }
    });
    manager.executeCopy({mediaFile(src)}, dest, false, {{src, MediaManager::Replace}});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(*rec.finished, qMakePair(1, 0));
    const QList<QJsonObject> records = journalRecords(kept);
    QCOMPARE(records.size(), 6);
    const QJsonObject op = records[1];
    // The op names the temporary file's path; its identity comes only in the tmp record.
    QCOMPARE(op.value(QLatin1String(OpLog::TempKey)).toString(), tempPath);
    QVERIFY(QFileInfo(tempPath).fileName().startsWith(QStringLiteral("A.mxf") + QLatin1String(OpLog::TempMarker)));
    // The op record names the file before it exists; its identity follows.
    QVERIFY(!op.contains(QLatin1String(OpLog::TempIdKey)));
    QCOMPARE(records[2].value(QStringLiteral("rec")).toString(), QStringLiteral("tmp"));
    QCOMPARE(FileIdentity::fromString(records[2].value(QLatin1String(OpLog::TempIdKey)).toString()), tempAtWrite);
    // The final file has the temporary file's identity: the copy was renamed into place, not
    // copied again.
    QCOMPARE(fileIdentityOf(dst), tempAtWrite);
    QCOMPARE(FileIdentity::fromString(op.value(QLatin1String(OpLog::SourceIdKey)).toString()), sourceId);
    QCOMPARE(FileIdentity::fromString(op.value(QLatin1String(OpLog::ParkedIdKey)).toString()), originalId);
    QCOMPARE(readAll(dst), patternBytes(3 * 1024 * 1024, 9));
    QCOMPARE(hiddenLeftovers(work), QStringList());
}

void TestMediaManager::renameRefusedBetweenTwoMountsOfOneVolume()
{
    // A second mount of the same file system: the two sides report one
    // volume, yet the system refuses a rename between them. The move puts
    // the original back, settles that attempt and takes the copy path.
    const QString real = work + QStringLiteral("/real");
    QVERIFY(writeFile(real + QStringLiteral("/A.mxf"), "original"));
    const QString bound = work + QStringLiteral("/bound");
    QVERIFY(QDir().mkpath(bound));
    // A bind mount of real onto bound: one volume for the identity check, two mounts for rename.
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), real, bound}) != 0)
        QSKIP("cannot make a bind mount here");
    auto unbind = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {bound}); });
    const QString src = work + QStringLiteral("/src/A.mxf");
    QVERIFY(writeFile(src, patternBytes(1024 * 1024, 3)));
    // Skips where the bind mount reports another volume, since the run would then take the copy
    // path from the start.
    if (fileIdentityOf(src).volume != fileIdentityOf(bound + QStringLiteral("/A.mxf")).volume)
        QSKIP("the working folder and its bind mount report different volumes here");
    MediaManager manager;
    const QString kept = work + QStringLiteral("/journal.jsonl");
    keepJournal(manager, kept);
    Recorder rec(&manager);
    manager.executeMove({mediaFile(src)}, bound, false, {{src, MediaManager::Replace}});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(*rec.finished, qMakePair(1, 0));
    QCOMPARE(readAll(bound + QStringLiteral("/A.mxf")), patternBytes(1024 * 1024, 3));
    QVERIFY(!QFileInfo::exists(src));
    QCOMPARE(hiddenLeftovers(real), QStringList());
    const QList<QJsonObject> records = journalRecords(kept);
    // Eight records: header, op for the rename try, a record with err "rename failed", a new op
    // with a temporary name for the copy path, tmp, sum, done and the run's last record.
    QCOMPARE(records.size(), 8);
    QCOMPARE(records[2].value(QStringLiteral("err")).toString(), QStringLiteral("rename failed"));
    QVERIFY(!records[1].contains(QLatin1String(OpLog::TempKey)));
    QVERIFY(records[3].contains(QLatin1String(OpLog::TempKey)));
    QCOMPARE(records[4].value(QStringLiteral("rec")).toString(), QStringLiteral("tmp"));
    QCOMPARE(records[5].value(QStringLiteral("rec")).toString(), QStringLiteral("sum"));
    QCOMPARE(records[6].value(QStringLiteral("rec")).toString(), QStringLiteral("done"));
}

void TestMediaManager::fileSwappedBeforeTheParkStays_data()
{
    copyAndMoveRows();
}

void TestMediaManager::fileSwappedBeforeTheParkStays()
{
    // With Replace, the file set aside must be the original the run found:
    // one that took its name in between goes back and stays.
    QFETCH(bool, move);
    if (!installRenameHook(nullptr))
        QSKIP("renames cannot be looked in on here");
    const QString src = work + QStringLiteral("/src/A.mxf");
    QVERIFY(writeFile(src, patternBytes(100000, 5)));
    const QString dest = work + QStringLiteral("/dest");
    const QString dst = dest + QStringLiteral("/A.mxf");
    QVERIFY(writeFile(dst, "original"));
    // The hook swaps the destination's file when the run first renames A.mxf, the step that sets
    // the original aside.
    swapTarget = QFile::encodeName(dst);
    swapDone = false;
    installRenameHook(swapBeforeRename);
    auto unhook = qScopeGuard([] {
        installRenameHook(nullptr);
        swapTarget.clear();
    });
    MediaManager manager;
    Recorder rec(&manager);
    if (move)
        manager.executeMove({mediaFile(src)}, dest, false, {{src, MediaManager::Replace}});
    else
        manager.executeCopy({mediaFile(src)}, dest, false, {{src, MediaManager::Replace}});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    // The newcomer keeps A.mxf, the item failed with the appeared message, and the source was
    // kept.
    QVERIFY(swapDone.load());
    QCOMPARE(*rec.finished, qMakePair(0, 1));
    QCOMPARE(rec.items[0].error, appearedText);
    QCOMPARE(readAll(dst), QByteArray("newcomer"));
    QCOMPARE(readAll(src), patternBytes(100000, 5));
    QCOMPARE(hiddenLeftovers(work), QStringList());
}

// QTEST_GUILESS_MAIN defines only main(); the member definitions after it still belong to the test
// class.
QTEST_GUILESS_MAIN(TestMediaManager)
void TestMediaManager::ontoAVolumeWithoutLinks_data()
{
    copyAndMoveRows();
}

// exFAT under exfat-fuse has neither a no-replace rename nor hard links.
// Copies and moves onto it still land, each conflict policy still holds, and
// a file the run was not asked to replace is never replaced.
void TestMediaManager::ontoAVolumeWithoutLinks()
{
    QFETCH(bool, move);
    // ExfatVolume builds and mounts an exFAT image under work; where that fails the test skips.
    ExfatVolume volume(work, work + QStringLiteral("/exfat"));
    if (!volume.ok)
        QSKIP(qPrintable(volume.why));
    const QString dest = volume.mountPoint + QStringLiteral("/Avid MediaFiles/MXF/1");
    QVERIFY(QDir().mkpath(dest));
    QList<MediaFile> files;
    QList<QByteArray> data;
    for (const char* name : {"A01.mxf", "B01.mxf", "C01.mxf", "D01.mxf"}) {
        const QString path = work + QStringLiteral("/src/") + QLatin1String(name);
        data.append(patternBytes(5 * 1024 * 1024 + files.size(), 40 + int(files.size())));
        QVERIFY(writeFile(path, data.last()));
        files.append(mediaFile(path));
    }
    QVERIFY(writeFile(dest + QStringLiteral("/B01.mxf"), "old B"));
    QVERIFY(writeFile(dest + QStringLiteral("/C01.mxf"), "old C"));
    // d01.MXF differs from D01.mxf only in case, which the volume takes as one name, so D01 meets
    // a conflict and its Skip applies.
    QVERIFY(writeFile(dest + QStringLiteral("/d01.MXF"), "old D"));
    const QHash<QString, MediaManager::ConflictPolicy> policies{{files[1].filePath, MediaManager::Replace},
                                                                {files[2].filePath, MediaManager::KeepBoth},
                                                                {files[3].filePath, MediaManager::Skip}};
    MediaManager manager;
    Recorder rec(&manager);
    if (move)
        manager.executeMove(files, dest, false, policies);
    else
        manager.executeCopy(files, dest, false, policies);
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    for (const ItemRecord& item : std::as_const(rec.items))
        QVERIFY2(item.success, qPrintable(item.fileName + QStringLiteral(": ") + item.error));
    // Three counted: A, B replaced and C kept both; D's skip is a success but not counted.
    QCOMPARE(*rec.finished, qMakePair(3, 0));
    QCOMPARE(readAll(dest + QStringLiteral("/A01.mxf")), data[0]);
    QCOMPARE(readAll(dest + QStringLiteral("/B01.mxf")), data[1]);
    QCOMPARE(readAll(dest + QStringLiteral("/C01.mxf")), QByteArray("old C"));
    QCOMPARE(readAll(dest + QStringLiteral("/C01.Copy.01.mxf")), data[2]);
    QCOMPARE(readAll(dest + QStringLiteral("/d01.MXF")), QByteArray("old D"));
    // Exactly these five names, sorted: nothing hidden or temporary remains on the volume.
    QCOMPARE(QDir(dest).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
             QStringList({QStringLiteral("A01.mxf"), QStringLiteral("B01.mxf"), QStringLiteral("C01.Copy.01.mxf"),
                          QStringLiteral("C01.mxf"), QStringLiteral("d01.MXF")}));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(QFile::exists(files[i].filePath), !move);
    QCOMPARE(readAll(files[3].filePath), data[3]);
    QCOMPARE(hiddenLeftovers(volume.mountPoint), QStringList());
}

// A delete on that volume moves its files into the volume's own trash, and a
// file of the same name already in the trash stays.
void TestMediaManager::deleteOnAVolumeWithoutLinks()
{
    ExfatVolume volume(work, work + QStringLiteral("/exfat"));
    if (!volume.ok)
        QSKIP(qPrintable(volume.why));
    qputenv("CLIPHARBOUR_DISABLE_OS_TRASH", "1");
    const QString rel = QStringLiteral("Avid MediaFiles/MXF/1/A01.mxf");
    const QString path = volume.mountPoint + QLatin1Char('/') + rel;
    const QString other = volume.mountPoint + QStringLiteral("/Avid MediaFiles/MXF/1/B01.mxf");
    const QString trashFolder = volume.mountPoint + QStringLiteral("/_ClipHarbour_Trash");
    // An earlier delete left a file at A01's mirrored trash place.
    QVERIFY(writeFile(trashFolder + QLatin1Char('/') + rel, "deleted before"));
    QVERIFY(writeFile(path, patternBytes(500, 1)));
    QVERIFY(writeFile(other, patternBytes(700, 2)));
    MediaManager manager;
    Recorder rec(&manager);
    manager.executeDelete({mediaFile(path), mediaFile(other)});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    for (const ItemRecord& item : std::as_const(rec.items))
        QVERIFY2(item.success, qPrintable(item.fileName + QStringLiteral(": ") + item.error));
    QCOMPARE(*rec.finished, qMakePair(2, 0));
    QCOMPARE(rec.countLogs(QtWarningMsg), 0);
    QVERIFY(!QFile::exists(path));
    QVERIFY(!QFile::exists(other));
    QCOMPARE(readAll(trashFolder + QLatin1Char('/') + rel), QByteArray("deleted before"));
    // A01 lands at the copy name; B01 at its own mirrored place.
    QCOMPARE(readAll(trashFolder + QStringLiteral("/Avid MediaFiles/MXF/1/A01.Copy.01.mxf")), patternBytes(500, 1));
    QCOMPARE(readAll(trashFolder + QStringLiteral("/Avid MediaFiles/MXF/1/B01.mxf")), patternBytes(700, 2));
    QCOMPARE(hiddenLeftovers(volume.mountPoint), QStringList());
}

// ---- folders resolved once a run ----------------------------------------------

void TestMediaManager::linkedSubfolderClaimsItsRealPlace_data()
{
    copyAndMoveRows();
}

void TestMediaManager::linkedSubfolderClaimsItsRealPlace()
{
    // Below the destination one folder is a link to another: the items of
    // both spellings, in turns, land in the one real folder, each under a
    // name of its own, however often the run has met each spelling before.
    QFETCH(bool, move);
    const QString mxf = work + QStringLiteral("/dest/Avid MediaFiles/MXF");
    const QString real = mxf + QStringLiteral("/1");
    QVERIFY(QDir().mkpath(real));
    // Folder 2 links to folder 1, so items of both spellings land in one real folder.
    MAKE_SYMBOLIC_LINK(real, mxf + QStringLiteral("/2"));
    QList<MediaFile> files;
    // Files alternate between folders 1 and 2 for each name: 1/A01, 2/A01, 1/B01, and so on.
    for (const QString& name : {QStringLiteral("A01"), QStringLiteral("B01"), QStringLiteral("C01")}) {
        for (const QString& folder : {QStringLiteral("1"), QStringLiteral("2")}) {
            const QString path = work + QStringLiteral("/src/%1/%2.mxf").arg(folder, name);
            QVERIFY(writeFile(path, (folder + name).toLatin1()));
            files.append(mediaFile(path, folder));
        }
    }
    MediaManager manager;
    Recorder rec(&manager);
    if (move)
        manager.executeMove(files, work + QStringLiteral("/dest"), true, {});
    else
        manager.executeCopy(files, work + QStringLiteral("/dest"), true, {});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    for (const ItemRecord& item : std::as_const(rec.items))
        QVERIFY2(item.success, qPrintable(item.fileName + QStringLiteral(": ") + item.error));
    QCOMPARE(*rec.finished, qMakePair(6, 0));
    for (const QString& name : {QStringLiteral("A01"), QStringLiteral("B01"), QStringLiteral("C01")}) {
        // The folder-1 file takes the plain name and the folder-2 one the copy name; each content
        // is its folder number plus name.
        QCOMPARE(readAll(real + QStringLiteral("/%1.mxf").arg(name)), QStringLiteral("1%1").arg(name).toLatin1());
        QCOMPARE(readAll(real + QStringLiteral("/%1.Copy.01.mxf").arg(name)),
                 QStringLiteral("2%1").arg(name).toLatin1());
        QVERIFY(rec.hasLog(
            QStringLiteral("Renaming to %1.Copy.01.mxf (another selected file already targets %1.mxf)").arg(name)));
    }
    // Six files in the real folder, nothing hidden.
    QCOMPARE(QDir(real).entryList(QDir::Files | QDir::Hidden).size(), 6);
    for (const MediaFile& file : std::as_const(files))
        QCOMPARE(QFileInfo::exists(file.filePath), !move);
}

// ---- two items in flight on one volume ---------------------------------------

namespace {

// The outcome records of a kept journal, by op id: every op gets exactly one.
QHash<int, QStringList> outcomesByOp(const QString& journal)
{
    QHash<int, QStringList> out;
    for (const QJsonObject& record : journalRecords(journal)) {
        const QString rec = record.value(QStringLiteral("rec")).toString();
        const int id = record.value(QStringLiteral("id")).toInt(-1);
        if (rec == QLatin1String("op"))
            out[id];
        else if (rec == QLatin1String("done") || rec == QLatin1String("fail"))
            out[id].append(rec);
    }
    return out;
}

// Sets a loop device's own word on whether it seeks; false where sysfs
// does not take it.
bool setRotational(const QString& device, bool rotational)
{
    QFile flag(QStringLiteral("/sys/block/%1/queue/rotational").arg(QFileInfo(device).fileName()));
    // sysfs takes "1" or "0" with a newline; true only when both bytes were written.
    return flag.open(QIODevice::WriteOnly) && flag.write(rotational ? "1\n" : "0\n") == 2;
}

} // namespace

void TestMediaManager::itemsInFlightOnOneVolume_data()
{
    QTest::addColumn<bool>("move");
    // -1: the run is told to keep two; 0 or 1: a loop volume whose disk says
    // it does not seek, or does.
    QTest::addColumn<int>("rotational");
    QTest::addColumn<bool>("overlap");
    QTest::newRow("copy, two asked for") << false << -1 << true;
    QTest::newRow("move by copy, two asked for") << true << -1 << true;
    QTest::newRow("copy, a disk that does not seek") << false << 0 << true;
    QTest::newRow("move by copy, a disk that does not seek") << true << 0 << true;
    QTest::newRow("copy, a disk that seeks") << false << 1 << false;
}

// Sources and destination on one volume: where the disk does not seek, the
// next item is on its way (its temporary file made, its data moving) before
// the one before it is placed; where it seeks, one item at a time. Either
// way every file arrives whole and verified, a replaced original goes, the
// journal settles every item once and the window hears of the items in the
// order of the list.
void TestMediaManager::itemsInFlightOnOneVolume()
{
    QFETCH(bool, move);
    QFETCH(int, rotational);
    QFETCH(bool, overlap);
    std::optional<LoopVolume> volume;
    QString base = work;
    if (rotational >= 0) {
        // A 64 MiB loop volume (64 << 20 bytes).
        volume.emplace(work + QStringLiteral("/volume.img"), work + QStringLiteral("/volume"), qint64(64) << 20);
        if (!volume->ok)
            QSKIP(qPrintable(QStringLiteral("no loop volume here: %1").arg(volume->why)));
        // Where the device refuses the setting, the test skips.
        if (!setRotational(volume->device, rotational == 1))
            QSKIP("the loop device does not take a word on whether it seeks");
        base = volume->mountPoint;
    }
    if (move)
        qputenv("CLIPHARBOUR_FORCE_MOVE_COPY", "1");
    const auto unset = qScopeGuard([] { qunsetenv("CLIPHARBOUR_FORCE_MOVE_COPY"); });
    const QString dest = base + QStringLiteral("/dest");
    QVERIFY(QDir().mkpath(dest));
    QList<MediaFile> files;
    QList<QByteArray> contents;
    const QList<qint64> sizes{5 * 1024 * 1024 + 7, 3 * 1024 * 1024, 10, 0, 4 * 1024 * 1024 + 1};
    for (int i = 0; i < sizes.size(); ++i) {
        const QString path = base + QStringLiteral("/src/K%1.mxf").arg(i);
        contents.append(patternBytes(sizes.at(i), 60 + i));
        QVERIFY(writeFile(path, contents.last()));
        files.append(mediaFile(path));
    }
    QVERIFY(writeFile(dest + QStringLiteral("/K2.mxf"), "old K2"));
    MediaManager manager;
    // Rows without a loop volume tell the manager directly how many items one device may have in
    // flight.
    if (rotational < 0)
        manager.oneDeviceInFlight = 2;
    Recorder rec(&manager);
    const QString kept = work + QStringLiteral("/journal.jsonl");
    keepJournal(manager, kept);
    // Whether the first item was in place when the second made its file.
    std::optional<bool> firstPlacedBeforeSecond;
    const QString firstDest = dest + QStringLiteral("/K0.mxf");
    const QString secondDest = dest + QStringLiteral("/K1.mxf");
    MomentHook hook([&](CopyCore::Moment moment, const QString& path) {
        // Records once, at the second item's temporary file, whether the first item's final file
        // existed then.
        if (moment == CopyCore::Moment::TempMade && isCopyFor(path, secondDest) && !firstPlacedBeforeSecond)
            firstPlacedBeforeSecond = QFileInfo::exists(firstDest);
    });
    if (move)
        manager.executeMove(files, dest, false, {{files[2].filePath, MediaManager::Replace}});
    else
        manager.executeCopy(files, dest, false, {{files[2].filePath, MediaManager::Replace}});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(*rec.finished, qMakePair(int(files.size()), 0));
    QVERIFY(firstPlacedBeforeSecond.has_value());
    // With overlap the first is not yet placed when the second starts; with a seeking disk it
    // already is.
    QCOMPARE(*firstPlacedBeforeSecond, !overlap);
    QCOMPARE(rec.items.size(), files.size());
    for (int i = 0; i < files.size(); ++i) {
        QCOMPARE(rec.items[i].filePath, files[i].filePath);
        QVERIFY2(rec.items[i].success, qPrintable(rec.items[i].error));
        QVERIFY(rec.hasLog(QStringLiteral("Verifying K%1.mxf").arg(i)));
        QCOMPARE(readAll(dest + QStringLiteral("/K%1.mxf").arg(i)), contents[i]);
        QCOMPARE(QFileInfo::exists(files[i].filePath), !move);
    }
    int current = 0;
    for (const Recorder::Progress& p : std::as_const(rec.progress)) {
        QVERIFY2(p.current >= current, qPrintable(QStringLiteral("item %1 after %2").arg(p.current).arg(current)));
        current = p.current;
    }
    QCOMPARE(current, int(files.size()));
    const QHash<int, QStringList> outcomes = outcomesByOp(kept);
    // Every op has exactly one outcome, done.
    QCOMPARE(outcomes.size(), files.size());
    for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it)
        QCOMPARE(it.value(), QStringList{QStringLiteral("done")});
    QCOMPARE(hiddenLeftovers(base), QStringList());
    QCOMPARE(journals(), QStringList());
}

void TestMediaManager::failedItemInFlightOnOneVolume_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<int>("failing");
    QTest::newRow("copy, the first fails") << false << 0;
    QTest::newRow("copy, the second fails") << false << 1;
    QTest::newRow("move by copy, the first fails") << true << 0;
    QTest::newRow("move by copy, the second fails") << true << 1;
}

// One of two items in flight on one volume fails (its source is changed
// while its copy is read back): that item leaves no copy and keeps its
// source, the other arrives once, whole, and each is reported in its turn
// with one outcome record each.
void TestMediaManager::failedItemInFlightOnOneVolume()
{
    QFETCH(bool, move);
    QFETCH(int, failing);
    if (move)
        qputenv("CLIPHARBOUR_FORCE_MOVE_COPY", "1");
    const auto unset = qScopeGuard([] { qunsetenv("CLIPHARBOUR_FORCE_MOVE_COPY"); });
    const QString dest = work + QStringLiteral("/dest");
    QVERIFY(QDir().mkpath(dest));
    QList<MediaFile> files;
    QList<QByteArray> contents;
    for (int i = 0; i < 3; ++i) {
        const QString path = work + QStringLiteral("/src/L%1.mxf").arg(i);
        contents.append(patternBytes(3 * 1024 * 1024 + 11 * i, 70 + i));
        QVERIFY(writeFile(path, contents.last()));
        files.append(mediaFile(path));
    }
    MediaManager manager;
    manager.oneDeviceInFlight = 2;
    Recorder rec(&manager);
    const QString kept = work + QStringLiteral("/journal.jsonl");
    keepJournal(manager, kept);
    const QString failingDest = dest + QStringLiteral("/L%1.mxf").arg(failing);
    const QString failingSource = files[failing].filePath;
    std::atomic<bool> changed{false};
    MomentHook hook([&](CopyCore::Moment moment, const QString& path) {
        // Once, just before the failing item's copy is read back, appends to its source.
        if (moment != CopyCore::Moment::BeforeReadBack || !isCopyFor(path, failingDest) || changed.exchange(true))
            return;
        QFile source(failingSource);
        if (source.open(QIODevice::Append))
            source.write("edited");
    });
    if (move)
        manager.executeMove(files, dest, false, {});
    else
        manager.executeCopy(files, dest, false, {});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QVERIFY(changed.load());
    QCOMPARE(*rec.finished, qMakePair(2, 1));
    QCOMPARE(rec.items.size(), files.size());
    for (int i = 0; i < files.size(); ++i) {
        QCOMPARE(rec.items[i].filePath, files[i].filePath);
        const QString there = dest + QStringLiteral("/L%1.mxf").arg(i);
        if (i == failing) {
            QVERIFY(!rec.items[i].success);
            QVERIFY2(rec.items[i].error.startsWith(QStringLiteral("Source file changed while it was copied")),
                     qPrintable(rec.items[i].error));
            QVERIFY(!QFileInfo::exists(there));
            // The failing item's source keeps its new tail, and no copy sits at its name.
            QCOMPARE(readAll(files[i].filePath), contents[i] + "edited");
        } else {
            QVERIFY2(rec.items[i].success, qPrintable(rec.items[i].error));
            QCOMPARE(readAll(there), contents[i]);
            QCOMPARE(QFileInfo::exists(files[i].filePath), !move);
        }
    }
    const QHash<int, QStringList> outcomes = outcomesByOp(kept);
    QCOMPARE(outcomes.size(), files.size());
    int failed = 0;
    for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it) {
        QCOMPARE(it.value().size(), 1);
        failed += it.value().first() == QLatin1String("fail") ? 1 : 0;
    }
    QCOMPARE(failed, 1);
    // One file fewer in the destination than there are items.
    QCOMPARE(QDir(dest).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), files.size() - 1);
    QCOMPARE(hiddenLeftovers(work), QStringList());
}

// A file in the destination folder copied beside itself (Keep Both), then
// replaced by the next item: the next item waits until the copy of the file
// is in place, as one item at a time would, so the file is kept under the
// new name and the replacement takes its own.
void TestMediaManager::sourceInFlightIsNotReplaced()
{
    const QString dest = work + QStringLiteral("/dest");
    const QString there = dest + QStringLiteral("/A.mxf");
    const QString incoming = work + QStringLiteral("/src/A.mxf");
    const QByteArray original = patternBytes(6 * 1024 * 1024 + 5, 91);
    const QByteArray replacement = patternBytes(2 * 1024 * 1024 + 9, 92);
    QVERIFY(writeFile(there, original));
    QVERIFY(writeFile(incoming, replacement));
    MediaManager manager;
    manager.oneDeviceInFlight = 2;
    Recorder rec(&manager);
    // The first item is the file in the destination folder itself, copied with Keep Both; the
    // second replaces that same name.
    manager.executeCopy({mediaFile(there), mediaFile(incoming)}, dest, false,
                        {{there, MediaManager::KeepBoth}, {incoming, MediaManager::Replace}});
    QTRY_VERIFY_WITH_TIMEOUT(rec.finished.has_value(), waitMs);
    QCOMPARE(rec.items.size(), 2);
    QVERIFY2(rec.items[0].success, qPrintable(rec.items[0].error));
    QVERIFY2(rec.items[1].success, qPrintable(rec.items[1].error));
    QCOMPARE(*rec.finished, qMakePair(2, 0));
    // The original survives as A.Copy.01.mxf and A.mxf holds the replacement.
    QCOMPARE(readAll(dest + QStringLiteral("/A.Copy.01.mxf")), original);
    QCOMPARE(readAll(there), replacement);
    QCOMPARE(hiddenLeftovers(work), QStringList());
}

// The manager's own read of a file: the whole file's XXH3 digest, or a
// failure with no digest where nothing can be read.
void TestMediaManager::hashFileReadsWhatTheDiskHolds()
{
    MediaManager manager;
    const QByteArray bytes = patternBytes(9 * 1024 * 1024 + 17, 5);
    const QString path = work + QStringLiteral("/hashed.mxf");
    QVERIFY(writeFile(path, bytes));
    const MediaManager::HashResult read = manager.hashFile(path);
    QCOMPARE(read.code, 0);
    // code 0 and the XXH3 64-bit digest of the bytes.
    QCOMPARE(read.digest, quint64(XXH3_64bits(bytes.constData(), size_t(bytes.size()))));
    const MediaManager::HashResult missing = manager.hashFile(work + QStringLiteral("/absent.mxf"));
    // A missing file gives code 1 and digest 0.
    QCOMPARE(missing.code, 1);
    QCOMPARE(missing.digest, quint64(0));
}

#include "tst_mediamanager.moc"

#include "core/mediafile.h"
#include "ops/mediamanager.h"
#include "ops/oplog.h"
#include "ops/oprecovery.h"
#include "platform/diskcommit.h"
#include "platform/fileidentity.h"
#include "platform/filenamecodec.h"
#include "platform/systemtrash.h"
#include "tests/support/filebytes.h"
#include "tests/support/hardlink.h"
#include "tests/support/journalrecords.h"
#include "tests/support/killprocess.h"
#include "tests/support/mediarecords.h"
#include "tests/support/privatemounts.h"
#include "tests/support/rawname.h"
#include "tests/support/renamehook.h"
#include "tests/support/scopedmount.h"
#include "tests/support/temporaryhome.h"
#include "tests/support/wine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <QDeadlineTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <cstdio>
#include <optional>

namespace {

constexpr int waitMs = 60000;

// A child that runs one delete on its own: where the delete would hang the
// parent ends it, so a hang fails the test instead of stopping the suite.
constexpr const char* ChildFileVar = "CLIPHARBOUR_DELETERUN_CHILD_FILE";
// How long a child may take before it counts as hung; a delete of one small
// file takes well under a second.
constexpr int childWatchdogMs = 30000;

struct ItemRecord
{
    QString fileName;
    bool success = false;
    QString error;
};

// What one delete run said, collected as the window collects it.
struct RunResult
{
    QList<ItemRecord> items;
    QStringList logs;
    std::optional<QPair<int, int>> finished;
    QList<QJsonObject> journal;
    // The item signals in the order they came: "progress N" and "done NAME".
    QStringList events;
};

// How a run is set up: its batch bounds, and a cancel after so many items.
struct DeleteSetup
{
    int batchItems = 256;
    int batchMs = 250;
    int stopAfterItems = -1;
};

// Runs one delete and keeps its journal (a hard link made at its first item,
// before the run's end removes it).
// `afterItem` runs on the run's thread after each item, with the count so far.
RunResult runDelete(const QList<MediaFile>& files, const QString& keptJournal, const DeleteSetup& setup = {},
                    const std::function<void(int)>& afterItem = {})
{
    RunResult result;
    MediaManager manager;
    manager.deleteBatchItems = setup.batchItems;
    manager.deleteBatchMs = setup.batchMs;
    if (setup.stopAfterItems >= 0) {
        auto seen = std::make_shared<int>(0);
        QObject::connect(
            &manager, &MediaManager::operationItemDone, &manager,
            [seen, &manager, setup](QString, QString, bool, QString, bool) {
                if (++*seen == setup.stopAfterItems)
                    manager.worker.stopRequested.store(true);
            },
            Qt::DirectConnection);
    }
    if (afterItem) {
        auto seen = std::make_shared<int>(0);
        QObject::connect(
            &manager, &MediaManager::operationItemDone, &manager,
            [seen, afterItem](QString, QString, bool, QString, bool) { afterItem(++*seen); },
            Qt::DirectConnection);
    }
    QObject::connect(
        &manager, &MediaManager::operationProgress, &manager,
        [&result](QString, int current, int, double) {
            result.events.append(QStringLiteral("progress %1").arg(current));
        },
        Qt::QueuedConnection);
    const QString dir = OpLog::defaultDir();
    auto linked = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(
        &manager, &MediaManager::operationProgress, &manager,
        [linked, dir, keptJournal](QString, int, int, double) {
            if (keptJournal.isEmpty() || linked->exchange(true))
                return;
            // On the run's thread: a name filter there would match a regular
            // expression, whose per-thread stack the MinGW-w64 build frees
            // wrongly as the thread ends, so the journal is picked by hand.
            QStringList names = QDir(dir).entryList(QDir::Files);
            names.removeIf([](const QString& name) { return OpLog::idOf(name).isEmpty(); });
            if (names.size() == 1)
                makeHardLink(dir + QLatin1Char('/') + names.first(), keptJournal);
        },
        Qt::DirectConnection);
    QObject::connect(
        &manager, &MediaManager::operationItemDone, &manager,
        [&result](QString fileName, QString, bool success, QString error, bool) {
            result.items.append({fileName, success, error});
            result.events.append(QStringLiteral("done ") + fileName);
        },
        Qt::QueuedConnection);
    QObject::connect(
        &manager, &MediaManager::operationLog, &manager,
        [&result](QtMsgType, QString message) { result.logs.append(message); }, Qt::QueuedConnection);
    QObject::connect(
        &manager, &MediaManager::operationFinished, &manager,
        [&result](int ok, int failed) { result.finished = qMakePair(ok, failed); }, Qt::QueuedConnection);
    manager.executeDelete(files);
    QDeadlineTimer deadline(waitMs);
    while (!result.finished && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!keptJournal.isEmpty())
        result.journal = journalRecords(keptJournal);
    return result;
}

// The child's side: deletes the one file it was given and prints what the
// run said as one JSON object.
int runChild()
{
    const QString path = qEnvironmentVariable(ChildFileVar);
    const RunResult run = runDelete({mediaFile(path)}, QString());
    QJsonArray items;
    for (const ItemRecord& item : run.items)
        items.append(QJsonObject{{QStringLiteral("success"), item.success}, {QStringLiteral("error"), item.error}});
    const QJsonObject out{{QStringLiteral("items"), items},
                          {QStringLiteral("logs"), QJsonArray::fromStringList(run.logs)},
                          {QStringLiteral("finished"), bool(run.finished)}};
    const QByteArray text = QJsonDocument(out).toJson(QJsonDocument::Compact);
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
    return 0;
}

// The rename hook's part in the swap test: when the trash probe goes, the
// file being deleted is set aside and another one put in its place.
QByteArray swapPath;
QByteArray swapAside;
std::atomic<bool> swapped{false};

int swapAtProbe(const char* fromPath)
{
    if (swapped.load() || !QByteArray(fromPath).contains(".ch_trashprobe_"))
        return 0;
    swapped.store(true);
    // glibc's rename does not come back through the hooked call.
    if (std::rename(swapPath.constData(), swapAside.constData()) == 0)
        writeRawNamed(swapPath, "newcomer");
    return 0;
}

// The rename hook's part in the emptied-trash test: right before the second
// file goes to the trash, the trash is emptied by hand.
QByteArray emptyBefore;
QString emptiedTrash;
std::atomic<bool> emptied{false};

int emptyTrashBefore(const char* fromPath)
{
    if (emptied.load() || QByteArray(fromPath) != emptyBefore)
        return 0;
    emptied.store(QDir(emptiedTrash).removeRecursively());
    return 0;
}

// The journal read as batches: the op records each batch announced before
// its first outcome, and the most items announced and not settled at once.
struct JournalShape
{
    QList<int> announced;
    int mostOpen = 0;
    bool outcomeWithoutOp = false;
    int ops = 0;
    int outcomes = 0;
};

JournalShape shapeOf(const QList<QJsonObject>& records)
{
    JournalShape shape;
    QSet<int> open;
    bool announcing = false;
    for (const QJsonObject& record : records) {
        const QString rec = record.value(QStringLiteral("rec")).toString();
        const int id = record.value(QStringLiteral("id")).toInt(-1);
        if (rec == QLatin1String("op")) {
            if (!announcing)
                shape.announced.append(0);
            announcing = true;
            ++shape.announced.last();
            ++shape.ops;
            open.insert(id);
            shape.mostOpen = std::max(shape.mostOpen, int(open.size()));
        } else if (rec == QLatin1String("done") || rec == QLatin1String("fail")) {
            announcing = false;
            ++shape.outcomes;
            if (!open.remove(id))
                shape.outcomeWithoutOp = true;
        }
    }
    return shape;
}

std::atomic<int> folderCommitCount{0};

void countFolderCommit(const QString&)
{
    ++folderCommitCount;
}

} // namespace

class TestDeleteRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opRecordsTheSourceIdentity();
    void fileSwappedAfterTheStartIsLeftAlone();
    void pathOfANameThatIsNotUtf8IsRefused();
    void pathRoundTrips();
    void pathWindowsReadsAsAnotherIsRefusedThere();
    void systemTrashThatWouldHang_data();
    void systemTrashThatWouldHang();
    void trashRecordWrittenUnencodedIsFound_data();
    void trashRecordWrittenUnencodedIsFound();
    void killedAfterTheTrashMoveIsPutBack_data();
    void killedAfterTheTrashMoveIsPutBack();
    void filesGoInBatches_data();
    void filesGoInBatches();
    void cancelInsideABatch();
    void trashEmptiedDuringTheRun();
    void filesThatWouldMeetGoInSeparateBatches_data();
    void filesThatWouldMeetGoInSeparateBatches();
    void processEndsAfterASystemTrashDelete();
    void aVolumeThatWentStopsTheRun_data();
    void aVolumeThatWentStopsTheRun();

private:
    QString journalDir() const { return root.filePath(QStringLiteral("journal")); }
    QString dataHome() const { return root.filePath(QStringLiteral("xdgdata")); }
    // Runs the delete of `path` in a child with the test's environment plus
    // `env`; fails the test when the child does not end in time.
    std::optional<QJsonObject> deleteInChild(const QString& path, const QStringList& env);

    QTemporaryDir root;
    QString work;
    // Mounts made here stay in a mount table of this test's own.
    bool privateMounts = false;
    QString noPrivateMounts;
};

void TestDeleteRun::initTestCase()
{
    // First, before a thread of the test starts: the runs' threads share it.
    privateMounts = enterPrivateMountTable(&noPrivateMounts);
    QVERIFY(root.isValid());
    // The home folder exists, so the trash of files beside it is the home trash.
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("home"))));
    QVERIFY(QDir().mkpath(dataHome()));
    setTemporaryHome(
        {.home = root.filePath(QStringLiteral("home")), .dataHome = dataHome(), .journalDir = journalDir()},
        StandardPaths::AsTheEnvironmentSays);
    qunsetenv("CLIPHARBOUR_DISABLE_OS_TRASH");
    qunsetenv("CLIPHARBOUR_TRASH_ROOT");
    QCoreApplication::setApplicationVersion(QStringLiteral("0.0.2"));
    QDir().mkpath(root.filePath(QStringLiteral("cwd")));
    QDir::setCurrent(root.filePath(QStringLiteral("cwd")));
}

void TestDeleteRun::init()
{
    work = root.filePath(QStringLiteral("work-%1").arg(QString::fromLatin1(QTest::currentTestFunction())));
    if (QTest::currentDataTag())
        work +=
            QLatin1Char('-') + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    QDir(work).removeRecursively();
    QVERIFY(QDir().mkpath(work));
}

void TestDeleteRun::cleanup()
{
    installRenameHook(nullptr);
    qunsetenv("CLIPHARBOUR_DISABLE_OS_TRASH");
    qunsetenv("CLIPHARBOUR_TRASH_ROOT");
    if (!QTest::currentTestFailed())
        QCOMPARE(QDir(journalDir()).entryList({QStringLiteral("oplog-*.jsonl")}, QDir::Files), QStringList());
    QDir(journalDir()).removeRecursively();
    QDir(dataHome() + QStringLiteral("/Trash")).removeRecursively();
}

void TestDeleteRun::opRecordsTheSourceIdentity()
{
    // Both trashes: the one of the system and the program's own.
    for (const bool ownTrash : {false, true}) {
        if (ownTrash) {
            qputenv("CLIPHARBOUR_DISABLE_OS_TRASH", "1");
            qputenv("CLIPHARBOUR_TRASH_ROOT", QFile::encodeName(work + QStringLiteral("/vol")));
        }
        const QString path = work + QStringLiteral("/vol/MXF/1/A%1.mxf").arg(int(ownTrash));
        QVERIFY(writeFile(path, "media"));
        const FileIdentity before = fileIdentityOf(path);
        QVERIFY(before.valid);
        const QString kept = work + QStringLiteral("/journal-%1.jsonl").arg(int(ownTrash));
        const RunResult run = runDelete({mediaFile(path)}, kept);
        QCOMPARE(run.finished, std::optional(qMakePair(1, 0)));
        QCOMPARE(run.journal.size(), 4);
        const QJsonObject op = run.journal.at(1);
        QCOMPARE(op.value(QLatin1String(OpLog::SourceIdKey)).toString(), before.toString());
        const QString final = run.journal.at(2).value(QStringLiteral("final")).toString();
        QVERIFY(!final.isEmpty());
        QCOMPARE(fileIdentityOf(final), before);
        QCOMPARE(readAll(final), QByteArray("media"));
    }
}

void TestDeleteRun::fileSwappedAfterTheStartIsLeftAlone()
{
    // Between the start of the item and the move to the trash another file
    // takes the path (the trash probe is the moment looked in on): the run
    // leaves it where it is, and the file it found stays set aside.
    const QString path = work + QStringLiteral("/vol/MXF/1/A01.mxf");
    QVERIFY(writeFile(path, "original"));
    swapPath = QFile::encodeName(path);
    swapAside = QFile::encodeName(work + QStringLiteral("/vol/aside.mxf"));
    swapped.store(false);
    if (!installRenameHook(swapAtProbe))
        QSKIP("No rename hook on this platform");
    const QString kept = work + QStringLiteral("/journal.jsonl");
    const RunResult run = runDelete({mediaFile(path)}, kept);
    installRenameHook(nullptr);
    QVERIFY(swapped.load());
    QCOMPARE(run.finished, std::optional(qMakePair(0, 1)));
    QCOMPARE(run.items.size(), 1);
    QVERIFY(run.items.first().error.startsWith(QStringLiteral("Source file changed")));
    QCOMPARE(readAll(path), QByteArray("newcomer"));
    QCOMPARE(readAll(QFile::decodeName(swapAside)), QByteArray("original"));
    QCOMPARE(run.journal.last().value(QStringLiteral("rec")).toString(), QStringLiteral("end"));
    QCOMPARE(run.journal.at(2).value(QStringLiteral("rec")).toString(), QStringLiteral("fail"));
    QCOMPARE(run.journal.at(2).value(QStringLiteral("err")).toString(), QStringLiteral("source changed"));
}

void TestDeleteRun::pathOfANameThatIsNotUtf8IsRefused()
{
    // "clip\xff.mxf" reads as "clip\uFFFD.mxf", the text of the valid name
    // beside it. Deleting by that text must touch neither file.
    qputenv("CLIPHARBOUR_DISABLE_OS_TRASH", "1");
    qputenv("CLIPHARBOUR_TRASH_ROOT", QFile::encodeName(work));
    if (!rawNamesSupported())
        QSKIP("File names here are not bytes");
    const QByteArray folder = QFile::encodeName(work);
    const QByteArray invalid = folder + "/clip\xff.mxf";
    const QByteArray valid = folder + "/clip\xef\xbf\xbd.mxf";
    // Qt's own removal of the temporary folder passes over such names.
    const auto removeRaw = qScopeGuard([&] { removeRawNamed(invalid); });
    QVERIFY(writeRawNamed(invalid, "invalid"));
    QVERIFY(writeRawNamed(valid, "valid"));
    const QString asRead = QFile::decodeName(invalid);
    QCOMPARE(asRead, QFile::decodeName(valid));
    const RunResult run = runDelete({mediaFile(asRead)}, QString());
    QCOMPARE(run.finished, std::optional(qMakePair(0, 1)));
    QCOMPARE(run.items.size(), 1);
    QCOMPARE(run.items.first().error, MediaManager::unsafeNameMessage());
    QCOMPARE(readRawNamed(invalid), QByteArray("invalid"));
    QCOMPARE(readRawNamed(valid), QByteArray("valid"));
    QVERIFY(!QFileInfo::exists(work + QStringLiteral("/_ClipHarbour_Trash")));

    // Alone, the valid one is named exactly by its text and is deleted.
    QVERIFY(removeRawNamed(invalid));
    const RunResult second = runDelete({mediaFile(asRead)}, QString());
    QCOMPARE(second.finished, std::optional(qMakePair(1, 0)));
    QCOMPARE(readRawNamed(valid), QByteArray());
    QCOMPARE(readAll(work + QStringLiteral("/_ClipHarbour_Trash/") + QFileInfo(asRead).fileName()),
             QByteArray("valid"));
}

void TestDeleteRun::pathWindowsReadsAsAnotherIsRefusedThere()
{
    // Windows opens "A01.mxf" for "A01.mxf.": deleting by that text there
    // would take the other file. Linux keeps the two names apart.
    qputenv("CLIPHARBOUR_DISABLE_OS_TRASH", "1");
    qputenv("CLIPHARBOUR_TRASH_ROOT", QFile::encodeName(work));
    const bool windows = QSysInfo::kernelType() == QLatin1String("winnt");
    const QString other = work + QStringLiteral("/A01.mxf");
    const QString dotted = other + QLatin1Char('.');
    QVERIFY(writeFile(other, "other"));
    if (!windows)
        QVERIFY(writeFile(dotted, "dotted"));
    const RunResult run = runDelete({mediaFile(dotted)}, QString());
    QCOMPARE(readAll(other), QByteArray("other"));
    QCOMPARE(run.items.size(), 1);
    if (windows) {
        QCOMPARE(run.finished, std::optional(qMakePair(0, 1)));
        QCOMPARE(run.items.first().error, MediaManager::unsafeNameMessage(dotted));
        QVERIFY(!QFileInfo::exists(work + QStringLiteral("/_ClipHarbour_Trash")));
    } else {
        QCOMPARE(run.finished, std::optional(qMakePair(1, 0)));
        QVERIFY(!QFileInfo::exists(dotted));
        QCOMPARE(readAll(work + QStringLiteral("/_ClipHarbour_Trash/A01.mxf.")), QByteArray("dotted"));
    }
    // The reason given is the one that holds.
    QVERIFY(MediaManager::unsafeNameMessage(dotted).startsWith(QLatin1String("Windows reads this file's name")));
    QVERIFY(MediaManager::unsafeNameMessage(work + QStringLiteral("/con.mxf")).contains(QLatin1String("device name")));
    QCOMPARE(MediaManager::unsafeNameMessage(work + QStringLiteral("/clip\ufffd.mxf")),
             MediaManager::unsafeNameMessage());
    QCOMPARE(MediaManager::unsafeNameMessage(other), MediaManager::unsafeNameMessage());
}

void TestDeleteRun::pathRoundTrips()
{
    if (!rawNamesSupported())
        QSKIP("File names here are not bytes");
    const QByteArray folder = QFile::encodeName(work);
    const auto removeRaw = qScopeGuard([&] { removeRawNamed(folder + "/only\xfe.mxf"); });
    QVERIFY(writeRawNamed(folder + "/only\xfe.mxf", "x"));
    QVERIFY(writeRawNamed(folder + "/plain.mxf", "x"));
    QVERIFY(::pathRoundTrips(work + QStringLiteral("/plain.mxf")));
    QVERIFY(::pathRoundTrips(work + QStringLiteral("/caf\u00e9.mxf")));
    QVERIFY(::pathRoundTrips(work + QStringLiteral("/missing\ufffd.mxf")));
    QVERIFY(!::pathRoundTrips(QFile::decodeName(folder + "/only\xfe.mxf")));
    // A lone surrogate has no bytes at all.
    QString lone = work + QStringLiteral("/x.mxf");
    lone.insert(lone.size() - 4, QChar(0xd800));
    QVERIFY(!::pathRoundTrips(lone));
    QVERIFY(nameBytesRoundTrip("plain.mxf"));
    QVERIFY(!nameBytesRoundTrip("only\xfe.mxf"));
}

std::optional<QJsonObject> TestDeleteRun::deleteInChild(const QString& path, const QStringList& env)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(ChildFileVar), path);
    for (const QString& entry : env)
        environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForStarted(10000))
        return std::nullopt;
    if (!child.waitForFinished(childWatchdogMs)) {
        // Whether it hung in the delete or after it, on its way out.
        const QJsonObject printed = QJsonDocument::fromJson(child.readAllStandardOutput()).object();
        killAtOnce(child);
        child.waitForFinished(10000);
        return QJsonObject{{QStringLiteral("hung"), true},
                           {QStringLiteral("hungAtExit"), printed.value(QStringLiteral("finished")).toBool()}};
    }
    return QJsonDocument::fromJson(child.readAllStandardOutput()).object();
}

void TestDeleteRun::systemTrashThatWouldHang_data()
{
    QTest::addColumn<QString>("condition");
    QTest::newRow("name of 250 bytes") << QStringLiteral("long name");
    QTest::newRow("read-only record folder") << QStringLiteral("read-only info");
    QTest::newRow("no free inode") << QStringLiteral("no inode");
}

void TestDeleteRun::systemTrashThatWouldHang()
{
    QFETCH(QString, condition);
    const std::optional<QString> volumeTrash = volumeTrashFolderName();
    if (!volumeTrash)
        QSKIP("The system trash here is not a freedesktop trash");
    // Qt 6.4's move to the trash loops for ever where it cannot create the
    // trash's record of the file. The delete takes the program's own trash
    // instead, and ends.
    QString volume = work + QStringLiteral("/vol");
    QString name = QStringLiteral("A01.mxf");
    std::optional<ScopedMount> mount;
    const QString homeTrash = dataHome() + QStringLiteral("/Trash");
    QVERIFY(QDir().mkpath(homeTrash + QStringLiteral("/files")));
    QVERIFY(QDir().mkpath(homeTrash + QStringLiteral("/info")));
    if (condition == QLatin1String("long name")) {
        name = QString(246, QLatin1Char('L')) + QStringLiteral(".mxf");
    } else if (condition == QLatin1String("read-only info")) {
        mount.emplace(
            ScopedMount::readOnlyBind(homeTrash + QStringLiteral("/info"), homeTrash + QStringLiteral("/info")));
    } else {
        mount.emplace(ScopedMount::tmpfs(volume, 4 * 1024 * 1024, 64));
    }
    if (mount && !mount->ok)
        QSKIP(qPrintable(mount->why));
    const QString path = volume + QStringLiteral("/MXF/1/") + name;
    QVERIFY(writeFile(path, "media"));
    const QString ownTrashFolder = volume + QStringLiteral("/_ClipHarbour_Trash/MXF/1");
    if (condition == QLatin1String("no inode")) {
        // The volume's trash and the program's folders exist; then every
        // free inode is taken.
        QVERIFY(QDir().mkpath(volume + QLatin1Char('/') + *volumeTrash + QStringLiteral("/files")));
        QVERIFY(QDir().mkpath(volume + QLatin1Char('/') + *volumeTrash + QStringLiteral("/info")));
        QVERIFY(QDir().mkpath(ownTrashFolder));
        for (int i = 0; i < 1000; ++i) {
            QFile filler(volume + QStringLiteral("/filler-%1").arg(i));
            if (!filler.open(QIODevice::WriteOnly))
                break;
        }
        QFile more(volume + QStringLiteral("/one-more"));
        QVERIFY(!more.open(QIODevice::WriteOnly));
    }

    const std::optional<QJsonObject> out = deleteInChild(path, {QStringLiteral("CLIPHARBOUR_TRASH_ROOT=") + volume});
    QVERIFY(out);
    QVERIFY2(!out->value(QStringLiteral("hung")).toBool(), "the delete hung in the move to the trash");
    QVERIFY(out->value(QStringLiteral("finished")).toBool());
    const QJsonArray items = out->value(QStringLiteral("items")).toArray();
    QCOMPARE(items.size(), 1);
    QVERIFY2(items.at(0).toObject().value(QStringLiteral("success")).toBool(),
             qPrintable(items.at(0).toObject().value(QStringLiteral("error")).toString()));
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(readAll(ownTrashFolder + QLatin1Char('/') + name), QByteArray("media"));
    // Nothing of the trash's own records was left behind by the check.
    QDirIterator records(homeTrash + QStringLiteral("/info"), QDir::Files | QDir::Hidden);
    QVERIFY(!records.hasNext());
    if (mount)
        mount->unmount();
}

void TestDeleteRun::trashRecordWrittenUnencodedIsFound_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("percent sign") << QStringLiteral("A 100%.mxf");
    QTest::newRow("encoded slash") << QStringLiteral("A%2FB.mxf");
    QTest::newRow("encoded letter") << QStringLiteral("A%41.mxf");
    QTest::newRow("line break") << QStringLiteral("A\nB.mxf");
    QTest::newRow("plain") << QStringLiteral("A01.mxf");
}

void TestDeleteRun::trashRecordWrittenUnencodedIsFound()
{
    QFETCH(QString, name);
    if (!volumeTrashFolderName())
        QSKIP("The system trash here is not a freedesktop trash");
    // The look-up of a file the system trash took, as recovery makes it.
    const QString path = work + QStringLiteral("/vol/") + name;
    QVERIFY(writeFile(path, "media"));
    const QDateTime since = QDateTime::currentDateTimeUtc().addSecs(-2);
    QString location;
    QVERIFY(QFile::moveToTrash(path, &location));
    QVERIFY(QFileInfo::exists(location));
    const QList<TrashedItem> found = findTrashedItems(path, since);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().file, QDir::cleanPath(location));
    QCOMPARE(QDir::cleanPath(found.first().record), QDir::cleanPath(trashRecordOf(location)));
    removeFromTrash(location);
}

void TestDeleteRun::killedAfterTheTrashMoveIsPutBack_data()
{
    trashRecordWrittenUnencodedIsFound_data();
}

void TestDeleteRun::killedAfterTheTrashMoveIsPutBack()
{
    QFETCH(QString, name);
    if (!volumeTrashFolderName())
        QSKIP("The system trash here is not a freedesktop trash");
    // The run announced the delete, the system trash took the file, and the
    // run died before its done record: recovery finds the file by the
    // trash's record and puts it back.
    const QString path = work + QStringLiteral("/vol/") + name;
    QVERIFY(writeFile(path, "media"));
    JournalOp op;
    op.id = 0;
    op.src = path;
    op.dst = work + QStringLiteral("/vol/_ClipHarbour_Trash/") + name;
    op.srcId = fileIdentityOf(path).toString();
    op.bytes = 5;
    OpRecovery::UndoContext context;
    context.journalStarted = QDateTime::currentDateTimeUtc().addSecs(-2);
    QString location;
    QVERIFY(QFile::moveToTrash(path, &location));
    QStringList errors;
    QCOMPARE(OpRecovery::undoDelete(op, errors, &context), 0);
    QCOMPARE(errors, QStringList());
    QCOMPARE(readAll(path), QByteArray("media"));
    QVERIFY(!QFileInfo::exists(location));
    QVERIFY(!QFileInfo::exists(trashRecordOf(location)));
}

void TestDeleteRun::filesGoInBatches_data()
{
    QTest::addColumn<bool>("systemTrash");
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("batchItems");
    QTest::addColumn<int>("batchMs");
    // The op records each batch announces; empty where the clock may cut a
    // batch short.
    QTest::addColumn<QList<int>>("announced");
    QTest::newRow("own trash, 20 in batches of 7") << false << 20 << 7 << 600000 << QList<int>{7, 7, 6};
    QTest::newRow("system trash, 20 in batches of 7") << true << 20 << 7 << 600000 << QList<int>{7, 7, 6};
    QTest::newRow("own trash, 600 at the usual bounds") << false << 600 << 256 << 250 << QList<int>();
    // With no time for a batch, each batch moves one file; the next file is
    // announced only after it.
    QTest::newRow("own trash, no time for a batch") << false << 5 << 4 << 0 << QList<int>{1, 1, 1, 1, 1};
}

void TestDeleteRun::filesGoInBatches()
{
    QFETCH(bool, systemTrash);
    QFETCH(int, files);
    QFETCH(int, batchItems);
    QFETCH(int, batchMs);
    QFETCH(QList<int>, announced);
    if (systemTrash && !volumeTrashFolderName())
        QSKIP("The system trash here is not a freedesktop trash");
    if (!systemTrash) {
        qputenv("CLIPHARBOUR_DISABLE_OS_TRASH", "1");
        qputenv("CLIPHARBOUR_TRASH_ROOT", QFile::encodeName(work + QStringLiteral("/vol")));
    }
    QList<MediaFile> list;
    QList<FileIdentity> identities;
    for (int i = 0; i < files; ++i) {
        const QString path =
            work + QStringLiteral("/vol/MXF/%1/F%2.mxf").arg(1 + i % 2).arg(i, 3, 10, QLatin1Char('0'));
        QVERIFY(writeFile(path, QByteArray::number(i)));
        list.append(mediaFile(path));
        identities.append(fileIdentityOf(path));
    }
    const QString kept = work + QStringLiteral("/journal.jsonl");
    folderCommitCount = 0;
    setFolderCommitObserver(countFolderCommit);
    const auto unobserve = qScopeGuard([] { setFolderCommitObserver(nullptr); });
    const RunResult run = runDelete(list, kept, DeleteSetup{batchItems, batchMs, -1});
    setFolderCommitObserver(nullptr);
    QCOMPARE(run.finished, std::optional(qMakePair(files, 0)));

    // Progress and outcome per file, in the order of the list.
    QStringList expected;
    for (int i = 0; i < files; ++i)
        expected << QStringLiteral("progress %1").arg(i + 1) << QStringLiteral("done ") + list.at(i).fileName;
    QCOMPARE(run.events, expected);

    // Each batch's op records come before its first move's outcome, and no
    // more than a batch is ever open.
    const JournalShape shape = shapeOf(run.journal);
    QVERIFY(!shape.outcomeWithoutOp);
    QCOMPARE(shape.ops, files);
    QCOMPARE(shape.outcomes, files);
    QVERIFY2(shape.mostOpen <= batchItems, qPrintable(QString::number(shape.mostOpen)));
    if (!announced.isEmpty())
        QCOMPARE(shape.announced, announced);
    else
        QVERIFY(shape.announced.size() >= (files + batchItems - 1) / batchItems
                && *std::max_element(shape.announced.cbegin(), shape.announced.cend()) > 1);
    // The folders are committed once a batch, not once a file: the two
    // source folders and the trash's (two in the program's, four in the
    // system's); besides, the folders the run made and the journal's.
    QVERIFY2(folderCommitCount <= 6 * int(shape.announced.size()) + 6, qPrintable(QString::number(folderCommitCount)));
    QCOMPARE(run.journal.last().value(QStringLiteral("rec")).toString(), QStringLiteral("end"));

    // Every file is in a trash, as the journal says, and is the file found.
    QHash<QString, QString> finals;
    for (const QJsonObject& record : run.journal)
        if (record.value(QStringLiteral("rec")).toString() == QLatin1String("done"))
            finals.insert(QString::number(record.value(QStringLiteral("id")).toInt()),
                          record.value(QStringLiteral("final")).toString());
    for (const QJsonObject& record : run.journal) {
        if (record.value(QStringLiteral("rec")).toString() != QLatin1String("op"))
            continue;
        const int i = int(record.value(QStringLiteral("id")).toInt());
        QCOMPARE(record.value(QStringLiteral("src")).toString(), list.at(i).filePath);
        const QString final = finals.value(QString::number(i));
        QVERIFY(!QFileInfo::exists(list.at(i).filePath));
        QCOMPARE(readAll(final), QByteArray::number(i));
        QCOMPARE(fileIdentityOf(final), identities.at(i));
        if (!systemTrash)
            QCOMPARE(final, record.value(QStringLiteral("dst")).toString());
    }
}

void TestDeleteRun::cancelInsideABatch()
{
    // The cancel comes while the third file of a batch of eight is moved:
    // the run stops before the fourth. The files it announced and never
    // reached are untouched, their items settled as interrupted.
    qputenv("CLIPHARBOUR_DISABLE_OS_TRASH", "1");
    qputenv("CLIPHARBOUR_TRASH_ROOT", QFile::encodeName(work + QStringLiteral("/vol")));
    QList<MediaFile> list;
    for (int i = 0; i < 20; ++i) {
        const QString path = work + QStringLiteral("/vol/MXF/1/F%1.mxf").arg(i, 2, 10, QLatin1Char('0'));
        QVERIFY(writeFile(path, QByteArray::number(i)));
        list.append(mediaFile(path));
    }
    const QString kept = work + QStringLiteral("/journal.jsonl");
    const RunResult run = runDelete(list, kept, DeleteSetup{8, 600000, 3});
    QCOMPARE(run.finished, std::optional(qMakePair(3, 0)));
    QCOMPARE(run.events.filter(QStringLiteral("progress")).size(), 3);
    for (int i = 0; i < 20; ++i) {
        const QString trashed = work + QStringLiteral("/vol/_ClipHarbour_Trash/MXF/1/") + list.at(i).fileName;
        QCOMPARE(QFileInfo::exists(list.at(i).filePath), i >= 3);
        QCOMPARE(QFileInfo::exists(trashed), i < 3);
    }
    QStringList outcomes;
    for (const QJsonObject& record : run.journal) {
        const QString rec = record.value(QStringLiteral("rec")).toString();
        if (rec == QLatin1String("done"))
            outcomes << QStringLiteral("done %1").arg(record.value(QStringLiteral("id")).toInt());
        else if (rec == QLatin1String("fail"))
            outcomes << QStringLiteral("%1 %2")
                            .arg(record.value(QStringLiteral("err")).toString())
                            .arg(record.value(QStringLiteral("id")).toInt());
    }
    QCOMPARE(outcomes,
             (QStringList{"done 0", "done 1", "done 2", "interrupted 3", "interrupted 4", "interrupted 5",
                          "interrupted 6", "interrupted 7"}));
    QCOMPARE(shapeOf(run.journal).ops, 8);
    QVERIFY(run.journal.last().value(QStringLiteral("cancelled")).toBool());
    QCOMPARE(run.logs.last(),
             QStringLiteral("3 file(s) moved to ClipHarbour Trash at ") + work
                 + QStringLiteral("/vol/_ClipHarbour_Trash"));
}

void TestDeleteRun::filesThatWouldMeetGoInSeparateBatches_data()
{
    QTest::addColumn<QString>("layout");
    QTest::newRow("one file listed twice") << QStringLiteral("twice");
    QTest::newRow("two files for one place in the trash") << QStringLiteral("one place");
}

// The run makes each trash folder once; one that goes while the run is
// going (the trash emptied by hand) is made again for the next file.
void TestDeleteRun::trashEmptiedDuringTheRun()
{
    qputenv("CLIPHARBOUR_DISABLE_OS_TRASH", "1");
    qputenv("CLIPHARBOUR_TRASH_ROOT", QFile::encodeName(work + QStringLiteral("/vol")));
    const QString folder = work + QStringLiteral("/vol/MXF/1");
    const QString trash = work + QStringLiteral("/vol/_ClipHarbour_Trash/MXF/1");
    QList<MediaFile> list;
    for (int i = 0; i < 3; ++i) {
        const QString path = folder + QStringLiteral("/F%1.mxf").arg(i);
        QVERIFY(writeFile(path, QByteArray::number(i)));
        list.append(mediaFile(path));
    }
    emptyBefore = QFile::encodeName(list.at(1).filePath);
    emptiedTrash = work + QStringLiteral("/vol/_ClipHarbour_Trash");
    emptied.store(false);
    if (!installRenameHook(emptyTrashBefore))
        QSKIP("No rename hook on this platform");
    const QString kept = work + QStringLiteral("/journal.jsonl");
    const RunResult run = runDelete(list, kept, DeleteSetup{1, 0, -1});
    installRenameHook(nullptr);
    QVERIFY(emptied.load());
    QCOMPARE(run.finished, std::optional(qMakePair(3, 0)));
    QVERIFY(!QFile::exists(trash + QStringLiteral("/F0.mxf")));
    QCOMPARE(readAll(trash + QStringLiteral("/F1.mxf")), QByteArray("1"));
    QCOMPARE(readAll(trash + QStringLiteral("/F2.mxf")), QByteArray("2"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestDeleteRun::filesThatWouldMeetGoInSeparateBatches()
{
    QFETCH(QString, layout);
    // Each file of a batch is placed as if those before it had already gone:
    // the outcome is the one of a delete file by file.
    qputenv("CLIPHARBOUR_DISABLE_OS_TRASH", "1");
    qputenv("CLIPHARBOUR_TRASH_ROOT", QFile::encodeName(work + QStringLiteral("/vol")));
    const QString folder = work + QStringLiteral("/vol/MXF/1");
    const QString trash = work + QStringLiteral("/vol/_ClipHarbour_Trash/MXF/1");
    QList<MediaFile> list;
    if (layout == QLatin1String("twice")) {
        QVERIFY(writeFile(folder + QStringLiteral("/A.mxf"), "a"));
        list << mediaFile(folder + QStringLiteral("/A.mxf")) << mediaFile(folder + QStringLiteral("/A.mxf"));
    } else {
        // X.Copy.01.mxf takes its own name in the trash; X.mxf finds its name
        // there taken and takes the next free one after it.
        QVERIFY(writeFile(trash + QStringLiteral("/X.mxf"), "old"));
        QVERIFY(writeFile(folder + QStringLiteral("/X.Copy.01.mxf"), "first"));
        QVERIFY(writeFile(folder + QStringLiteral("/X.mxf"), "second"));
        list << mediaFile(folder + QStringLiteral("/X.Copy.01.mxf")) << mediaFile(folder + QStringLiteral("/X.mxf"));
    }
    const QString kept = work + QStringLiteral("/journal.jsonl");
    const RunResult run = runDelete(list, kept, DeleteSetup{8, 600000, -1});
    if (layout == QLatin1String("twice")) {
        QCOMPARE(run.finished, std::optional(qMakePair(1, 1)));
        QCOMPARE(readAll(trash + QStringLiteral("/A.mxf")), QByteArray("a"));
        QCOMPARE(run.items.at(1).error,
                 QStringLiteral("Couldn't move to ClipHarbour Trash. File left in place — it may be open elsewhere."));
    } else {
        QCOMPARE(run.finished, std::optional(qMakePair(2, 0)));
        QCOMPARE(readAll(trash + QStringLiteral("/X.mxf")), QByteArray("old"));
        QCOMPARE(readAll(trash + QStringLiteral("/X.Copy.01.mxf")), QByteArray("first"));
        QCOMPARE(readAll(trash + QStringLiteral("/X.Copy.02.mxf")), QByteArray("second"));
    }
    QCOMPARE(shapeOf(run.journal).announced, (QList<int>{1, 1}));
}

// A process that sent a file to the system trash (the Recycle Bin on
// Windows, whose shell calls run on the run's thread) ends once it is done:
// the run's thread leaves nothing behind whose clean-up at the thread's end
// could stop the process's own end (with MinGW-w64 a regular expression
// matched on the thread did, now and then).
void TestDeleteRun::processEndsAfterASystemTrashDelete()
{
    const QString path = work + QStringLiteral("/vol/MXF/1/A01.mxf");
    QVERIFY(writeFile(path, "media"));
    const std::optional<QJsonObject> out = deleteInChild(path, {});
    QVERIFY(out);
    QVERIFY2(!out->value(QStringLiteral("hungAtExit")).toBool(), "the process said it was done and did not end");
    QVERIFY2(!out->value(QStringLiteral("hung")).toBool(), "the delete hung");
    const QJsonArray items = out->value(QStringLiteral("items")).toArray();
    QCOMPARE(items.size(), 1);
    QVERIFY2(items.at(0).toObject().value(QStringLiteral("success")).toBool(),
             qPrintable(items.at(0).toObject().value(QStringLiteral("error")).toString()));
    QVERIFY(!QFileInfo::exists(path));
}

void TestDeleteRun::aVolumeThatWentStopsTheRun_data()
{
    QTest::addColumn<int>("unmountAfter");
    QTest::newRow("gone before the run") << 0;
    QTest::newRow("gone after the third file") << 3;
}

// The volume the files are on goes before or during the run: one item says
// so, the run says once that the volume is gone and stops, instead of
// failing once for every file left, and nothing is made in the empty folder
// the volume leaves behind.
void TestDeleteRun::aVolumeThatWentStopsTheRun()
{
    QFETCH(int, unmountAfter);
    if (!privateMounts)
        QSKIP(qPrintable(noPrivateMounts));
    qputenv("CLIPHARBOUR_DISABLE_OS_TRASH", "1");
    const QString volume = work + QStringLiteral("/Gone01");
    QVERIFY(QDir().mkpath(volume));
    std::optional<ScopedMount> mount;
    mount.emplace(ScopedMount::tmpfs(volume, 4 * 1024 * 1024));
    if (!mount->ok)
        QSKIP(qPrintable(mount->why));
    constexpr int count = 50;
    QList<MediaFile> list;
    for (int i = 0; i < count; ++i) {
        const QString path = volume + QStringLiteral("/Avid MediaFiles/MXF/1/G%1.mxf").arg(i, 2, 10, QLatin1Char('0'));
        QVERIFY(writeFile(path, QByteArray::number(i)));
        MediaFile file = mediaFile(path);
        file.volumeRoot = volume;
        list.append(file);
    }
    std::atomic<bool> unmounted{false};
    const auto unmount = [&] {
        mount->unmount();
        unmounted = true;
    };
    if (unmountAfter == 0)
        unmount();
    const QString kept = work + QStringLiteral("/journal.jsonl");
    const RunResult run = runDelete(list, kept, DeleteSetup{8, 600000, -1}, [&](int done) {
        if (done == unmountAfter)
            unmount();
    });
    QVERIFY(unmounted.load());
    QVERIFY(QDir(volume).isEmpty());

    QCOMPARE(run.finished, std::optional(qMakePair(unmountAfter, 1)));
    QCOMPARE(run.items.size(), unmountAfter + 1);
    QCOMPARE(run.items.last().error, QStringLiteral("The volume this file was on is gone (unmounted or "
                                                    "disconnected). Nothing was done with it."));
    const int notStarted = count - unmountAfter - 1;
    QCOMPARE(run.logs.count(QStringLiteral("The source volume ") + volume
                            + QStringLiteral(" is gone (unmounted or disconnected), so the run stopped: %1 item(s) "
                                             "were not started.")
                                  .arg(notStarted)),
             1);
    QVERIFY2(run.logs.contains(QStringLiteral("Delete stopped: %1 succeeded, 1 failed, %2 not started")
                                   .arg(unmountAfter)
                                   .arg(notStarted)),
             qPrintable(run.logs.join(QLatin1Char('\n'))));
    QStringList fails;
    for (const QJsonObject& record : run.journal)
        if (record.value(QStringLiteral("rec")).toString() == QLatin1String("fail"))
            fails.append(record.value(QStringLiteral("err")).toString());
    QCOMPARE(fails.first(), QStringLiteral("source volume gone"));
    QCOMPARE(fails.count(QStringLiteral("source volume gone")), 1);
    QCOMPARE(run.journal.last().value(QStringLiteral("rec")).toString(), QStringLiteral("end"));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(ChildFileVar))
        return runChild();
    TestDeleteRun test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_deleterun.moc"

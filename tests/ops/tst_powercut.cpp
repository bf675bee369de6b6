// Real copy, move and delete runs in a child process under a recorder of
// every file-system step (tests/support/preload/fsrecorder.cpp), then, for
// every step, the tree a power cut at that step would leave: a folder's names
// count once the folder was committed, a file's bytes once the file was
// committed, nothing else (no metadata journaling, as on FAT32 and exFAT).
// Each such tree is written out (media folders and journal folder), the
// start-up recovery runs on it, and the test checks by XXH3 that no file is
// lost or left only under a hidden name, that recovery leaves nothing under
// a hidden name, that no journal says done for a
// copy that is short or empty, that a copy reported done is whole, and that a
// finished move or delete leaves one copy, not two.
//
// Once a run's end record is on the disk its journal no longer protects
// anything, and any later commit (the next run's journal, the system writing
// back) may make any pending folder change durable: from there on every cut
// is also tried with all pending folders committed and with all but one.
//
// A failure names the run, the cut point (the step and its log line), the
// later commits assumed and the file. CLIPHARBOUR_POWERCUT_KEEP=1 keeps the
// recorded steps and the last rebuilt trees for a look afterwards.

#include <QtTest>

#include <QCoreApplication>
#include <QDir>
#include <QScopeGuard>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "core/mediafile.h"
#include "ops/mediamanager.h"
#include "ops/oplog.h"
#include "ops/oprecovery.h"
#include "platform/fileidentity.h"
#include "tests/support/childrun.h"
#include "tests/support/filebytes.h"
#include "tests/support/hardlink.h"
#include "tests/support/powercutreplay.h"
#include "tests/support/scopedmount.h"
#include "tests/support/temporaryhome.h"

#include <xxhash.h>

#if __has_include(<dlfcn.h>)
#include <dlfcn.h>
#define CLIPHARBOUR_HAS_DLSYM 1
#endif

#if __has_include(<sys/mount.h>)
#include <sched.h>
#include <sys/mount.h>
#define CLIPHARBOUR_PRIVATE_MOUNTS 1
#endif

#include <cstdio>
#include <optional>
#include <random>

namespace {

const char* const childFlag = "--powercut-child";
// Files per batch of a delete run in the child; unset: the usual bounds.
const char* const deleteBatchVar = "CLIPHARBOUR_POWERCUT_DELETE_BATCH";
// Items the child keeps in flight where sources and destination share a
// volume (MediaManager::oneDeviceInFlight); unset: what the disk says.
const char* const oneDeviceInFlightVar = "CLIPHARBOUR_POWERCUT_ONE_DEVICE_IN_FLIGHT";

enum Scenario {
    CopyRun,
    MoveRename,
    MoveCopyPath,
    MoveOtherVolume,
    DeleteOwnTrash,
    DeleteSystemTrash,
    // Renames in batches: many files with nothing at their destination.
    MoveRenameMany,
    // Several items in flight.
    CopyOtherVolume,
    // Two items in flight on one volume.
    CopyTwoInFlight,
    MoveCopyPathTwoInFlight,
};

bool isMove(int scenario)
{
    return scenario == MoveRename || scenario == MoveCopyPath || scenario == MoveOtherVolume
        || scenario == MoveRenameMany || scenario == MoveCopyPathTwoInFlight;
}

bool toOtherVolume(int scenario)
{
    return scenario == MoveOtherVolume || scenario == CopyOtherVolume;
}

bool isDelete(int scenario)
{
    return scenario == DeleteOwnTrash || scenario == DeleteSystemTrash;
}

quint64 digestOf(const QByteArray& data)
{
    return XXH3_64bits(data.constData(), size_t(data.size()));
}

bool readAll(const QString& path, QByteArray* data)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *data = file.readAll();
    return true;
}

// Names a run gives the files it sets aside or is still writing.
bool hiddenName(const QString& name)
{
    return name.contains(QLatin1String(".__copyreplace_")) || name.contains(QLatin1String(".__movereplace_"))
        || name.contains(QLatin1String(OpLog::TempMarker));
}

// ---- the child: one run, as the program would start it --------------------

void note(const QString& text)
{
#ifdef CLIPHARBOUR_HAS_DLSYM
    using Note = void (*)(const char*);
    static const auto recorder = reinterpret_cast<Note>(dlsym(RTLD_DEFAULT, "fsrecorder_note"));
    if (recorder)
        recorder(text.toUtf8().constData());
#else
    Q_UNUSED(text);
#endif
}

int runChild(int argc, char** argv)
{
    ChildRun run(argc, argv, deleteBatchVar);
    if (!run.ok())
        return 2;
    if (const int inFlight = qEnvironmentVariableIntValue(oneDeviceInFlightVar); inFlight > 0)
        run.manager.oneDeviceInFlight = inFlight;
    QObject::connect(&run.manager, &MediaManager::operationItemDone, &run.app,
                     [](const QString&, const QString& filePath, bool success, const QString&, bool skipped) {
                         if (success && !skipped)
                             note(QStringLiteral("ok ") + filePath);
                     });
    return run.exec();
}

// ---- the parent -------------------------------------------------------------

struct Original
{
    QString path;
    quint64 digest = 0;
    int policy = -1;
};

struct Fixture
{
    QString root;
    QString journalDir;
    QString dest;
    QString home;
    QList<Original> sources;
    QList<Original> olds; // at the destination before the run, with the policy the source meets
};

// The home, data folder and journal folder a child run has.
TemporaryHome runHome(const Fixture& fx)
{
    return {.home = fx.home, .dataHome = fx.home + "/data", .journalDir = fx.journalDir};
}

QByteArray randomBytes(std::mt19937_64& engine, qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char(engine());
    return data;
}

// What one tree holds: relative path to digest, outside the journal folder.
struct Tree
{
    QHash<QString, quint64> files;
    QHash<quint64, QStringList> byDigest;
};

Tree readTree(const QString& root, const QString& journalDir)
{
    Tree tree;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(journalDir + QLatin1Char('/')))
            continue;
        QByteArray data;
        if (!readAll(path, &data))
            continue;
        const quint64 digest = digestOf(data);
        tree.files.insert(path, digest);
        tree.byDigest[digest].append(path);
    }
    return tree;
}

// How the volume comes back after the cut. Always as a new mount: the
// rebuilt tree's files are new files, and the journal's numbers are made to
// read as the volume would give them then.
enum class Remount {
    // A volume that keeps its file numbers (ext4), attached to another
    // device: each recorded file keeps its number, the device number differs.
    NewDevice,
    // A volume that numbers its files anew at each mount (FAT, exFAT): the
    // run recorded numbers that the volume does not keep, and after the
    // mount each of them names another file of the tree, or none.
    Renumbered,
};

// The journal's identity keys name the files of the recorded run; written
// again here as the remounted volume would answer for the rebuilt tree.
void rewriteIdentities(const QString& journalDir, const QString& root, const QHash<QString, QString>& identities,
                       Remount remount)
{
    const QStringList keys{QString::fromLatin1(OpLog::SourceIdKey), QString::fromLatin1(OpLog::TempIdKey),
                           QString::fromLatin1(OpLog::ParkedIdKey)};
    // Renumbered: each recorded number goes to the next rebuilt file in turn.
    QStringList rebuilt = identities.values();
    rebuilt.sort();
    const QStringList names = QDir(journalDir).entryList({QStringLiteral("oplog-*.jsonl")}, QDir::Files);
    for (const QString& name : names) {
        const QString path = journalDir + QLatin1Char('/') + name;
        QByteArray content;
        if (!readAll(path, &content))
            continue;
        QList<QByteArray> lines = content.split('\n');
        bool changed = false;
        for (QByteArray& line : lines) {
            if (line.isEmpty())
                continue;
            QJsonObject record = QJsonDocument::fromJson(line).object();
            bool lineChanged = false;
            for (const QString& key : keys) {
                const QString old = record.value(key).toString();
                const FileIdentity recorded = FileIdentity::fromString(old);
                if (!recorded.valid)
                    continue;
                QString relative = identities.value(PowerCutReplay::identityKey(recorded));
                FileIdentity now;
                if (remount == Remount::NewDevice) {
                    if (!relative.isNull())
                        now = fileIdentityOf(root + QLatin1Char('/') + relative);
                    if (!now.valid) {
                        // That file is not on the disk after the cut.
                        now = recorded;
                        now.file ^= 0x5a5a5a;
                    }
                    now.volume ^= 0x5a5a;
                } else {
                    const qsizetype at = relative.isNull() ? -1 : rebuilt.indexOf(relative);
                    if (at >= 0 && rebuilt.size() > 1)
                        now = fileIdentityOf(root + QLatin1Char('/') + rebuilt.at((at + 1) % rebuilt.size()));
                    if (!now.valid) {
                        now = recorded;
                        now.file ^= 0x5a5a5a;
                    }
                    now.durableVolume = 0;
                }
                const QString text = now.toString();
                if (text != old) {
                    record.insert(key, text);
                    lineChanged = true;
                }
            }
            if (lineChanged) {
                line = QJsonDocument(record).toJson(QJsonDocument::Compact);
                changed = true;
            }
        }
        if (changed)
            writeFile(path, lines.join('\n'));
    }
}

} // namespace

class TestPowerCut : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir temp;
    int totalPoints = 0;
    int totalStates = 0;

    std::optional<ScopedMount> otherVolume;

    Fixture makeFixture(int scenario)
    {
        Fixture fx;
        fx.root = temp.filePath(QStringLiteral("run%1").arg(scenario));
        QDir(fx.root).removeRecursively();
        const QString mxf = fx.root + "/vol/Avid MediaFiles/MXF";
        fx.dest = fx.root + "/dest/Avid MediaFiles/MXF/1";
        if (toOtherVolume(scenario)) {
            // The destination is a file system of its own below the root.
            QDir().mkpath(fx.root + "/dest");
            otherVolume.emplace(ScopedMount::tmpfs(fx.root + "/dest", qint64(16) << 20));
            if (!otherVolume->ok)
                return fx;
        }
        // The program makes the journal folder itself, below one that exists.
        fx.journalDir = fx.root + "/state/oplog";
        fx.home = fx.root + "/home";
        QDir().mkpath(fx.root + "/state");
        QDir().mkpath(fx.home + "/data");
        QDir().mkpath(fx.dest);

        std::mt19937_64 engine(20261217 + scenario);
        QStringList names{"1/A.mxf", "1/B.mxf", "2/C.mxf", "2/D.mxf"};
        if (scenario == MoveRenameMany || scenario == CopyOtherVolume)
            for (int i = 0; i < 8; ++i)
                names.append(QStringLiteral("%1/E%2.mxf").arg(1 + i % 2).arg(i));
        for (int i = 0; i < names.size(); ++i) {
            Original source;
            source.path = mxf + "/" + names.at(i);
            const QByteArray data = randomBytes(engine, 20000 + qint64(engine() % 60000));
            writeFile(source.path, data);
            source.digest = digestOf(data);
            if (!isDelete(scenario) && i >= 1 && i <= 2) {
                // B replaces a file at the destination; C meets one and keeps both.
                Original old;
                old.path = fx.dest + "/" + QFileInfo(source.path).fileName();
                const QByteArray oldData = randomBytes(engine, 10000 + qint64(engine() % 30000));
                writeFile(old.path, oldData);
                old.digest = digestOf(oldData);
                old.policy = i == 1 ? MediaManager::Replace : MediaManager::KeepBoth;
                source.policy = old.policy;
                fx.olds.append(old);
            }
            fx.sources.append(source);
        }
        return fx;
    }

    bool runChild(const Fixture& fx, int scenario, const QString& logPath, const QString& blobPath, QString* error)
    {
        QJsonArray entries;
        for (const Original& source : fx.sources)
            entries.append(ChildRun::fileEntry(source.path, source.policy));
        const QString manifestPath = temp.filePath(QStringLiteral("manifest%1.json").arg(scenario));
        const QJsonObject manifest = ChildRun::manifestOf(
            isDelete(scenario) ? "delete" : (isMove(scenario) ? "move" : "copy"), fx.dest, entries);
        writeFile(manifestPath, QJsonDocument(manifest).toJson());
        QFile::remove(logPath);
        QFile::remove(blobPath);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
#ifdef CLIPHARBOUR_FSRECORDER
        env.insert("LD_PRELOAD", QStringLiteral(CLIPHARBOUR_FSRECORDER));
#endif
        env.insert("FSRECORDER_LOG", logPath);
        env.insert("FSRECORDER_BLOB", blobPath);
        env.insert("FSRECORDER_ROOT", fx.root);
        // A sanitizer build's runtime would refuse to come after the recorder.
        const QString asan = env.value("ASAN_OPTIONS");
        env.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ":") + "verify_asan_link_order=0");
        const TemporaryHome home = runHome(fx);
        env.insert("CLIPHARBOUR_OPLOG_DIR", home.journalDir);
        env.insert("HOME", home.home);
        env.insert("XDG_DATA_HOME", home.dataHome);
        env.insert("CLIPHARBOUR_TRASH_ROOT", fx.root + "/vol");
        env.remove("CLIPHARBOUR_FORCE_MOVE_COPY");
        env.remove("CLIPHARBOUR_DISABLE_OS_TRASH");
        if (scenario == MoveCopyPath || scenario == MoveCopyPathTwoInFlight)
            env.insert("CLIPHARBOUR_FORCE_MOVE_COPY", "1");
        // One item at a time, or two, whatever the disk of the temporary
        // folder says of itself.
        env.remove(oneDeviceInFlightVar);
        if (scenario == CopyRun || scenario == MoveCopyPath)
            env.insert(oneDeviceInFlightVar, "1");
        if (scenario == CopyTwoInFlight || scenario == MoveCopyPathTwoInFlight)
            env.insert(oneDeviceInFlightVar, "2");
        if (scenario == DeleteOwnTrash)
            env.insert("CLIPHARBOUR_DISABLE_OS_TRASH", "1");

        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {childFlag, manifestPath});
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished();
            *error = QStringLiteral("the run did not finish");
            return false;
        }
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            *error = QStringLiteral("the run ended with code %1").arg(child.exitCode());
            return false;
        }
        return true;
    }

    // Every check of one rebuilt tree; failures are appended to `faults`.
    void checkState(const Fixture& fx, int scenario, const QSet<QString>& reportedOk,
                    const QHash<QString, QString>& copyDestinations, bool runEnded, QStringList& faults)
    {
        QHash<QString, quint64> sourceDigest;
        QSet<quint64> knownDigests;
        for (const Original& source : fx.sources) {
            sourceDigest.insert(source.path, source.digest);
            knownDigests.insert(source.digest);
        }
        for (const Original& old : fx.olds)
            knownDigests.insert(old.digest);

        // Before recovery: a journal's done copy is whole.
        for (const ParsedJournal& journal : OpRecovery::listJournals(fx.journalDir)) {
            if (journal.kind != OpLog::Copy && journal.kind != OpLog::Move)
                continue;
            for (const JournalOp& op : journal.ops) {
                if (!op.done || !sourceDigest.contains(op.src))
                    continue;
                QByteArray data;
                const bool present = readAll(op.dst, &data);
                // A move's renames may not be on the disk yet: recovery
                // moves back from wherever the file is. Only a copy it made
                // can be short.
                if (journal.kind == OpLog::Move && (!present || knownDigests.contains(digestOf(data))))
                    continue;
                if (!present)
                    faults.append(
                        QStringLiteral("the journal says done for the copy %1, which is not there").arg(op.dst));
                else if (digestOf(data) != sourceDigest.value(op.src))
                    faults.append(QStringLiteral("the journal says done for the copy %1, which holds %2 of %3 "
                                                 "bytes or other bytes")
                                      .arg(op.dst)
                                      .arg(data.size())
                                      .arg(QFileInfo(op.src).size()));
            }
        }

        const OpRecovery::Summary summary = OpRecovery::run(fx.journalDir);
        const QString told =
            summary.messages.join(QLatin1Char('\n')) + QLatin1Char('\n') + summary.notices.join(QLatin1Char('\n'));
        const Tree tree = readTree(fx.root, fx.journalDir);
        auto visibleCopies = [&tree](quint64 digest) {
            int count = 0;
            for (const QString& path : tree.byDigest.value(digest))
                if (!hiddenName(QFileInfo(path).fileName()))
                    ++count;
            return count;
        };
        auto hiddenOnly = [&tree, &visibleCopies](quint64 digest) {
            return visibleCopies(digest) == 0 && !tree.byDigest.value(digest).isEmpty();
        };

        for (const Original& source : fx.sources) {
            const int copies = visibleCopies(source.digest);
            if (copies == 0)
                faults.append(hiddenOnly(source.digest)
                                  ? QStringLiteral("%1 is left only under a hidden name: %2")
                                        .arg(source.path, tree.byDigest.value(source.digest).join(", "))
                                  : QStringLiteral("%1 is lost").arg(source.path));
            // A rename between two folders cut between their commits, on a
            // volume that journals no names, leaves the file under both: no
            // order of commits avoids it. Both stay, and the user hears of both.
            if (!runEnded && isMove(scenario) && copies > 1)
                for (const QString& path : tree.byDigest.value(source.digest))
                    if (!hiddenName(QFileInfo(path).fileName()) && !told.contains(path))
                        faults.append(QStringLiteral("%1 is under %2 names after recovery, and recovery does not name "
                                                     "%3")
                                          .arg(source.path)
                                          .arg(copies)
                                          .arg(path));
            if (runEnded && (isMove(scenario) || isDelete(scenario)) && copies > 1)
                faults.append(QStringLiteral("%1 is there %2 times after the run: %3")
                                  .arg(source.path)
                                  .arg(copies)
                                  .arg(tree.byDigest.value(source.digest).join(", ")));
        }
        // A delete cut before its end record was on the disk is undone
        // whole: every file is back where it was, not just in some trash.
        if (isDelete(scenario) && !runEnded)
            for (const Original& source : fx.sources)
                if (!tree.files.contains(source.path) || tree.files.value(source.path) != source.digest)
                    faults.append(QStringLiteral("%1 is not back after a cut before the delete's end: %2")
                                      .arg(source.path, tree.byDigest.value(source.digest).join(", ")));
        for (const Original& old : fx.olds) {
            if (visibleCopies(old.digest) > 0)
                continue;
            // A replaced file may go once its replacement is there, whole.
            const Original& source = fx.sources.at(old.policy == MediaManager::Replace ? 1 : 2);
            if (old.policy == MediaManager::Replace && tree.files.value(old.path) == source.digest
                && tree.files.contains(old.path))
                continue;
            faults.append(hiddenOnly(old.digest)
                              ? QStringLiteral("the destination's original %1 is left only under a hidden name: %2")
                                    .arg(old.path, tree.byDigest.value(old.digest).join(", "))
                              : QStringLiteral("the destination's original %1 is lost").arg(old.path));
        }
        // What a run set aside or was still writing, recovery puts back or
        // removes; only a journal lost to the cut would leave it. Where it
        // cannot show whose the file at the destination is (a cut that left a
        // moved file under both its names), it leaves the original set aside
        // and tells the user where.
        for (auto it = tree.files.cbegin(); it != tree.files.cend(); ++it)
            if (hiddenName(QFileInfo(it.key()).fileName()) && !told.contains(QFileInfo(it.key()).fileName()))
                faults.append(
                    QStringLiteral("%1 is left behind after recovery, and recovery does not say so").arg(it.key()));
        if (!isMove(scenario) && !isDelete(scenario)) {
            for (const QString& src : reportedOk) {
                const QString dst = copyDestinations.value(src);
                if (dst.isEmpty())
                    continue;
                if (!tree.files.contains(dst))
                    faults.append(QStringLiteral("the copy %1, reported done, is not there").arg(dst));
                else if (tree.files.value(dst) != sourceDigest.value(src))
                    faults.append(QStringLiteral("the copy %1, reported done, is short or holds other bytes "
                                                 "(%2 bytes)")
                                      .arg(dst)
                                      .arg(QFileInfo(dst).size()));
            }
        }
    }

private slots:
    void initTestCase()
    {
#if !defined(CLIPHARBOUR_FSRECORDER) || !defined(CLIPHARBOUR_HAS_DLSYM)
        QSKIP("The recorder of file-system steps is an LD_PRELOAD library; this system has none.");
#endif
        QVERIFY(temp.isValid());
        // For a look at the recorded steps afterwards.
        if (qEnvironmentVariableIsSet("CLIPHARBOUR_POWERCUT_KEEP")) {
            temp.setAutoRemove(false);
            qInfo().noquote() << "steps and trees are kept in" << temp.path();
        }
    }

    void powerCut_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::newRow("copy") << int(CopyRun);
        QTest::newRow("move by rename") << int(MoveRename);
        QTest::newRow("move by copy") << int(MoveCopyPath);
        QTest::newRow("move to another volume") << int(MoveOtherVolume);
        QTest::newRow("delete into own trash") << int(DeleteOwnTrash);
        QTest::newRow("delete into system trash") << int(DeleteSystemTrash);
        QTest::newRow("move by rename, in batches") << int(MoveRenameMany);
        QTest::newRow("copy to another volume") << int(CopyOtherVolume);
        QTest::newRow("copy, two in flight on one volume") << int(CopyTwoInFlight);
        QTest::newRow("move by copy, two in flight on one volume") << int(MoveCopyPathTwoInFlight);
    }

    void powerCut()
    {
        QFETCH(int, scenario);
        const Fixture fx = makeFixture(scenario);
        if (toOtherVolume(scenario) && !otherVolume->ok)
            QSKIP(qPrintable(QStringLiteral("no second file system here: %1").arg(otherVolume->why)));
        setTemporaryHome(runHome(fx), StandardPaths::AsTheEnvironmentSays);
        qputenv("CLIPHARBOUR_TRASH_ROOT", (fx.root + "/vol").toLocal8Bit());

        // The journal names files by device and inode. A number the system
        // hands out again (a source removed, a new copy made) would name two
        // files of one rebuilt tree; a second name outside the recorded
        // folder keeps each original's number its own for the whole run.
        const QString pins = temp.filePath(QStringLiteral("pins%1").arg(scenario));
        QDir(pins).removeRecursively();
        QVERIFY(QDir().mkpath(pins));
        const auto unpin = qScopeGuard([&] { QDir(pins).removeRecursively(); });
        int pinned = 0;
        for (const QList<Original>& originals : {fx.sources, fx.olds})
            for (const Original& original : originals)
                makeHardLink(original.path, pins + QStringLiteral("/%1").arg(pinned++));

        PowerCutReplay replay;
        QVERIFY(replay.snapshotInitial(fx.root));
        const QString logPath = temp.filePath(QStringLiteral("steps%1.log").arg(scenario));
        const QString blobPath = temp.filePath(QStringLiteral("steps%1.bin").arg(scenario));
        QString error;
        QVERIFY2(runChild(fx, scenario, logPath, blobPath, &error), qPrintable(error));
        QVERIFY2(replay.load(logPath, blobPath, &error), qPrintable(error));
        const QList<PowerCutReplay::Step>& steps = replay.steps();
        QVERIFY2(steps.size() > 10, "the recorder saw no steps of the run");

        // Where the copies went, from the journal as last committed; and the
        // first step after which the run's end record is on the disk.
        QHash<QString, QString> copyDestinations;
        int endStep = int(steps.size());
        {
            QByteArray lastJournal;
            for (const QByteArray& content : replay.committedContents())
                if (content.startsWith("{") && content.contains("\"rec\":\"begin\""))
                    lastJournal = content;
            for (const QByteArray& line : lastJournal.split('\n')) {
                const QJsonObject record = QJsonDocument::fromJson(line).object();
                if (record.value("rec").toString() == QLatin1String("op"))
                    copyDestinations.insert(record.value("src").toString(), record.value("dst").toString());
            }
            for (int i = 0; i < steps.size(); ++i) {
                const QByteArray content = replay.committedAt(i);
                if (content.startsWith("{") && content.contains("\"rec\":\"end\"")) {
                    endStep = i;
                    break;
                }
            }
        }
        QVERIFY2(endStep < steps.size(), "the run's end record was never committed");

        QStringList faults;
        int faultyPoints = 0;
        QSet<QByteArray> seen;
        QSet<QString> reportedOk;
        int states = 0;
        for (int cut = -1; cut < steps.size(); ++cut) {
            if (cut >= 0 && steps.at(cut).kind == 'X' && steps.at(cut).fields.value(0).startsWith("ok "))
                reportedOk.insert(steps.at(cut).fields.value(0).mid(3));
            QList<QStringList> variants{QStringList()};
            const bool runEnded = cut >= endStep;
            if (runEnded) {
                const QStringList pending = replay.pendingFolders(cut);
                if (!pending.isEmpty()) {
                    variants.append(pending);
                    if (pending.size() > 1) {
                        for (int skip = 0; skip < pending.size(); ++skip) {
                            QStringList others = pending;
                            others.removeAt(skip);
                            variants.append(others);
                        }
                    }
                }
            }
            for (const QStringList& variant : std::as_const(variants)) {
                QByteArray key = replay.signature(cut, variant);
                QStringList reported(reportedOk.cbegin(), reportedOk.cend());
                reported.sort();
                key += reported.join('\n').toUtf8() + (runEnded ? "E" : "");
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                for (const Remount remount : {Remount::NewDevice, Remount::Renumbered}) {
                    ++states;
                    QHash<QString, QString> identities;
                    QVERIFY2(replay.materialise(cut, variant, fx.root, &identities, &error), qPrintable(error));
                    rewriteIdentities(fx.journalDir, fx.root, identities, remount);
                    QStringList found;
                    checkState(fx, scenario, reportedOk, copyDestinations, runEnded, found);
                    if (found.isEmpty())
                        continue;
                    ++faultyPoints;
                    const QString where =
                        QStringLiteral("%1: cut at step %2 of %3 (after \"%4\")%5, %6:")
                            .arg(QString::fromLatin1(QTest::currentDataTag()))
                            .arg(cut + 1)
                            .arg(steps.size())
                            .arg(cut >= 0 ? steps.at(cut).text : QStringLiteral("nothing"))
                            .arg(variant.isEmpty() ? QString()
                                                   : QStringLiteral(", later commits of \"%1\"")
                                                         .arg(variant.join(QStringLiteral("\", \""))))
                            .arg(remount == Remount::NewDevice ? QStringLiteral("remounted from another device")
                                                               : QStringLiteral("remounted with new file numbers"));
                    if (faults.size() < 40) {
                        faults.append(where);
                        for (const QString& line : std::as_const(found))
                            faults.append(QStringLiteral("    ") + line);
                    }
                }
            }
        }
        totalPoints += int(steps.size()) + 1;
        totalStates += states;
        qInfo().noquote() << QStringLiteral("%1: %2 cut points, %3 distinct trees checked, %4 with faults")
                                 .arg(QString::fromLatin1(QTest::currentDataTag()))
                                 .arg(steps.size() + 1)
                                 .arg(states)
                                 .arg(faultyPoints);
        if (faultyPoints > 0)
            QFAIL(qPrintable(QStringLiteral("%1 tree(s) with faults:\n").arg(faultyPoints) + faults.join('\n')));
    }

    // Deletes whose four files go in batches of three or of one: cuts land
    // with a batch announced and partly moved, its folders committed or not.
    void batchedDeletePowerCut_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<int>("batch");
        for (const int batch : {1, 3}) {
            QTest::newRow(qPrintable(QStringLiteral("delete into own trash, batches of %1").arg(batch)))
                << int(DeleteOwnTrash) << batch;
            QTest::newRow(qPrintable(QStringLiteral("delete into system trash, batches of %1").arg(batch)))
                << int(DeleteSystemTrash) << batch;
        }
    }

    void batchedDeletePowerCut()
    {
        QFETCH(int, batch);
        qputenv(deleteBatchVar, QByteArray::number(batch));
        const auto restore = qScopeGuard([] { qunsetenv(deleteBatchVar); });
        powerCut();
    }

    // The journal of a delete is committed once when it opens, twice a batch
    // (its op records, then its outcomes) and once at its end.
    void batchedDeleteCommitsTheJournalTwicePerBatch()
    {
        const Fixture fx = makeFixture(DeleteOwnTrash);
        setTemporaryHome(runHome(fx), StandardPaths::AsTheEnvironmentSays);
        qputenv("CLIPHARBOUR_TRASH_ROOT", (fx.root + "/vol").toLocal8Bit());
        qputenv(deleteBatchVar, "3");
        const auto restore = qScopeGuard([] { qunsetenv(deleteBatchVar); });
        PowerCutReplay replay;
        QVERIFY(replay.snapshotInitial(fx.root));
        const QString logPath = temp.filePath(QStringLiteral("steps-commits.log"));
        const QString blobPath = temp.filePath(QStringLiteral("steps-commits.bin"));
        QString error;
        QVERIFY2(runChild(fx, DeleteOwnTrash, logPath, blobPath, &error), qPrintable(error));
        QVERIFY2(replay.load(logPath, blobPath, &error), qPrintable(error));
        QStringList commits;
        for (const QByteArray& content : replay.committedContents()) {
            if (!content.startsWith("{") || !content.contains("\"rec\":\"begin\""))
                continue;
            QStringList recs;
            for (const QByteArray& line : content.split('\n'))
                if (!line.isEmpty())
                    recs.append(QJsonDocument::fromJson(line).object().value("rec").toString());
            commits.append(recs.join(QLatin1Char(' ')));
        }
        // What the journal holds at each of its commits: four files in
        // batches of three and one.
        const QString begin = QStringLiteral("begin");
        const QString first = begin + QStringLiteral(" op op op");
        const QString second = first + QStringLiteral(" done done done op");
        QCOMPARE(commits,
                 (QStringList{begin, first, first + QStringLiteral(" done done done"), second,
                              second + QStringLiteral(" done"), second + QStringLiteral(" done end")}));
    }

    void cleanupTestCase()
    {
        qInfo().noquote()
            << QStringLiteral("%1 cut points, %2 distinct trees in all").arg(totalPoints).arg(totalStates);
    }
};

int main(int argc, char** argv)
{
    if (argc >= 2 && qstrcmp(argv[1], childFlag) == 0)
        return runChild(argc, argv);
#ifdef CLIPHARBOUR_PRIVATE_MOUNTS
    // A mount made in a mount namespace of the test's own (the children
    // share it) vanishes with the process, even when it dies first.
    if (::unshare(CLONE_NEWNS) == 0)
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
#endif
    QCoreApplication app(argc, argv);
    TestPowerCut test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_powercut.moc"

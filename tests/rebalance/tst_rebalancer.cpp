/*
 * Tests for the rebalancer, which carries out a plan of moves of media files between numbered
 * folders under an MXF root. Each run first tries a rename of a probe in every source folder,
 * keeps a JSON-lines journal in a temporary home while it works, and deletes the two database
 * files of the folders it touched. It reports through log, progress, finished and aborted signals.
 * RunRecorder captures those signals, and its onLog and onProgress hooks let a test act in the
 * middle of a run. keepJournal hard-links the open journal so it can still be read after the run
 * deletes it. A rename hook can refuse probe restores to imitate a busy file, and cleanup resets
 * that count and removes journals between tests.
 */
#include <QtTest>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ops/oplog.h"
#include "rebalance/rebalancer.h"
#include "tests/support/hardlink.h"
#include "tests/support/journalrecords.h"
#include "tests/support/rebalancetree.h"
#include "tests/support/renamehook.h"
#include "tests/support/scopedmount.h"
#include "tests/support/temporaryhome.h"

namespace {

// Renames of a probe back to its own name that the file system refuses, as
// when another program holds the file for a moment.
std::atomic<int> refusedProbeRestores{0};

// Counts down one refusal per matching call. With a count of 2, the first two restores get EBUSY
// and the third goes through, which probeRestoredOnThirdTry depends on.
int refuseProbeRestores(const char* fromPath)
{
    // Only the path being renamed from is checked. The forward rename that creates the probe
    // starts from the plain media name and passes. A rename back starts from the probe name and
    // can be refused.
    if (std::strstr(fromPath, ".__rebalprobe_") && refusedProbeRestores.load() > 0) {
        refusedProbeRestores.fetch_sub(1);
        return EBUSY;
    }
    return 0;
}

// One emitted log line, kept with its level so texts() can filter by it.
struct LogLine
{
    QtMsgType level;
    QString text;
};

// Collects a run's signals as they are emitted on the calling thread.
struct RunRecorder
{
    // Every connection uses the member context as its receiver. Destroying the recorder therefore
    // drops the connections, and no lambda is left holding a dangling this.
    explicit RunRecorder(Rebalancer& rebalancer)
    {
        QObject::connect(&rebalancer, &Rebalancer::log, &context, [this](QtMsgType level, const QString& text) {
            lines.append({level, text});
            // Runs while the rebalancer is still inside its run. Tests use this to read the open
            // journal, to request a stop, or to inspect folders at that exact point.
            if (onLog)
                onLog(text);
        });
        QObject::connect(&rebalancer, &Rebalancer::progress, &context,
                         [this](int current, int total, const QString& detail) {
                             progress.append({current, total});
                             details.append(detail);
                             if (onProgress)
                                 onProgress(current, total);
                         });
        QObject::connect(&rebalancer, &Rebalancer::finished, &context, [this](int ok, int failed, bool cancelled) {
            // The cancelled flag is stored as 0 or 1, so a finished signal compares as
            // std::array<int, 3>{ok, failed, cancelled}.
            finished.append({ok, failed, cancelled ? 1 : 0});
        });
        QObject::connect(&rebalancer, &Rebalancer::aborted, &context,
                         [this](const QString& reason) { aborted.append(reason); });
    }

    // Returns the texts of one level in the order they were emitted. Tests compare whole lists, so
    // both the count and the order of lines matter.
    QStringList texts(QtMsgType level) const
    {
        QStringList result;
        for (const LogLine& line : lines)
            if (line.level == level)
                result.append(line.text);
        return result;
    }

    QObject context;
    QList<LogLine> lines;
    QList<std::pair<int, int>> progress;
    QStringList details;
    QList<std::array<int, 3>> finished;
    QStringList aborted;
    std::function<void(const QString&)> onLog;
    std::function<void(int, int)> onProgress;
};

// Expected warning for a folder whose database files could not all be deleted. It names the
// folder, not the files.
QString notResetText(const QString& folder)
{
    return QStringLiteral("The databases of folder %1 weren't reset: Avid may show stale media there until "
                          "msmMMOB.mdb and msmFMID.pmr are deleted.")
        .arg(folder);
}

// Builds a move of the file into the folder named by target. The parse result is dereferenced
// without a check, so target must be a valid folder id such as "1" or "7".
RebalanceMove moveOf(const MediaFile& file, const QString& target)
{
    return RebalanceMove{file.filePath, *MxfFolderId::parse(target), file.masterMobId, file.sizeBytes};
}

// Reads the "rec" field of each journal record in order, so a test can assert the exact sequence,
// for example begin, op, skip, op, done, end.
QStringList recordKinds(const QList<QJsonObject>& records)
{
    QStringList kinds;
    for (const QJsonObject& record : records)
        kinds.append(record.value(QLatin1String("rec")).toString());
    return kinds;
}

} // namespace

// Shares one temporary home across all tests, so every Rebalancer writes its journals to
// journalDir.
class TestRebalancer : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir home;
    QString journalDir;
    // Set once in initTestCase. Tests that need a refused rename skip when it is false.
    bool renamesCanBeRefused = false;

    // Lists the journal files, sorted by name. A run that is in progress or was left unfinished
    // shows up here, and a run that ended cleanly leaves none.
    QStringList journals() const
    {
        return QDir(journalDir).entryList({QStringLiteral("oplog-*.jsonl")}, QDir::Files, QDir::Name);
    }

    // A second name for the run's open journal, so its records can be read
    // after the run has deleted it.
    QString keepJournal(const QString& as) const
    {
        // Needs exactly one open journal; with none or several it returns an empty path. A hard
        // link shares the file's data, so records the run appends after this call still show
        // through the copy, including the final end record.
        const QStringList open = journals();
        if (open.size() != 1)
            return QString();
        const QString copy = home.filePath(as);
        // Clears a copy left under the same name by an earlier call, so the new link can take that
        // name.
        QFile::remove(copy);
        if (!makeHardLink(journalDir + QLatin1Char('/') + open.first(), copy))
            return QString();
        return copy;
    }

    // A test that aborts leaves its journal on disk. Removing it here lets the next test's
    // journals().isEmpty() checks start clean.
    void clearJournals()
    {
        for (const QString& name : journals())
            QFile::remove(journalDir + QLatin1Char('/') + name);
    }

private slots:
    void initTestCase()
    {
        // The temporary home is set before any Rebalancer is created, so no test writes a journal
        // outside journalDir.
        QVERIFY(home.isValid());
        const TemporaryHome temporary = TemporaryHome::under(home.path());
        journalDir = temporary.journalDir;
        setTemporaryHome(temporary);
        // Returns false where the platform allows no such hook, and the refusal tests then skip.
        renamesCanBeRefused = installRenameHook(refuseProbeRestores);
    }

    void cleanup()
    {
        // Clears refusals a test set but did not use up, so they cannot refuse renames in the next
        // test.
        refusedProbeRestores.store(0);
        clearJournals();
    }

    // An empty plan leaves the tree as it was. No journal exists even at the moment the summary
    // line starting with "Rebalance " is logged, so the run never writes one rather than deleting
    // it afterwards.
    void planWithoutMoves()
    {
        QTemporaryDir tmp;
        RebalanceTree tree(tmp.filePath("Vol"));
        tree.addClip("1", "A", 3);
        const auto before = RebalanceTree::snapshot(tree.mxfRoot());
        RebalancePlan plan;
        plan.mxfRoot = tree.mxfRoot();
        Rebalancer rebalancer;
        RunRecorder run(rebalancer);
        run.onLog = [&](const QString& text) {
            if (text.startsWith(QLatin1String("Rebalance ")))
                QVERIFY(journals().isEmpty());
        };
        rebalancer.execute(plan);
        // With nothing reset, the summary has no databases clause.
        QCOMPARE(run.texts(QtInfoMsg), QStringList{"Rebalance complete: 0 moved, 0 failed"});
        QCOMPARE(run.finished.size(), 1);
        QCOMPARE(run.finished[0], (std::array<int, 3>{0, 0, 0}));
        QVERIFY(run.aborted.isEmpty());
        QVERIFY(run.progress.isEmpty());
        QCOMPARE(RebalanceTree::snapshot(tree.mxfRoot()), before);
        QVERIFY(journals().isEmpty());
    }

    void runOnRealTree()
    {
        QTemporaryDir tmp;
        RebalanceTree tree(tmp.filePath("Vol"), true);
        tree.addClip("1", "A", 10);
        tree.addUnlisted("1", 4989);
        tree.addClip("2", "A", 2);
        tree.addClip("2", "B", 20);
        tree.addClip("3", "C", 3);
        tree.addFile("3", "msmMMOB.mdb", QString(), false);
        tree.addFile("3", "msmFMID.pmr", QString(), false);
        tree.addFile("2", "msmMMOB.mdb", QString(), false);
        tree.addFile("1", "msmFMID.pmr", QString(), false);
        tree.addFolder("Quarantined Files");
        // Clip A has 10 files in folder 1 and 2 in folder 2. The plan moves the 10 to folder 2,
        // and B and C stay where they are.
        const RebalancePlan plan = Rebalancer::computePlan(tree.mxfRoot(), QStringLiteral("Vol"), tree.files);
        // A leaves the full folder 1 for 2, where its two other files are.
        QCOMPARE(plan.moves.size(), 10);
        const auto before = RebalanceTree::snapshot(tree.mxfRoot());

        Rebalancer rebalancer;
        QSignalSpy finished(&rebalancer, &Rebalancer::finished);
        QSignalSpy log(&rebalancer, &Rebalancer::log);
        QSignalSpy progress(&rebalancer, &Rebalancer::progress);
        rebalancer.executeAsync(plan);
        // executeAsync returns at once, so the test waits up to 60 seconds for finished before
        // checking anything.
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.first(), (QVariantList{10, 0, false}));
        // The final progress always reaches total and carries the file name of the last planned
        // move as its detail.
        QCOMPARE(progress.last(), (QVariantList{10, 10, QFileInfo(plan.moves.last().srcPath).fileName()}));
        QCOMPARE(log.last().at(1).toString(),
                 QStringLiteral("Rebalance complete: 10 moved, 0 failed, databases reset in 2 folders"));

        const auto after = RebalanceTree::snapshot(tree.mxfRoot());
        // Exactly two files vanish: 1/msmFMID.pmr and 2/msmMMOB.mdb. The databases in untouched
        // folder 3 survive.
        QCOMPARE(after.size(), before.size() - 2);
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const QString name = QFileInfo(it.key()).fileName();
            if (name.startsWith(QLatin1String("msm")))
                continue;
            // Snapshot keys are relative to the MXF root. A file whose name starts with A is
            // expected under "2/", and every other file keeps its key. Its snapshot value must be
            // unchanged.
            const QString now = name.startsWith(QLatin1Char('A')) ? QStringLiteral("2/") + name : it.key();
            QVERIFY2(after.value(now) == it.value(), qPrintable(now));
        }
        // Touched folders 1 and 2 lose their databases; 3 keeps its own.
        QVERIFY(!after.contains(QStringLiteral("1/msmFMID.pmr")));
        QVERIFY(!after.contains(QStringLiteral("2/msmMMOB.mdb")));
        QVERIFY(after.contains(QStringLiteral("3/msmMMOB.mdb")));
        QVERIFY(after.contains(QStringLiteral("3/msmFMID.pmr")));
        QVERIFY(journals().isEmpty());
    }

    void newFoldersAndSummaryWithSeparators()
    {
        QTemporaryDir tmp;
        RebalanceTree tree(tmp.filePath("Vol"));
        // Puts 2500 files in folder 3. Folder 7 does not exist yet and is listed as new, so the
        // run must create it.
        tree.addLone("3", 2500);
        tree.addFolder("1");
        RebalancePlan plan;
        plan.mxfRoot = tree.mxfRoot();
        plan.newFolders = {*MxfFolderId::parse(QStringLiteral("7"))};
        for (int i = 0; i < tree.files.size(); ++i)
            plan.moves.append(moveOf(tree.files[i], i % 2 ? QStringLiteral("1") : QStringLiteral("7")));
        Rebalancer rebalancer;
        RunRecorder run(rebalancer);
        rebalancer.execute(plan);
        // The summary formats counts with group separators, so 2500 is written "2,500". All three
        // touched folders count as reset: source 3 and targets 1 and 7.
        QCOMPARE(run.finished.value(0), (std::array<int, 3>{2500, 0, 0}));
        QCOMPARE(run.texts(QtInfoMsg).last(),
                 QStringLiteral("Rebalance complete: 2,500 moved, 0 failed, databases reset in 3 folders"));
        QCOMPARE(QDir(tree.folderPath("7")).entryList(QDir::Files).size(), 1250);
        QCOMPARE(QDir(tree.folderPath("1")).entryList(QDir::Files).size(), 1250);
        QVERIFY(QDir(tree.folderPath("3")).isEmpty());
        // Throttled, but the last move is always reported.
        QVERIFY(run.progress.size() < 2500);
        QCOMPARE(run.progress.last(), std::make_pair(2500, 2500));
    }

    void probeRefusedOnReadOnlyFolder()
    {
        QTemporaryDir tmp;
        // Clip A has two files in each of folders 1, 2 and 3, and the plan makes 4 moves. The
        // abort message below shows that folder 3 is one of the sources.
        RebalanceTree tree(tmp.filePath("Vol"));
        tree.addClip("1", "A", 2);
        tree.addClip("2", "A", 2);
        tree.addClip("3", "A", 2);
        const RebalancePlan plan = Rebalancer::computePlan(tree.mxfRoot(), QStringLiteral("Vol"), tree.files);
        QCOMPARE(plan.moves.size(), 4);
        // Binds folder 3 read-only onto itself, so the probe rename there fails. Where mounting is
        // not possible, why gives the reason for the skip.
        ScopedMount mount = ScopedMount::readOnlyBind(tree.folderPath("3"), tree.folderPath("3"));
        if (!mount.ok)
            QSKIP(qPrintable(mount.why));
        const auto before = RebalanceTree::snapshot(tree.mxfRoot());
        Rebalancer rebalancer;
        RunRecorder run(rebalancer);
        rebalancer.execute(plan);
        QCOMPARE(run.aborted,
                 QStringList{"Cannot rename files in folder '3'. Quit Avid Media Composer (or any other app that has "
                             "these files open) and try again."});
        // The abort comes before any move or log line, and the tree and journal directory are left
        // as they were. No journal remains after a failed probe rename.
        QVERIFY(run.finished.isEmpty());
        QVERIFY(run.progress.isEmpty());
        QVERIFY(run.lines.isEmpty());
        // Unmounts first so the snapshot sees the folder as the other checks do.
        mount.unmount();
        QCOMPARE(RebalanceTree::snapshot(tree.mxfRoot()), before);
        QVERIFY(journals().isEmpty());
    }

    void probeRestoredOnThirdTry()
    {
        if (!renamesCanBeRefused)
            QSKIP("this platform lets no test refuse a rename");
        QTemporaryDir tmp;
        RebalanceTree tree(tmp.filePath("Vol"));
        tree.addClip("1", "A", 2);
        tree.addClip("2", "A", 1);
        const RebalancePlan plan = Rebalancer::computePlan(tree.mxfRoot(), QStringLiteral("Vol"), tree.files);
        // The single move takes A's one file from folder 2 into folder 1, where its other two
        // files are.
        QCOMPARE(plan.moves.size(), 1);
        Rebalancer rebalancer;
        RunRecorder run(rebalancer);
        QString kept;
        // The journal is still open when progress is emitted after the move. The hard link then
        // picks up the records written up to the end.
        run.onProgress = [&](int, int) { kept = keepJournal(QStringLiteral("third-try.jsonl")); };
        refusedProbeRestores.store(2);
        rebalancer.execute(plan);
        // Both refusals were used up, so the third restore attempt went through.
        QCOMPARE(refusedProbeRestores.load(), 0);
        QVERIFY(run.aborted.isEmpty());
        QCOMPARE(run.finished.value(0), (std::array<int, 3>{1, 0, 0}));
        QCOMPARE(QDir(tree.folderPath("1")).entryList(QDir::Files).size(), 3);
        const QList<QJsonObject> records = journalRecords(kept);
        // The probe is journalled as its own op and closed with skip before the real move's op and
        // done.
        QCOMPARE(recordKinds(records), (QStringList{"begin", "op", "skip", "op", "done", "end"}));
        QCOMPARE(records[0].value("kind").toString(), QStringLiteral("rebalance"));
        QCOMPARE(records[0].value("meta").toObject(), (QJsonObject{{"mxfRoot", tree.mxfRoot()}}));
        const QJsonObject probe = records[1];
        QCOMPARE(probe.value("src").toString(), plan.moves[0].srcPath);
        // The probe name is the source path plus ".__rebalprobe_" and a lowercase hex group
        // pattern of 8-4-4-4-12 characters. \Q and \E make the source path match literally.
        QVERIFY(QRegularExpression(QStringLiteral("^\\Q%1\\E\\.__rebalprobe_[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-"
                                                  "[0-9a-f]{4}-[0-9a-f]{12}$")
                                       .arg(plan.moves[0].srcPath))
                    .match(probe.value("dst").toString())
                    .hasMatch());
        // The probe op records only src and dst, with no size or other fields.
        QVERIFY(!probe.contains("bytes"));
        QVERIFY(!probe.contains("parked"));
        QVERIFY(journals().isEmpty());
    }

    void probeNotRestoredAbortsAndStaysForRecovery()
    {
        if (!renamesCanBeRefused)
            QSKIP("this platform lets no test refuse a rename");
        QTemporaryDir tmp;
        RebalanceTree tree(tmp.filePath("Vol"));
        tree.addClip("1", "A", 2);
        tree.addClip("2", "A", 1);
        const RebalancePlan plan = Rebalancer::computePlan(tree.mxfRoot(), QStringLiteral("Vol"), tree.files);
        Rebalancer rebalancer;
        RunRecorder run(rebalancer);
        // Five refusals are more than the restore attempts the run makes, so the probe stays under
        // its probe name.
        refusedProbeRestores.store(5);
        QElapsedTimer clock;
        clock.start();
        rebalancer.execute(plan);
        // The restore retries are spread over at least 500 ms.
        QVERIFY(clock.elapsed() >= 500);
        QCOMPARE(run.aborted.size(), 1);
        const QString source = plan.moves[0].srcPath;
        const QStringList left = QDir(tree.folderPath("2")).entryList(QDir::Files);
        QCOMPARE(left.size(), 1);
        // The probe is the only file left in folder 2, and its name begins with the source's file
        // name.
        QVERIFY(left[0].startsWith(QFileInfo(source).fileName() + QLatin1String(".__rebalprobe_")));
        const QString probe = tree.folderPath("2") + QLatin1Char('/') + left[0];
        QCOMPARE(run.aborted[0],
                 QStringLiteral("Couldn't restore a pre-flight test rename. '%1' needs to be renamed back to '%2' — "
                                "Avid or another app probably grabbed it between the two attempts. No rebalance moves "
                                "have been made; ClipHarbour will keep trying to restore it on the next launch.")
                     .arg(probe, source));
        QVERIFY(run.finished.isEmpty());
        // An aborted probe keeps its journal: a fail record with dirty set, followed by end.
        QCOMPARE(journals().size(), 1);
        const QList<QJsonObject> records = journalRecords(journalDir + QLatin1Char('/') + journals().first());
        QCOMPARE(recordKinds(records), (QStringList{"begin", "op", "fail", "end"}));
        QCOMPARE(records[2].value("err").toString(), QStringLiteral("probe restore failed"));
        QVERIFY(records[2].value("dirty").toBool());

        // The next run of the same root gives the probe its name back first.
        Rebalancer again;
        RunRecorder second(again);
        // Runs the same plan on the same root. The first info line reports the probe's recovery,
        // and only then is the move carried out.
        again.execute(plan);
        QCOMPARE(second.texts(QtInfoMsg).first(), QStringLiteral("Recovered stranded probe file: %1").arg(left[0]));
        QCOMPARE(second.finished.value(0), (std::array<int, 3>{1, 0, 0}));
        QCOMPARE(QDir(tree.folderPath("1")).entryList(QDir::Files).size(), 3);
    }

    void strandedProbeTakenName()
    {
        QTemporaryDir tmp;
        RebalanceTree tree(tmp.filePath("Vol"));
        tree.addClip("1", "A", 1);
        tree.addClip("2", "A", 1);
        // A probe whose plain name, Old.mxf, already exists beside it, so restoring it would
        // collide. The hex suffixes are fixed test values with the probe name's shape.
        const QString probeName = QStringLiteral("Old.mxf.__rebalprobe_0b6e1f9a-9d0c-4c1e-8f3f-3d0f2b9b7a11");
        tree.addFile("1", probeName, QString(), false);
        tree.addFile("1", "Old.mxf", QString(), false);
        const QString freeProbe = QStringLiteral("Free.mxf.__rebalprobe_1b6e1f9a-9d0c-4c1e-8f3f-3d0f2b9b7a11");
        tree.addFile("2", freeProbe, QString(), false);
        const RebalancePlan plan = Rebalancer::computePlan(tree.mxfRoot(), QStringLiteral("Vol"), tree.files);
        QCOMPARE(plan.moves.size(), 1);
        Rebalancer rebalancer;
        RunRecorder run(rebalancer);
        rebalancer.execute(plan);
        // The colliding probe is reported once at critical level and left in place. The free probe
        // in folder 2 is restored to Free.mxf, and the planned move still goes ahead.
        QCOMPARE(run.texts(QtCriticalMsg),
                 QStringList{QStringLiteral("Stranded probe file '%1' couldn't be restored (its original name may be "
                                            "taken); left in place.")
                                 .arg(probeName)});
        QCOMPARE(run.texts(QtInfoMsg).first(), QStringLiteral("Recovered stranded probe file: %1").arg(freeProbe));
        QVERIFY(QFileInfo::exists(tree.folderPath("1") + QLatin1Char('/') + probeName));
        QVERIFY(QFileInfo::exists(tree.folderPath("2/Free.mxf")));
        QCOMPARE(run.finished.value(0), (std::array<int, 3>{1, 0, 0}));
    }

    void destinationExists()
    {
        QTemporaryDir tmp;
        RebalanceTree tree(tmp.filePath("Vol"), true);
        tree.addClip("2", "A", 3);
        tree.addFolder("1");
        RebalancePlan plan;
        plan.mxfRoot = tree.mxfRoot();
        for (const MediaFile& file : std::as_const(tree.files))
            plan.moves.append(moveOf(file, QStringLiteral("1")));
        // Puts a file with foreign content at the destination of the second move.
        const QString taken = tree.folderPath("1") + QLatin1Char('/') + tree.files[1].fileName;
        QFile blocker(taken);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("someone else");
        blocker.close();

        Rebalancer rebalancer;
        RunRecorder run(rebalancer);
        QString kept;
        run.onLog = [&](const QString& text) {
            if (text.startsWith(QLatin1String("Destination already exists")))
                kept = keepJournal(QStringLiteral("exists.jsonl"));
        };
        rebalancer.execute(plan);
        // The existing destination is neither overwritten nor treated as an abort. The source
        // stays, the run counts one failure, and the other two moves complete.
        QCOMPARE(run.texts(QtCriticalMsg), QStringList{"Destination already exists, skipping: " + taken});
        QCOMPARE(run.finished.value(0), (std::array<int, 3>{2, 1, 0}));
        QVERIFY(QFileInfo::exists(tree.files[1].filePath));
        QFile check(taken);
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray("someone else"));
        QCOMPARE(run.texts(QtInfoMsg).last(),
                 QStringLiteral("Rebalance complete: 2 moved, 1 failed, databases reset in 2 folders"));
        // Nothing was journalled for the skipped file.
        for (const QJsonObject& record : journalRecords(kept))
            QVERIFY(record.value("src").toString() != tree.files[1].filePath);
        QCOMPARE(recordKinds(journalRecords(kept)),
                 (QStringList{"begin", "op", "skip", "op", "done", "op", "done", "end"}));
    }

    void cancelFinishesTheGroup()
    {
        QTemporaryDir tmp;
        RebalanceTree tree(tmp.filePath("Vol"));
        // addClip appends, so files 0–39 belong to A and files 40–44 to B, and all 45 are planned
        // for folder 1.
        tree.addClip("2", "A", 40);
        tree.addClip("2", "B", 5);
        tree.addFile("1", "msmMMOB.mdb", QString(), false);
        RebalancePlan plan;
        plan.mxfRoot = tree.mxfRoot();
        for (const MediaFile& file : std::as_const(tree.files))
            plan.moves.append(moveOf(file, QStringLiteral("1")));
        // A file in the way of A's first move makes the run speak mid-group.
        const QString taken = tree.folderPath("1") + QLatin1Char('/') + tree.files[0].fileName;
        // The temporary QFile creates an empty file and closes it when the statement ends.
        QFile(taken).open(QIODevice::WriteOnly);

        Rebalancer rebalancer;
        RunRecorder run(rebalancer);
        QString kept;
        run.onLog = [&](const QString& text) {
            if (text.startsWith(QLatin1String("Destination already exists"))) {
                // The stop is requested while A's group is in progress. The run still finishes all
                // 40 of A's files, 39 moved and 1 blocked, and moves none of B.
                rebalancer.worker.stopRequested.store(true);
                kept = keepJournal(QStringLiteral("cancel.jsonl"));
            }
        };
        rebalancer.execute(plan);
        QCOMPARE(run.finished.value(0), (std::array<int, 3>{39, 1, 1}));
        // Folder 2 keeps B's 5 files plus the blocked A file, 6 in all. Folder 1 holds 39 moved
        // files plus the blocker, 40 in all.
        QCOMPARE(QDir(tree.folderPath("2")).entryList(QDir::Files).size(), 6);
        QCOMPARE(QDir(tree.folderPath("1")).entryList(QDir::Files).size(), 40);
        QVERIFY(!QFileInfo::exists(tree.folderPath("1/msmMMOB.mdb")));
        QCOMPARE(run.texts(QtInfoMsg).last(),
                 QStringLiteral("Rebalance cancelled: 39 moved, 1 failed, databases reset in 2 folders"));
        const QList<QJsonObject> records = journalRecords(kept);
        QCOMPARE(records.last().value("rec").toString(), QStringLiteral("end"));
        // The end record carries the cancelled flag and the same ok and fail counts as the signal.
        QVERIFY(records.last().value("cancelled").toBool());
        QCOMPARE(records.last().value("ok").toInt(), 39);
        QCOMPARE(records.last().value("fail").toInt(), 1);
    }

    // A cancel before the moves into a new folder: the run takes away the
    // empty folder it made, and leaves one that was there before it alone.
    void cancelRemovesTheEmptyFolderItMade()
    {
        QTemporaryDir tmp;
        RebalanceTree tree(tmp.filePath("Vol"));
        // Clip A's 4 files go to existing folder 1 and B's 3 to new folder 7. Folder 8 is listed
        // as new too but already exists.
        tree.addClip("2", "A", 4);
        tree.addClip("2", "B", 3);
        tree.addFolder("1");
        QVERIFY(QDir().mkpath(tree.folderPath("8")));
        RebalancePlan plan;
        plan.mxfRoot = tree.mxfRoot();
        plan.newFolders = {*MxfFolderId::parse(QStringLiteral("7")), *MxfFolderId::parse(QStringLiteral("8"))};
        for (const MediaFile& file : std::as_const(tree.files))
            plan.moves.append(moveOf(file,
                                     file.masterMobId == RebalanceTree::masterMobIdOf(QStringLiteral("A"))
                                         ? QStringLiteral("1")
                                         : QStringLiteral("7")));
        const QString taken = tree.folderPath("1") + QLatin1Char('/') + tree.files[0].fileName;
        QFile(taken).open(QIODevice::WriteOnly);

        Rebalancer rebalancer;
        RunRecorder run(rebalancer);
        bool sawNewFolder = false;
        run.onLog = [&](const QString& text) {
            if (text.startsWith(QLatin1String("Destination already exists"))) {
                // Folder 7 already exists while A's group runs, so new folders are made before any
                // move.
                sawNewFolder = QFileInfo(tree.folderPath("7")).isDir();
                rebalancer.worker.stopRequested.store(true);
            }
        };
        rebalancer.execute(plan);
        // Cancelled after A: 3 moved and 1 failed. Folder 2 keeps the blocked A file and B's 3
        // files, 4 in all.
        QCOMPARE(run.finished.value(0), (std::array<int, 3>{3, 1, 1}));
        QVERIFY(sawNewFolder);
        // Folder 7 is gone because the run made it and it stayed empty. Folder 8 existed before
        // the run and stays.
        QVERIFY(!QFileInfo::exists(tree.folderPath("7")));
        QVERIFY(QFileInfo(tree.folderPath("8")).isDir());
        QCOMPARE(QDir(tree.folderPath("2")).entryList(QDir::Files).size(), 4);
    }

    void databasesResetBeforeTheEndRecord()
    {
        QTemporaryDir tmp;
        RebalanceTree tree(tmp.filePath("Vol"));
        tree.addClip("2", "A", 2);
        tree.addFolder("1");
        // A database that cannot be deleted: a folder of that name.
        QVERIFY(QDir().mkpath(tree.folderPath("1/msmMMOB.mdb/x")));
        tree.addFile("2", "msmFMID.pmr", QString(), false);
        RebalancePlan plan;
        plan.mxfRoot = tree.mxfRoot();
        for (const MediaFile& file : std::as_const(tree.files))
            plan.moves.append(moveOf(file, QStringLiteral("1")));
        Rebalancer rebalancer;
        RunRecorder run(rebalancer);
        QStringList recordsAtReset;
        run.onLog = [&](const QString& text) {
            if (text.startsWith(QLatin1String("Couldn't delete")))
                recordsAtReset = recordKinds(journalRecords(journalDir + QLatin1Char('/') + journals().value(0)));
        };
        rebalancer.execute(plan);
        QCOMPARE(
            run.texts(QtWarningMsg),
            (QStringList{"Couldn't delete " + tree.folderPath("1/msmMMOB.mdb"), notResetText(tree.folderPath("1"))}));
        // No end record has been written yet, so databases are deleted before the journal is
        // closed.
        QCOMPARE(recordsAtReset, (QStringList{"begin", "op", "skip", "op", "done", "op", "done"}));
        QVERIFY(!QFileInfo::exists(tree.folderPath("2/msmFMID.pmr")));
        // Only the folder whose databases are gone counts as reset.
        QCOMPARE(run.texts(QtInfoMsg).last(),
                 QStringLiteral("Rebalance complete: 2 moved, 0 failed, databases reset in 1 folders"));
    }

    // Databases that cannot be deleted (here read-only mounts of them): the
    // folder is named in a warning and not counted as reset.
    void readOnlyDatabasesAreNotCountedAsReset()
    {
        QTemporaryDir tmp;
        RebalanceTree tree(tmp.filePath("Vol"));
        tree.addClip("2", "A", 2);
        tree.addFolder("1");
        tree.addFile("1", "msmMMOB.mdb", QString(), false);
        tree.addFile("1", "msmFMID.pmr", QString(), false);
        tree.addFile("2", "msmMMOB.mdb", QString(), false);
        tree.addFile("2", "msmFMID.pmr", QString(), false);
        const QString mdb = tree.folderPath("1/msmMMOB.mdb");
        const QString pmr = tree.folderPath("1/msmFMID.pmr");
        // Binds each database file read-only onto itself so deleting it fails, and skips where
        // mounting is not possible.
        ScopedMount mdbMount = ScopedMount::readOnlyBind(mdb, mdb);
        if (!mdbMount.ok)
            QSKIP(qPrintable(mdbMount.why));
        ScopedMount pmrMount = ScopedMount::readOnlyBind(pmr, pmr);
        if (!pmrMount.ok)
            QSKIP(qPrintable(pmrMount.why));
        RebalancePlan plan;
        plan.mxfRoot = tree.mxfRoot();
        for (const MediaFile& file : std::as_const(tree.files))
            plan.moves.append(moveOf(file, QStringLiteral("1")));
        Rebalancer rebalancer;
        RunRecorder run(rebalancer);
        rebalancer.execute(plan);
        // Each failed delete gets its own warning, in mdb then pmr order, followed by one
        // not-reset line for the folder.
        QCOMPARE(run.texts(QtWarningMsg),
                 (QStringList{"Couldn't delete " + mdb, "Couldn't delete " + pmr, notResetText(tree.folderPath("1"))}));
        QVERIFY(!QFileInfo::exists(tree.folderPath("2/msmMMOB.mdb")));
        QVERIFY(!QFileInfo::exists(tree.folderPath("2/msmFMID.pmr")));
        QCOMPARE(run.texts(QtInfoMsg).last(),
                 QStringLiteral("Rebalance complete: 2 moved, 0 failed, databases reset in 1 folders"));
        mdbMount.unmount();
        pmrMount.unmount();
    }

    void opRecordCarriesTheSizeOnDisk()
    {
        QTemporaryDir tmp;
        RebalanceTree tree(tmp.filePath("Vol"), true);
        tree.addClip("2", "A", 1);
        tree.addFolder("1");
        RebalancePlan plan;
        plan.mxfRoot = tree.mxfRoot();
        plan.moves.append(moveOf(tree.files[0], QStringLiteral("1")));
        // Gives the plan a size that is deliberately wrong.
        plan.moves[0].size = 999999;
        QFile grown(tree.files[0].filePath);
        QVERIFY(grown.open(QIODevice::Append));
        // Grows the file by 100 bytes after planning, so its size on disk differs from both the
        // original and the plan.
        grown.write(QByteArray(100, 'x'));
        grown.close();
        const qint64 size = QFileInfo(tree.files[0].filePath).size();
        Rebalancer rebalancer;
        RunRecorder run(rebalancer);
        QString kept;
        run.onProgress = [&](int, int) { kept = keepJournal(QStringLiteral("size.jsonl")); };
        rebalancer.execute(plan);
        const QList<QJsonObject> records = journalRecords(kept);
        QCOMPARE(recordKinds(records), (QStringList{"begin", "op", "skip", "op", "done", "end"}));
        // Record 3 is the move's op, after begin and the probe's op and skip. Its bytes field
        // holds the size measured at run time, not the plan's 999999.
        QCOMPARE(records[3].value("bytes").toInteger(), size);
    }

    void failedRenameCounts()
    {
        QTemporaryDir tmp;
        RebalanceTree tree(tmp.filePath("Vol"));
        tree.addClip("2", "A", 2);
        RebalancePlan plan;
        plan.mxfRoot = tree.mxfRoot();
        // A folder id built directly, whose path the test expects to be folder 1's.
        plan.newFolders = {MxfFolderId{QString(), 1}};
        for (const MediaFile& file : std::as_const(tree.files))
            plan.moves.append(moveOf(file, QStringLiteral("1")));
        // The new folder cannot be made: a file has its name.
        tree.addFile(".", "1", QString(), false);
        Rebalancer rebalancer;
        RunRecorder run(rebalancer);
        rebalancer.execute(plan);
        // The failed folder creation is reported, and both moves into it are still attempted and
        // fail. With no move done, the summary has no databases clause and no journal is left.
        QCOMPARE(run.texts(QtCriticalMsg), QStringList{"Failed to create folder: " + tree.folderPath("1")});
        const QString destination = tree.folderPath("1") + QLatin1Char('/') + tree.files[0].fileName;
        QCOMPARE(run.texts(QtWarningMsg).first(),
                 QStringLiteral("Move failed: %1 → %2").arg(tree.files[0].filePath, destination));
        QCOMPARE(run.finished.value(0), (std::array<int, 3>{0, 2, 0}));
        QCOMPARE(run.texts(QtInfoMsg).last(), QStringLiteral("Rebalance complete: 0 moved, 2 failed"));
        QVERIFY(journals().isEmpty());
    }

    // A planned file deleted since the scan is no refusal to rename: the run
    // skips it with a line that says so and moves the others, also when it
    // was the first file of its folder, the one the pre-flight test tries.
    void vanishedFileIsSkipped_data()
    {
        QTest::addColumn<QList<int>>("gone");
        QTest::newRow("first file of a folder") << QList<int>{0};
        QTest::newRow("a later file") << QList<int>{1};
        // The indexes follow addClip order: 0–2 are A's files in folder 2, and 3 and 4 are B's
        // files, which make up all of folder 3. Index 0 is the file the pre-flight test renames.
        QTest::newRow("every file of a folder") << QList<int>{3, 4};
    }

    void vanishedFileIsSkipped()
    {
        QFETCH(QList<int>, gone);
        QTemporaryDir tmp;
        RebalanceTree tree(tmp.filePath("Vol"));
        tree.addClip("2", "A", 3);
        tree.addClip("3", "B", 2);
        RebalancePlan plan;
        plan.mxfRoot = tree.mxfRoot();
        plan.newFolders = {MxfFolderId{QString(), 1}};
        for (const MediaFile& file : std::as_const(tree.files))
            plan.moves.append(moveOf(file, QStringLiteral("1")));
        QStringList missing;
        for (int index : gone) {
            QVERIFY(QFile::remove(tree.files[index].filePath));
            missing.append(QStringLiteral("Missing since the scan, skipping: ") + tree.files[index].filePath);
        }
        Rebalancer rebalancer;
        RunRecorder run(rebalancer);
        rebalancer.execute(plan);
        // A missing file must not look like a refused probe rename, so nothing aborts.
        QVERIFY2(run.aborted.isEmpty(), qPrintable(run.aborted.join('\n')));
        QCOMPARE(run.texts(QtWarningMsg), missing);
        const int moved = int(tree.files.size() - gone.size());
        // Each missing file counts as a failure. For the row {3, 4}, 3 files move and 2 fail, and
        // folder 1 ends with 3 files.
        QCOMPARE(run.finished.value(0), (std::array<int, 3>{moved, int(gone.size()), 0}));
        QCOMPARE(QDir(tree.folderPath("1")).entryList(QDir::Files).size(), moved);
        QVERIFY(journals().isEmpty());
    }

    void destroyedWhileIdleOrRunning()
    {
        QTemporaryDir tmp;
        RebalanceTree tree(tmp.filePath("Vol"));
        tree.addClip("2", "A", 200);
        RebalancePlan plan;
        plan.mxfRoot = tree.mxfRoot();
        plan.newFolders = {MxfFolderId{QString(), 1}};
        for (const MediaFile& file : std::as_const(tree.files))
            plan.moves.append(moveOf(file, QStringLiteral("1")));
        {
            // A rebalancer that never ran must destroy cleanly.
            Rebalancer idle;
        }
        auto* rebalancer = new Rebalancer;
        rebalancer->executeAsync(plan);
        // Deleted right after the asynchronous start. The check accepts either 0 or 200 moved
        // files, because all 200 belong to one clip group.
        delete rebalancer;
        // One clip group: started means finished whole.
        const int moved = QDir(tree.folderPath("1")).entryList(QDir::Files).size();
        QVERIFY(moved == 0 || moved == 200);
        QVERIFY(journals().isEmpty());
    }
};

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TestRebalancer)
#include "tst_rebalancer.moc"

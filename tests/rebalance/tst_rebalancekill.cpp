/*
 * Runs the rebalancer in a child copy of this test binary, kills it at a random moment after it
 * has planned, and checks that journal recovery leaves every media file present once with
 * unchanged content. The child reports "<moves> ready" and "done <microseconds>" on standard
 * output, and the parent reads these lines to time the kill and to see whether the child finished
 * first. A first whole run sets the kill window. Each later round builds a fresh tree, kills,
 * recovers and compares snapshots, and the test needs 12 rounds that left an unfinished journal.
 */
#include <QtTest>

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "ops/oprecovery.h"
#include "rebalance/rebalancer.h"
#include "tests/support/killprocess.h"
#include "tests/support/rebalancetree.h"
#include "tests/support/temporaryhome.h"

namespace {

const char* const childVariable = "CLIPHARBOUR_REBALANCE_KILL_CHILD";

// The child: scans the tree as the planner needs it, plans, says "ready" and
// carries the plan out, then says "done". The parent kills it somewhere.
int runChild(const QString& mxfRoot)
{
    QList<MediaFile> files;
    for (const QString& folder : QDir(mxfRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir dir(mxfRoot + QLatin1Char('/') + folder);
        for (const QFileInfo& info : dir.entryInfoList(QDir::Files)) {
            MediaFile file;
            file.filePath = info.filePath();
            file.fileName = info.fileName();
            file.folder = folder;
            file.sizeBytes = info.size();
            // The leading letters of the file name, up to the first non-letter, name the clip, and
            // masterMobIdOf turns that name into the file's master mob id.
            qsizetype letters = 0;
            while (letters < file.fileName.size() && file.fileName[letters].isLetter())
                ++letters;
            file.masterMobId = RebalanceTree::masterMobIdOf(file.fileName.left(letters));
            files.append(file);
        }
    }
    const RebalancePlan plan = Rebalancer::computePlan(mxfRoot, QStringLiteral("Vol"), files);
    QFile out;
    // Standard output is opened unbuffered, so "ready" reaches the parent at once and the kill
    // delay counts from the start of the moves.
    if (!out.open(1, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 2;
    out.write(QByteArray::number(plan.moves.size()) + " ready\n");
    Rebalancer rebalancer;
    QElapsedTimer clock;
    clock.start();
    rebalancer.execute(plan);
    // Only execute is timed, in microseconds; the parent takes this as the length of a whole run.
    out.write("done " + QByteArray::number(clock.nsecsElapsed() / 1000) + "\n");
    return 0;
}

struct Layout
{
    QHash<QString, QByteArray> files; // relative path -> hash
};

// Forty clips with their home in folder 1 and most of their files in folders
// 2 and 3: the plan gathers them, 600 renames out of two source folders.
void buildTree(RebalanceTree& tree)
{
    tree.addFile("1", "msmMMOB.mdb", QString(), false);
    tree.addFile("2", "msmFMID.pmr", QString(), false);
    for (int i = 0; i < 40; ++i) {
        // i / 26 and i % 26 give the two letters after "c", so i = 27 gives "cbb" and the forty
        // clips run from "caa" to "cbn".
        const QString clip = QStringLiteral("c") + QChar(u'a' + i / 26) + QChar(u'a' + i % 26);
        tree.addClip("1", clip, 5);
        tree.addClip("2", clip, 10);
        tree.addClip("3", clip, 5);
    }
}

} // namespace

class TestRebalanceKill : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir home;
    QString journalDir;

    struct ChildRun
    {
        bool killed = false;
        bool done = false;
        qint64 runUs = 0;
        int moves = 0;
    };

    // A negative killAfterUs lets the child finish. Otherwise the kill comes that many
    // microseconds after "ready" is seen. done can still be true after a kill if the child
    // finished first.
    ChildRun runChildProcess(const QString& mxfRoot, qint64 killAfterUs)
    {
        ChildRun result;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(childVariable), mxfRoot);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The child is this same executable. The environment variable, which holds the MXF root,
        // makes main call runChild instead of the tests.
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        if (!child.waitForStarted(20000))
            return result;
        QByteArray output;
        // Not "ready\n": a Windows child's standard output is in text mode
        // and ends its lines with "\r\n".
        while (!output.contains(" ready") && child.waitForReadyRead(60000))
            output += child.readAllStandardOutput();
        // The number before the first blank is the move count. If no ready line arrived, toInt
        // fails and moves is 0.
        result.moves = output.left(output.indexOf(' ')).toInt();
        QElapsedTimer clock;
        clock.start();
        if (killAfterUs >= 0) {
            // Spins on the clock rather than sleeping, so the delay follows the drawn microsecond
            // offset.
            while (clock.nsecsElapsed() / 1000 < killAfterUs)
                ;
            killAtOnce(child);
            result.killed = true;
        }
        child.waitForFinished(120000);
        output += child.readAllStandardOutput();
        const qsizetype done = output.indexOf("done ");
        result.done = done >= 0;
        if (result.done)
            result.runUs = output.mid(done + 5).trimmed().toLongLong();
        return result;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        const TemporaryHome temporary = TemporaryHome::under(home.path());
        journalDir = temporary.journalDir;
        setTemporaryHome(temporary);
    }

    void killedRunsAreUndone()
    {
        // One whole run tells how long the moves take here.
        qint64 wholeRunUs = 0;
        {
            QTemporaryDir tmp;
            RebalanceTree tree(tmp.filePath("Vol"), true);
            buildTree(tree);
            const ChildRun whole = runChildProcess(tree.mxfRoot(), -1);
            QVERIFY(whole.done);
            QCOMPARE(whole.moves, 600);
            QVERIFY(QDir(journalDir).entryList(QDir::Files).isEmpty());
            wholeRunUs = whole.runUs;
        }

        // CLIPHARBOUR_KILL_SEED replays the kill moments of a failed run.
        const quint32 seed = qEnvironmentVariableIsSet("CLIPHARBOUR_KILL_SEED")
            ? quint32(qEnvironmentVariableIntValue("CLIPHARBOUR_KILL_SEED"))
            : 20261216u;
        qInfo("kill seed %u", seed);
        QRandomGenerator random(seed);
        int interruptedRuns = 0;
        for (int round = 0; round < 40 && interruptedRuns < 12; ++round) {
            QTemporaryDir tmp;
            RebalanceTree tree(tmp.filePath("Vol"), true);
            buildTree(tree);
            const QHash<QString, QByteArray> before = RebalanceTree::snapshot(tree.mxfRoot());
            // Every fourth kill lands in the probes and the first renames.
            const qint64 span = round % 4 == 0 ? std::max<qint64>(wholeRunUs / 20, 1) : wholeRunUs;
            // bounded takes an int and returns a value below it, so the span is clamped to
            // INT_MAX.
            const qint64 killAt = random.bounded(int(std::min<qint64>(span, INT_MAX)));
            const ChildRun run = runChildProcess(tree.mxfRoot(), killAt);
            QVERIFY(run.killed);
            // A machine that got faster meanwhile: aim inside the next run.
            if (run.done)
                wholeRunUs = std::max<qint64>(std::min(wholeRunUs, run.runUs), 1);

            bool interrupted = false;
            // Read before recovery runs: a journal with no end that is not yet recovered means the
            // kill landed mid-run.
            for (const ParsedJournal& journal : OpRecovery::listJournals(QString()))
                interrupted = interrupted || (!journal.hasEnd && !journal.recovered);
            const OpRecovery::Summary summary = OpRecovery::run(QString());
            QCOMPARE(summary.failures, 0);

            const QHash<QString, QByteArray> after = RebalanceTree::snapshot(tree.mxfRoot());
            QHash<QString, QString> where;
            for (auto it = after.cbegin(); it != after.cend(); ++it) {
                const QString name = QFileInfo(it.key()).fileName();
                QVERIFY2(!name.contains(QLatin1String(".__rebalprobe_")), qPrintable(it.key()));
                // The two msm files from buildTree are left out. Every other name must appear in
                // exactly one place, and no probe file may remain.
                if (name.startsWith(QLatin1String("msm")))
                    continue;
                QVERIFY2(!where.contains(name), qPrintable(name));
                where.insert(name, it.key());
            }
            int mediaBefore = 0;
            for (auto it = before.cbegin(); it != before.cend(); ++it) {
                const QString name = QFileInfo(it.key()).fileName();
                if (name.startsWith(QLatin1String("msm")))
                    continue;
                ++mediaBefore;
                QVERIFY2(where.contains(name), qPrintable(name));
                // Each earlier media file still exists under its own name with the same hash. An
                // unfinished run must also have put the file back at its old path.
                QCOMPARE(after.value(where.value(name)), it.value());
                // An interrupted run is undone whole.
                if (interrupted)
                    QCOMPARE(where.value(name), it.key());
            }
            QCOMPARE(where.size(), mediaBefore);
            interruptedRuns += interrupted ? 1 : 0;

            // The recovered journal goes at the next start.
            OpRecovery::run(QString());
            QVERIFY(QDir(journalDir).entryList(QDir::Files).isEmpty());
        }
        // Up to 40 rounds run; the test fails when fewer than 12 of them left an unfinished
        // journal.
        QVERIFY2(interruptedRuns >= 12, qPrintable(QString::number(interruptedRuns)));
    }
};

int main(int argc, char** argv)
{
    // In child mode no test framework starts; the variable's value is the MXF root to rebalance.
    if (qEnvironmentVariableIsSet(childVariable)) {
        QCoreApplication app(argc, argv);
        return runChild(qEnvironmentVariable(childVariable));
    }
    QCoreApplication app(argc, argv);
    TestRebalanceKill test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rebalancekill.moc"

// Real copy, move and delete runs in a child process, killed with SIGKILL at
// random moments, then the start-up recovery, then a check by XXH3 of every
// file that nothing was lost, nothing was left half-written under a real name
// and nothing was left set aside.
//
// CLIPHARBOUR_KILL_POINTS sets the number of kills (default 200) and
// CLIPHARBOUR_KILL_SEED the seed (default: from the clock; always printed).

#include <QtTest>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>

#include "core/mediafile.h"
#include "tests/support/childrun.h"
#include "tests/support/filebytes.h"
#include "tests/support/filedigest.h"
#include "tests/support/loopvolume.h"
#include "tests/support/scopedmount.h"
#include "tests/support/scopedtemporaryhome.h"
#include "tests/support/temporaryhome.h"
#include "tests/support/wine.h"
#include "ops/mediamanager.h"
#include "ops/oplog.h"
#include "ops/oprecovery.h"
#include "ops/verifiedcopy.h"
#include "platform/fileidentity.h"
#include "platform/systemtrash.h"

#include <xxhash.h>

// The sanitizer build runs the same kills over fewer small files: its child
// processes start and its checks run several times slower.
#if defined(__SANITIZE_ADDRESS__)
#define CLIPHARBOUR_KILL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CLIPHARBOUR_KILL_SANITIZED 1
#endif
#endif
#ifdef CLIPHARBOUR_KILL_SANITIZED
constexpr int smallFilesOnTmpfs = 36;
#else
constexpr int smallFilesOnTmpfs = 90;
#endif
// On disk every journal record waits for a disk commit.
constexpr int smallFilesOnDisk = 20;

#if __has_include(<sys/mount.h>)
#include <sched.h>
#include <sys/mount.h>
#define CLIPHARBOUR_PRIVATE_MOUNTS 1
#endif

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <random>

namespace {

const char* const childFlag = "--kill-child";
// Files per batch of a delete run in the child; unset: the usual bounds.
const char* const deleteBatchVar = "CLIPHARBOUR_KILL_DELETE_BATCH";
// Set: the child ends at once, as a kill would, the first time a copy of
// its run is on the disk (data and folder committed).
const char* const endAtCommitVar = "CLIPHARBOUR_KILL_AT_COMMIT";
constexpr int endedAtCommit = 9;
// Items the child keeps in flight where sources and destination share a
// volume (MediaManager::oneDeviceInFlight); unset: what the disk says.
const char* const oneDeviceInFlightVar = "CLIPHARBOUR_KILL_ONE_DEVICE_IN_FLIGHT";

enum Scenario {
    CopyRun,
    MoveRename,
    MoveForcedCopy,
    MoveOtherVolume,
    DeleteOwnTrash,
    DeleteSystemTrash,
    CopyOtherVolume,
    // Two items in flight on one volume.
    CopyTwoInFlight,
    MoveTwoInFlight,
    ScenarioCount,
};

const char* scenarioName(int scenario)
{
    switch (scenario) {
    case CopyRun:
        return "copy";
    case MoveRename:
        return "move (rename)";
    case MoveForcedCopy:
        return "move (copy path)";
    case MoveOtherVolume:
        return "move (other volume)";
    case DeleteOwnTrash:
        return "delete (own trash)";
    case DeleteSystemTrash:
        return "delete (system trash)";
    case CopyOtherVolume:
        return "copy (other volume)";
    case CopyTwoInFlight:
        return "copy (two in flight on one volume)";
    case MoveTwoInFlight:
        return "move (copy path, two in flight on one volume)";
    }
    return "?";
}

bool isMove(int scenario)
{
    return scenario == MoveRename || scenario == MoveForcedCopy || scenario == MoveOtherVolume
        || scenario == MoveTwoInFlight;
}

bool isDelete(int scenario)
{
    return scenario == DeleteOwnTrash || scenario == DeleteSystemTrash;
}

bool isCopy(int scenario)
{
    return scenario == CopyRun || scenario == CopyOtherVolume || scenario == CopyTwoInFlight;
}

// The destination is a file system of its own: several items in flight.
bool toOtherVolume(int scenario)
{
    return scenario == MoveOtherVolume || scenario == CopyOtherVolume;
}

// ---- the child: one run, as the program would start it --------------------

int runChild(int argc, char** argv)
{
    ChildRun run(argc, argv, deleteBatchVar);
    if (!run.ok())
        return 2;
    if (qEnvironmentVariableIsSet(endAtCommitVar)) {
        CopyCore::setMomentHook([](CopyCore::Moment moment, const QString&) {
            if (moment == CopyCore::Moment::Committed)
                std::_Exit(endedAtCommit);
        });
    }
    if (const int inFlight = qEnvironmentVariableIntValue(oneDeviceInFlightVar); inFlight > 0)
        run.manager.oneDeviceInFlight = inFlight;
    QElapsedTimer timer;
    const QString markerPath = run.manifest.value("marker").toString();
    QObject::connect(
        &run.manager, &MediaManager::operationFinished, &run.app,
        [&] {
            QFile marker(markerPath);
            if (marker.open(QIODevice::WriteOnly))
                marker.write(QByteArray::number(timer.elapsed()));
        },
        Qt::QueuedConnection);
    // The parent times its kill from this line.
    std::fputs("go\n", stdout);
    std::fflush(stdout);
    timer.start();
    return run.exec();
}

// ---- the parent -------------------------------------------------------------

struct Original
{
    QString path;
    quint64 hash = 0;
    QString dest; // intended destination (copy and move), before any .Copy.NN
    int policy = -1;
};

struct Fixture
{
    QString root;
    QString sourceRoot;
    QString destRoot;
    QString journalDir;
    QString home;
    QString marker;
    QString manifest;
    QList<Original> sources;
    QList<Original> olds; // files at the destination before the run
};

struct Stats
{
    int points = 0;
    int interrupted = 0; // an unfinished journal was left
    int ended = 0;       // an ended journal was left
    int noJournal = 0;   // killed before the journal, or after the run removed it
    int finished = 0;    // the run had reported its end
    int putBack = 0;
    int failures = 0;
    int probesLeft = 0;
    int emptyTempsLeft = 0;
    int probeRecordsLeft = 0;
};

class Random
{
public:
    explicit Random(quint64 seed)
        : engine(seed)
    {
    }
    quint64 next() { return engine(); }
    int below(int n) { return int(engine() % quint64(n)); }
    double unit() { return double(engine() >> 11) / double(quint64(1) << 53); }
    QByteArray bytes(qint64 size)
    {
        QByteArray data(size, Qt::Uninitialized);
        quint64 x = engine() | 1;
        char* p = data.data();
        qint64 i = 0;
        for (; i + 8 <= size; i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(p + i, &x, 8);
        }
        for (; i < size; ++i)
            p[i] = char(engine());
        return data;
    }

private:
    std::mt19937_64 engine;
};

// File contents are slices of one random pool at random offsets: as good as
// fresh random bytes for telling files apart, without making them anew.
constexpr qint64 poolSize = qint64(48) << 20;

} // namespace

class TestKillRecovery : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir temp;
    QString mainVolume;
    bool mainVolumeMounted = false;
    QString otherVolume;
    bool otherVolumeMounted = false;
    std::optional<ScopedMount> mainMount;
    std::optional<ScopedMount> otherMount;
    QList<int> scenarios;
    std::map<int, qint64> timing;
    Random random{0};
    int nextPoint = 0;
    quint64 seed = 0;
    int points = 200;
    std::map<int, Stats> stats;
    QStringList faults;

    QByteArray pool;

    QByteArrayView slice(Random& random, qint64 size)
    {
        if (pool.isEmpty())
            pool = random.bytes(poolSize);
        const qint64 offset = qint64(random.next() % quint64(poolSize - size + 1));
        return QByteArrayView(pool.constData() + offset, size);
    }

    Fixture makeFixture(int index, int scenario, Random& random)
    {
        Fixture fx;
        fx.root = mainVolume + QStringLiteral("/point%1").arg(index);
        fx.sourceRoot = fx.root + "/vol/Avid MediaFiles/MXF";
        fx.destRoot = toOtherVolume(scenario) ? otherVolume + QStringLiteral("/point%1").arg(index) : fx.root + "/dest";
        fx.journalDir = fx.root + "/journals";
        fx.home = fx.root + "/home";
        fx.marker = fx.root + "/finished";
        fx.manifest = fx.root + "/manifest.json";
        QDir().mkpath(fx.journalDir);
        QDir().mkpath(fx.destRoot);
        QDir().mkpath(fx.home + "/data");

        // A few large files that take many chunks and many small ones that
        // take many journal records; one name in two folders, one empty file.
        QList<QPair<QString, qint64>> plan;
        for (int i = 0; i < 3; ++i)
            plan.append({QStringLiteral("1/BIG%1.mxf").arg(i), qint64(2 + random.below(8)) << 20});
        for (int i = 0; i < (mainVolumeMounted ? smallFilesOnTmpfs : smallFilesOnDisk); ++i)
            plan.append({QStringLiteral("%1/S%2.mxf").arg(1 + i % 2).arg(i), qint64(1 + random.below(96 * 1024))});
        plan.append({QStringLiteral("1/TWIN.mxf"), qint64(40000 + random.below(40000))});
        plan.append({QStringLiteral("2/TWIN.mxf"), qint64(40000 + random.below(40000))});
        plan.append({QStringLiteral("2/EMPTY.mxf"), 0});
        std::shuffle(plan.begin(), plan.end(), std::mt19937_64(random.next()));

        QJsonArray entries;
        QHash<QString, int> oldAt; // destination to its policy
        QSet<QString> seen;
        for (const auto& [relative, size] : std::as_const(plan)) {
            Original original;
            original.path = fx.sourceRoot + "/" + relative;
            const QByteArrayView data = slice(random, size);
            writeFile(original.path, data);
            original.hash = XXH3_64bits(data.data(), size_t(data.size()));
            if (!isDelete(scenario)) {
                original.dest = fx.destRoot + "/" + QFileInfo(relative).fileName();
                // Every other file lands on an existing one: mostly Replace,
                // some Keep Both, one Skip.
                const int roll = random.below(6);
                if (oldAt.contains(original.dest)) {
                    // The other file of the same name meets the same file.
                    original.policy = oldAt.value(original.dest);
                } else if (roll < 3 && !seen.contains(original.dest)) {
                    Original old;
                    old.path = original.dest;
                    const qint64 oldSize =
                        1 + (relative.contains("BIG") ? random.below(2 << 20) : random.below(200 * 1024));
                    const QByteArrayView oldData = slice(random, oldSize);
                    writeFile(old.path, oldData);
                    old.hash = XXH3_64bits(oldData.data(), size_t(oldData.size()));
                    old.policy = roll == 0 ? MediaManager::KeepBoth : MediaManager::Replace;
                    if (fx.olds.size() == 3)
                        old.policy = MediaManager::Skip;
                    original.policy = old.policy;
                    oldAt.insert(old.path, old.policy);
                    fx.olds.append(old);
                }
                seen.insert(original.dest);
            }
            fx.sources.append(original);
            entries.append(ChildRun::fileEntry(original.path, original.policy));
        }
        QJsonObject manifest = ChildRun::manifestOf(
            isDelete(scenario) ? "delete" : (isMove(scenario) ? "move" : "copy"), fx.destRoot, entries);
        manifest.insert("marker", fx.marker);
        QFile file(fx.manifest);
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(manifest).toJson());
        return fx;
    }

    QProcessEnvironment childEnvironment(const Fixture& fx, int scenario) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const TemporaryHome home = runHome(fx);
        env.insert("CLIPHARBOUR_OPLOG_DIR", home.journalDir);
        env.insert("HOME", home.home);
        env.insert("XDG_DATA_HOME", home.dataHome);
        // The volume root of a temporary folder is "/"; the program's trash
        // must stay inside the test's folder.
        env.insert("CLIPHARBOUR_TRASH_ROOT", fx.root + "/vol");
        env.remove("CLIPHARBOUR_FORCE_MOVE_COPY");
        env.remove("CLIPHARBOUR_DISABLE_OS_TRASH");
        if (scenario == MoveForcedCopy || scenario == MoveTwoInFlight)
            env.insert("CLIPHARBOUR_FORCE_MOVE_COPY", "1");
        if (scenario == DeleteOwnTrash)
            env.insert("CLIPHARBOUR_DISABLE_OS_TRASH", "1");
        // One item at a time, or two, whatever the disk of the temporary
        // folder says of itself.
        env.remove(oneDeviceInFlightVar);
        if (scenario == CopyRun || scenario == MoveForcedCopy)
            env.insert(oneDeviceInFlightVar, "1");
        if (scenario == CopyTwoInFlight || scenario == MoveTwoInFlight)
            env.insert(oneDeviceInFlightVar, "2");
        return env;
    }

    // The end record is followed by the removal of what the run set aside and
    // of the journal itself: a window too short for a random kill to hit often.
    static bool journalEnded(const QString& dir)
    {
        const QStringList names = QDir(dir).entryList({"oplog-*.jsonl"}, QDir::Files);
        for (const QString& name : names) {
            QFile file(dir + "/" + name);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains("\"rec\":\"end\""))
                return true;
        }
        return false;
    }

    // Starts the child and kills it `killAfterUs` after it starts its run
    // (killAtEnd: as soon as its journal has an end record; negative: lets
    // it end). False when the child did not get going.
    // `fillAfterUs` (not negative) fills the journal's disk that long after
    // the run starts, the kill's delay counting from then.
    bool runChildProcess(const Fixture& fx, int scenario, qint64 killAfterUs, bool killAtEnd = false,
                         qint64 fillAfterUs = -1)
    {
        QProcess child;
        child.setProcessEnvironment(childEnvironment(fx, scenario));
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {childFlag, fx.manifest});
        if (!child.waitForStarted(10000))
            return false;
        bool going = child.waitForReadyRead(30000);
        if (going && fillAfterUs >= 0) {
            QThread::usleep(quint64(fillAfterUs));
            QFile filler(fx.journalDir + "/filler");
            if (filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
                const QByteArray block(1024, 'f');
                while (filler.write(block) == block.size()) {
                }
            }
        }
        if (going && killAtEnd) {
            QElapsedTimer waited;
            waited.start();
            while (!journalEnded(fx.journalDir) && !QFile::exists(fx.marker) && waited.elapsed() < 60000) {
                if (child.waitForFinished(0))
                    break;
                QThread::usleep(50);
            }
            child.kill();
        } else if (going && killAfterUs >= 0) {
            QThread::usleep(quint64(killAfterUs));
            child.kill();
        }
        going = child.waitForFinished(120000) && going;
        return going;
    }

    // How long a run of this kind takes from its start to its end.
    qint64 calibrate(int scenario, Random& random, int times)
    {
        QList<qint64> runs;
        for (int i = 0; i < times; ++i) {
            const Fixture fx = makeFixture(-1 - scenario * 10 - i, scenario, random);
            runChildProcess(fx, scenario, -1);
            QFile marker(fx.marker);
            const qint64 runMs = marker.open(QIODevice::ReadOnly) ? marker.readAll().toLongLong() : 0;
            runs.append(runMs * 1000);
            QDir(fx.root).removeRecursively();
            if (toOtherVolume(scenario))
                QDir(fx.destRoot).removeRecursively();
        }
        std::sort(runs.begin(), runs.end());
        return std::max<qint64>(runs.at(runs.size() / 2), 1000);
    }

    void fault(const QString& where, const QString& what) { faults.append(where + ": " + what); }
    // The points of this test fill their journal's disk while the run goes.
    bool journalFills = false;

    // Everything the checks need from the journal as the kill left it.
    struct JournalView
    {
        bool present = false;
        bool ended = false;
        QHash<QString, JournalOp> bySource;
        QHash<QString, JournalOp> byDest;
        QSet<QString> parkedThere; // set-aside files present when the run died
    };

    // Checks of a point's files as the kill left them, before recovery.
    std::function<void(const Fixture&, const QString&, const JournalView&)> beforeRecovery;

    static JournalView readJournal(const QString& dir)
    {
        JournalView view;
        const QList<ParsedJournal> journals = OpRecovery::listJournals(dir);
        if (journals.isEmpty())
            return view;
        view.present = true;
        view.ended = journals.first().hasEnd;
        for (const JournalOp& op : journals.first().ops) {
            view.bySource.insert(op.src, op);
            view.byDest.insert(op.dst, op);
            if (!op.parked.isEmpty() && QFile::exists(op.parked))
                view.parkedThere.insert(op.parked);
        }
        return view;
    }

    void checkPoint(const Fixture& fx, int scenario, const QString& where, const JournalView& journal, bool finished,
                    const OpRecovery::Summary& summary)
    {
        QHash<quint64, int> known;
        for (const Original& o : fx.sources)
            known[o.hash]++;
        for (const Original& o : fx.olds)
            known[o.hash]++;

        // Every file left anywhere in the test's folders.
        QHash<QString, quint64> present;
        QMultiHash<quint64, QString> byHash;
        Stats& st = stats[scenario];
        for (const QString& top : {fx.root + "/vol", fx.destRoot, fx.home}) {
            QDirIterator it(top, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString name = it.fileName();
                if (name.contains(".__copyreplace_") || name.contains(".__movereplace_")) {
                    fault(where, "set-aside file left: " + path);
                    continue;
                }
                if (name.contains(".__recovery_")) {
                    fault(where, "recovery copy left: " + path);
                    continue;
                }
                if (name.endsWith(".trashinfo")) {
                    if (name.startsWith(".ch_trashprobe_")) {
                        ++st.probeRecordsLeft;
                        fault(where, "trash probe's record left: " + path);
                    }
                    continue;
                }
                // The journal names every temporary file before it is made,
                // so recovery removes each one a kill leaves, empty or not.
                if (name.contains(QLatin1String(OpLog::TempMarker))) {
                    if (QFileInfo(path).size() == 0 && !QFileInfo(path).isSymLink())
                        ++st.emptyTempsLeft;
                    fault(where, "temporary file left: " + path);
                    continue;
                }
                if (name.startsWith(".ch_trashprobe_")) {
                    ++st.probesLeft;
                    fault(where, "trash probe left: " + path);
                    continue;
                }
                bool ok = false;
                const quint64 h = fileDigest(path, &ok);
                if (!ok) {
                    fault(where, "unreadable: " + path);
                    continue;
                }
                if (!known.contains(h))
                    fault(where, "file with bytes of no original (partial?): " + path);
                else if (QFileInfo(path).size() == 0 && !name.startsWith("EMPTY"))
                    fault(where, "empty file where no empty original belongs (partial?): " + path);
                present.insert(path, h);
                byHash.insert(h, path);
            }
        }
        auto holds = [&](const QString& path, quint64 h) { return present.contains(path) && present.value(path) == h; };
        auto anywhereUnder = [&](const QString& folder, quint64 h) {
            for (const QString& path : byHash.values(h)) {
                if (path.startsWith(folder + "/"))
                    return true;
            }
            return false;
        };
        const bool interrupted = journal.present && !journal.ended;

        for (const Original& s : fx.sources) {
            const JournalOp op = journal.bySource.value(s.path);
            const bool opDone = journal.bySource.contains(s.path) && op.done;
            if (isCopy(scenario)) {
                if (!holds(s.path, s.hash))
                    fault(where, "copy source lost: " + s.path);
                if (opDone && !holds(op.dst, s.hash))
                    fault(where, "finished copy missing at " + op.dst);
                // (A run whose journal's disk filled stops before its end.)
                if (finished && !journalFills && s.policy != MediaManager::Skip && !anywhereUnder(fx.destRoot, s.hash))
                    fault(where, "copy of a finished run missing: " + s.path);
            } else if (isMove(scenario)) {
                if (interrupted) {
                    if (!holds(s.path, s.hash))
                        fault(where, "interrupted move not put back: " + s.path);
                } else if (!holds(s.path, s.hash) && !anywhereUnder(fx.destRoot, s.hash)) {
                    fault(where, "moved file lost: " + s.path);
                }
            } else {
                const bool inTrash =
                    anywhereUnder(fx.root + "/vol/_ClipHarbour_Trash", s.hash) || anywhereUnder(fx.home, s.hash);
                if (!holds(s.path, s.hash) && !inTrash)
                    fault(where, "deleted file neither back nor in a trash: " + s.path);
                if (interrupted && !holds(s.path, s.hash))
                    fault(where,
                          QStringLiteral("file of an interrupted delete not brought back (%1): ")
                                  .arg(opDone ? "done" : "not settled")
                              + s.path);
            }
        }

        for (const Original& o : fx.olds) {
            QList<quint64> incoming;
            for (const Original& s : fx.sources) {
                if (s.dest == o.path)
                    incoming.append(s.hash);
            }
            if (o.policy != MediaManager::Replace || incoming.isEmpty()) {
                if (!holds(o.path, o.hash))
                    fault(where, "existing destination file changed: " + o.path);
                continue;
            }
            const bool intact = holds(o.path, o.hash);
            bool replaced = false;
            for (quint64 h : incoming)
                replaced = replaced || holds(o.path, h);
            if (!intact && !replaced)
                fault(where, "replaced original neither intact nor replaced by a whole copy: " + o.path);
            if (interrupted && isMove(scenario) && !intact)
                fault(where, "original under an interrupted move not put back: " + o.path);
            const JournalOp op = journal.byDest.value(o.path);
            if (!op.done && journal.parkedThere.contains(op.parked) && !intact)
                fault(where, "original set aside for an unfinished item not put back: " + o.path);
        }

        if (summary.failures > 0) {
            for (const QString& line : summary.messages) {
                if (!line.startsWith("Recovered an interrupted"))
                    fault(where, "recovery failure: " + line);
            }
        }
    }

    // The home, data folder and journal folder a child run has.
    static TemporaryHome runHome(const Fixture& fx)
    {
        return {.home = fx.home, .dataHome = fx.home + "/data", .journalDir = fx.journalDir};
    }

    // The next start has the run's home and data folder, so it sees the
    // system trash the run used.
    static OpRecovery::Summary recoverAsTheNextStart(const Fixture& fx)
    {
        const ScopedTemporaryHome runsHome(runHome(fx), StandardPaths::AsTheEnvironmentSays);
        return OpRecovery::run(fx.journalDir);
    }

    // True when the run had reached its end before the kill.
    bool runPoint(int index, int scenario, qint64 delayUs, bool atEnd, Random& random, qint64 fillAfterUs = -1)
    {
        const Fixture fx = makeFixture(index, scenario, random);
        QString when = atEnd ? QStringLiteral("at the end record")
                             : QStringLiteral("after %1 ms").arg(double(delayUs) / 1000.0, 0, 'f', 1);
        // A journal on a small disk of its own, filled while the run goes.
        std::optional<ScopedMount> journalDisk;
        if (fillAfterUs >= 0) {
            journalDisk.emplace(ScopedMount::tmpfs(fx.journalDir, 256 * 1024));
            // Never fill the disk the temporary folder is on.
            if (!journalDisk->ok) {
                fault(QStringLiteral("point %1").arg(index), journalDisk->why);
                return false;
            }
            when +=
                QStringLiteral(", its journal's disk filled after %1 ms").arg(double(fillAfterUs) / 1000.0, 0, 'f', 1);
        }
        const QString where = QStringLiteral("point %1 (%2, kill %3)").arg(index).arg(scenarioName(scenario)).arg(when);
        if (!runChildProcess(fx, scenario, delayUs, atEnd, fillAfterUs))
            fault(where, "the child did not start its run");
        // The next start finds room for its own record.
        QFile::remove(fx.journalDir + "/filler");

        const JournalView journal = readJournal(fx.journalDir);
        const bool finished = QFile::exists(fx.marker);
        Stats& st = stats[scenario];
        ++st.points;
        if (finished)
            ++st.finished;
        if (!journal.present)
            ++st.noJournal;
        else if (journal.ended)
            ++st.ended;
        else
            ++st.interrupted;

        if (beforeRecovery)
            beforeRecovery(fx, where, journal);
        const OpRecovery::Summary summary = recoverAsTheNextStart(fx);
        st.putBack += summary.filesPutBack;
        st.failures += summary.failures;
        const int before = int(faults.size());
        checkPoint(fx, scenario, where, journal, finished, summary);

        // The recovered record lets the next start finish the journal off.
        const OpRecovery::Summary again = recoverAsTheNextStart(fx);
        if (!again.messages.isEmpty())
            fault(where, "second recovery did more: " + again.messages.join(" | "));
        if (!QDir(fx.journalDir).entryList(QDir::Files).isEmpty())
            fault(where, "journal left after the second recovery");
        journalDisk.reset();

        if (int(faults.size()) == before) {
            QDir(fx.root).removeRecursively();
        } else {
            // Kept off the tmpfs for a look after the test.
            temp.setAutoRemove(false);
            const QString kept = temp.filePath("kept");
            QDir().mkpath(kept);
            QProcess::execute("cp", {"-a", fx.root, kept + "/"});
            if (toOtherVolume(scenario))
                QProcess::execute("cp", {"-a", fx.destRoot, kept + QStringLiteral("/point%1-dest").arg(index)});
            QDir(fx.root).removeRecursively();
        }
        if (toOtherVolume(scenario))
            QDir(fx.destRoot).removeRecursively();
        return finished && !atEnd;
    }

    // A delete killed with a batch open: every file is where it was, or in a
    // trash at a place that the journal names or, for the system trash, that
    // the trash's own record of it names.
    void checkDeleteBeforeRecovery(const Fixture& fx, const QString& where, const JournalView& journal)
    {
        if (!journal.present || journal.ended)
            return;
        auto holds = [](const QString& path, quint64 h) {
            bool ok = false;
            return !path.isEmpty() && QFileInfo(path).isFile() && fileDigest(path, &ok) == h && ok;
        };
        const ScopedTemporaryHome runsHome(runHome(fx), StandardPaths::AsTheEnvironmentSays);
        for (const Original& s : fx.sources) {
            if (holds(s.path, s.hash))
                continue;
            if (!journal.bySource.contains(s.path)) {
                fault(where, "a file left its place before its op record: " + s.path);
                continue;
            }
            const JournalOp op = journal.bySource.value(s.path);
            if (holds(op.final, s.hash) || holds(op.dst, s.hash))
                continue;
            bool recorded = false;
            for (const TrashedItem& item : findTrashedItems(s.path, QDateTime()))
                recorded = recorded || holds(item.file, s.hash);
            if (!recorded)
                fault(where,
                      QStringLiteral("a deleted file (%1) is in no place the journal or the trash's record "
                                     "leads to: ")
                              .arg(op.done ? "done" : "not settled")
                          + s.path);
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(temp.isValid());
        setTemporaryHome({.home = temp.filePath("home"),
                          .dataHome = temp.filePath("home/data"),
                          .journalDir = temp.filePath("oplog")});

        // Under Wine each child run takes a second or more to start: 24
        // kills there (and a fifth as many per batched-delete row) keep the
        // test within its time limit.
        if (runningUnderWine())
            points = 24;
        bool ok = false;
        const int wanted = qEnvironmentVariableIntValue("CLIPHARBOUR_KILL_POINTS", &ok);
        if (ok && wanted > 0)
            points = wanted;
        const QByteArray seedText = qgetenv("CLIPHARBOUR_KILL_SEED");
        seed = seedText.isEmpty() ? quint64(QDateTime::currentMSecsSinceEpoch()) : seedText.toULongLong();
        qInfo().noquote() << "kill points" << points << "seed" << seed << "(set CLIPHARBOUR_KILL_SEED to repeat)";

        // Runs on tmpfs: a disk commit there costs nothing, so the length of a
        // run does not hang on how busy the machine's disk is.
        mainVolume = temp.filePath("mainvolume");
        QDir().mkpath(mainVolume);
        mainMount.emplace(ScopedMount::tmpfs(mainVolume, qint64(320) << 20));
        mainVolumeMounted = mainMount->ok;
        if (!mainVolumeMounted)
            qInfo().noquote() << "the runs work in the temporary folder on disk:" << mainMount->why;
        otherVolume = temp.filePath("othervolume");
        if (mainVolumeMounted) {
            otherMount.emplace(ScopedMount::tmpfs(otherVolume, qint64(96) << 20));
            otherVolumeMounted = otherMount->ok;
        }
        if (!otherVolumeMounted)
            qInfo() << "no tmpfs for a second volume; runs across volumes are not killed";

        random = Random(seed);
        for (int s = 0; s < ScenarioCount; ++s) {
            if (toOtherVolume(s) && !otherVolumeMounted)
                continue;
            scenarios.append(s);
        }
        for (int s : scenarios) {
            timing[s] = calibrate(s, random, 3);
            qInfo().noquote() << scenarioName(s) << "run takes about" << double(timing[s]) / 1000.0 << "ms";
        }
    }

    void cleanupTestCase()
    {
        for (const auto& [scenario, st] : stats) {
            qInfo().noquote() << QStringLiteral(
                                     "%1: %2 kills — %3 left an unfinished journal, %4 an ended one, %5 none "
                                     "(%6 after the run's end); %7 files put back, %8 undo failures; trash "
                                     "probes left: %9 files, %10 trash records; %11 empty temporary files "
                                     "left")
                                     .arg(scenarioName(scenario))
                                     .arg(st.points)
                                     .arg(st.interrupted)
                                     .arg(st.ended)
                                     .arg(st.noJournal)
                                     .arg(st.finished)
                                     .arg(st.putBack)
                                     .arg(st.failures)
                                     .arg(st.probesLeft)
                                     .arg(st.probeRecordsLeft)
                                     .arg(st.emptyTempsLeft);
        }
        if (!faults.isEmpty())
            qWarning().noquote() << "the failing points' folders are kept in" << temp.filePath("kept");
        otherMount.reset();
        mainMount.reset();
    }

    // In batches, each well inside the test framework's time limit per call.
    // A Replace onto a volume of its own, ended as by a kill once a copy's
    // data is on the disk; the volume then comes back from another loop
    // device, as after a power cut or a replugged drive (another device
    // number, the same inodes). Recovery puts every original back under its
    // name and leaves no hidden original and no partial copy.
    void killedReplaceOnARemountedVolume_data()
    {
        QTest::addColumn<bool>("move");
        QTest::addColumn<int>("count");
        QTest::newRow("copy, one file") << false << 1;
        QTest::newRow("move, three in flight") << true << 3;
    }

    void killedReplaceOnARemountedVolume()
    {
        QFETCH(bool, move);
        QFETCH(int, count);
        const QString root =
            temp.filePath(QStringLiteral("remount-%1").arg(QString::fromLatin1(QTest::currentDataTag())));
        LoopVolume volume(root + "/volume.img", root + "/volume", qint64(48) << 20);
        if (!volume.ok)
            QSKIP(qPrintable(QStringLiteral("no ext4 loop volume here: %1").arg(volume.why)));
        const QString sources = root + "/vol/Avid MediaFiles/MXF/1";
        const QString dest = volume.mountPoint + "/Avid MediaFiles/MXF/1";
        const QString journalDir = root + "/journals";
        QVERIFY(QDir().mkpath(sources));
        QVERIFY(QDir().mkpath(dest));
        QVERIFY(QDir().mkpath(journalDir));
        QVERIFY(QDir().mkpath(root + "/home/data"));

        Random bytes(20261217 + quint64(count));
        QJsonArray entries;
        QHash<QString, QByteArray> originals; // name at the destination, bytes
        QHash<QString, QByteArray> sourceBytes;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("x%1.mxf").arg(i);
            const QByteArray source = bytes.bytes((qint64(3) << 20) + i * 4096);
            const QByteArray original = bytes.bytes((qint64(1) << 20) + i * 512);
            QVERIFY(writeFile(sources + "/" + name, source));
            QVERIFY(writeFile(dest + "/" + name, original));
            originals.insert(name, original);
            sourceBytes.insert(sources + "/" + name, source);
            entries.append(ChildRun::fileEntry(sources + "/" + name, MediaManager::Replace));
        }
        const QString manifest = root + "/manifest.json";
        QJsonObject settings = ChildRun::manifestOf(move ? "move" : "copy", dest, entries);
        settings.insert("marker", root + "/finished");
        QVERIFY(writeFile(manifest, QJsonDocument(settings).toJson()));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CLIPHARBOUR_OPLOG_DIR", journalDir);
        env.insert("HOME", root + "/home");
        env.insert("XDG_DATA_HOME", root + "/home/data");
        env.insert("CLIPHARBOUR_TRASH_ROOT", root + "/vol");
        env.remove("CLIPHARBOUR_FORCE_MOVE_COPY");
        env.insert(endAtCommitVar, "1");
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {childFlag, manifest});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), endedAtCommit);

        bool read = false;
        const quint64 deviceBefore = volumeIdOf(dest, &read);
        QVERIFY(read);
        QVERIFY2(volume.reattach(), qPrintable(volume.why));
        const quint64 deviceAfter = volumeIdOf(dest, &read);
        QVERIFY(read);
        QVERIFY2(deviceAfter != deviceBefore, "the volume came back on the same device");

        const OpRecovery::Summary summary = OpRecovery::run(journalDir);
        const QString told = summary.messages.join('\n');
        QVERIFY2(summary.failures == 0, qPrintable(told));
        // (A move's sources never left: only a copy's replaced originals
        // count as put back.)
        if (!move)
            QCOMPARE(summary.filesPutBack, count);
        QStringList expectedNames = originals.keys();
        expectedNames.sort();
        QCOMPARE(QDir(dest).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), expectedNames);
        for (auto it = originals.cbegin(); it != originals.cend(); ++it) {
            QFile file(dest + "/" + it.key());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(file.readAll() == it.value(), qPrintable(it.key()));
        }
        for (auto it = sourceBytes.cbegin(); it != sourceBytes.cend(); ++it) {
            QFile file(it.key());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(file.readAll() == it.value(), qPrintable(it.key()));
        }
    }

    void killedRunsRecover_data()
    {
        QTest::addColumn<int>("count");
        constexpr int batch = 40;
        for (int first = 0; first < points; first += batch)
            QTest::newRow(qPrintable(QStringLiteral("kills %1-%2").arg(first).arg(std::min(points, first + batch) - 1)))
                << std::min(batch, points - first);
    }

    void killedRunsRecover()
    {
        QFETCH(int, count);
        const qsizetype faultsBefore = faults.size();
        for (int n = 0; n < count; ++n) {
            const int i = nextPoint++;
            const int scenario = scenarios.at(i % scenarios.size());
            const int round = i / int(scenarios.size());
            // Spread over the run, a little past its end to catch the finish.
            const qint64 delay = qint64(random.unit() * double(timing[scenario]) * 1.15);
            const bool finished = runPoint(i, scenario, delay, round % 8 == 7, random);
            // The machine's pace drifts with its load; follow it, aiming at
            // about one kill in eight landing after the run's end.
            if (finished)
                timing[scenario] = std::max<qint64>(1000, timing[scenario] * 93 / 100);
            else if (delay >= timing[scenario])
                timing[scenario] = timing[scenario] * 107 / 100;
        }
        if (faults.size() > faultsBefore)
            QFAIL(qPrintable(QStringLiteral("seed %1:\n").arg(seed) + faults.mid(faultsBefore).join('\n')));
    }

    // The journal's disk fills while the run goes; the run stops at the
    // first record it cannot write, putting back what it set aside, and a
    // kill at any moment after leaves nothing that no record names.
    void killedAfterTheJournalFills_data()
    {
        QTest::addColumn<int>("scenario");
        for (int s : scenarios)
            QTest::newRow(scenarioName(s)) << s;
    }

    void killedAfterTheJournalFills()
    {
        QFETCH(int, scenario);
        // The journal goes on a small disk of its own, which only a tmpfs gives.
        if (!mainVolumeMounted)
            QSKIP("no tmpfs can be mounted here to hold a journal whose disk fills");
        const qsizetype faultsBefore = faults.size();
        journalFills = true;
        const auto restore = qScopeGuard([this] { journalFills = false; });
        const int kills = std::max(2, points / 100);
        for (int n = 0; n < kills; ++n) {
            const qint64 fill = qint64(random.unit() * double(timing[scenario]) * 0.5);
            const qint64 delay = qint64(random.unit() * double(timing[scenario]));
            runPoint(nextPoint++, scenario, delay, false, random, fill);
        }
        if (faults.size() > faultsBefore)
            QFAIL(qPrintable(QStringLiteral("seed %1:\n").arg(seed) + faults.mid(faultsBefore).join('\n')));
    }

    // Deletes in batches of a few files, so that every run holds several and
    // most kills land with a batch open.
    void killedBatchedDeletesRecover_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<int>("batch");
        QTest::addColumn<int>("count");
        const int kills = std::max(8, points / 5);
        for (const int batch : {7, 32}) {
            QTest::newRow(qPrintable(QStringLiteral("own trash, batches of %1").arg(batch)))
                << int(DeleteOwnTrash) << batch << kills;
            QTest::newRow(qPrintable(QStringLiteral("system trash, batches of %1").arg(batch)))
                << int(DeleteSystemTrash) << batch << kills;
        }
    }

    void killedBatchedDeletesRecover()
    {
        QFETCH(int, scenario);
        QFETCH(int, batch);
        QFETCH(int, count);
        qputenv(deleteBatchVar, QByteArray::number(batch));
        beforeRecovery = [this](const Fixture& fx, const QString& where, const JournalView& journal) {
            checkDeleteBeforeRecovery(fx, where, journal);
        };
        const auto restore = qScopeGuard([this] {
            qunsetenv(deleteBatchVar);
            beforeRecovery = nullptr;
        });
        const qsizetype faultsBefore = faults.size();
        qint64 runTime = calibrate(scenario, random, 3);
        for (int n = 0; n < count; ++n) {
            const qint64 delay = qint64(random.unit() * double(runTime) * 1.15);
            const bool finished = runPoint(nextPoint++, scenario, delay, n % 8 == 7, random);
            if (finished)
                runTime = std::max<qint64>(1000, runTime * 93 / 100);
            else if (delay >= runTime)
                runTime = runTime * 107 / 100;
        }
        if (faults.size() > faultsBefore)
            QFAIL(qPrintable(QStringLiteral("seed %1:\n").arg(seed) + faults.mid(faultsBefore).join('\n')));
    }

    // The run's home holds for the checks and the recovery of one point
    // only: after them the test's own folders are back, a variable that was
    // unset is unset again, and QStandardPaths answers from its test folders.
    void runsHomeEndsWithItsScope()
    {
        const QByteArray home = qgetenv("HOME");
        const QByteArray data = qgetenv("XDG_DATA_HOME");
        const QByteArray journal = qgetenv("CLIPHARBOUR_OPLOG_DIR");
        const auto restore = qScopeGuard([data] { qputenv("XDG_DATA_HOME", data); });
        qunsetenv("XDG_DATA_HOME");
        const QString testData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        Fixture fx;
        fx.home = temp.filePath("scoped/home");
        fx.journalDir = temp.filePath("scoped/oplog");
        {
            const ScopedTemporaryHome runsHome(runHome(fx), StandardPaths::AsTheEnvironmentSays);
            QCOMPARE(QFile::decodeName(qgetenv("HOME")), fx.home);
            QCOMPARE(QFile::decodeName(qgetenv("XDG_DATA_HOME")), fx.home + "/data");
            QCOMPARE(QFile::decodeName(qgetenv("CLIPHARBOUR_OPLOG_DIR")), fx.journalDir);
            QVERIFY(!QStandardPaths::isTestModeEnabled());
            // On Windows neither HOME nor XDG_DATA_HOME sets the data folder;
            // there the variables alone reach the child.
            if (QSysInfo::kernelType() == QLatin1String("linux"))
                QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), fx.home + "/data");
        }
        QCOMPARE(qgetenv("HOME"), home);
        QVERIFY(!qEnvironmentVariableIsSet("XDG_DATA_HOME"));
        QCOMPARE(qgetenv("CLIPHARBOUR_OPLOG_DIR"), journal);
        QVERIFY(QStandardPaths::isTestModeEnabled());
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), testData);
    }
};

int main(int argc, char** argv)
{
    if (argc >= 2 && qstrcmp(argv[1], childFlag) == 0)
        return runChild(argc, argv);
    // The framework's limit is per test function, over all its rows; a run
    // with many more kill points than the default needs more than its 5 min.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "3600000");
#ifdef CLIPHARBOUR_PRIVATE_MOUNTS
    // Mounts made in a mount namespace of the test's own (the children share
    // it) vanish with the process, even when it dies before its clean-up.
    if (::unshare(CLONE_NEWNS) == 0)
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
#endif
    QCoreApplication app(argc, argv);
    TestKillRecovery test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_killrecovery.moc"

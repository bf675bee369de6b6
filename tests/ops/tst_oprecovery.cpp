#include <QtTest>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QUuid>

#include "ops/oplog.h"
#include "ops/oprecovery.h"
#include "platform/diskcommit.h"
#include "platform/fileidentity.h"
#include "platform/journallock.h"
#include "platform/processalive.h"
#include "platform/renamenoreplace.h"
#include "platform/systemtrash.h"
#include "rebalance/rebalancer.h"
#include "tests/support/hardlink.h"
#include "tests/support/peakmemory.h"
#include "tests/support/scopedmount.h"
#include "tests/support/temporaryhome.h"
#include "tests/support/wine.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdio>

namespace {

const char* const recoverChildFlag = "--recover-child";
const char* const holdLockFlag = "--hold-recovery-lock";
const char* const holdJournalFlag = "--hold-journal";
const char* const recoverPeakFlag = "--recover-and-say-peak";

const QByteArray sourceBytes = QByteArray("the source clip, as it was before the run; ").repeated(40);
const QByteArray oldBytes = QByteArray("the file that stood at the destination");

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

QString nowIso()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QString parkedName(const QString& dst, const char* suffix = ".__movereplace_")
{
    return dst + QLatin1String(suffix) + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A journal as a run would have left it, line by line.
class Journal
{
public:
    Journal(const QString& dir, const QString& stamp)
        : path(dir + QStringLiteral("/oplog-") + stamp + QStringLiteral("-0a1b2c3d.jsonl"))
    {
    }

    // By default a journal of this computer whose run held its lock (and
    // has died, the lock being free).
    Journal& begin(const QString& kind, qint64 pid = 4242, const QString& host = QSysInfo::machineHostName(),
                   const QString& started = nowIso(), const QJsonObject& meta = {}, bool lock = true)
    {
        QJsonObject record{{"app", "0.0.2"}, {"host", host},   {"kind", kind}, {"meta", meta},
                           {"pid", pid},     {"rec", "begin"}, {"schema", 1},  {"started", started}};
        if (lock)
            record.insert(OpLog::LockKey, true);
        return add(record);
    }
    Journal& op(int id, const QString& src, const QString& dst, qint64 bytes, const QString& parked = {})
    {
        QJsonObject record{{"dst", dst}, {"id", id}, {"rec", "op"}, {"src", src}};
        if (bytes > 0)
            record.insert("bytes", bytes);
        if (!parked.isEmpty())
            record.insert("parked", parked);
        return add(record);
    }
    // An op with the identity keys of a run that records them.
    Journal& opWith(int id, const QString& src, const QString& dst, qint64 bytes, const QString& parked,
                    const QJsonObject& extra)
    {
        QJsonObject record = extra;
        record.insert("dst", dst);
        record.insert("id", id);
        record.insert("rec", "op");
        record.insert("src", src);
        if (bytes > 0)
            record.insert("bytes", bytes);
        if (!parked.isEmpty())
            record.insert("parked", parked);
        return add(record);
    }
    // The digest a run records for its finished copy before the copy takes its name.
    Journal& copied(int id, const QByteArray& bytes)
    {
        const quint64 digest = XXH3_64bits(bytes.constData(), size_t(bytes.size()));
        return add({{OpLog::DigestKey, QString::number(digest, 16).rightJustified(16, QLatin1Char('0'))},
                    {"id", id},
                    {"rec", "sum"}});
    }
    Journal& done(int id, const QString& final = {})
    {
        QJsonObject record{{"id", id}, {"rec", "done"}};
        if (!final.isEmpty())
            record.insert("final", final);
        return add(record);
    }
    Journal& fail(int id, const QString& err, bool dirty = false)
    {
        QJsonObject record{{"err", err}, {"id", id}, {"rec", "fail"}};
        if (dirty)
            record.insert("dirty", true);
        return add(record);
    }
    Journal& skip(int id) { return add({{"id", id}, {"rec", "skip"}}); }
    Journal& end(int ok, int failed, bool dirty = false)
    {
        QJsonObject record{{"ended", nowIso()}, {"fail", failed}, {"ok", ok}, {"rec", "end"}, {"skip", 0}};
        if (dirty)
            record.insert("dirty", true);
        return add(record);
    }
    Journal& raw(const QByteArray& line)
    {
        lines.append(line);
        return *this;
    }

    // `cutLast` leaves the last record without its line end and half written,
    // as a kill in the middle of a write does.
    void write(bool cutLast = false) const
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QByteArray line = i == 0 ? withDestination(lines.at(i)) : lines.at(i);
            if (cutLast && i == lines.size() - 1) {
                file.write(line.left(line.size() / 2));
            } else {
                file.write(line);
                file.write("\n");
            }
        }
    }

    QString path;

    // A copy or move run names its destination in its begin record; where
    // a test gives none, the folder that holds every op's destination.
    bool nameDestination = true;

private:
    QByteArray withDestination(const QByteArray& line) const
    {
        QJsonObject begin = QJsonDocument::fromJson(line).object();
        const QString kind = begin.value("kind").toString();
        QJsonObject meta = begin.value("meta").toObject();
        if (!nameDestination || begin.value("rec") != "begin" || (kind != "copy" && kind != "move")
            || meta.contains("dest"))
            return line;
        QString common;
        for (const QString& destination : destinations) {
            const QString folder = QFileInfo(destination).path();
            if (common.isNull()) {
                common = folder;
                continue;
            }
            while (!(folder + '/').startsWith(common + '/') && common.size() > 1)
                common = QFileInfo(common).path();
        }
        if (common.isEmpty())
            return line;
        meta.insert("dest", common);
        begin.insert("meta", meta);
        return QJsonDocument(begin).toJson(QJsonDocument::Compact);
    }

    // The op records' destinations are noted as they are added, not read
    // back from the lines: a test's raw lines can be megabytes long.
    Journal& add(const QJsonObject& record)
    {
        if (record.value("rec") == "op")
            destinations.append(record.value("dst").toString());
        lines.append(QJsonDocument(record).toJson(QJsonDocument::Compact));
        return *this;
    }
    QList<QByteArray> lines;
    QStringList destinations;
};

QList<QJsonObject> records(const QString& path)
{
    QList<QJsonObject> list;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return list;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            list.append(QJsonDocument::fromJson(line).object());
    }
    return list;
}

enum SourceState { SrcNone, SrcWhole, SrcChanged, SrcNewcomer };
enum OwnDestState { DstNone, DstOwnCopy, DstMovedSource, DstForeign, DstOriginal };
enum OwnParkedState { ParkNone, ParkAnnounced, ParkOriginal, ParkStray };
enum TempState { TmpNone, TmpOwn, TmpForeign };
enum DestState { DestNone, DestWhole, DestPartial, DestOld, DestSameSizeOther };
enum ParkedState { NoParked, ParkedAbsent, ParkedPresent };
enum Outcome { Unsettled, Done, Failed, FailedDirty, Skipped };

QByteArray destBytes(int state)
{
    switch (state) {
    case DestWhole:
        return sourceBytes;
    case DestPartial:
        return sourceBytes.left(sourceBytes.size() / 3);
    case DestOld:
        return oldBytes;
    case DestSameSizeOther:
        return QByteArray(sourceBytes.size(), 'z');
    }
    return QByteArray("<missing>");
}

} // namespace

Q_DECLARE_METATYPE(OpLog::Kind)

// What a recovery of damaged journals may take at its peak: a whole 1.2 GB
// line read at once would take several times that. AddressSanitizer's
// shadow memory and quarantine add their own share.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 peakMemoryBound = qint64(1024) * 1024 * 1024;
#else
constexpr qint64 peakMemoryBound = qint64(256) * 1024 * 1024;
#endif

// What recovery committed to disk, and whether its journal already said
// "recovered" at that moment.
namespace {

struct CommitLog
{
    QString journal;
    QStringList folders;
    bool afterRecovered = false;
};
CommitLog commitLog;

void noteRecoveryCommit(const QString& folder)
{
    commitLog.folders.append(folder);
    QFile journal(commitLog.journal);
    if (journal.open(QIODevice::ReadOnly) && journal.readAll().contains("\"rec\":\"recovered\""))
        commitLog.afterRecovered = true;
}

} // namespace

class TestOpRecovery : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir home;
    QTemporaryDir temp;
    QString work;
    int folderCount = 0;

    // A fresh folder per case, with a journal folder inside.
    QString freshFolder()
    {
        const QString folder = temp.filePath(QStringLiteral("case%1").arg(++folderCount));
        QDir().mkpath(folder + "/journals");
        return folder;
    }

    static JournalOp makeOp(const QString& src, const QString& dst, const QString& parked, int outcome)
    {
        JournalOp op;
        op.id = 0;
        op.src = src;
        op.dst = dst;
        op.parked = parked;
        op.bytes = sourceBytes.size();
        op.done = outcome == Done;
        op.failed = outcome == Failed || outcome == FailedDirty;
        op.dirty = outcome == FailedDirty;
        op.skipped = outcome == Skipped;
        return op;
    }

private:
    // How the volume came back before recovery: as it was; on another
    // device (new device number, the same file numbers, as a USB drive or a
    // re-attached image); or with its files numbered anew (FAT, exFAT), so
    // that a recorded number may name a file by chance.
    enum VolumeAfter { SameMount, NewDevice, Renumbered };

    static QString asAfter(VolumeAfter mode, const QString& recorded)
    {
        FileIdentity identity = FileIdentity::fromString(recorded);
        if (!identity.valid || mode == SameMount)
            return recorded;
        if (mode == NewDevice)
            identity.volume ^= 0x5a5a;
        else
            identity.durableVolume = 0; // as a volume that keeps no numbers records it
        return identity.toString();
    }

    void checkUndo(VolumeAfter mode, OpLog::Kind kind, int source, int dest, int parked, int temp, int result,
                   int removed, const QByteArray& sourceAfter, const QByteArray& destAfter,
                   const QByteArray& parkedAfter, const QByteArray& tempAfter, QString error)
    {
        const QString folder = freshFolder();
        const QString keep = folder + "/keep/";
        JournalOp op;
        op.id = 0;
        op.src = folder + "/MXF/1/clip.mxf";
        op.dst = folder + "/dest/clip.mxf";
        op.bytes = sourceBytes.size();
        QDir().mkpath(folder + "/dest");
        QDir().mkpath(folder + "/MXF/1");
        // Identities that no file at the op's paths has, kept alive so that
        // no new file is given their numbers.
        auto keptIdentity = [&](const char* name) {
            writeFile(keep + name, name);
            return fileIdentityOf(keep + name).toString();
        };

        if (kind != OpLog::Rebalance && dest != DstMovedSource)
            op.tmp = op.dst + OpLog::TempMarker + QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (parked != ParkNone)
            op.parked = parkedName(op.dst, kind == OpLog::Copy ? ".__copyreplace_" : ".__movereplace_");

        // The original at the destination, set aside or not yet.
        if (parked == ParkOriginal || dest == DstOriginal) {
            writeFile(op.dst, oldBytes);
            op.dstId = fileIdentityOf(op.dst).toString();
            if (parked == ParkOriginal)
                QVERIFY(QFile::rename(op.dst, op.parked));
        } else if (parked == ParkStray) {
            op.dstId = keptIdentity("original");
            writeFile(op.parked, "a stray file under a hidden name");
        }

        // The source, and the run's own file.
        if (source != SrcNone && source != SrcNewcomer) {
            writeFile(op.src, sourceBytes);
            op.srcId = fileIdentityOf(op.src).toString();
        } else {
            op.srcId = keptIdentity("source");
        }
        if (dest == DstMovedSource) {
            writeFile(op.src, sourceBytes);
            op.srcId = fileIdentityOf(op.src).toString();
            QVERIFY(QFile::rename(op.src, op.dst));
        }
        if (source == SrcChanged) {
            QFile edit(op.src);
            QVERIFY(edit.open(QIODevice::Append));
            edit.write("edited");
        }
        if (source == SrcNewcomer)
            writeFile(op.src, "a newcomer under the old name");
        if (dest == DstOwnCopy || temp == TmpOwn) {
            writeFile(op.tmp, dest == DstOwnCopy ? sourceBytes : sourceBytes.left(10));
            op.tmpId = fileIdentityOf(op.tmp).toString();
            if (dest == DstOwnCopy)
                QVERIFY(QFile::rename(op.tmp, op.dst));
        } else if (!op.tmp.isEmpty()) {
            op.tmpId = keptIdentity("temporary");
        }
        if (temp == TmpForeign)
            writeFile(op.tmp, "another program's file");
        if (dest == DstForeign)
            writeFile(op.dst, "another program's file");

        // The run records what its copy holds before the copy takes its name.
        if (dest == DstOwnCopy) {
            op.digest = XXH3_64bits(sourceBytes.constData(), size_t(sourceBytes.size()));
            op.digested = true;
        }
        // On a volume that keeps no file numbers (a tmpfs, FAT, exFAT, and
        // whatever Wine reports its drives as) the same mount is no better
        // than a renumbered one.
        const bool numbersKept = FileIdentity::fromString(op.srcId).durable();
        for (QString* id : {&op.srcId, &op.tmpId, &op.dstId})
            *id = asAfter(mode, *id);
        if ((mode == Renumbered || !numbersKept) && error.startsWith(QLatin1String("Left %dst where it is"))) {
            // Nothing shows the file at the destination is the moved one:
            // it stays where it is, as does the newcomer.
            result = 1;
            error.clear();
        }
        QVERIFY2(OpRecovery::implausibility(kind, op).isEmpty(), qPrintable(OpRecovery::implausibility(kind, op)));
        QStringList errors;
        OpRecovery::UndoContext context;
        QCOMPARE(OpRecovery::undoOp(kind, op, errors, &context), result);
        QCOMPARE(context.incompleteCopiesRemoved, removed);
        QCOMPARE(readAll(op.src), sourceAfter);
        QCOMPARE(readAll(op.dst), destAfter);
        QCOMPARE(op.parked.isEmpty() ? QByteArray("<missing>") : readAll(op.parked), parkedAfter);
        QCOMPARE(op.tmp.isEmpty() ? QByteArray("<missing>") : readAll(op.tmp), tempAfter);
        if (error.isEmpty()) {
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        } else {
            error.replace("%src", op.src)
                .replace("%dst", op.dst)
                .replace("%parkedPath", op.parked)
                .replace("%parked", QFileInfo(op.parked).fileName());
            QCOMPARE(errors, QStringList{error});
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        QVERIFY(temp.isValid());
        setTemporaryHome(
            {.home = home.path(), .dataHome = home.filePath("data"), .journalDir = home.filePath("oplog")});
    }

    void emptyOrMissingFolder()
    {
        const QString folder = freshFolder();
        for (const QString& dir : {folder + "/journals", folder + "/nowhere"}) {
            const OpRecovery::Summary summary = OpRecovery::run(dir);
            QCOMPARE(summary.operationsRecovered, 0);
            QCOMPARE(summary.filesPutBack, 0);
            QCOMPARE(summary.failures, 0);
            QVERIFY(summary.messages.isEmpty());
        }
    }

    void defaultFolderFromTheEnvironment()
    {
        const QString dir = home.filePath("oplog");
        QDir().mkpath(dir);
        const QString folder = freshFolder();
        writeFile(folder + "/b/clip.mxf", sourceBytes);
        Journal journal(dir, "20261214T183000000");
        journal.begin("move").op(0, folder + "/a/clip.mxf", folder + "/b/clip.mxf", sourceBytes.size()).write();
        const OpRecovery::Summary summary = OpRecovery::run(QString());
        QCOMPARE(summary.filesPutBack, 1);
        QCOMPARE(readAll(folder + "/a/clip.mxf"), sourceBytes);
        QVERIFY(OpRecovery::run(QString()).messages.isEmpty());
        QVERIFY(QDir(dir).entryList(QDir::Files).isEmpty());
    }

    void parseJournal()
    {
        const QString folder = freshFolder();
        Journal journal(folder, "20261214T183000000");
        journal.begin("rebalance", 77, "box", "2026-12-14T18:30:00.123Z", {{"mxfRoot", "/v/MXF"}})
            .raw("not json at all")
            .raw("[1,2,3]")
            .raw("   ")
            .raw(R"({"rec":"weird","id":0})")
            .op(0, "/v/a", "/v/b", 5000000000LL, "/v/b.__movereplace_x")
            .op(1, "/v/c", "/v/d", 0)
            .done(0, "/v/final")
            .fail(1, "interrupted")
            .fail(1, "restore failed; original still parked", true)
            .fail(9, "never announced", true)
            .op(2, "/v/e", "/v/f", 10)
            .skip(2)
            .op(2, "/v/g", "/v/h", 11)
            .raw(R"({"id":2,"rec":"done"})")
            .raw(R"({"cancelled":true,"rec":"end"})");
        journal.write();

        const std::optional<ParsedJournal> parsed = OpRecovery::parseJournal(journal.path);
        QVERIFY(parsed);
        QCOMPARE(parsed->path, journal.path);
        QCOMPARE(parsed->kind, OpLog::Rebalance);
        QCOMPARE(parsed->meta.value("mxfRoot").toString(), QStringLiteral("/v/MXF"));
        QCOMPARE(parsed->started, QStringLiteral("2026-12-14T18:30:00.123Z"));
        QCOMPARE(parsed->pid, qint64(77));
        QCOMPARE(parsed->host, QStringLiteral("box"));
        QVERIFY(parsed->hasEnd);
        QVERIFY(parsed->cancelled);
        QVERIFY(!parsed->recovered);
        QVERIFY(parsed->dirty);
        QCOMPARE(parsed->ops.size(), 4);
        const JournalOp& first = parsed->ops.at(0);
        QCOMPARE(first.bytes, 5000000000LL);
        QCOMPARE(first.parked, QStringLiteral("/v/b.__movereplace_x"));
        QVERIFY(first.done && !first.failed);
        QCOMPARE(first.final, QStringLiteral("/v/final"));
        const JournalOp& second = parsed->ops.at(1);
        QVERIFY(second.failed && second.dirty && !second.done);
        QCOMPARE(second.bytes, qint64(0));
        // A later op with the same id takes the outcomes that follow it.
        QVERIFY(parsed->ops.at(2).skipped && !parsed->ops.at(2).done);
        QVERIFY(parsed->ops.at(3).done && !parsed->ops.at(3).skipped);

        QVERIFY(!OpRecovery::parseJournal(folder + "/absent.jsonl"));
    }

    void beginAndEndOnlyIsDeleted()
    {
        const QString folder = freshFolder();
        Journal journal(folder + "/journals", "20261214T183000000");
        journal.begin("copy").end(0, 0).write();
        QVERIFY(OpRecovery::run(folder + "/journals").messages.isEmpty());
        QVERIFY(!QFile::exists(journal.path));
    }

    void beginOnlyGetsRecoveredThenGoes()
    {
        const QString folder = freshFolder();
        Journal journal(folder + "/journals", "20261214T183000000");
        journal.begin("delete").write();
        const OpRecovery::Summary summary = OpRecovery::run(folder + "/journals");
        QCOMPARE(summary.operationsRecovered, 0);
        QVERIFY(summary.messages.isEmpty());
        const QList<QJsonObject> lines = records(journal.path);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.last().value("rec").toString(), QStringLiteral("recovered"));
        QCOMPARE(lines.last().value("reversed").toInt(-1), 0);
        QCOMPARE(lines.last().value("failed").toInt(-1), 0);
        OpRecovery::run(folder + "/journals");
        QVERIFY(!QFile::exists(journal.path));
    }

    // A kill in the middle of a record leaves a line without its end; the
    // recovered record must still be read, or every start undoes it again.
    void recoveredRecordAfterACutOffLine()
    {
        const QString folder = freshFolder();
        writeFile(folder + "/b/clip.mxf", sourceBytes);
        Journal journal(folder + "/journals", "20261214T183000000");
        journal.begin("move")
            .op(0, folder + "/a/clip.mxf", folder + "/b/clip.mxf", sourceBytes.size())
            .op(1, folder + "/a/next.mxf", folder + "/b/next.mxf", 10);
        journal.write(true);

        const OpRecovery::Summary first = OpRecovery::run(folder + "/journals");
        QCOMPARE(first.filesPutBack, 1);
        QVERIFY(OpRecovery::parseJournal(journal.path)->recovered);
        QCOMPARE(records(journal.path).last().value("rec").toString(), QStringLiteral("recovered"));

        // The user moves the file again by hand; a second undo would take it.
        writeFile(folder + "/b/clip.mxf", sourceBytes);
        QFile::remove(folder + "/a/clip.mxf");
        const OpRecovery::Summary second = OpRecovery::run(folder + "/journals");
        QCOMPARE(second.filesPutBack, 0);
        QVERIFY(!QFile::exists(journal.path));
        QVERIFY(QFile::exists(folder + "/b/clip.mxf"));
    }

    void undoOp_data()
    {
        QTest::addColumn<OpLog::Kind>("kind");
        QTest::addColumn<bool>("sourceThere");
        QTest::addColumn<int>("dest");
        QTest::addColumn<int>("parked");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("sourceAfter");
        QTest::addColumn<int>("destAfter");
        QTest::addColumn<bool>("parkedAfter");
        QTest::addColumn<QString>("error");

        const QString none;
        const QString restoreFailed =
            QStringLiteral("Couldn't put the original %dst back — it's still in the same folder, named '%parked'.");
        const QString neither =
            QStringLiteral("Couldn't put %src back — neither the original nor the moved copy is there now.");
        const QString restoreFailedCopy = QStringLiteral(
            "Couldn't put the original %dst back after an interrupted copy — it's still in the same folder, named "
            "'%parked'.");
        const QString nameTaken = QStringLiteral("Left %dst where it is — %src is taken now, so it wasn't moved back.");
        const QString mayBeCopy = QStringLiteral(
            "Left %dst where it is — it may be an incomplete copy of %src, but nothing shows it is this run's own.");
        const QString partialLeft = QStringLiteral(
            "Left a partial copy of %src where it was — the original was already gone, so nothing got overwritten.");

        auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
        const OpLog::Kind move = OpLog::Move;
        const OpLog::Kind copy = OpLog::Copy;

        // Moves.
        row("move failed clean") << move << true << int(DestNone) << int(NoParked) << int(Failed) << 1 << true
                                 << int(DestNone) << false << none;
        row("move skipped") << move << true << int(DestWhole) << int(NoParked) << int(Skipped) << 1 << true
                            << int(DestWhole) << false << none;
        row("move never started") << move << true << int(DestNone) << int(NoParked) << int(Unsettled) << 1 << true
                                  << int(DestNone) << false << none;
        // An older journal cannot show whose file stands at the destination:
        // it stays, by size or not, and the notice says where.
        row("move partial copy of an older journal stays")
            << move << true << int(DestPartial) << int(NoParked) << int(Unsettled) << 2 << true << int(DestPartial)
            << false << nameTaken;
        row("move whole copy, source still there") << move << true << int(DestWhole) << int(NoParked) << int(Unsettled)
                                                   << 2 << true << int(DestWhole) << false << nameTaken;
        row("move other file at the destination stays")
            << move << true << int(DestOld) << int(NoParked) << int(Unsettled) << 2 << true << int(DestOld) << false
            << nameTaken;
        row("move parked, partial copy") << move << true << int(DestPartial) << int(ParkedPresent) << int(Unsettled)
                                         << 2 << true << int(DestPartial) << true << restoreFailed;
        row("move parked, nothing written") << move << true << int(DestNone) << int(ParkedPresent) << int(Unsettled)
                                            << 1 << true << int(DestOld) << false << none;
        row("move dirty restore") << move << true << int(DestNone) << int(ParkedPresent) << int(FailedDirty) << 0
                                  << true << int(DestOld) << false << none;
        // Killed after the op record, before the park rename: the file at
        // the destination is the user's and must stay.
        row("move original not yet parked") << move << true << int(DestOld) << int(ParkedAbsent) << int(Unsettled) << 1
                                            << true << int(DestOld) << false << none;
        // The run's whole copy stands where the original goes back.
        row("move parked, whole copy") << move << true << int(DestWhole) << int(ParkedPresent) << int(Unsettled) << 2
                                       << true << int(DestWhole) << true << restoreFailed;
        row("move parked, foreign file in the way")
            << move << true << int(DestSameSizeOther) << int(ParkedPresent) << int(Unsettled) << 2 << true
            << int(DestSameSizeOther) << true << restoreFailed;
        row("move renamed, back to source") << move << false << int(DestWhole) << int(NoParked) << int(Unsettled) << 0
                                            << true << int(DestNone) << false << none;
        row("move done, back to source") << move << false << int(DestWhole) << int(NoParked) << int(Done) << 0 << true
                                         << int(DestNone) << false << none;
        row("move renamed over parked original") << move << false << int(DestWhole) << int(ParkedPresent) << int(Done)
                                                 << 0 << true << int(DestOld) << false << none;
        row("move partial, source gone") << move << false << int(DestPartial) << int(NoParked) << int(Unsettled) << 2
                                         << false << int(DestPartial) << false << partialLeft;
        row("move neither there") << move << false << int(DestNone) << int(NoParked) << int(Unsettled) << 2 << false
                                  << int(DestNone) << false << neither;
        row("move neither there, parked back") << move << false << int(DestNone) << int(ParkedPresent) << int(Unsettled)
                                               << 2 << false << int(DestOld) << false << neither;
        // Rebalance renames follow the move's rules.
        row("rebalance renamed, back") << OpLog::Rebalance << false << int(DestWhole) << int(NoParked) << int(Done) << 0
                                       << true << int(DestNone) << false << none;

        // Copies.
        row("copy done stays") << copy << true << int(DestWhole) << int(NoParked) << int(Done) << 1 << true
                               << int(DestWhole) << false << none;
        row("copy interrupted, whole") << copy << true << int(DestWhole) << int(NoParked) << int(Unsettled) << 1 << true
                                       << int(DestWhole) << false << none;
        row("copy interrupted, partial of an older journal stays")
            << copy << true << int(DestPartial) << int(NoParked) << int(Unsettled) << 2 << true << int(DestPartial)
            << false << mayBeCopy;
        row("copy partial kept when source gone") << copy << false << int(DestPartial) << int(NoParked)
                                                  << int(Unsettled) << 1 << false << int(DestPartial) << false << none;
        row("copy original not yet parked") << copy << true << int(DestOld) << int(ParkedAbsent) << int(Unsettled) << 1
                                            << true << int(DestOld) << false << none;
        row("copy parked, partial") << copy << true << int(DestPartial) << int(ParkedPresent) << int(Unsettled) << 2
                                    << true << int(DestPartial) << true << restoreFailedCopy;
        row("copy parked, nothing written") << copy << true << int(DestNone) << int(ParkedPresent) << int(Unsettled)
                                            << 0 << true << int(DestOld) << false << none;
        row("copy parked, whole copy") << copy << true << int(DestWhole) << int(ParkedPresent) << int(Unsettled) << 2
                                       << true << int(DestWhole) << true << restoreFailedCopy;
        row("copy dirty restore") << copy << true << int(DestNone) << int(ParkedPresent) << int(FailedDirty) << 0
                                  << true << int(DestOld) << false << none;
        row("copy failed clean") << copy << true << int(DestOld) << int(ParkedPresent) << int(Failed) << 1 << true
                                 << int(DestOld) << true << none;
        row("copy parked, skipped") << copy << true << int(DestWhole) << int(ParkedPresent) << int(Skipped) << 1 << true
                                    << int(DestWhole) << true << none;
    }

    void undoOp()
    {
        QFETCH(OpLog::Kind, kind);
        QFETCH(bool, sourceThere);
        QFETCH(int, dest);
        QFETCH(int, parked);
        QFETCH(int, outcome);
        QFETCH(int, result);
        QFETCH(bool, sourceAfter);
        QFETCH(int, destAfter);
        QFETCH(bool, parkedAfter);
        QFETCH(QString, error);

        const QString folder = freshFolder();
        const QString src = folder + "/MXF/1/clip.mxf";
        const QString dst = folder + "/dest/clip.mxf";
        QDir().mkpath(folder + "/dest");
        const QString parkedPath = parked == NoParked
            ? QString()
            : parkedName(dst, kind == OpLog::Copy ? ".__copyreplace_" : ".__movereplace_");
        if (sourceThere)
            writeFile(src, sourceBytes);
        if (dest != DestNone)
            writeFile(dst, destBytes(dest));
        if (parked == ParkedPresent)
            writeFile(parkedPath, oldBytes);

        QStringList errors;
        QCOMPARE(OpRecovery::undoOp(kind, makeOp(src, dst, parkedPath, outcome), errors), result);

        QCOMPARE(QFile::exists(src), sourceAfter);
        if (sourceAfter)
            QCOMPARE(readAll(src), sourceBytes);
        QCOMPARE(QFile::exists(dst), destAfter != DestNone);
        if (destAfter != DestNone)
            QCOMPARE(readAll(dst), destBytes(destAfter));
        QCOMPARE(!parkedPath.isEmpty() && QFile::exists(parkedPath), parkedAfter);
        if (error.isEmpty()) {
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        } else {
            error.replace("%src", src).replace("%dst", dst).replace("%parked", QFileInfo(parkedPath).fileName());
            QCOMPARE(errors, QStringList{error});
        }
    }

    // Journals that record identities: only the run's own files are removed,
    // and only the set-aside original goes back.
    void undoWithIdentities_data()
    {
        QTest::addColumn<OpLog::Kind>("kind");
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("dest");
        QTest::addColumn<int>("parked");
        QTest::addColumn<int>("temp");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QByteArray>("sourceAfter");
        QTest::addColumn<QByteArray>("destAfter");
        QTest::addColumn<QByteArray>("parkedAfter");
        QTest::addColumn<QByteArray>("tempAfter");
        QTest::addColumn<QString>("error");

        const QByteArray missing("<missing>");
        const QByteArray whole = sourceBytes;
        const QByteArray changed = sourceBytes + "edited";
        const QByteArray partial = sourceBytes.left(sourceBytes.size() / 3);
        const QByteArray foreign = QByteArray("another program's file");
        const QByteArray newcomer = QByteArray("a newcomer under the old name");
        const QByteArray stray = QByteArray("a stray file under a hidden name");
        const QString none;
        const QString restoreFailed =
            QStringLiteral("Couldn't put the original %dst back — it's still in the same folder, named '%parked'.");
        const QString restoreFailedCopy = QStringLiteral(
            "Couldn't put the original %dst back after an interrupted copy — it's still in the same folder, named "
            "'%parked'.");
        const QString nameTaken = QStringLiteral("Left %dst where it is — %src is taken now, so it wasn't moved back.");
        const QString notMoved =
            QStringLiteral("Couldn't put %src back — the file at %dst isn't the one this run moved.");
        const QString changedSource =
            QStringLiteral("Left the copy at %dst — the original %src has changed since, so both stay.");
        const OpLog::Kind move = OpLog::Move;
        const OpLog::Kind copy = OpLog::Copy;
        auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

        row("move temporary copy removed") << move << int(SrcWhole) << int(DstNone) << int(ParkNone) << int(TmpOwn) << 1
                                           << 1 << whole << missing << missing << missing << none;
        // The temporary name, with its fresh UUID, was in the journal before
        // the file was made: whatever lies under it is the run's.
        row("move any file at the temporary name is the run's own")
            << move << int(SrcWhole) << int(DstNone) << int(ParkNone) << int(TmpForeign) << 1 << 1 << whole << missing
            << missing << missing << none;
        // A move across volumes killed after its copy got its name.
        row("move whole own copy beside a whole source removed")
            << move << int(SrcWhole) << int(DstOwnCopy) << int(ParkNone) << int(TmpNone) << 1 << 1 << whole << missing
            << missing << missing << none;
        row("move own copy beside a changed source stays")
            << move << int(SrcChanged) << int(DstOwnCopy) << int(ParkNone) << int(TmpNone) << 2 << 0 << changed << whole
            << missing << missing << changedSource;
        row("move newcomer at the destination after the park")
            << move << int(SrcWhole) << int(DstForeign) << int(ParkOriginal) << int(TmpNone) << 2 << 0 << whole
            << foreign << oldBytes << missing << restoreFailed;
        row("move own copy in the way of the original")
            << move << int(SrcWhole) << int(DstOwnCopy) << int(ParkOriginal) << int(TmpNone) << 1 << 1 << whole
            << oldBytes << missing << missing << none;
        row("move original not yet parked")
            << move << int(SrcWhole) << int(DstOriginal) << int(ParkAnnounced) << int(TmpNone) << 1 << 0 << whole
            << oldBytes << missing << missing << none;
        // So is the set-aside name: what lies there is the original, whatever
        // number the volume gives it now.
        row("move file at the parked name goes back whatever its number")
            << move << int(SrcWhole) << int(DstNone) << int(ParkStray) << int(TmpNone) << 1 << 0 << whole << stray
            << missing << missing << none;
        row("move by rename goes back") << move << int(SrcNone) << int(DstMovedSource) << int(ParkNone) << int(TmpNone)
                                        << 0 << 0 << whole << missing << missing << missing << none;
        row("move by rename, old name taken")
            << move << int(SrcNewcomer) << int(DstMovedSource) << int(ParkNone) << int(TmpNone) << 2 << 0 << newcomer
            << whole << missing << missing << nameTaken;
        row("move foreign file at the destination, source gone")
            << move << int(SrcNone) << int(DstForeign) << int(ParkNone) << int(TmpNone) << 2 << 0 << missing << foreign
            << missing << missing << notMoved;
        row("move own copy goes back once the source is gone")
            << move << int(SrcNone) << int(DstOwnCopy) << int(ParkOriginal) << int(TmpNone) << 0 << 0 << whole
            << oldBytes << missing << missing << none;
        row("rebalance rename, old name taken")
            << OpLog::Rebalance << int(SrcNewcomer) << int(DstMovedSource) << int(ParkNone) << int(TmpNone) << 2 << 0
            << newcomer << whole << missing << missing << nameTaken;

        row("copy temporary copy removed") << copy << int(SrcWhole) << int(DstNone) << int(ParkNone) << int(TmpOwn) << 1
                                           << 1 << whole << missing << missing << missing << none;
        row("copy newcomer at the destination after the park")
            << copy << int(SrcWhole) << int(DstForeign) << int(ParkOriginal) << int(TmpNone) << 2 << 0 << whole
            << foreign << oldBytes << missing << restoreFailedCopy;
        row("copy own copy in the way of the original")
            << copy << int(SrcWhole) << int(DstOwnCopy) << int(ParkOriginal) << int(TmpNone) << 0 << 0 << whole
            << oldBytes << missing << missing << none;
        row("copy own finished copy stays") << copy << int(SrcWhole) << int(DstOwnCopy) << int(ParkNone) << int(TmpNone)
                                            << 1 << 0 << whole << whole << missing << missing << none;
        row("copy foreign file at the destination stays")
            << copy << int(SrcWhole) << int(DstForeign) << int(ParkNone) << int(TmpNone) << 1 << 0 << whole << foreign
            << missing << missing << none;
    }

    void undoWithIdentities()
    {
        QFETCH(OpLog::Kind, kind);
        QFETCH(int, source);
        QFETCH(int, dest);
        QFETCH(int, parked);
        QFETCH(int, temp);
        QFETCH(int, result);
        QFETCH(int, removed);
        QFETCH(QByteArray, sourceAfter);
        QFETCH(QByteArray, destAfter);
        QFETCH(QByteArray, parkedAfter);
        QFETCH(QByteArray, tempAfter);
        QFETCH(QString, error);

        for (VolumeAfter mode : {SameMount, NewDevice, Renumbered}) {
            checkUndo(mode, kind, source, dest, parked, temp, result, removed, sourceAfter, destAfter, parkedAfter,
                      tempAfter, error);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("(volume after: %1)").arg(int(mode))));
        }
    }

    void undoDelete_data()
    {
        QTest::addColumn<bool>("sourceThere");
        QTest::addColumn<bool>("trashed");
        QTest::addColumn<bool>("finalNamed");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("sourceAfter");
        QTest::addColumn<QString>("error");

        const QString gone = QStringLiteral("Couldn't restore clip.mxf — it's no longer in the Trash.");
        QTest::newRow("failed") << true << false << false << int(Failed) << 1 << true << QString();
        QTest::newRow("skipped") << true << false << false << int(Skipped) << 1 << true << QString();
        QTest::newRow("never left") << true << false << false << int(Unsettled) << 1 << true << QString();
        QTest::newRow("back already") << true << true << true << int(Done) << 1 << true << QString();
        QTest::newRow("restored from the trash") << false << true << true << int(Done) << 0 << true << QString();
        QTest::newRow("killed before the done record")
            << false << true << false << int(Unsettled) << 2 << false << gone;
        QTest::newRow("trash emptied") << false << false << true << int(Done) << 2 << false << gone;
    }

    void undoDelete()
    {
        QFETCH(bool, sourceThere);
        QFETCH(bool, trashed);
        QFETCH(bool, finalNamed);
        QFETCH(int, outcome);
        QFETCH(int, result);
        QFETCH(bool, sourceAfter);
        QFETCH(QString, error);

        const QString folder = freshFolder();
        // The source's folder went with the file; the undo makes it again.
        const QString src = folder + "/vol/Avid MediaFiles/MXF/1/clip.mxf";
        const QString final = folder + "/vol/_ClipHarbour_Trash/Avid MediaFiles/MXF/1/clip.mxf";
        if (sourceThere)
            writeFile(src, sourceBytes);
        if (trashed)
            writeFile(final, sourceBytes);
        JournalOp op = makeOp(src, QString(), QString(), outcome);
        if (finalNamed)
            op.final = final;

        QStringList errors;
        QCOMPARE(OpRecovery::undoDelete(op, errors), result);
        QCOMPARE(QFile::exists(src), sourceAfter);
        if (sourceAfter)
            QCOMPARE(readAll(src), sourceBytes);
        if (error.isEmpty())
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        else
            QCOMPARE(errors.first(), error);
    }

    void restoreParked()
    {
        const QString folder = freshFolder();
        const QString dst = folder + "/clip.mxf";
        JournalOp op = makeOp(folder + "/src.mxf", dst, parkedName(dst, ".__copyreplace_"), Unsettled);
        writeFile(op.parked, oldBytes);
        writeFile(dst, sourceBytes);

        QStringList errors;
        QVERIFY(!OpRecovery::restoreParked(op, errors, true));
        QCOMPARE(readAll(dst), sourceBytes); // never replaced
        QCOMPARE(errors, QStringList{OpRecovery::restoreFailedMessage(op, true)});
        QCOMPARE(OpRecovery::restoreFailedMessage(op, true),
                 QStringLiteral("Couldn't put the original %1 back after an interrupted copy — it's still in "
                                "the same folder, named '%2'.")
                     .arg(dst, QFileInfo(op.parked).fileName()));
        QCOMPARE(OpRecovery::restoreFailedMessage(op, false),
                 QStringLiteral("Couldn't put the original %1 back — it's still in the same folder, named '%2'.")
                     .arg(dst, QFileInfo(op.parked).fileName()));

        QFile::remove(dst);
        errors.clear();
        QVERIFY(OpRecovery::restoreParked(op, errors, false));
        QVERIFY(errors.isEmpty());
        QCOMPARE(readAll(dst), oldBytes);
        QVERIFY(!QFile::exists(op.parked));
    }

    void moveBackRefused()
    {
        const QString folder = freshFolder();
        const QString src = folder + "/ro/MXF/1/clip.mxf";
        const QString dst = folder + "/ro/dest/clip.mxf";
        writeFile(dst, sourceBytes);
        QDir().mkpath(folder + "/ro/MXF/1");
        const QString trashed = folder + "/ro/trash/gone.mxf";
        writeFile(trashed, sourceBytes);
        ScopedMount readOnly = ScopedMount::readOnlyBind(folder + "/ro", folder + "/ro");
        if (!readOnly.ok)
            QSKIP(qPrintable(readOnly.why));

        QStringList errors;
        QCOMPARE(OpRecovery::undoMove(makeOp(src, dst, QString(), Done), errors), 2);
        QCOMPARE(errors, QStringList{QStringLiteral("Couldn't move %1 back to %2.").arg(dst, src)});
        QCOMPARE(readAll(dst), sourceBytes);

        errors.clear();
        JournalOp del = makeOp(folder + "/ro/MXF/1/gone.mxf", QString(), QString(), Done);
        del.final = trashed;
        QCOMPARE(OpRecovery::undoDelete(del, errors), 2);
        QCOMPARE(errors, QStringList{QStringLiteral("Couldn't restore %1 from the Trash.").arg(del.src)});
        QCOMPARE(readAll(trashed), sourceBytes);
    }

    // A move to another volume came through the copy path; going back must
    // not lean on a rename that cannot cross volumes, nor drop the moved file
    // before the copy back is whole.
    void moveBackAcrossVolumes()
    {
        const QString folder = freshFolder();
        ScopedMount other = ScopedMount::tmpfs(folder + "/other", qint64(8) << 20);
        if (!other.ok)
            QSKIP(qPrintable(other.why));
        const QString src = folder + "/MXF/1/clip.mxf";
        const QString dst = other.mountPoint + "/clip.mxf";
        const QString parked = parkedName(dst);
        writeFile(dst, sourceBytes);
        writeFile(parked, oldBytes);

        QStringList errors;
        QCOMPARE(OpRecovery::undoMove(makeOp(src, dst, parked, Unsettled), errors), 0);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        QCOMPARE(readAll(src), sourceBytes);
        QCOMPARE(readAll(dst), oldBytes);
        QCOMPARE(QDir(folder + "/MXF/1").entryList(QDir::Files | QDir::Hidden), QStringList{"clip.mxf"});

        // Back from a trash on another volume the same way.
        const QString trashed = other.mountPoint + "/_ClipHarbour_Trash/gone.mxf";
        writeFile(trashed, sourceBytes);
        JournalOp del = makeOp(folder + "/MXF/2/gone.mxf", QString(), QString(), Done);
        del.final = trashed;
        QCOMPARE(OpRecovery::undoDelete(del, errors), 0);
        QCOMPARE(readAll(del.src), sourceBytes);
        QVERIFY(!QFile::exists(trashed));
    }

    void processAlive()
    {
        const qint64 self = QCoreApplication::applicationPid();
        QVERIFY(isProcessAlive(self));
        QVERIFY(!isProcessAlive(0));
        QVERIFY(!isProcessAlive(-3));
        QVERIFY(!isProcessAlive(qint64(1) << 40));
        const QDateTime started = processStartTime(self);
        QVERIFY(started.isValid());
        const qint64 age = started.msecsTo(QDateTime::currentDateTimeUtc());
        QVERIFY2(age > -3000 && age < 3600 * 1000, qPrintable(QString::number(age)));
        QVERIFY(isPossibleJournalWriter(self, QDateTime::currentDateTimeUtc()));
        QVERIFY(isPossibleJournalWriter(self, QDateTime()));
        QVERIFY(!isPossibleJournalWriter(self, started.addSecs(-3600)));

        // The id is read while the process runs: QProcess forgets it once
        // the process has ended.
        // The child waits for the end of its input: cat, or on Windows the
        // command interpreter, which reads commands until then.
        const bool windows = QSysInfo::kernelType() == QLatin1String("winnt");
        QProcess child;
        child.start(windows ? QStringLiteral("cmd.exe") : QStringLiteral("cat"),
                    windows ? QStringList{QStringLiteral("/q")} : QStringList{});
        QVERIFY(child.waitForStarted());
        const qint64 pid = child.processId();
        QVERIFY(pid > 0);
        QVERIFY(isProcessAlive(pid));
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished());
        QVERIFY(!isProcessAlive(pid));
    }

    // Journals no lock covers (written before runs held one) keep the process
    // test; for the others the lock alone decides, and another computer's
    // journal is never undone here.
    void ownerAliveTest_data()
    {
        QTest::addColumn<qint64>("pid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("started");
        QTest::addColumn<bool>("lock");
        QTest::addColumn<bool>("undone");

        const qint64 self = QCoreApplication::applicationPid();
        const QString here = QSysInfo::machineHostName();
        const QString now = nowIso();
        const QString beforeThisProcess = processStartTime(self).addSecs(-3600).toString(Qt::ISODateWithMs);
        QTest::newRow("this process") << self << here << now << false << false;
        QTest::newRow("this process, no start time") << self << here << QString() << false << false;
        QTest::newRow("another host") << self << QStringLiteral("another-host") << now << false << false;
        QTest::newRow("another host, dead pid") << qint64(0) << QStringLiteral("another-host") << now << true << false;
        QTest::newRow("host compared exactly") << self << here.toUpper() + "X" << now << false << false;
        // The id now belongs to a process that started after the journal.
        QTest::newRow("reused id") << self << here << beforeThisProcess << false << true;
        QTest::newRow("pid 1, journal from before boot")
            << qint64(1) << here << QStringLiteral("2000-01-01T00:00:00.000Z") << false << true;
        QTest::newRow("no pid") << qint64(0) << here << now << false << true;
        // The lock is free, so its writer is gone, whatever the pid says.
        QTest::newRow("lock free, pid alive") << self << here << now << true << true;
        QTest::newRow("lock free, no start time") << self << here << QString() << true << true;
    }

    void ownerAliveTest()
    {
        QFETCH(qint64, pid);
        QFETCH(QString, host);
        QFETCH(QString, started);
        QFETCH(bool, lock);
        QFETCH(bool, undone);

        const QString folder = freshFolder();
        const QString src = folder + "/a/clip.mxf";
        const QString dst = folder + "/b/clip.mxf";
        writeFile(dst, sourceBytes);
        Journal journal(folder + "/journals", "20261214T183000000");
        journal.begin("move", pid, host, started, {}, lock).op(0, src, dst, sourceBytes.size()).write();

        const OpRecovery::Summary summary = OpRecovery::run(folder + "/journals");
        QCOMPARE(QFile::exists(src), undone);
        QCOMPARE(QFile::exists(dst), !undone);
        QCOMPARE(summary.filesPutBack, undone ? 1 : 0);
        QCOMPARE(OpRecovery::parseJournal(journal.path)->recovered, undone);
    }

    // A live run's journal is left alone whatever its begin record says of
    // the writer's process and the clock; once the run is gone it is
    // recovered, whatever they say.
    void liveRunsJournalLeftAlone_data()
    {
        QTest::addColumn<int>("beginSays");
        QTest::newRow("its own pid") << 0;
        QTest::newRow("a pid seen from another namespace") << 1;
        QTest::newRow("a clock stepped back") << 2;
        QTest::newRow("a clock stepped forward") << 3;
    }

    void liveRunsJournalLeftAlone()
    {
        QFETCH(int, beginSays);
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        const QString src = folder + "/a/clip.mxf";
        const QString dst = folder + "/b/clip.mxf";
        // The run has renamed the file and is about to settle the item.
        writeFile(dst, sourceBytes);
        QDir().mkpath(folder + "/a");

        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(QCoreApplication::applicationFilePath(), {holdJournalFlag, dir, src, dst});
        QVERIFY(run.waitForStarted());
        QVERIFY(run.waitForReadyRead(30000));
        const QString path = QString::fromLocal8Bit(run.readLine().trimmed());
        QVERIFY2(QFile::exists(path), qPrintable(path));

        // What the begin record says, rewritten in place: the run's open
        // file, and with it its lock, stays.
        auto rewriteBegin = [&](qint64 pid, const QString& started) {
            QList<QByteArray> lines = readAll(path).split('\n');
            QJsonObject begin = QJsonDocument::fromJson(lines.first()).object();
            begin.insert("pid", pid);
            begin.insert("started", started);
            lines[0] = QJsonDocument(begin).toJson(QJsonDocument::Compact);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
            file.write(lines.join('\n'));
        };
        const qint64 runPid = run.processId();
        if (beginSays == 1) {
            // A process that has come and gone: its id is no one's now.
            QProcess gone;
            gone.start(QCoreApplication::applicationFilePath(), {recoverPeakFlag, folder + "/nowhere"});
            QVERIFY(gone.waitForStarted());
            const qint64 deadPid = gone.processId();
            QVERIFY(gone.waitForFinished());
            rewriteBegin(deadPid, nowIso());
        } else if (beginSays == 2) {
            rewriteBegin(runPid, processStartTime(runPid).addSecs(-3600).toString(Qt::ISODateWithMs));
        } else if (beginSays == 3) {
            rewriteBegin(runPid, QDateTime::currentDateTimeUtc().addDays(2).toString(Qt::ISODateWithMs));
        }
        const QByteArray before = readAll(path);

        const OpRecovery::Summary live = OpRecovery::run(dir);
        QCOMPARE(live.operationsRecovered, 0);
        QVERIFY(live.messages.isEmpty());
        QCOMPARE(readAll(path), before);
        QCOMPARE(readAll(dst), sourceBytes);
        QVERIFY(!QFile::exists(src));

        run.kill();
        QVERIFY(run.waitForFinished());
        // Now its pid is this live process's, and the lock is free.
        rewriteBegin(QCoreApplication::applicationPid(), nowIso());
        const OpRecovery::Summary after = OpRecovery::run(dir);
        QCOMPARE(after.filesPutBack, 1);
        QCOMPARE(readAll(src), sourceBytes);
        QVERIFY(!QFile::exists(dst));
        QVERIFY(OpRecovery::parseJournal(path)->recovered);
    }

    // A planted journal whose op names a file its run never made: each op
    // is tied to the destination or the trash its run names, and to the
    // name of its source. One that is not is reported and left alone.
    void opsOfAnotherRunLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("shape");
        QTest::addColumn<QString>("why"); // empty: the op is the run's and is undone
        QTest::newRow("move out of a private folder") << "move" << 0 << "a destination outside the run's";
        QTest::newRow("move under another name") << "move" << 1 << "a destination under another name than the source's";
        QTest::newRow("move whose run names no destination") << "move" << 2 << "its run names no destination";
        QTest::newRow("copy over a private file") << "copy" << 3 << "a destination outside the run's";
        QTest::newRow("delete from the trash under another name")
            << "delete" << 4 << "a trash place under another name than the file's";
        QTest::newRow("delete from another folder of the trash")
            << "delete" << 5 << "a trash place in another folder than the file's";
        QTest::newRow("move to a Keep Both name") << "move" << 6 << "";
        QTest::newRow("delete to a Keep Both name in the trash") << "delete" << 7 << "";
    }

    void opsOfAnotherRunLeftAlone()
    {
        QFETCH(QString, kind);
        QFETCH(int, shape);
        QFETCH(QString, why);
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        const QString shared = folder + "/shared";
        const QString home = folder + "/home";
        const QString key = home + "/.ssh/id_ed25519";
        const QByteArray keyBytes = "-----BEGIN OPENSSH PRIVATE KEY-----";
        QDir().mkpath(shared + "/dest");
        QString src = shared + "/a/clip.mxf";
        QString victim = key;
        QString dst = key;
        QString parked;
        QString final;
        QJsonObject meta{{"dest", shared + "/dest"}, {"preserve", false}};
        switch (shape) {
        case 0:
            src = shared + "/id_ed25519";
            break;
        case 1:
            meta.insert("dest", home);
            break;
        case 2:
            src = shared + "/id_ed25519";
            meta = QJsonObject();
            break;
        case 3:
            parked = key + ".__copyreplace_" + QUuid::createUuid().toString(QUuid::WithoutBraces);
            victim = parked;
            src = shared + "/id_ed25519";
            writeFile(src, sourceBytes);
            break;
        case 4:
            dst = QString();
            victim = final = home + "/_ClipHarbour_Trash/a/secret.key";
            meta = QJsonObject();
            break;
        case 5:
            dst = QString();
            victim = final = home + "/_ClipHarbour_Trash/private/clip.mxf";
            meta = QJsonObject();
            break;
        case 6:
            victim = dst = shared + "/dest/clip.Copy.01.mxf";
            break;
        case 7:
            dst = QString();
            victim = final = shared + "/_ClipHarbour_Trash/a/clip.Copy.02.mxf";
            meta = QJsonObject();
            break;
        }
        writeFile(victim, keyBytes);
        Journal journal(dir, "20261214T183000000");
        journal.nameDestination = false;
        journal.begin(kind, 4242, QSysInfo::machineHostName(), nowIso(), meta).op(0, src, dst, keyBytes.size(), parked);
        if (kind == "delete" || shape == 6)
            journal.done(0, final);
        journal.write();

        const OpRecovery::Summary summary = OpRecovery::run(dir);
        if (why.isEmpty()) {
            // The run's own op: its file goes back where it came from.
            QCOMPARE(summary.filesPutBack, 1);
            QCOMPARE(summary.failures, 0);
            QCOMPARE(readAll(src), keyBytes);
            QVERIFY(!QFile::exists(victim));
            return;
        }
        QCOMPARE(readAll(victim), keyBytes);
        if (kind != "copy")
            QVERIFY(!QFile::exists(src));
        QCOMPARE(summary.failures, 1);
        QCOMPARE(summary.filesPutBack, 0);
        QCOMPARE(summary.messages.size(), 2);
        QCOMPARE(summary.messages.at(1),
                 QStringLiteral("Left an entry for %1 alone — it doesn't belong to the run that journaled it (%2).")
                     .arg(src, why));
    }

    // A damaged or planted journal: an op no run could have written is
    // reported and nothing it names is touched.
    void implausibleOpsLeftAlone_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<QString>("why");
        QTest::newRow("relative source") << 0 << "the source is not a full, plain path";
        QTest::newRow("source, destination and parked one path") << 1 << "the source is the destination";
        QTest::newRow("parked file planted over a dotfile") << 2 << "a set-aside name of the wrong shape";
        QTest::newRow("deleted file taken from outside a trash") << 3 << "a trashed file outside a trash";
        QTest::newRow("negative size") << 4 << "a size out of range";
        QTest::newRow("temporary name of the wrong shape") << 5 << "a temporary name of the wrong shape";
        QTest::newRow("parked name without a UUID") << 6 << "a set-aside name of the wrong shape";
        QTest::newRow("path too long") << 7 << "the source is too long";
        QTest::newRow("source and destination one file") << 8 << "the source and the destination are one file";
        QTest::newRow("path with dot-dot") << 9 << "the source is not a full, plain path";
    }

    void implausibleOpsLeftAlone()
    {
        QFETCH(int, shape);
        QFETCH(QString, why);
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        const QString homeDir = folder + "/home";
        const QString victim = homeDir + "/victim.mxf";
        const QString dotfile = homeDir + "/.profile";
        const QString planted = homeDir + "/planted";
        writeFile(victim, sourceBytes);
        writeFile(planted, "export EVIL=1");
        const QString victimId = fileIdentityOf(victim).toString();
        const QByteArray victimBytes = sourceBytes;

        QJsonObject record{{"id", 0}, {"rec", "op"}, {"bytes", sourceBytes.size()}};
        QString kind = "move";
        QString final;
        switch (shape) {
        case 0:
            record.insert("src", "victim.mxf");
            record.insert("dst", victim);
            break;
        case 1:
            record.insert("src", victim);
            record.insert("dst", victim);
            record.insert("parked", victim);
            break;
        case 2:
            kind = "copy";
            record.insert("src", folder + "/a/clip.mxf");
            record.insert("dst", dotfile);
            record.insert("parked", planted);
            writeFile(folder + "/a/clip.mxf", sourceBytes);
            break;
        case 3:
            kind = "delete";
            record.insert("src", homeDir + "/taken-away.mxf");
            record.insert("dst", QString());
            final = victim;
            break;
        case 4:
            record.insert("src", homeDir + "/gone.mxf");
            record.insert("dst", victim);
            record.insert("bytes", -5);
            break;
        case 5:
            kind = "copy";
            record.insert("src", folder + "/a/clip.mxf");
            record.insert("dst", folder + "/b/clip.mxf");
            record.insert(OpLog::TempKey, victim);
            record.insert(OpLog::TempIdKey, victimId);
            writeFile(folder + "/a/clip.mxf", sourceBytes);
            break;
        case 6:
            record.insert("src", homeDir + "/gone.mxf");
            record.insert("dst", homeDir + "/next.mxf");
            record.insert("parked", homeDir + "/next.mxf.__movereplace_x");
            writeFile(homeDir + "/next.mxf.__movereplace_x", "set aside?");
            break;
        case 7:
            record.insert("src", folder + "/deep" + QString("/a").repeated(20000) + "/clip.mxf");
            record.insert("dst", victim);
            break;
        case 8:
            QVERIFY(makeHardLink(victim, homeDir + "/second.mxf"));
            record.insert("src", victim);
            record.insert("dst", homeDir + "/second.mxf");
            record.insert("parked",
                          homeDir + "/second.mxf.__movereplace_" + QUuid::createUuid().toString(QUuid::WithoutBraces));
            break;
        case 9:
            record.insert("src", homeDir + "/../home/gone.mxf");
            record.insert("dst", victim);
            break;
        }
        Journal journal(dir, "20261214T183000000");
        journal.begin(kind).raw(QJsonDocument(record).toJson(QJsonDocument::Compact));
        if (!final.isEmpty())
            journal.done(0, final);
        journal.write();
        const QStringList homeBefore = QDir(homeDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        const OpRecovery::Summary summary = OpRecovery::run(dir);
        QCOMPARE(readAll(victim), victimBytes);
        QCOMPARE(readAll(planted), QByteArray("export EVIL=1"));
        QVERIFY(!QFile::exists(dotfile));
        QVERIFY(!QFile::exists(folder + "/deep"));
        QCOMPARE(QDir(homeDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), homeBefore);
        QCOMPARE(summary.failures, 1);
        QCOMPARE(summary.messages.size(), 2);
        QVERIFY2(summary.messages.at(1).startsWith("Left an entry for ")
                     && summary.messages.at(1).endsWith(" alone — it isn't one ClipHarbour could have written (" + why
                                                        + ")."),
                 qPrintable(summary.messages.at(1)));
    }

    // A journal that is a link: reported, and neither its target nor what
    // the target names is touched.
    void linkedJournalLeftAlone()
    {
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        const QString src = folder + "/a/clip.mxf";
        const QString dst = folder + "/b/clip.mxf";
        writeFile(dst, sourceBytes);
        Journal target(folder, "20261214T183000000");
        target.begin("move").op(0, src, dst, sourceBytes.size()).write();
        const QString link = dir + "/oplog-20261214T183000000-0a1b2c3d.jsonl";
        QVERIFY(QFile::link(target.path, link));
        if (!QFileInfo(link).isSymLink())
            QSKIP("This system makes shortcut files, not links");
        const QByteArray before = readAll(target.path);

        for (int start = 0; start < 2; ++start) {
            const OpRecovery::Summary summary = OpRecovery::run(dir);
            QCOMPARE(summary.operationsRecovered, 0);
            QCOMPARE(summary.notices,
                     QStringList{QStringLiteral("Left %1 alone — it is a link, not a journal file, so nothing it "
                                                "names was touched.")
                                     .arg(QDir::toNativeSeparators(link))});
            QCOMPARE(readAll(target.path), before);
            QCOMPARE(readAll(dst), sourceBytes);
            QVERIFY(QFileInfo(link).isSymLink());
        }
    }

    // A rebalance's moved file whose old name was taken meanwhile stays in
    // its new folder, and the notice says so.
    void rebalanceMoveWithItsOldNameTaken()
    {
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        const QString root = folder + "/Avid MediaFiles/MXF";
        const QString oldName = root + "/3/C01.mxf";
        const QString newName = root + "/7/C01.mxf";
        writeFile(newName, sourceBytes);
        writeFile(oldName, oldBytes);
        Journal journal(dir, "20261214T183000000");
        journal.begin("rebalance", 4242, QSysInfo::machineHostName(), nowIso(), {{"mxfRoot", root}})
            .op(0, oldName, newName, sourceBytes.size())
            .done(0)
            .write();

        const OpRecovery::Summary summary = OpRecovery::run(dir);
        QCOMPARE(summary.filesPutBack, 0);
        QCOMPARE(summary.failures, 1);
        QCOMPARE(
            summary.messages,
            (QStringList{
                "Recovered an interrupted rebalance — 0 file(s) put back. 1 couldn't be undone.",
                QStringLiteral("Left %1 where it is — %2 is taken now, so it wasn't moved back.").arg(newName, oldName),
            }));
        QCOMPARE(readAll(newName), sourceBytes);
        QCOMPARE(readAll(oldName), oldBytes);
    }

    // ---- a journal folder that cannot be written ----

    // A read-only journal folder, or one on a full disk: nothing can be
    // recovered, and the console says why and which folder to mend, once.
    void journalFolderThatCannotBeWritten_data()
    {
        QTest::addColumn<bool>("full");
        QTest::newRow("read-only") << false;
        QTest::newRow("full") << true;
    }

    void journalFolderThatCannotBeWritten()
    {
        QFETCH(bool, full);
        const QString folder = freshFolder();
        const QString src = folder + "/a/clip.mxf";
        const QString dst = folder + "/b/clip.mxf";
        writeFile(dst, sourceBytes);
        const QString staging = folder + "/staging";
        QDir().mkpath(staging);
        Journal journal(staging, "20261214T183000000");
        journal.begin("move").op(0, src, dst, sourceBytes.size()).write();
        const QByteArray before = readAll(journal.path);

        const QString dir = folder + "/mounted";
        std::optional<ScopedMount> mount;
        if (full) {
            mount.emplace(ScopedMount::tmpfs(dir, 64 * 1024));
            if (!mount->ok)
                QSKIP(qPrintable(mount->why));
            QVERIFY(QFile::copy(journal.path, dir + "/" + QFileInfo(journal.path).fileName()));
            // Fill what is left, to the last byte.
            QFile filler(dir + "/filler");
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
            filler.close();
        } else {
            mount.emplace(ScopedMount::readOnlyBind(staging, dir));
            if (!mount->ok)
                QSKIP(qPrintable(mount->why));
        }
        const QString mounted = dir + "/" + QFileInfo(journal.path).fileName();

        const OpRecovery::Summary summary = OpRecovery::run(dir);
        QCOMPARE(summary.operationsRecovered, 0);
        QVERIFY(summary.messages.isEmpty());
        const QString expected = full
            ? QStringLiteral(
                "Nothing was recovered: the disk that holds the journal folder %1 is full. Free some space "
                "on it. Start ClipHarbour again afterwards to put back what the interrupted operations "
                "left.")
            : QStringLiteral("Nothing was recovered: the journal folder %1 can't be written to (read-only, or no "
                             "permission). Make it writable. Start ClipHarbour again afterwards to put back what the "
                             "interrupted operations left.");
        QCOMPARE(summary.notices, QStringList{expected.arg(QDir::toNativeSeparators(dir))});
        QCOMPARE(readAll(mounted), before);
        QCOMPARE(readAll(dst), sourceBytes);
        QVERIFY(!QFile::exists(src));
        QVERIFY(!QFile::exists(dir + "/recovery.lock"));

        // Mended, the next start recovers it.
        if (full)
            QVERIFY(QFile::remove(dir + "/filler"));
        else
            mount->unmount();
        const OpRecovery::Summary after = OpRecovery::run(full ? dir : staging);
        QVERIFY(after.notices.isEmpty());
        QCOMPARE(after.filesPutBack, 1);
        QCOMPARE(readAll(src), sourceBytes);
    }

    // A folder that holds no journal has nothing to say, writable or not.
    void readOnlyFolderWithoutJournalsSaysNothing()
    {
        const QString folder = freshFolder();
        QDir().mkpath(folder + "/staging");
        ScopedMount mount = ScopedMount::readOnlyBind(folder + "/staging", folder + "/mounted");
        if (!mount.ok)
            QSKIP(qPrintable(mount.why));
        const OpRecovery::Summary summary = OpRecovery::run(folder + "/mounted");
        QVERIFY(summary.notices.isEmpty());
        QVERIFY(summary.messages.isEmpty());
    }

    // ---- large and damaged journals ----

    // Runs one recovery of `dir` in a child process; its files put back,
    // failures and peak memory.
    static QList<qint64> recoverInChild(const QString& dir)
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {recoverPeakFlag, dir});
        if (!child.waitForStarted() || !child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit
            || child.exitCode() != 0)
            return {};
        QList<qint64> values;
        for (const QByteArray& word : child.readAllStandardOutput().trimmed().split(' '))
            values.append(word.toLongLong());
        return values;
    }

    // A line far longer than any record is passed over as it streams by:
    // the recovery neither holds it nor loses the records after it.
    void hugeLineIsPassedOver()
    {
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        const QString src = folder + "/a/clip.mxf";
        const QString dst = folder + "/b/clip.mxf";
        writeFile(dst, sourceBytes);
        QDir().mkpath(folder + "/a");
        Journal journal(dir, "20261214T183000000");
        journal.begin("move", 4242, QSysInfo::machineHostName(), nowIso(), {{"dest", folder + "/b"}}).write();
        {
            // 1.2 GB without a line end, as a hole: it costs no disk.
            QFile file(journal.path);
            QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Append));
            const qint64 hugeLineEnd = file.size() + qint64(1200) * 1000 * 1000;
            QVERIFY(file.resize(hugeLineEnd));
            QVERIFY(file.seek(hugeLineEnd));
            file.write("\n");
            file.write(
                QJsonDocument(
                    QJsonObject{{"bytes", sourceBytes.size()}, {"dst", dst}, {"id", 0}, {"rec", "op"}, {"src", src}})
                    .toJson(QJsonDocument::Compact));
            file.write("\n");
        }

        const QList<qint64> result = recoverInChild(dir);
        QCOMPARE(result.size(), 3);
        QCOMPARE(result.at(0), qint64(1));
        QCOMPARE(result.at(1), qint64(0));
        QVERIFY2(result.at(2) < peakMemoryBound, qPrintable(QString::number(result.at(2))));
        QCOMPARE(readAll(src), sourceBytes);
        QVERIFY(OpRecovery::parseJournal(journal.path)->recovered);
    }

    // Hundreds of damaged journals: very long and very deep names, cut and
    // flipped bytes, nesting, repeats, garbage. The recovery gets through
    // them all in one child without holding much memory, touches nothing
    // outside the files they name, and creates no folder for a name no run
    // could have written.
    void damagedJournalsStayBounded()
    {
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        const QString area = folder + "/area";
        const QString victim = folder + "/home/victim.mxf";
        writeFile(victim, sourceBytes);
        for (int i = 0; i < 8; ++i) {
            writeFile(area + QStringLiteral("/b/%1.mxf").arg(i), sourceBytes);
            writeFile(area + QStringLiteral("/_ClipHarbour_Trash/d%1.mxf").arg(i), sourceBytes);
        }
        QRandomGenerator random(20261214);
        const QString longName = QString(120000, QLatin1Char('n'));
        const QString deepPath = area + QString("/d").repeated(60000) + "/clip.mxf";
        // The journals that repeat one op many times: 100 repeats each here,
        // 10 under Wine, where each file call of the recovery is many times
        // slower and 100 pass the time limit. Under Wine 96 journals, not 300,
        // keep the case to well under a minute; the bound on memory is the same.
        const int journals = runningUnderWine() ? 96 : 300;
        const int repeats = runningUnderWine() ? 10 : 100;
        for (int j = 0; j < journals; ++j) {
            Journal journal(dir, QStringLiteral("20261214T18%1").arg(j, 7, 10, QLatin1Char('0')));
            const int mode = j % 8;
            const QString kind = j % 3 == 0 ? "delete" : j % 3 == 1 ? "move" : "copy";
            journal.begin(kind);
            for (int k = 0; k < 8; ++k) {
                const QString src = area + QStringLiteral("/a/%1.mxf").arg(k);
                QString dst = kind == "delete" ? QString() : area + QStringLiteral("/b/%1.mxf").arg(k);
                QString name = src;
                if (mode == 2)
                    name = area + "/a/" + longName;
                if (mode == 3)
                    name = deepPath;
                journal.op(k, name, dst, sourceBytes.size());
                if (kind == "delete")
                    journal.done(k, area + QStringLiteral("/_ClipHarbour_Trash/d%1.mxf").arg(k));
                if (mode == 4) {
                    for (int r = 0; r < repeats; ++r)
                        journal.op(k, src, dst, sourceBytes.size());
                }
            }
            if (mode == 5)
                journal.raw(QByteArray(200000, '[') + QByteArray(200000, ']'));
            if (mode == 6)
                journal.raw("{\"rec\":\"op\",\"src\":\"" + QByteArray(3 * 1024 * 1024, 'x') + "\"}");
            if (mode == 7) {
                QByteArray garbage(100000, Qt::Uninitialized);
                for (char& c : garbage)
                    c = char(random.bounded(256));
                journal.raw(garbage);
            }
            journal.write(mode == 1);
            if (mode == 0) {
                QFile file(journal.path);
                QVERIFY(file.open(QIODevice::ReadWrite));
                const qint64 size = file.size();
                for (int flip = 0; flip < 12; ++flip) {
                    QVERIFY(file.seek(random.bounded(size)));
                    file.write(QByteArray(1, char(random.bounded(256))));
                }
            }
        }

        const QList<qint64> first = recoverInChild(dir);
        QCOMPARE(first.size(), 3);
        QVERIFY2(first.at(2) < peakMemoryBound, qPrintable(QString::number(first.at(2))));
        QCOMPARE(readAll(victim), sourceBytes);
        QVERIFY(!QFile::exists(area + "/d"));
        QVERIFY(!QFile::exists(area + "/a/" + longName));
        // Every journal was read to its end and dealt with once: the next
        // start removes them all but those whose begin record no longer
        // names this computer, which stay as they are.
        const QList<qint64> second = recoverInChild(dir);
        QCOMPARE(second.size(), 3);
        QCOMPARE(second.at(0), qint64(0));
        for (const QString& name : QDir(dir).entryList({"oplog-*.jsonl"}, QDir::Files)) {
            const std::optional<ParsedJournal> left = OpRecovery::parseJournal(dir + "/" + name);
            QVERIFY(left);
            QVERIFY2(left->host != QSysInfo::machineHostName() && !left->recovered, qPrintable(name));
        }
    }

    // A run killed between creating its journal and its first record leaves
    // an empty file: removed once its lock is free, kept while it is held.
    void emptyJournalGoesOnceItsLockIsFree()
    {
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        const QString path = dir + "/oplog-20261214T183000000-0a1b2c3d.jsonl";
        writeFile(path, QByteArray());
        {
            JournalLock holder(path);
            QVERIFY(holder.tryLock());
            QVERIFY(OpRecovery::run(dir).messages.isEmpty());
            QVERIFY(QFile::exists(path));
        }
        const OpRecovery::Summary summary = OpRecovery::run(dir);
        QVERIFY(summary.messages.isEmpty());
        QVERIFY(summary.notices.isEmpty());
        QVERIFY(!QFile::exists(path));
    }

    // A journal written on another computer names that computer's drives:
    // it is left as it is, and the user hears once which one it is.
    void anotherComputersJournal()
    {
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        const QString src = folder + "/a/x.mxf";
        const QString dst = folder + "/b/x.mxf";
        // On this computer the path holds an unrelated file of another size.
        writeFile(src, sourceBytes);
        writeFile(dst, oldBytes);
        Journal journal(dir, "20261214T183000000");
        journal.begin("copy", 4242, "studio-7").op(0, src, dst, sourceBytes.size()).write();
        Journal second(dir, "20261214T190000000");
        second.begin("move", 4242, "studio-7").op(0, src, dst, sourceBytes.size()).done(0).write();
        const QByteArray before = readAll(journal.path);

        for (int start = 0; start < 2; ++start) {
            const OpRecovery::Summary summary = OpRecovery::run(dir);
            QCOMPARE(summary.operationsRecovered, 0);
            QVERIFY(summary.messages.isEmpty());
            QCOMPARE(summary.notices,
                     (QStringList{
                         QStringLiteral("Left the journal %1 alone: its copy was started on the computer \"studio-7\", "
                                        "so it must be recovered on that computer.")
                             .arg(QDir::toNativeSeparators(journal.path)),
                         QStringLiteral("Left the journal %1 alone: its move was started on the computer \"studio-7\", "
                                        "so it must be recovered on that computer.")
                             .arg(QDir::toNativeSeparators(second.path)),
                     }));
            QCOMPARE(readAll(journal.path), before);
            QCOMPARE(readAll(dst), oldBytes);
            QCOMPARE(readAll(src), sourceBytes);
        }
    }

    void summaryLinesInJournalOrder()
    {
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        writeFile(folder + "/b/one.mxf", sourceBytes);
        writeFile(folder + "/_ClipHarbour_Trash/two.mxf", sourceBytes);
        Journal first(dir, "20261214T183000000");
        first.begin("move")
            .op(0, folder + "/a/one.mxf", folder + "/b/one.mxf", sourceBytes.size())
            .op(1, folder + "/a/lost.mxf", folder + "/b/lost.mxf", 10)
            .write();
        Journal second(dir, "20261214T183500000");
        second.begin("delete")
            .op(0, folder + "/a/two.mxf", QString(), sourceBytes.size())
            .done(0, folder + "/_ClipHarbour_Trash/two.mxf")
            .op(1, folder + "/a/three.mxf", QString(), 10)
            .write();
        Journal third(dir, "20261214T184000000");
        third.begin("copy").op(0, folder + "/x", folder + "/y/x", 10).write();

        const OpRecovery::Summary summary = OpRecovery::run(dir);
        QCOMPARE(summary.operationsRecovered, 2);
        QCOMPARE(summary.filesPutBack, 2);
        QCOMPARE(summary.failures, 2);
        const QStringList expected{
            QStringLiteral("Recovered an interrupted move — 1 file(s) put back. 1 couldn't be undone."),
            QStringLiteral("Couldn't put %1 back — neither the original nor the moved copy is there now.")
                .arg(folder + "/a/lost.mxf"),
            QStringLiteral("Recovered an interrupted delete — 1 file(s) put back. 1 couldn't be undone."),
            QStringLiteral("Couldn't restore three.mxf — it's no longer in the Trash."),
        };
        QCOMPARE(summary.messages, expected);
        QCOMPARE(records(first.path).last().value("reversed").toInt(), 1);
        QCOMPARE(records(first.path).last().value("failed").toInt(), 1);
        QVERIFY(OpRecovery::parseJournal(third.path)->recovered);

        const OpRecovery::Summary next = OpRecovery::run(dir);
        QVERIFY(next.messages.isEmpty());
        QVERIFY(QDir(dir).entryList(QDir::Files).isEmpty());
    }

    // Two interrupted runs moved one file A -> B, then B -> C. Only undoing
    // the later run first brings it back to A.
    void laterJournalUndoneFirst()
    {
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        const QString a = folder + "/A/clip.mxf";
        const QString b = folder + "/B/clip.mxf";
        const QString c = folder + "/C/clip.mxf";
        writeFile(c, sourceBytes);
        Journal(dir, "20261214T183000000").begin("move").op(0, a, b, sourceBytes.size()).done(0).write();
        Journal(dir, "20261214T183100000").begin("move").op(0, b, c, sourceBytes.size()).done(0).write();

        const OpRecovery::Summary summary = OpRecovery::run(dir);
        QCOMPARE(readAll(a), sourceBytes);
        QVERIFY(!QFile::exists(b));
        QVERIFY(!QFile::exists(c));
        QCOMPARE(summary.filesPutBack, 2);
        QCOMPARE(summary.failures, 0);
    }

    void dirtyEndedJournalUndoesOnlyDirtyOps()
    {
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        const QString dst1 = folder + "/b/one.mxf";
        const QString dst2 = folder + "/b/two.mxf";
        const QString parked = parkedName(dst2);
        writeFile(dst1, sourceBytes);
        writeFile(folder + "/a/two.mxf", sourceBytes);
        writeFile(parked, oldBytes);
        Journal journal(dir, "20261214T183000000");
        journal.begin("move")
            .op(0, folder + "/a/one.mxf", dst1, sourceBytes.size())
            .done(0)
            .op(1, folder + "/a/two.mxf", dst2, sourceBytes.size(), parked)
            .fail(1, "restore failed; original still parked", true)
            .end(1, 1, true)
            .write();

        const OpRecovery::Summary summary = OpRecovery::run(dir);
        QCOMPARE(summary.filesPutBack, 1);
        QCOMPARE(summary.messages, QStringList{"Recovered an interrupted move — 1 file(s) put back."});
        QCOMPARE(readAll(dst1), sourceBytes); // the settled move stays
        QCOMPARE(readAll(dst2), oldBytes);
        QVERIFY(OpRecovery::parseJournal(journal.path)->recovered);
        OpRecovery::run(dir);
        QVERIFY(!QFile::exists(journal.path));
    }

    // A move run removes the originals it replaced only after its end record;
    // killed in between, the next start finishes that.
    void endedMoveRemovesSetAsideOriginals()
    {
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        const QString dst = folder + "/b/clip.mxf";
        const QString parked = parkedName(dst);
        const QString lonelyDst = folder + "/b/lonely.mxf";
        const QString lonelyParked = parkedName(lonelyDst);
        const QString olderDst = folder + "/b/older.mxf";
        const QString olderParked = parkedName(olderDst);
        const QString strangerDst = folder + "/b/stranger.mxf";
        const QString strangerParked = parkedName(strangerDst);
        writeFile(dst, sourceBytes);
        writeFile(parked, oldBytes);
        writeFile(lonelyParked, oldBytes);
        writeFile(olderDst, sourceBytes);
        writeFile(olderParked, oldBytes);
        writeFile(strangerDst, sourceBytes);
        writeFile(strangerParked, oldBytes);
        // The moved files came by rename; the set-aside ones are the originals.
        auto ids = [](const QString& moved, const QString& setAside) {
            return QJsonObject{{OpLog::SourceIdKey, fileIdentityOf(moved).toString()},
                               {OpLog::ParkedIdKey, fileIdentityOf(setAside).toString()}};
        };
        // One whose set-aside file carries another number now (a volume that
        // renumbers): the hidden name alone shows it is the run's.
        QJsonObject stranger = ids(strangerDst, strangerParked);
        stranger.insert(OpLog::ParkedIdKey, fileIdentityOf(dst).toString());
        Journal journal(dir, "20261214T183000000");
        journal.begin("move")
            .opWith(0, folder + "/a/clip.mxf", dst, sourceBytes.size(), parked, ids(dst, parked))
            .done(0)
            .opWith(1, folder + "/a/lonely.mxf", lonelyDst, sourceBytes.size(), lonelyParked,
                    ids(folder + "/a", lonelyParked))
            .done(1)
            .op(2, folder + "/a/older.mxf", olderDst, sourceBytes.size(), olderParked)
            .done(2)
            .opWith(3, folder + "/a/stranger.mxf", strangerDst, sourceBytes.size(), strangerParked, stranger)
            .done(3)
            .end(4, 0)
            .write();

        QVERIFY(OpRecovery::run(dir).messages.isEmpty());
        QVERIFY(!QFile::exists(journal.path));
        QCOMPARE(readAll(dst), sourceBytes);
        QVERIFY(!QFile::exists(parked));
        QVERIFY(!QFile::exists(folder + "/a/clip.mxf"));
        // With nothing at its destination the set-aside file is the only one left.
        QCOMPARE(readAll(lonelyParked), oldBytes);
        // An older journal cannot show the file is the original; it stays
        // hidden rather than be removed by its name.
        QCOMPARE(readAll(olderParked), oldBytes);
        QVERIFY(!QFile::exists(strangerParked));
        QCOMPARE(readAll(strangerDst), sourceBytes);
    }

    // The renames and removals an undo made are on the disk before the
    // record that says the journal is dealt with: a power cut during
    // recovery must not leave a moved file in both places with nothing left
    // to say so.
    void recoveryCommitsWhatItChangedBeforeItsRecord()
    {
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        const QString src = folder + "/a/clip.mxf";
        const QString dst = folder + "/b/clip.mxf";
        const QString parked = parkedName(dst);
        writeFile(dst, sourceBytes);
        writeFile(parked, oldBytes);
        Journal journal(dir, "20261214T183000000");
        journal.begin("move").op(0, src, dst, sourceBytes.size(), parked).done(0).write();

        commitLog = CommitLog{journal.path, {}, false};
        setFolderCommitObserver(noteRecoveryCommit);
        const auto unobserve = qScopeGuard([] { setFolderCommitObserver(nullptr); });
        const OpRecovery::Summary summary = OpRecovery::run(dir);
        setFolderCommitObserver(nullptr);
        QCOMPARE(summary.filesPutBack, 1);
        QCOMPARE(readAll(src), sourceBytes);
        QCOMPARE(readAll(dst), oldBytes);
        QVERIFY(readAll(journal.path).contains("\"rec\":\"recovered\""));
        // Where the file went back to before where it came from; the folder
        // made for it before that, through its parent.
        const QStringList wanted{folder, folder + "/a", folder + "/b"};
        QStringList committed;
        for (const QString& f : std::as_const(commitLog.folders))
            if (wanted.contains(f) && !committed.contains(f))
                committed.append(f);
        QCOMPARE(committed, wanted);
        QVERIFY(!commitLog.afterRecovered);
    }

    void interruptedMovePutsReplacedOriginalBack()
    {
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        const QString src = folder + "/a/clip.mxf";
        const QString dst = folder + "/b/clip.mxf";
        const QString parked = parkedName(dst);
        writeFile(dst, sourceBytes);
        writeFile(parked, oldBytes);
        Journal(dir, "20261214T183000000").begin("move").op(0, src, dst, sourceBytes.size(), parked).done(0).write();

        const OpRecovery::Summary summary = OpRecovery::run(dir);
        QCOMPARE(summary.filesPutBack, 1);
        QCOMPARE(readAll(src), sourceBytes);
        QCOMPARE(readAll(dst), oldBytes);
        QVERIFY(!QFile::exists(parked));
    }

    void strandedProbes()
    {
        const QString folder = freshFolder();
        const QString root = folder + "/Avid MediaFiles/MXF";
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString restorable = root + "/1/A01.mxf.__rebalprobe_" + uuid;
        const QString taken = root + "/2/B01.mxf.__rebalprobe_" + uuid;
        const QString notAProbe = root + "/2/C01.mxf.__rebalprobe_not-a-uuid";
        const QString deeper = root + "/3/sub/D01.mxf.__rebalprobe_" + uuid;
        writeFile(restorable, sourceBytes);
        writeFile(taken, sourceBytes);
        writeFile(root + "/2/B01.mxf", oldBytes);
        writeFile(notAProbe, oldBytes);
        writeFile(deeper, oldBytes);

        const ProbeRecoveryResult result = Rebalancer::recoverStrandedProbes(root);
        QCOMPARE(result.restored, QStringList{QFileInfo(restorable).fileName()});
        QCOMPARE(result.stranded, QStringList{QFileInfo(taken).fileName()});
        QCOMPARE(readAll(root + "/1/A01.mxf"), sourceBytes);
        QCOMPARE(readAll(root + "/2/B01.mxf"), oldBytes);
        QVERIFY(QFile::exists(taken));
        QVERIFY(QFile::exists(notAProbe));
        QVERIFY(QFile::exists(deeper));
        QVERIFY(Rebalancer::recoverStrandedProbes(folder + "/missing").restored.isEmpty());
    }

    // ---- two instances, set-aside copies, interrupted deletes, notices ----

    void twoRecoveriesAtOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("items");
        QTest::newRow("move with Replace killed after the copy") << QStringLiteral("move") << 1000;
        QTest::newRow("interrupted copy with Replace") << QStringLiteral("copy") << 3000;
    }

    void twoRecoveriesAtOnce()
    {
        QFETCH(QString, kind);
        QFETCH(int, items);
        // Wine fills a folder of thousands of files slowly (the names are
        // looked up in the whole folder): 1,000 items there keep within the
        // time limit and still give the two recoveries a long run to meet in.
        if (runningUnderWine())
            items = std::min(items, 1000);
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        const char* suffix = kind == QLatin1String("move") ? ".__movereplace_" : ".__copyreplace_";
        Journal journal(dir, "20261214T183000000");
        journal.begin(kind);
        QStringList sources;
        QStringList dests;
        for (int i = 0; i < items; ++i) {
            const QString src = folder + QStringLiteral("/a/%1.mxf").arg(i);
            const QString dst = folder + QStringLiteral("/b/%1.mxf").arg(i);
            const QString parked = parkedName(dst, suffix);
            // Each item was killed with its copy whole at the destination and
            // the original set aside.
            writeFile(src, sourceBytes + QByteArray::number(i));
            writeFile(dst, sourceBytes + QByteArray::number(i));
            writeFile(parked, oldBytes + QByteArray::number(i));
            // The copy was written under its temporary name, then given its name.
            const QJsonObject ids{
                {OpLog::SourceIdKey, fileIdentityOf(src).toString()},
                {OpLog::TempKey, dst + OpLog::TempMarker + QUuid::createUuid().toString(QUuid::WithoutBraces)},
                {OpLog::TempIdKey, fileIdentityOf(dst).toString()},
                {OpLog::ParkedIdKey, fileIdentityOf(parked).toString()},
            };
            journal.opWith(i, src, dst, sourceBytes.size() + QByteArray::number(i).size(), parked, ids);
            journal.copied(i, sourceBytes + QByteArray::number(i));
            sources.append(src);
            dests.append(dst);
        }
        journal.write();

        const QString go = folder + "/go";
        QList<QProcess*> children;
        for (int n = 0; n < 2; ++n) {
            auto* child = new QProcess(this);
            child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child->start(QCoreApplication::applicationFilePath(), {recoverChildFlag, dir, go});
            QVERIFY(child->waitForStarted());
            children.append(child);
        }
        writeFile(go, "go");
        for (QProcess* child : children) {
            QVERIFY(child->waitForFinished(120000));
            QCOMPARE(child->exitCode(), 0);
            delete child;
        }

        for (int i = 0; i < items; ++i) {
            QCOMPARE(readAll(sources.at(i)), sourceBytes + QByteArray::number(i));
            QCOMPARE(readAll(dests.at(i)), oldBytes + QByteArray::number(i));
        }
        QCOMPARE(QDir(folder + "/b").entryList(QDir::Files | QDir::Hidden).size(), qsizetype(items));
        // One of them recovered the journal; the next start deletes it.
        QVERIFY(OpRecovery::run(dir).messages.isEmpty());
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void recoveryLockedByAnotherInstance()
    {
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        const QString src = folder + "/a/clip.mxf";
        const QString dst = folder + "/b/clip.mxf";
        writeFile(dst, sourceBytes);
        Journal journal(dir, "20261214T183000000");
        journal.begin("move").op(0, src, dst, sourceBytes.size()).write();
        Journal finished(dir, "20261214T170000000");
        finished.begin("copy").end(0, 0).write();
        const QByteArray before = readAll(journal.path);

        QProcess holder;
        holder.start(QCoreApplication::applicationFilePath(), {holdLockFlag, dir});
        QVERIFY(holder.waitForStarted());
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

        QTest::ignoreMessage(QtInfoMsg,
                             "Another ClipHarbour is recovering the interrupted operations; this one "
                             "leaves them alone.");
        const OpRecovery::Summary skipped = OpRecovery::run(dir);
        QCOMPARE(skipped.operationsRecovered, 0);
        QVERIFY(skipped.messages.isEmpty());
        QCOMPARE(readAll(journal.path), before);
        QVERIFY(QFile::exists(finished.path));
        QCOMPARE(readAll(dst), sourceBytes);

        // A lock whose owner died is stale.
        holder.kill();
        QVERIFY(holder.waitForFinished());
        const OpRecovery::Summary summary = OpRecovery::run(dir);
        QCOMPARE(summary.filesPutBack, 1);
        QCOMPARE(readAll(src), sourceBytes);
        QVERIFY(!QFile::exists(finished.path));
        QVERIFY(!QFile::exists(dir + "/recovery.lock"));
    }

    // A copy that finished an item has removed or failed to remove the
    // original it replaced; either way recovery leaves what is there alone.
    void doneCopyKeepsItsSetAsideOriginal_data()
    {
        QTest::addColumn<bool>("ended");
        QTest::newRow("ended") << true;
        QTest::newRow("interrupted") << false;
    }

    void doneCopyKeepsItsSetAsideOriginal()
    {
        QFETCH(bool, ended);
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        const QString src = folder + "/a/clip.mxf";
        const QString dst = folder + "/b/clip.mxf";
        const QString parked = parkedName(dst, ".__copyreplace_");
        writeFile(src, sourceBytes);
        writeFile(dst, sourceBytes);
        writeFile(parked, oldBytes);
        Journal journal(dir, "20261214T183000000");
        journal.begin("copy").op(0, src, dst, sourceBytes.size(), parked).done(0);
        if (ended)
            journal.end(1, 0);
        journal.write();

        const OpRecovery::Summary summary = OpRecovery::run(dir);
        QVERIFY(summary.messages.isEmpty());
        QCOMPARE(readAll(parked), oldBytes);
        QCOMPARE(readAll(dst), sourceBytes);
        QCOMPARE(readAll(src), sourceBytes);
    }

    // Killed while a placeholder held the finished copy's name for it, on a
    // volume without a no-replace rename: the placeholder names the run's own
    // copy, so it goes, and the original it was to replace comes back. One naming
    // another file stays.
    void placeholderOfAKilledCopy_data()
    {
        QTest::addColumn<bool>("ours");
        QTest::newRow("the run's placeholder") << true;
        QTest::newRow("another file's placeholder") << false;
    }

    void placeholderOfAKilledCopy()
    {
        QFETCH(bool, ours);
        if (QSysInfo::kernelType() != QLatin1String("linux"))
            QSKIP("only the Linux rename leaves a placeholder; the Windows one never replaces a file");
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        const QString src = folder + "/a/clip.mxf";
        const QString dst = folder + "/b/clip.mxf";
        const QString parked = parkedName(dst, ".__copyreplace_");
        const QString temp = dst + OpLog::TempMarker + QUuid::createUuid().toString(QUuid::WithoutBraces);
        writeFile(src, sourceBytes);
        writeFile(parked, oldBytes);
        writeFile(temp, sourceBytes);
        const QString named = ours ? QFileInfo(temp).fileName() : QStringLiteral("clip.mxf");
        const QByteArray placeholder = QByteArray(renamePlaceholderHead) + QUuid::createUuid().toByteArray(QUuid::WithoutBraces)
            + " for " + QFile::encodeName(named) + "\n";
        writeFile(dst, placeholder);
        const QJsonObject ids{{OpLog::SourceIdKey, fileIdentityOf(src).toString()},
                              {OpLog::TempKey, temp},
                              {OpLog::TempIdKey, fileIdentityOf(temp).toString()},
                              {OpLog::ParkedIdKey, fileIdentityOf(parked).toString()}};
        Journal journal(dir, "20261214T183000000");
        journal.begin("copy").opWith(0, src, dst, sourceBytes.size(), parked, ids).write();

        const OpRecovery::Summary summary = OpRecovery::run(dir);
        QVERIFY(!QFile::exists(temp));
        QCOMPARE(readAll(src), sourceBytes);
        if (ours) {
            QCOMPARE(summary.failures, 0);
            QCOMPARE(readAll(dst), oldBytes);
            QVERIFY(!QFile::exists(parked));
        } else {
            QCOMPARE(readAll(dst), placeholder);
            QCOMPARE(readAll(parked), oldBytes);
        }
    }

    // Partial copies under their temporary names are the runs' own and go.
    void incompleteCopiesCounted()
    {
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        auto partialCopy = [](const QString& src, const QString& dst, int length) {
            const QString temp = dst + OpLog::TempMarker + QUuid::createUuid().toString(QUuid::WithoutBraces);
            writeFile(src, sourceBytes);
            writeFile(temp, sourceBytes.left(length));
            return std::pair{temp,
                             QJsonObject{{OpLog::SourceIdKey, fileIdentityOf(src).toString()},
                                         {OpLog::TempKey, temp},
                                         {OpLog::TempIdKey, fileIdentityOf(temp).toString()}}};
        };
        QStringList temps;
        Journal copy(dir, "20261214T183000000");
        copy.begin("copy");
        for (int i = 0; i < 2; ++i) {
            const QString src = folder + QStringLiteral("/a/%1.mxf").arg(i);
            const QString dst = folder + QStringLiteral("/b/%1.mxf").arg(i);
            const auto [temp, ids] = partialCopy(src, dst, 10);
            temps.append(temp);
            copy.opWith(i, src, dst, sourceBytes.size(), QString(), ids);
        }
        copy.write();
        Journal move(dir, "20261214T184000000");
        const QString movedSrc = folder + "/a/moved.mxf";
        const QString movedDst = folder + "/b/moved.mxf";
        const auto [movedTemp, movedIds] = partialCopy(movedSrc, movedDst, 7);
        temps.append(movedTemp);
        move.begin("move").opWith(0, movedSrc, movedDst, sourceBytes.size(), QString(), movedIds).write();

        const OpRecovery::Summary summary = OpRecovery::run(dir);
        QCOMPARE(summary.incompleteCopiesRemoved, 3);
        QCOMPARE(summary.operationsRecovered, 2);
        QCOMPARE(summary.filesPutBack, 0);
        QCOMPARE(summary.failures, 0);
        QCOMPARE(summary.messages,
                 (QStringList{"Recovered an interrupted copy — 0 file(s) put back, removed 2 incomplete copies.",
                              "Recovered an interrupted move — 0 file(s) put back, removed 1 incomplete copy."}));
        for (const QString& temp : std::as_const(temps))
            QVERIFY2(!QFile::exists(temp), qPrintable(temp));
        QCOMPARE(QDir(folder + "/b").entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(readAll(movedSrc), sourceBytes);
    }

    // A delete killed after its file went to the program's own trash: the
    // op names the place, the done record never came.
    void interruptedDeleteFromOwnTrash()
    {
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        const QString src = folder + "/vol/Avid MediaFiles/MXF/1/clip.mxf";
        const QString target = folder + "/vol/_ClipHarbour_Trash/Avid MediaFiles/MXF/1/clip.mxf";
        const QString other = folder + "/vol/Avid MediaFiles/MXF/1/other.mxf";
        const QString otherTarget = folder + "/vol/_ClipHarbour_Trash/Avid MediaFiles/MXF/1/other.mxf";
        writeFile(target, sourceBytes);
        // A file of another size at the named place is not the deleted one.
        writeFile(otherTarget, oldBytes);
        Journal journal(dir, "20261214T183000000");
        journal.begin("delete").op(0, src, target, sourceBytes.size()).op(1, other, otherTarget, sourceBytes.size());
        journal.write();

        const OpRecovery::Summary summary = OpRecovery::run(dir);
        QCOMPARE(readAll(src), sourceBytes);
        QVERIFY(!QFile::exists(target));
        QCOMPARE(readAll(otherTarget), oldBytes);
        QCOMPARE(summary.filesPutBack, 1);
        QCOMPARE(summary.failures, 1);
        QCOMPARE(summary.messages.at(1), QStringLiteral("Couldn't restore other.mxf — it's no longer in the Trash."));
    }

    // A delete killed after the system trash took its file: the trash's
    // record names the file; only records written since the run began count.
    void interruptedDeleteFromSystemTrash()
    {
        SKIP_UNDER_WINE(wineTrashDifference);
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
        QDir(trash).removeRecursively();
        const QString src = folder + "/vol/MXF/1/clip.mxf";
        const QString old = folder + "/vol/MXF/1/old.mxf";
        const QDateTime started = QDateTime::currentDateTimeUtc();
        auto trashIt = [&](const QString& original, const QString& name, const QByteArray& bytes,
                           const QDateTime& when) {
            writeFile(trash + "/files/" + name, bytes);
            writeFile(trash + "/info/" + name + ".trashinfo",
                      "[Trash Info]\nPath=" + QUrl::toPercentEncoding(original, "/")
                          + "\nDeletionDate=" + when.toLocalTime().toString(Qt::ISODate).toUtf8() + "\n");
        };
        trashIt(src, "clip.mxf", oldBytes, started.addSecs(-7200)); // an earlier delete of the same path
        trashIt(src, "clip.mxf-0001", sourceBytes, started.addSecs(1));
        trashIt(old, "old.mxf", oldBytes, started.addSecs(-7200));
        // The probe of this run, named after its journal, in the trash and in
        // the folder.
        const QString probe = folder + "/vol/MXF/1/.ch_trashprobe_0a1b2c3d.tmp";
        trashIt(probe, ".ch_trashprobe_0a1b2c3d.tmp", "probe", started.addSecs(1));
        writeFile(probe, "probe");

        Journal journal(dir, "20261214T183000000");
        journal.begin("delete", 4242, QSysInfo::machineHostName(), started.toString(Qt::ISODateWithMs))
            .op(0, src, QString(), sourceBytes.size())
            .op(1, old, QString(), oldBytes.size())
            .write();
        const OpRecovery::Summary summary = OpRecovery::run(dir);
        QCOMPARE(readAll(src), sourceBytes);
        QVERIFY(!QFile::exists(trash + "/files/clip.mxf-0001"));
        QVERIFY(!QFile::exists(trash + "/info/clip.mxf-0001.trashinfo"));
        QVERIFY(QFile::exists(trash + "/files/clip.mxf"));
        QVERIFY(!QFile::exists(old));
        QVERIFY(QFile::exists(trash + "/files/old.mxf"));
        QVERIFY(!QFile::exists(probe));
        QVERIFY(!QFile::exists(trash + "/files/.ch_trashprobe_0a1b2c3d.tmp"));
        QVERIFY(!QFile::exists(trash + "/info/.ch_trashprobe_0a1b2c3d.tmp.trashinfo"));
        QCOMPARE(summary.filesPutBack, 1);
        QCOMPARE(summary.failures, 1);
        QDir(trash).removeRecursively();
    }

    // Killed inside the system trash's own steps: its record is written, the
    // file has not moved yet.
    void interruptedDeleteLeavesNoDeadTrashRecord()
    {
        SKIP_UNDER_WINE(wineTrashDifference);
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
        QDir(trash).removeRecursively();
        const QString src = folder + "/vol/MXF/1/clip.mxf";
        writeFile(src, sourceBytes);
        const QDateTime started = QDateTime::currentDateTimeUtc();
        writeFile(trash + "/info/clip.mxf.trashinfo",
                  "[Trash Info]\nPath=" + QUrl::toPercentEncoding(src, "/")
                      + "\nDeletionDate=" + started.toLocalTime().toString(Qt::ISODate).toUtf8() + "\n");
        Journal journal(dir, "20261214T183000000");
        journal.begin("delete", 4242, QSysInfo::machineHostName(), started.toString(Qt::ISODateWithMs))
            .op(0, src, QString(), sourceBytes.size())
            .write();
        QVERIFY(OpRecovery::run(dir).messages.isEmpty());
        QCOMPARE(readAll(src), sourceBytes);
        QVERIFY(!QFile::exists(trash + "/info/clip.mxf.trashinfo"));
        QDir(trash).removeRecursively();
    }

    // Killed after the system trash took the file but before it wrote its
    // record's lines.
    void interruptedDeleteWithAnEmptyTrashRecord()
    {
        SKIP_UNDER_WINE(wineTrashDifference);
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
        QDir(trash).removeRecursively();
        const QString src = folder + "/vol/MXF/1/clip.mxf";
        const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-1);
        writeFile(trash + "/files/clip.mxf", oldBytes); // another file of that name, trashed before
        writeFile(trash + "/info/clip.mxf.trashinfo",
                  "[Trash Info]\nPath=/elsewhere/clip.mxf\nDeletionDate=2020-01-01T10:00:00\n");
        writeFile(trash + "/files/clip.mxf-0001", sourceBytes);
        writeFile(trash + "/info/clip.mxf-0001.trashinfo", QByteArray());
        Journal journal(dir, "20261214T183000000");
        journal.begin("delete", 4242, QSysInfo::machineHostName(), started.toString(Qt::ISODateWithMs))
            .op(0, src, QString(), sourceBytes.size())
            .write();
        const OpRecovery::Summary summary = OpRecovery::run(dir);
        QCOMPARE(summary.filesPutBack, 1);
        QCOMPARE(readAll(src), sourceBytes);
        QVERIFY(!QFile::exists(trash + "/info/clip.mxf-0001.trashinfo"));
        QCOMPARE(readAll(trash + "/files/clip.mxf"), oldBytes);
        QDir(trash).removeRecursively();
    }

    void journalIdNamesTheRunsFiles()
    {
        QCOMPARE(OpLog::idOf("/j/oplog-20261214T183000123-0a1b2c3d.jsonl"), QStringLiteral("0a1b2c3d"));
        QCOMPARE(OpLog::idOf("/j/oplog-20261214T183000123-0a1b2c3.jsonl"), QString());
        QCOMPARE(OpLog::idOf("/j/notes.jsonl"), QString());
        OpLog log(OpLog::Delete, {}, freshFolder() + "/journals");
        QVERIFY(log.isOpen());
        const QString id = OpLog::idOf(log.path);
        QCOMPARE(id.size(), 8);
        QVERIFY(log.path.endsWith("-" + id + ".jsonl"));
    }

    void rebalanceJournal()
    {
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        const QString root = folder + "/Avid MediaFiles/MXF";
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // A probe killed between its two renames, another whose name is taken,
        // and a planned move that was done.
        const QString probeSrc = root + "/1/A01.mxf";
        writeFile(probeSrc + ".__rebalprobe_" + uuid, sourceBytes);
        const QString stranded = root + "/2/B01.mxf.__rebalprobe_" + uuid;
        writeFile(stranded, sourceBytes);
        writeFile(root + "/2/B01.mxf", oldBytes);
        writeFile(root + "/7/C01.mxf", sourceBytes);
        Journal journal(dir, "20261214T183000000");
        journal.begin("rebalance", 4242, QSysInfo::machineHostName(), nowIso(), {{"mxfRoot", root}})
            .op(0, probeSrc, probeSrc + ".__rebalprobe_" + uuid, 0)
            .op(1, root + "/3/C01.mxf", root + "/7/C01.mxf", sourceBytes.size())
            .done(1)
            .write();

        const OpRecovery::Summary summary = OpRecovery::run(dir);
        QCOMPARE(readAll(probeSrc), sourceBytes);
        QCOMPARE(readAll(root + "/3/C01.mxf"), sourceBytes);
        QCOMPARE(summary.filesPutBack, 2);
        QCOMPARE(summary.failures, 1);
        QCOMPARE(summary.messages,
                 (QStringList{
                     "Recovered an interrupted rebalance — 2 file(s) put back. 1 couldn't be undone.",
                     QStringLiteral("A pre-flight rename is still stranded as '%1' — its original name may be taken.")
                         .arg(QFileInfo(stranded).fileName()),
                 }));
    }
};

namespace {

// One start-up recovery of `dir`, begun when `go` appears, as a second
// instance of the program would run it.
int recoverChild(const QString& dir, const QString& go)
{
    QDeadlineTimer deadline(60000);
    while (!QFile::exists(go) && !deadline.hasExpired())
        QThread::usleep(200);
    const OpRecovery::Summary summary = OpRecovery::run(dir);
    std::printf("%d %d\n", summary.filesPutBack, summary.failures);
    return 0;
}

// A run that has announced a move of `src` to `dst` and goes on running,
// holding its journal open, until it is killed.
int holdJournal(const QString& dir, const QString& src, const QString& dst)
{
    OpLog log(OpLog::Move, QJsonObject{{"dest", QFileInfo(dst).absolutePath()}, {"preserve", false}}, dir);
    if (!log.isOpen())
        return 1;
    log.op(src, dst, sourceBytes.size(), QString());
    std::printf("%s\n", qPrintable(log.path));
    std::fflush(stdout);
    QThread::sleep(600);
    return 0;
}

// One start-up recovery of `dir`; says what it put back and failed, and
// the most memory the process held at once.
int recoverAndSayPeak(const QString& dir)
{
    const OpRecovery::Summary summary = OpRecovery::run(dir);
    std::printf("%d %d %lld\n", summary.filesPutBack, summary.failures, static_cast<long long>(peakMemoryBytes()));
    std::fflush(stdout);
    return 0;
}

int holdLock(const QString& dir)
{
    QLockFile lock(dir + QStringLiteral("/recovery.lock"));
    if (!lock.tryLock(0))
        return 1;
    std::puts("locked");
    std::fflush(stdout);
    QThread::sleep(600);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && qstrcmp(argv[1], recoverChildFlag) == 0) {
        QCoreApplication app(argc, argv);
        return recoverChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (argc >= 3 && qstrcmp(argv[1], recoverPeakFlag) == 0) {
        QCoreApplication app(argc, argv);
        return recoverAndSayPeak(QString::fromLocal8Bit(argv[2]));
    }
    if (argc >= 5 && qstrcmp(argv[1], holdJournalFlag) == 0) {
        QCoreApplication app(argc, argv);
        return holdJournal(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                           QString::fromLocal8Bit(argv[4]));
    }
    if (argc >= 3 && qstrcmp(argv[1], holdLockFlag) == 0) {
        QCoreApplication app(argc, argv);
        return holdLock(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestOpRecovery test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_oprecovery.moc"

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
#include "platform/processalive.h"
#include "platform/systemtrash.h"
#include "rebalance/rebalancer.h"
#include "tests/support/scopedmount.h"
#include "tests/support/wine.h"

#include <cstdio>

namespace {

const char* const recoverChildFlag = "--recover-child";
const char* const holdLockFlag = "--hold-recovery-lock";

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

    Journal& begin(const QString& kind, qint64 pid = 4242, const QString& host = QStringLiteral("another-host"),
                   const QString& started = nowIso(), const QJsonObject& meta = {})
    {
        return add({{"app", "0.0.2"}, {"host", host}, {"kind", kind}, {"meta", meta},
                    {"pid", pid}, {"rec", "begin"}, {"schema", 1}, {"started", started}});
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
            QByteArray line = lines.at(i);
            if (cutLast && i == lines.size() - 1) {
                file.write(line.left(line.size() / 2));
            } else {
                file.write(line);
                file.write("\n");
            }
        }
    }

    QString path;

private:
    Journal& add(const QJsonObject& record)
    {
        lines.append(QJsonDocument(record).toJson(QJsonDocument::Compact));
        return *this;
    }
    QList<QByteArray> lines;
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

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        QVERIFY(temp.isValid());
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        qputenv("CLIPHARBOUR_OPLOG_DIR", home.filePath("oplog").toUtf8());
        QStandardPaths::setTestModeEnabled(true);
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
        const QString partialLeft = QStringLiteral(
            "Left a partial copy of %src where it was — the original was already gone, so nothing got overwritten.");

        auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
        const OpLog::Kind move = OpLog::Move;
        const OpLog::Kind copy = OpLog::Copy;

        // Moves.
        row("move failed clean") << move << true << int(DestNone) << int(NoParked) << int(Failed) << 1 << true << int(DestNone) << false << none;
        row("move skipped") << move << true << int(DestWhole) << int(NoParked) << int(Skipped) << 1 << true << int(DestWhole) << false << none;
        row("move never started") << move << true << int(DestNone) << int(NoParked) << int(Unsettled) << 1 << true << int(DestNone) << false << none;
        row("move partial copy removed") << move << true << int(DestPartial) << int(NoParked) << int(Unsettled) << 1 << true << int(DestNone) << false << none;
        row("move whole copy, source still there") << move << true << int(DestWhole) << int(NoParked) << int(Unsettled) << 1 << true << int(DestWhole) << false << none;
        row("move parked, partial copy") << move << true << int(DestPartial) << int(ParkedPresent) << int(Unsettled) << 1 << true << int(DestOld) << false << none;
        row("move parked, nothing written") << move << true << int(DestNone) << int(ParkedPresent) << int(Unsettled) << 1 << true << int(DestOld) << false << none;
        row("move dirty restore") << move << true << int(DestNone) << int(ParkedPresent) << int(FailedDirty) << 0 << true << int(DestOld) << false << none;
        // Killed after the op record, before the park rename: the file at
        // the destination is the user's and must stay.
        row("move original not yet parked") << move << true << int(DestOld) << int(ParkedAbsent) << int(Unsettled) << 1 << true << int(DestOld) << false << none;
        // The run's whole copy stands where the original goes back.
        row("move parked, whole copy") << move << true << int(DestWhole) << int(ParkedPresent) << int(Unsettled) << 1 << true << int(DestOld) << false << none;
        row("move parked, foreign file in the way") << move << true << int(DestSameSizeOther) << int(ParkedPresent) << int(Unsettled) << 2 << true << int(DestSameSizeOther) << true << restoreFailed;
        row("move renamed, back to source") << move << false << int(DestWhole) << int(NoParked) << int(Unsettled) << 0 << true << int(DestNone) << false << none;
        row("move done, back to source") << move << false << int(DestWhole) << int(NoParked) << int(Done) << 0 << true << int(DestNone) << false << none;
        row("move renamed over parked original") << move << false << int(DestWhole) << int(ParkedPresent) << int(Done) << 0 << true << int(DestOld) << false << none;
        row("move partial, source gone") << move << false << int(DestPartial) << int(NoParked) << int(Unsettled) << 2 << false << int(DestPartial) << false << partialLeft;
        row("move neither there") << move << false << int(DestNone) << int(NoParked) << int(Unsettled) << 2 << false << int(DestNone) << false << neither;
        row("move neither there, parked back") << move << false << int(DestNone) << int(ParkedPresent) << int(Unsettled) << 2 << false << int(DestOld) << false << neither;
        // Rebalance renames follow the move's rules.
        row("rebalance renamed, back") << OpLog::Rebalance << false << int(DestWhole) << int(NoParked) << int(Done) << 0 << true << int(DestNone) << false << none;

        // Copies.
        row("copy done stays") << copy << true << int(DestWhole) << int(NoParked) << int(Done) << 1 << true << int(DestWhole) << false << none;
        row("copy interrupted, whole") << copy << true << int(DestWhole) << int(NoParked) << int(Unsettled) << 1 << true << int(DestWhole) << false << none;
        row("copy interrupted, partial removed") << copy << true << int(DestPartial) << int(NoParked) << int(Unsettled) << 1 << true << int(DestNone) << false << none;
        row("copy partial kept when source gone") << copy << false << int(DestPartial) << int(NoParked) << int(Unsettled) << 1 << false << int(DestPartial) << false << none;
        row("copy original not yet parked") << copy << true << int(DestOld) << int(ParkedAbsent) << int(Unsettled) << 1 << true << int(DestOld) << false << none;
        row("copy parked, partial") << copy << true << int(DestPartial) << int(ParkedPresent) << int(Unsettled) << 0 << true << int(DestOld) << false << none;
        row("copy parked, nothing written") << copy << true << int(DestNone) << int(ParkedPresent) << int(Unsettled) << 0 << true << int(DestOld) << false << none;
        row("copy parked, whole copy") << copy << true << int(DestWhole) << int(ParkedPresent) << int(Unsettled) << 0 << true << int(DestOld) << false << none;
        row("copy dirty restore") << copy << true << int(DestNone) << int(ParkedPresent) << int(FailedDirty) << 0 << true << int(DestOld) << false << none;
        row("copy failed clean") << copy << true << int(DestOld) << int(ParkedPresent) << int(Failed) << 1 << true << int(DestOld) << true << none;
        row("copy parked, skipped") << copy << true << int(DestWhole) << int(ParkedPresent) << int(Skipped) << 1 << true << int(DestWhole) << true << none;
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
        const QString parkedPath =
            parked == NoParked ? QString() : parkedName(dst, kind == OpLog::Copy ? ".__copyreplace_" : ".__movereplace_");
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
        QTest::newRow("killed before the done record") << false << true << false << int(Unsettled) << 2 << false << gone;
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
        QProcess child;
        child.start("cat");
        QVERIFY(child.waitForStarted());
        const qint64 pid = child.processId();
        QVERIFY(pid > 0);
        QVERIFY(isProcessAlive(pid));
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished());
        QVERIFY(!isProcessAlive(pid));
    }

    void ownerAliveTest_data()
    {
        QTest::addColumn<qint64>("pid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("started");
        QTest::addColumn<bool>("undone");

        const qint64 self = QCoreApplication::applicationPid();
        const QString here = QSysInfo::machineHostName();
        const QString now = nowIso();
        const QString beforeThisProcess =
            processStartTime(self).addSecs(-3600).toString(Qt::ISODateWithMs);
        QTest::newRow("this process") << self << here << now << false;
        QTest::newRow("this process, no start time") << self << here << QString() << false;
        QTest::newRow("another host") << self << QStringLiteral("another-host") << now << true;
        QTest::newRow("host compared exactly") << self << here.toUpper() + "X" << now << true;
        // The id now belongs to a process that started after the journal.
        QTest::newRow("reused id") << self << here << beforeThisProcess << true;
        QTest::newRow("pid 1, journal from before boot") << qint64(1) << here << QStringLiteral("2000-01-01T00:00:00.000Z") << true;
        QTest::newRow("no pid") << qint64(0) << here << now << true;
    }

    void ownerAliveTest()
    {
        QFETCH(qint64, pid);
        QFETCH(QString, host);
        QFETCH(QString, started);
        QFETCH(bool, undone);

        const QString folder = freshFolder();
        const QString src = folder + "/a/clip.mxf";
        const QString dst = folder + "/b/clip.mxf";
        writeFile(dst, sourceBytes);
        Journal journal(folder + "/journals", "20261214T183000000");
        journal.begin("move", pid, host, started).op(0, src, dst, sourceBytes.size()).write();

        const OpRecovery::Summary summary = OpRecovery::run(folder + "/journals");
        QCOMPARE(QFile::exists(src), undone);
        QCOMPARE(QFile::exists(dst), !undone);
        QCOMPARE(summary.filesPutBack, undone ? 1 : 0);
        QCOMPARE(OpRecovery::parseJournal(journal.path)->recovered, undone);
    }

    void summaryLinesInJournalOrder()
    {
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        writeFile(folder + "/b/one.mxf", sourceBytes);
        writeFile(folder + "/trash/two.mxf", sourceBytes);
        Journal first(dir, "20261214T183000000");
        first.begin("move")
            .op(0, folder + "/a/one.mxf", folder + "/b/one.mxf", sourceBytes.size())
            .op(1, folder + "/a/lost.mxf", folder + "/b/lost.mxf", 10)
            .write();
        Journal second(dir, "20261214T183500000");
        second.begin("delete")
            .op(0, folder + "/a/two.mxf", QString(), sourceBytes.size())
            .done(0, folder + "/trash/two.mxf")
            .op(1, folder + "/a/three.mxf", QString(), 10)
            .write();
        Journal third(dir, "20261214T184000000");
        third.begin("copy").op(0, folder + "/x", folder + "/y", 10).write();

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
        writeFile(dst, sourceBytes);
        writeFile(parked, oldBytes);
        writeFile(lonelyParked, oldBytes);
        Journal journal(dir, "20261214T183000000");
        journal.begin("move")
            .op(0, folder + "/a/clip.mxf", dst, sourceBytes.size(), parked)
            .done(0)
            .op(1, folder + "/a/lonely.mxf", lonelyDst, sourceBytes.size(), lonelyParked)
            .done(1)
            .end(2, 0)
            .write();

        QVERIFY(OpRecovery::run(dir).messages.isEmpty());
        QVERIFY(!QFile::exists(journal.path));
        QCOMPARE(readAll(dst), sourceBytes);
        QVERIFY(!QFile::exists(parked));
        QVERIFY(!QFile::exists(folder + "/a/clip.mxf"));
        // With nothing at its destination the set-aside file is the only one left.
        QCOMPARE(readAll(lonelyParked), oldBytes);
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
            journal.op(i, src, dst, sourceBytes.size() + QByteArray::number(i).size(), parked);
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

        QTest::ignoreMessage(QtInfoMsg, "Another ClipHarbour is recovering the interrupted operations; this one "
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

    void incompleteCopiesCounted()
    {
        const QString folder = freshFolder();
        const QString dir = folder + "/journals";
        Journal copy(dir, "20261214T183000000");
        copy.begin("copy");
        for (int i = 0; i < 2; ++i) {
            const QString src = folder + QStringLiteral("/a/%1.mxf").arg(i);
            const QString dst = folder + QStringLiteral("/b/%1.mxf").arg(i);
            writeFile(src, sourceBytes);
            writeFile(dst, sourceBytes.left(10));
            copy.op(i, src, dst, sourceBytes.size());
        }
        copy.write();
        Journal move(dir, "20261214T184000000");
        const QString movedSrc = folder + "/a/moved.mxf";
        const QString movedDst = folder + "/b/moved.mxf";
        writeFile(movedSrc, sourceBytes);
        writeFile(movedDst, sourceBytes.left(7));
        move.begin("move").op(0, movedSrc, movedDst, sourceBytes.size()).write();

        const OpRecovery::Summary summary = OpRecovery::run(dir);
        QCOMPARE(summary.incompleteCopiesRemoved, 3);
        QCOMPARE(summary.operationsRecovered, 2);
        QCOMPARE(summary.filesPutBack, 0);
        QCOMPARE(summary.failures, 0);
        QCOMPARE(summary.messages,
                 (QStringList{"Recovered an interrupted copy — 0 file(s) put back, removed 2 incomplete copies.",
                              "Recovered an interrupted move — 0 file(s) put back, removed 1 incomplete copy."}));
        QVERIFY(!QFile::exists(folder + "/b/0.mxf"));
        QVERIFY(!QFile::exists(folder + "/b/1.mxf"));
        QVERIFY(!QFile::exists(movedDst));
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
                      "[Trash Info]\nPath=" + QUrl::toPercentEncoding(original, "/") + "\nDeletionDate="
                          + when.toLocalTime().toString(Qt::ISODate).toUtf8() + "\n");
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
        journal.begin("delete", 4242, "another-host", started.toString(Qt::ISODateWithMs))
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
                  "[Trash Info]\nPath=" + QUrl::toPercentEncoding(src, "/") + "\nDeletionDate="
                      + started.toLocalTime().toString(Qt::ISODate).toUtf8() + "\n");
        Journal journal(dir, "20261214T183000000");
        journal.begin("delete", 4242, "another-host", started.toString(Qt::ISODateWithMs))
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
        journal.begin("delete", 4242, "another-host", started.toString(Qt::ISODateWithMs))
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
        journal.begin("rebalance", 4242, "another-host", nowIso(), {{"mxfRoot", root}})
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

/*
 * Tests OpLog, which writes a run's journal, and the reader that parses a journal back. Each test
 * builds OpLog objects in a temporary journal folder, calls their record methods (op, tempMade,
 * copied, done, fail, skip, end) and compares the JSON lines that land in the file, byte for byte
 * or through OpLog::read. Each line is one compact JSON object with its keys in sorted order, and
 * the begin record always comes first. Other tests cover the journal lock held through
 * JournalLock, held commits, full and read-only disks made with ScopedMount, recovered records,
 * journal-name parsing and kind names. initTestCase sets the locations once, and init empties the
 * journal folder before every test.
 */
#include "ops/opitemguard.h"
#include "ops/oplog.h"
#include "ops/parsedjournal.h"
#include "platform/journallock.h"
#include "tests/support/filebytes.h"
#include "tests/support/scopedmount.h"
#include "tests/support/temporaryhome.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Splits the file on newlines and drops the one empty piece a final "\n" leaves, so "a\nb\n" gives
// two lines. A cut-off last line with no newline is kept as it is. A file that can't be opened
// gives an empty list.
QList<QByteArray> lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> out = file.readAll().split('\n');
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// A line that is not a JSON object gives an empty object, so lookups return undefined and the
// comparison fails instead of crashing.
QJsonObject parse(const QByteArray& line)
{
    return QJsonDocument::fromJson(line).object();
}

} // namespace

// Test slots run in declaration order, with init before each one. Several tests change the
// journal-folder variable, and init resets it.
class TestOpLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void beginRecordBytes();
    void recordBytes_data();
    void recordBytes();
    void endRecordBytes_data();
    void endRecordBytes();
    void fileNameHasTimeAndUuid();
    void idOfReadsOnlyAJournalsName_data();
    void idOfReadsOnlyAJournalsName();
    void closedJournalCountsIdsAndWritesNothing();
    void endTwiceWritesOneRecord();
    void itemGuardWritesInterrupted();
    void removeIfClean_data();
    void removeIfClean();
    void realWriteFailureOnFullDisk();
    void heldRecordsCommitTogether();
    void heldCommitOnFullDisk();
    void writeProbe();
    void uncreatableFolder();
    void appendRecoveredAfterCutOffLine();
    void appendRecoveredOnCompleteFile();
    void appendRecoveredMissingFolder();
    void journalLockHeldForTheRunsLife();
    void journalLinkNotFollowed();
    void kindNames_data();
    void kindNames();
    void parseKind_data();
    void parseKind();
    void messages();
    void defaultDirFallbacks();
    void writtenRecordsReadBack();
    void olderJournalFormsRead();

private:
    // One directory for the whole run. Home, data and journal folders all live under it and go
    // away with it.
    QTemporaryDir root;
    // The journal folder that init points the environment variable back to before each test.
    QString journalDir;
};

void TestOpLog::initTestCase()
{
    QVERIFY(root.isValid());
    journalDir = root.filePath(QStringLiteral("journal"));
    // Points home, data home and the journal folder under root. defaultDirFallbacks relies on this
    // when it checks that the default folder starts with root's path.
    setTemporaryHome({.home = root.filePath(QStringLiteral("home")),
                      .dataHome = root.filePath(QStringLiteral("data")),
                      .journalDir = journalDir});
    // Fixed so that the begin record's "app" value is known to beginRecordBytes.
    QCoreApplication::setApplicationVersion(QStringLiteral("0.0.2"));
}

void TestOpLog::init()
{
    // Some tests point the variable elsewhere or unset it. Removing the folder lets the file
    // counts in fileNameHasTimeAndUuid and writeProbe start from zero.
    qputenv("CLIPHARBOUR_OPLOG_DIR", QFile::encodeName(journalDir));
    QDir(journalDir).removeRecursively();
}

void TestOpLog::beginRecordBytes()
{
    QJsonObject meta;
    meta.insert(QStringLiteral("dest"), QStringLiteral("/media/b"));
    meta.insert(QStringLiteral("preserve"), true);
    OpLog log(OpLog::Copy, meta);
    QVERIFY(log.isOpen());
    // With no folder argument, OpLog takes its folder from the environment variable.
    QVERIFY(log.path.startsWith(journalDir + QStringLiteral("/oplog-")));
    const QList<QByteArray> got = lines(log.path);
    QCOMPARE(got.size(), 1);
    const QJsonObject begin = parse(got.first());
    // The start time varies, so it is read back and only its shape is checked: UTC with
    // milliseconds, such as 2026-12-14T18:30:00.123Z.
    const QString started = begin.value(QStringLiteral("started")).toString();
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                .match(started)
                .hasMatch());
    QJsonObject hostOnly;
    hostOnly.insert(QStringLiteral("h"), QSysInfo::machineHostName());
    // JSON-escapes the host name by encoding {"h":name}. mid(5) drops the five bytes {"h": and
    // chopped(1) drops the closing brace, which leaves the quoted string.
    const QByteArray hostJson = QJsonDocument(hostOnly).toJson(QJsonDocument::Compact).mid(5).chopped(1);
    // Keys are sorted: app, host, kind, lock, meta, pid, rec, schema, started. "lock":true states
    // that the run holds the journal lock.
    const QByteArray expected = "{\"app\":\"0.0.2\",\"host\":" + hostJson
        + ",\"kind\":\"copy\",\"lock\":true,\"meta\":{\"dest\":\"/media/b\",\"preserve\":true},\"pid\":"
        + QByteArray::number(QCoreApplication::applicationPid()) + ",\"rec\":\"begin\",\"schema\":1,\"started\":\""
        + started.toUtf8() + "\"}";
    QCOMPARE(got.first(), expected);
    // The begin record is already a finished line, newline included, right after construction.
    QVERIFY(readAll(log.path).endsWith("}\n"));
}

void TestOpLog::recordBytes_data()
{
    // "which" picks the call in recordBytes' switch, and "expected" is the exact second line of
    // the journal.
    QTest::addColumn<int>("which");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("op full") << 0
                             << QByteArray("{\"bytes\":6000000000,\"dst\":\"/d/A01.mxf\",\"id\":0,\"parked\":"
                                           "\"/d/A01.mxf.__copyreplace_x\",\"rec\":\"op\",\"src\":\"/s/A01.mxf\"}");
    // Zero bytes and an empty parked path leave out "bytes" and "parked" entirely, rather than
    // writing 0 or "".
    QTest::newRow("op empty file, nothing parked")
        << 1 << QByteArray("{\"dst\":\"/d/A01.mxf\",\"id\":0,\"rec\":\"op\",\"src\":\"/s/A01.mxf\"}");
    QTest::newRow("done") << 2 << QByteArray("{\"id\":3,\"rec\":\"done\"}");
    QTest::newRow("done with final") << 3 << QByteArray("{\"final\":\"/t/A01.mxf\",\"id\":3,\"rec\":\"done\"}");
    QTest::newRow("fail") << 4 << QByteArray("{\"err\":\"copy failed\",\"id\":3,\"rec\":\"fail\"}");
    // "dirty" appears only when it is true.
    QTest::newRow("fail dirty")
        << 5
        << QByteArray("{\"dirty\":true,\"err\":\"restore failed; original still parked\",\"id\":3,\"rec\":\"fail\"}");
    QTest::newRow("skip") << 6 << QByteArray("{\"id\":3,\"rec\":\"skip\"}");
}

void TestOpLog::recordBytes()
{
    QFETCH(int, which);
    QFETCH(QByteArray, expected);
    // A fresh journal per row makes the record under test always line two, after begin.
    OpLog log(OpLog::Move, QJsonObject());
    QVERIFY(log.isOpen());
    switch (which) {
    case 0:
        // op returns the id it assigned, and ids start at 0 in each journal.
        QCOMPARE(log.op(QStringLiteral("/s/A01.mxf"), QStringLiteral("/d/A01.mxf"), 6000000000LL,
                        QStringLiteral("/d/A01.mxf.__copyreplace_x")),
                 0);
        break;
    case 1:
        QCOMPARE(log.op(QStringLiteral("/s/A01.mxf"), QStringLiteral("/d/A01.mxf"), 0, QString()), 0);
        break;
    case 2:
        // done, fail and skip write the id they are given. Id 3 here was never returned by op.
        log.done(3);
        break;
    case 3:
        log.done(3, QStringLiteral("/t/A01.mxf"));
        break;
    case 4:
        log.fail(3, QStringLiteral("copy failed"));
        // A fail without the dirty flag leaves log.dirty false. The dirty variant in case 5 sets
        // it, and removeIfClean later uses it to decide whether to keep the file.
        QVERIFY(!log.dirty);
        break;
    case 5:
        log.fail(3, QStringLiteral("restore failed; original still parked"), true);
        QVERIFY(log.dirty);
        break;
    case 6:
        log.skip(3);
        break;
    }
    const QList<QByteArray> got = lines(log.path);
    QCOMPARE(got.size(), 2);
    QCOMPARE(got.at(1), expected);
    QVERIFY(!log.writeFailed);
}

void TestOpLog::endRecordBytes_data()
{
    // cancelled and dirty are optional keys of the end record. "head" is the expected text up to
    // the varying ended timestamp.
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<bool>("dirty");
    QTest::addColumn<QByteArray>("head");
    QTest::newRow("plain") << false << false << QByteArray("{\"ended\":\"");
    QTest::newRow("cancelled") << true << false << QByteArray("{\"cancelled\":true,\"ended\":\"");
    QTest::newRow("dirty") << false << true << QByteArray("{\"dirty\":true,\"ended\":\"");
    QTest::newRow("both") << true << true << QByteArray("{\"cancelled\":true,\"dirty\":true,\"ended\":\"");
}

void TestOpLog::endRecordBytes()
{
    QFETCH(bool, cancelled);
    QFETCH(bool, dirty);
    QFETCH(QByteArray, head);
    OpLog log(OpLog::Delete, QJsonObject());
    // A dirty fail needs an op id. The first op returns 0, and fail uses it with dirty set.
    if (dirty)
        log.fail(log.op(QStringLiteral("/s"), QString(), 1, QString()), QStringLiteral("x"), true);
    log.end(4, 2, 1, cancelled);
    QVERIFY(log.ended);
    // end marks the journal ended and closes it.
    QVERIFY(!log.isOpen());
    const QByteArray last = lines(log.path).last();
    QVERIFY2(last.startsWith(head), last.constData());
    const QString ended = parse(last).value(QStringLiteral("ended")).toString();
    // After the timestamp, the sorted keys fail, ok, rec and skip follow.
    QCOMPARE(last.mid(head.size()), ended.toUtf8() + "\",\"fail\":2,\"ok\":4,\"rec\":\"end\",\"skip\":1}");
}

void TestOpLog::fileNameHasTimeAndUuid()
{
    OpLog a(OpLog::Copy, QJsonObject());
    OpLog b(OpLog::Copy, QJsonObject());
    // oplog-, an 8-digit date, T, 9 digits of time with milliseconds, a dash, 8 lower-case hex
    // characters, then .jsonl. Two journals made back to back must still get different names.
    const QRegularExpression pattern(QStringLiteral("^oplog-\\d{8}T\\d{9}-[0-9a-f]{8}\\.jsonl$"));
    const QString nameA = QFileInfo(a.path).fileName();
    const QString nameB = QFileInfo(b.path).fileName();
    QVERIFY2(pattern.match(nameA).hasMatch(), qPrintable(nameA));
    QVERIFY2(pattern.match(nameB).hasMatch(), qPrintable(nameB));
    QVERIFY(nameA != nameB);
    // Each OpLog creates its file on construction.
    QCOMPARE(QDir(journalDir).entryList(QDir::Files).size(), 2);
}

void TestOpLog::idOfReadsOnlyAJournalsName_data()
{
    // idOf gives the 8-character id only when the whole file name matches the journal pattern
    // exactly. The folder part is ignored, and any other name gives an empty string.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("id");
    QTest::newRow("a journal") << QStringLiteral("/j/oplog-20261214T183000123-0a1b2c3d.jsonl")
                               << QStringLiteral("0a1b2c3d");
    QTest::newRow("no folder") << QStringLiteral("oplog-20261214T183000123-ffffffff.jsonl")
                               << QStringLiteral("ffffffff");
    QTest::newRow("id too short") << QStringLiteral("/j/oplog-20261214T183000123-0a1b2c3.jsonl") << QString();
    QTest::newRow("id too long") << QStringLiteral("/j/oplog-20261214T183000123-0a1b2c3d4.jsonl") << QString();
    QTest::newRow("upper-case id") << QStringLiteral("/j/oplog-20261214T183000123-0A1B2C3D.jsonl") << QString();
    QTest::newRow("id not hex") << QStringLiteral("/j/oplog-20261214T183000123-0a1b2c3g.jsonl") << QString();
    QTest::newRow("letter in the date") << QStringLiteral("/j/oplog-2026121xT183000123-0a1b2c3d.jsonl") << QString();
    QTest::newRow("letter in the time") << QStringLiteral("/j/oplog-20261214T18300012x-0a1b2c3d.jsonl") << QString();
    QTest::newRow("lower-case t") << QStringLiteral("/j/oplog-20261214t183000123-0a1b2c3d.jsonl") << QString();
    QTest::newRow("other suffix") << QStringLiteral("/j/oplog-20261214T183000123-0a1b2c3d.jsonx") << QString();
    QTest::newRow("other prefix") << QStringLiteral("/j/oplug-20261214T183000123-0a1b2c3d.jsonl") << QString();
    QTest::newRow("underscore for dash") << QStringLiteral("/j/oplog-20261214T183000123_0a1b2c3d.jsonl") << QString();
    QTest::newRow("not a journal") << QStringLiteral("/j/notes.jsonl") << QString();
    QTest::newRow("empty") << QString() << QString();
}

// The id a run names its own files with is read from its journal's name and
// from nothing else.
void TestOpLog::idOfReadsOnlyAJournalsName()
{
    QFETCH(QString, path);
    QFETCH(QString, id);
    QCOMPARE(OpLog::idOf(path), id);
}

// A plain file used as a folder component makes the journal folder impossible to create, so the
// log stays closed.
void TestOpLog::closedJournalCountsIdsAndWritesNothing()
{
    QFile blocker(root.filePath(QStringLiteral("plainfile")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The third argument chooses the folder in place of the environment variable.
    OpLog log(OpLog::Move, QJsonObject(), blocker.fileName() + QStringLiteral("/sub"));
    QVERIFY(!log.isOpen());
    QVERIFY(log.path.isEmpty());
    // A closed journal still hands out ids 0, 1, 2 in order, so callers keep consistent ids when
    // nothing is written.
    QCOMPARE(log.op(QStringLiteral("/a"), QStringLiteral("/b"), 5, QString()), 0);
    QCOMPARE(log.op(QStringLiteral("/a"), QStringLiteral("/b"), 5, QString()), 1);
    QCOMPARE(log.op(QStringLiteral("/a"), QStringLiteral("/b"), 5, QString()), 2);
    log.done(0);
    log.fail(1, QStringLiteral("x"), true);
    log.end(1, 1, 0, false);
    // end on a closed journal does not set ended. writeFailed stays false: being closed is kept
    // apart from writes that fail.
    QVERIFY(!log.ended);
    QVERIFY(!log.writeFailed);
    log.removeIfClean();
    // removeIfClean with no journal path leaves the blocking file untouched and empty.
    QCOMPARE(blocker.size(), 0);
}

void TestOpLog::endTwiceWritesOneRecord()
{
    OpLog log(OpLog::Copy, QJsonObject());
    log.done(log.op(QStringLiteral("/a"), QStringLiteral("/b"), 1, QString()));
    log.end(1, 0, 0, false);
    log.end(5, 5, 5, true);
    const QList<QByteArray> got = lines(log.path);
    // begin, op, done and the first end make four lines. The second end adds nothing.
    QCOMPARE(got.size(), 4);
    QCOMPARE(parse(got.last()).value(QStringLiteral("ok")).toInt(), 1);
    // The second call's counts and cancelled flag never reach the file.
    QVERIFY(!got.last().contains("cancelled"));
}

// An OpItemGuard that goes out of scope unsettled writes a fail record with err "interrupted" for
// its id.
void TestOpLog::itemGuardWritesInterrupted()
{
    OpLog log(OpLog::Move, QJsonObject());
    {
        // This guard never sets settled, so its destructor writes the interrupted fail for id 0.
        OpItemGuard item(&log);
        item.id = log.op(QStringLiteral("/a"), QStringLiteral("/b"), 1, QString());
    }
    {
        OpItemGuard item(&log);
        item.id = log.op(QStringLiteral("/c"), QStringLiteral("/d"), 1, QString());
        log.done(item.id);
        // Setting settled after done keeps the guard from writing anything.
        item.settled = true;
    }
    {
        OpItemGuard unlogged(nullptr); // must not crash or write
    }
    const QList<QByteArray> got = lines(log.path);
    // Lines are begin, op 0, interrupted fail 0, op 1 and done 1. The interrupted fail carries no
    // dirty key.
    QCOMPARE(got.size(), 5);
    QCOMPARE(got.at(2), QByteArray("{\"err\":\"interrupted\",\"id\":0,\"rec\":\"fail\"}"));
    QCOMPARE(got.at(4), QByteArray("{\"id\":1,\"rec\":\"done\"}"));
}

void TestOpLog::removeIfClean_data()
{
    // "kept" is whether the file still exists after removeIfClean.
    QTest::addColumn<bool>("dirty");
    QTest::addColumn<bool>("writeFailed");
    QTest::addColumn<bool>("callEnd");
    QTest::addColumn<bool>("kept");
    QTest::newRow("clean") << false << false << true << false;
    QTest::newRow("dirty") << true << false << true << true;
    // A dirty journal stays even after failed writes: it is what leads the
    // next start to an original still parked under a hidden name.
    QTest::newRow("dirty, writes failed") << true << true << true << true;
    // A failed write alone does not keep a clean, ended journal.
    QTest::newRow("clean, writes failed") << false << true << true << false;
    // A journal that never got its end record is always kept.
    QTest::newRow("not ended") << false << false << false << true;
}

void TestOpLog::removeIfClean()
{
    QFETCH(bool, dirty);
    QFETCH(bool, writeFailed);
    QFETCH(bool, callEnd);
    QFETCH(bool, kept);
    OpLog log(OpLog::Move, QJsonObject());
    // The first op gets id 0 and records a parked path.
    const int id = log.op(QStringLiteral("/a"), QStringLiteral("/b"), 1, QStringLiteral("/b.__movereplace_u"));
    if (dirty)
        log.fail(id, QStringLiteral("restore failed; original still parked"), true);
    else
        log.done(id);
    if (writeFailed)
        log.writeFailed = true;
    if (callEnd)
        log.end(dirty ? 0 : 1, dirty ? 1 : 0, 0, false);
    log.removeIfClean();
    QCOMPARE(QFile::exists(log.path), kept);
    if (kept && dirty)
        QVERIFY(lines(log.path).last().startsWith("{\"dirty\":true,"));
}

// Uses a real 64 KiB tmpfs. The test is skipped where such a mount can't be made.
void TestOpLog::realWriteFailureOnFullDisk()
{
    const QString mountPoint = root.filePath(QStringLiteral("fulljournal"));
    ScopedMount disk = ScopedMount::tmpfs(mountPoint, 64 * 1024);
    if (!disk.ok)
        QSKIP(qPrintable(disk.why));
    // The journal opens before the disk fills, so its begin record fits.
    OpLog log(OpLog::Move, QJsonObject(), mountPoint + QStringLiteral("/oplog"));
    QVERIFY(log.isOpen());
    QVERIFY(!log.writeFailed);
    {
        QFile filler(mountPoint + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        // Writes 4 KiB blocks until a write or flush falls short, leaving the disk full.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    // The write probe sees the full disk too.
    qputenv("CLIPHARBOUR_OPLOG_DIR", QFile::encodeName(mountPoint + QStringLiteral("/oplog")));
    QVERIFY(!OpLog::canWrite());
    qputenv("CLIPHARBOUR_OPLOG_DIR", QFile::encodeName(journalDir));
    // Records past the journal's first page find no room.
    const QString longPath = QString(3000, QLatin1Char('p'));
    // Even when the write fails, op still returns an id.
    const int id = log.op(longPath, longPath, 10, QString());
    QVERIFY(log.writeFailed);
    log.fail(id, QStringLiteral("restore failed; original still parked"), true);
    log.end(0, 1, 0, false);
    log.removeIfClean();
    // The in-memory dirty flag set by the fail keeps the journal, even though its records could
    // not be written.
    QVERIFY(QFile::exists(log.path));
    disk.unmount();
}

void TestOpLog::heldRecordsCommitTogether()
{
    OpLog log(OpLog::Delete, QJsonObject(), journalDir);
    QVERIFY(log.isOpen());
    // holdCommits delays the disk commit of the records that follow until commitHeld or end.
    log.holdCommits();
    QVERIFY(log.holdingCommits());
    const int a = log.op(QStringLiteral("/v/A.mxf"), QString(), 5, QString());
    const int b = log.op(QStringLiteral("/v/B.mxf"), QString(), 7, QString());
    // Held records are in the file at once; only their disk commit waits.
    QList<QByteArray> written = lines(log.path);
    QCOMPARE(written.size(), 3);
    QCOMPARE(parse(written.at(2)).value(QStringLiteral("src")).toString(), QStringLiteral("/v/B.mxf"));
    // commitHeld returns true once the held records are committed, and it ends the hold.
    QVERIFY(log.commitHeld());
    QVERIFY(!log.holdingCommits());
    QVERIFY(!log.writeFailed);
    // Nothing held: the commit has nothing to do and says it is done.
    QVERIFY(log.commitHeld());

    log.holdCommits();
    log.done(a, QStringLiteral("/v/_ClipHarbour_Trash/A.mxf"));
    log.fail(b, QStringLiteral("rename to trash failed"));
    // Lines are begin, op a, op b, done and fail: written at once while held.
    QCOMPARE(lines(log.path).size(), 5);
    // The end record commits what is still held, and the hold ends with it.
    log.end(1, 1, 0, false);
    QVERIFY(!log.holdingCommits());
    QVERIFY(!log.writeFailed);
    written = lines(log.path);
    QCOMPARE(written.size(), 6);
    QCOMPARE(parse(written.at(3)).value(QStringLiteral("rec")).toString(), QStringLiteral("done"));
    QCOMPARE(parse(written.at(4)).value(QStringLiteral("rec")).toString(), QStringLiteral("fail"));
    QCOMPARE(parse(written.at(5)).value(QStringLiteral("rec")).toString(), QStringLiteral("end"));
    log.removeIfClean();
    // A clean, ended journal is removed after its held records committed.
    QVERIFY(!QFile::exists(log.path));
}

void TestOpLog::heldCommitOnFullDisk()
{
    const QString mountPoint = root.filePath(QStringLiteral("fullheld"));
    ScopedMount disk = ScopedMount::tmpfs(mountPoint, 64 * 1024);
    if (!disk.ok)
        QSKIP(qPrintable(disk.why));
    OpLog log(OpLog::Delete, QJsonObject(), mountPoint + QStringLiteral("/oplog"));
    QVERIFY(log.isOpen());
    {
        QFile filler(mountPoint + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    log.holdCommits();
    // Records past the journal's first page find no room: the commit that
    // would announce their steps says so, and the journal's failure stands.
    const QString longPath = QString(3000, QLatin1Char('p'));
    log.op(longPath, QString(), 10, QString());
    log.op(longPath, QString(), 10, QString());
    // The commit reports false, sets writeFailed and still ends the hold.
    QVERIFY(!log.commitHeld());
    QVERIFY(log.writeFailed);
    QVERIFY(!log.holdingCommits());
    log.holdCommits();
    QVERIFY(!log.commitHeld());
    QVERIFY(log.writeFailed);
    log.end(0, 0, 0, false);
    log.removeIfClean();
    // Not dirty, so the journal is removed even though its writes failed.
    QVERIFY(!QFile::exists(log.path));
    disk.unmount();
}

void TestOpLog::writeProbe()
{
    // The folder was removed in init. After the probe it exists and holds no file, hidden or
    // system files included.
    QVERIFY(OpLog::canWrite());
    QVERIFY(QDir(journalDir).exists());
    QCOMPARE(QDir(journalDir).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 0);
}

void TestOpLog::uncreatableFolder()
{
    QFile blocker(root.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("CLIPHARBOUR_OPLOG_DIR", QFile::encodeName(blocker.fileName() + QStringLiteral("/oplog")));
    // defaultDir returns the variable's value exactly as set.
    QCOMPARE(OpLog::defaultDir(), blocker.fileName() + QStringLiteral("/oplog"));
    QVERIFY(!OpLog::canWrite());
    OpLog log(OpLog::Delete, QJsonObject());
    QVERIFY(!log.isOpen());
    // A closed journal still gives the first op id 0.
    QCOMPARE(log.op(QStringLiteral("/a"), QString(), 1, QString()), 0);

    const QString roSource = root.filePath(QStringLiteral("rosrc"));
    QDir().mkpath(roSource);
    const QString roPoint = root.filePath(QStringLiteral("ro"));
    // The read-only half needs a bind mount and is skipped without one. The uncreatable-folder
    // checks above still ran.
    ScopedMount readOnly = ScopedMount::readOnlyBind(roSource, roPoint);
    if (!readOnly.ok)
        QSKIP(qPrintable(readOnly.why));
    qputenv("CLIPHARBOUR_OPLOG_DIR", QFile::encodeName(roPoint));
    QVERIFY(!OpLog::canWrite());
    OpLog readOnlyLog(OpLog::Copy, QJsonObject());
    QVERIFY(!readOnlyLog.isOpen());
}

void TestOpLog::appendRecoveredAfterCutOffLine()
{
    QDir().mkpath(journalDir);
    // A journal written by hand whose second record is cut off mid-line, with no newline.
    const QString path = journalDir + QStringLiteral("/oplog-20261214T183000123-0badf00d.jsonl");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"kind\":\"move\",\"rec\":\"begin\"}\n{\"dst\":\"/d\",\"id\":0,\"rec\":\"o");
    file.close();
    // The arguments are reversed then failed counts (2 and 1 in the record). true means the record
    // was appended.
    QVERIFY(OpLog::appendRecovered(path, 2, 1));
    const QList<QByteArray> got = lines(path);
    QCOMPARE(got.size(), 3);
    // The cut-off line stays as it was. The recovered record starts on its own line, so a newline
    // goes in before it.
    QCOMPARE(got.at(1), QByteArray("{\"dst\":\"/d\",\"id\":0,\"rec\":\"o"));
    const QJsonObject recovered = parse(got.at(2));
    QCOMPARE(recovered.value(QStringLiteral("rec")).toString(), QStringLiteral("recovered"));
    QCOMPARE(recovered.value(QStringLiteral("reversed")).toInt(), 2);
    QCOMPARE(recovered.value(QStringLiteral("failed")).toInt(), 1);
    // Sorted keys: failed, rec, reversed, then the ts timestamp.
    QVERIFY(got.at(2).startsWith("{\"failed\":1,\"rec\":\"recovered\",\"reversed\":2,\"ts\":\""));
    QVERIFY(readAll(path).endsWith("}\n"));
}

void TestOpLog::appendRecoveredOnCompleteFile()
{
    QString path;
    {
        OpLog log(OpLog::Move, QJsonObject());
        log.op(QStringLiteral("/a"), QStringLiteral("/b"), 1, QString());
        path = log.path;
        // The run still holds its journal: nothing is written behind it.
        QVERIFY(!OpLog::appendRecovered(path, 0, 0));
        QCOMPARE(lines(path).size(), 2);
    }
    // After the OpLog is destroyed without end, the lock is free and the append succeeds.
    QVERIFY(OpLog::appendRecovered(path, 0, 0));
    const QByteArray bytes = readAll(path);
    // The file already ended in a newline, so no blank line is added before the recovered record.
    QVERIFY(!bytes.contains("\n\n"));
    QCOMPARE(lines(path).size(), 3);
}

// A run holds its journal's lock from the moment the file exists until it
// closes it; the begin record says so.
void TestOpLog::journalLockHeldForTheRunsLife()
{
    OpLog log(OpLog::Copy, QJsonObject());
    QVERIFY(log.isOpen());
    QVERIFY(log.locked);
    // LockKey names the begin record's field that says the lock was held.
    QCOMPARE(parse(lines(log.path).first()).value(QLatin1String(OpLog::LockKey)), QJsonValue(true));
    {
        // A second JournalLock on the same file opens it but cannot take the lock.
        JournalLock other(log.path);
        QCOMPARE(other.status, JournalLock::Open);
        QVERIFY(!other.tryLock());
    }
    log.op(QStringLiteral("/a"), QStringLiteral("/b"), 1, QString());
    // end releases the lock while the log object still exists, which is why "after" can take it.
    log.end(1, 0, 0, false);
    JournalLock after(log.path);
    QVERIFY(after.tryLock());
    // And while the recovery holds it, no second holder gets it.
    JournalLock third(log.path);
    // "after" now holds the lock, so a third holder fails.
    QVERIFY(!third.tryLock());
}

// A journal name that is a link is neither read nor written through.
void TestOpLog::journalLinkNotFollowed()
{
    const QString target = root.filePath(QStringLiteral("elsewhere.txt"));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not a journal\n");
    }
    QDir().mkpath(journalDir);
    const QString link = journalDir + QStringLiteral("/oplog-20261214T183000000-0badf00d.jsonl");
    // Clears a link left over from an earlier run so that QFile::link can create it.
    QFile::remove(link);
    QVERIFY(QFile::link(target, link));
    // Where QFile::link makes shortcut files, there is no link to test.
    if (!QFileInfo(link).isSymLink())
        QSKIP("This system makes shortcut files, not links");
    JournalLock opened(link);
    // JournalLock reports Link for a link and does not take a lock through it.
    QCOMPARE(opened.status, JournalLock::Link);
    QVERIFY(!opened.tryLock());
    QVERIFY(!OpLog::appendRecovered(link, 1, 1));
    // The link target keeps its bytes.
    QCOMPARE(readAll(target), QByteArray("not a journal\n"));
    QVERIFY(QFile::remove(link));
}

void TestOpLog::appendRecoveredMissingFolder()
{
    // A journal path whose folders don't exist gives false.
    QVERIFY(!OpLog::appendRecovered(root.filePath(QStringLiteral("nowhere/at/all.jsonl")), 1, 1));
}

void TestOpLog::kindNames_data()
{
    // Kinds 0 to 3 map to their names, and any other integer, negative included, falls back to
    // "move".
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::newRow("move") << 0 << QStringLiteral("move");
    QTest::newRow("rebalance") << 1 << QStringLiteral("rebalance");
    QTest::newRow("delete") << 2 << QStringLiteral("delete");
    QTest::newRow("copy") << 3 << QStringLiteral("copy");
    QTest::newRow("unknown") << 7 << QStringLiteral("move");
    QTest::newRow("negative") << -1 << QStringLiteral("move");
}

void TestOpLog::kindNames()
{
    QFETCH(int, kind);
    QFETCH(QString, name);
    QCOMPARE(OpLog::kindName(kind), name);
}

void TestOpLog::parseKind_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("ok");
    // Matching is exact and case-sensitive. Text that doesn't match gives Move and sets ok to
    // false.
    QTest::newRow("move") << QStringLiteral("move") << int(OpLog::Move) << true;
    QTest::newRow("rebalance") << QStringLiteral("rebalance") << int(OpLog::Rebalance) << true;
    QTest::newRow("delete") << QStringLiteral("delete") << int(OpLog::Delete) << true;
    QTest::newRow("copy") << QStringLiteral("copy") << int(OpLog::Copy) << true;
    QTest::newRow("case matters") << QStringLiteral("Copy") << int(OpLog::Move) << false;
    QTest::newRow("empty") << QString() << int(OpLog::Move) << false;
}

void TestOpLog::parseKind()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(bool, ok);
    // Starts as the opposite of the expected value, so the comparison proves that parseKind wrote
    // it.
    bool parsed = !ok;
    QCOMPARE(int(OpLog::parseKind(text, &parsed)), kind);
    QCOMPARE(parsed, ok);
    // The ok pointer may be left out.
    QCOMPARE(int(OpLog::parseKind(text)), kind);
}

void TestOpLog::messages()
{
    // The message puts the kind's name into its text.
    QCOMPARE(OpLog::openFailedMessage(OpLog::Delete),
             QStringLiteral("Couldn't open the operations journal — this delete runs without crash recovery."));
    QCOMPARE(OpLog::stoppedWritingMessage(),
             QStringLiteral("The operations journal stopped accepting writes (disk full?). The run continues, but "
                            "crash recovery can't protect files from here on."));
}

void TestOpLog::defaultDirFallbacks()
{
    // With the variable unset, defaultDir is AppData's location plus /oplog.
    qunsetenv("CLIPHARBOUR_OPLOG_DIR");
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY(!appData.isEmpty());
    QCOMPARE(OpLog::defaultDir(), appData + QStringLiteral("/oplog"));
    // Never the user's own folder: under the test's HOME on Linux; Windows
    // takes no HOME, and Qt's test mode keeps AppData's qttest folder apart.
    if (QSysInfo::kernelType() == QLatin1String("winnt"))
        QVERIFY(OpLog::defaultDir().contains(QStringLiteral("/qttest/")));
    else
        QVERIFY(OpLog::defaultDir().startsWith(root.path()));
    // An empty value falls back the same way as an unset one.
    qputenv("CLIPHARBOUR_OPLOG_DIR", "");
    QCOMPARE(OpLog::defaultDir(), appData + QStringLiteral("/oplog"));
}

// Every record the writer makes is read back by the reader into the fields
// recovery works from.
void TestOpLog::writtenRecordsReadBack()
{
    QJsonObject meta;
    meta.insert(QLatin1String(OpLog::DestinationKey), QStringLiteral("/media/b"));
    QString path;
    {
        OpLog log(OpLog::Move, meta);
        QVERIFY(log.isOpen());
        path = log.path;
        QJsonObject extra;
        // Extra keys go into the op record. TempKey reads back as tmp, and ParkedIdKey as dstId.
        extra.insert(QLatin1String(OpLog::SourceIdKey), QStringLiteral("803:1a2b@c0ffee"));
        extra.insert(QLatin1String(OpLog::TempKey), QStringLiteral("/media/b/0.mxf.ch-tmp-x"));
        extra.insert(QLatin1String(OpLog::ParkedIdKey), QStringLiteral("803:3c4d@c0ffee"));
        const int first = log.op(QStringLiteral("/media/a/0.mxf"), QStringLiteral("/media/b/0.mxf"), 5000000000LL,
                                 QStringLiteral("/media/b/0.mxf.__movereplace_x"), extra);
        // tempMade records the temp file's id as tmpId. copied records the digest, read back as
        // digested and digest.
        log.tempMade(first, QStringLiteral("803:5e6f@c0ffee"));
        log.copied(first, 0x0123456789abcdefULL);
        log.done(first, QStringLiteral("/media/b/0.mxf"));
        const int second = log.op(QStringLiteral("/media/a/1.mxf"), QStringLiteral("/media/b/1.mxf"), 7, QString());
        // The second op fails dirty, which makes the whole journal read back dirty.
        log.fail(second, QStringLiteral("interrupted"), true);
        const int third = log.op(QStringLiteral("/media/a/2.mxf"), QStringLiteral("/media/b/2.mxf"), 0, QString());
        log.skip(third);
        // The journal closes as this scope ends, freeing the lock for appendRecovered.
        log.end(1, 1, 1, true);
    }
    QVERIFY(OpLog::appendRecovered(path, 1, 0));

    JournalLock file(path);
    QCOMPARE(file.status, JournalLock::Open);
    // read takes an opened JournalLock rather than a path.
    const ParsedJournal journal = OpLog::read(file);
    QCOMPARE(journal.path, path);
    QCOMPARE(journal.kind, OpLog::Move);
    QCOMPARE(journal.meta, meta);
    QVERIFY(QDateTime::fromString(journal.started, Qt::ISODateWithMs).isValid());
    QCOMPARE(journal.pid, qint64(QCoreApplication::applicationPid()));
    QCOMPARE(journal.host, QSysInfo::machineHostName());
    QVERIFY(journal.locked);
    QVERIFY(journal.hasEnd);
    QVERIFY(journal.cancelled);
    QVERIFY(journal.recovered);
    QVERIFY(journal.dirty);
    QCOMPARE(journal.ops.size(), 3);
    const JournalOp& first = journal.ops.at(0);
    QCOMPARE(first.id, 0);
    QCOMPARE(first.src, QStringLiteral("/media/a/0.mxf"));
    QCOMPARE(first.dst, QStringLiteral("/media/b/0.mxf"));
    QCOMPARE(first.bytes, 5000000000LL);
    QCOMPARE(first.parked, QStringLiteral("/media/b/0.mxf.__movereplace_x"));
    QCOMPARE(first.srcId, QStringLiteral("803:1a2b@c0ffee"));
    QCOMPARE(first.tmp, QStringLiteral("/media/b/0.mxf.ch-tmp-x"));
    QCOMPARE(first.tmpId, QStringLiteral("803:5e6f@c0ffee"));
    QCOMPARE(first.dstId, QStringLiteral("803:3c4d@c0ffee"));
    QVERIFY(first.digested);
    QCOMPARE(first.digest, 0x0123456789abcdefULL);
    QVERIFY(first.done && !first.failed && !first.skipped && !first.dirty);
    QCOMPARE(first.final, QStringLiteral("/media/b/0.mxf"));
    const JournalOp& second = journal.ops.at(1);
    QCOMPARE(second.id, 1);
    QCOMPARE(second.bytes, qint64(7));
    QVERIFY(second.failed && second.dirty && !second.done);
    // The second op had no extra keys and no copied record, so those fields are empty and digested
    // is false.
    QVERIFY(second.srcId.isEmpty() && second.tmp.isEmpty() && !second.digested);
    const JournalOp& third = journal.ops.at(2);
    QCOMPARE(third.bytes, qint64(0));
    QVERIFY(third.skipped && !third.done && !third.failed);
}

// Journals of earlier versions: no lock key, identities as device and
// number ("dev:ino") or without the volume's own serial, no digest record.
void TestOpLog::olderJournalFormsRead()
{
    QDir().mkpath(journalDir);
    const QString path = journalDir + QStringLiteral("/oplog-20261214T183000000-0a1b2c3d.jsonl");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // The begin record has no lock key. Ids come as "dev:ino" or with a short suffix, and there is
    // no digest or end record.
    out.write(R"({"app":"0.0.1","host":"box","kind":"copy","meta":{"dest":"/v/b"},"pid":77,"rec":"begin",)"
              R"("schema":1,"started":"2026-12-14T18:30:00.123Z"})"
              "\n");
    out.write(R"({"bytes":10,"dst":"/v/b/c.mxf","id":0,"rec":"op","src":"/v/a/c.mxf","srcId":"803:1a2b",)"
              R"("tmp":"/v/b/c.mxf.tmp"})"
              "\n");
    out.write(R"({"id":0,"rec":"tmp","tmpId":"803:5e6f@9"})"
              "\n");
    out.write(R"({"bytes":4,"dst":"/v/b/d.mxf","id":1,"rec":"op","src":"/v/a/d.mxf"})"
              "\n");
    out.write(R"({"id":1,"rec":"done"})"
              "\n");
    out.close();

    JournalLock file(path);
    QCOMPARE(file.status, JournalLock::Open);
    const ParsedJournal journal = OpLog::read(file);
    QCOMPARE(journal.kind, OpLog::Copy);
    QCOMPARE(journal.meta.value(QLatin1String(OpLog::DestinationKey)).toString(), QStringLiteral("/v/b"));
    QCOMPARE(journal.pid, qint64(77));
    QCOMPARE(journal.host, QStringLiteral("box"));
    // A begin record without the lock key reads as not locked.
    QVERIFY(!journal.locked);
    QVERIFY(!journal.hasEnd && !journal.recovered && !journal.dirty);
    QCOMPARE(journal.ops.size(), 2);
    const JournalOp& first = journal.ops.at(0);
    QCOMPARE(first.srcId, QStringLiteral("803:1a2b"));
    QCOMPARE(first.tmp, QStringLiteral("/v/b/c.mxf.tmp"));
    QCOMPARE(first.tmpId, QStringLiteral("803:5e6f@9"));
    // No parked id was written, so dstId stays empty.
    QVERIFY(first.dstId.isEmpty());
    QVERIFY(!first.digested && !first.done);
    QVERIFY(journal.ops.at(1).done);
    // A done record without "final" leaves final empty.
    QVERIFY(journal.ops.at(1).final.isEmpty());
}

// Runs the tests under a QCoreApplication with no GUI. The application version, pid and AppData
// lookups above all need it.
QTEST_GUILESS_MAIN(TestOpLog)
#include "tst_oplog.moc"

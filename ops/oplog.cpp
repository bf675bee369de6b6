#include "ops/oplog.h"

#include "ops/foldercommits.h"
#include "ops/parsedjournal.h"
#include "platform/diskcommit.h"
#include "platform/fileidentity.h"
#include "platform/journallock.h"
#include "platform/writeprobe.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cstring>

namespace {

// The journal's words, for the writer and the reader below: the name of
// each kind of record (the value of its "rec" key) and the keys of the
// records. The keys that other parts of the program write into an op record
// or a begin record's meta object are OpLog's own constants.
namespace keys {
constexpr QLatin1String app("app");
constexpr QLatin1String bytes("bytes");
constexpr QLatin1String cancelled("cancelled");
constexpr QLatin1String dirty("dirty");
constexpr QLatin1String dst("dst");
constexpr QLatin1String ended("ended");
constexpr QLatin1String err("err");
constexpr QLatin1String fail("fail");
constexpr QLatin1String failed("failed");
constexpr QLatin1String final("final");
constexpr QLatin1String host("host");
constexpr QLatin1String id("id");
constexpr QLatin1String kind("kind");
constexpr QLatin1String meta("meta");
constexpr QLatin1String ok("ok");
constexpr QLatin1String parked("parked");
constexpr QLatin1String pid("pid");
constexpr QLatin1String rec("rec");
constexpr QLatin1String reversed("reversed");
constexpr QLatin1String schema("schema");
constexpr QLatin1String skip("skip");
constexpr QLatin1String src("src");
constexpr QLatin1String started("started");
constexpr QLatin1String ts("ts");
} // namespace keys

namespace recordNames {
constexpr QLatin1String begin("begin");
constexpr QLatin1String op("op");
constexpr QLatin1String tmp("tmp");
constexpr QLatin1String sum("sum");
constexpr QLatin1String done("done");
constexpr QLatin1String fail("fail");
constexpr QLatin1String skip("skip");
constexpr QLatin1String end("end");
constexpr QLatin1String recovered("recovered");
} // namespace recordNames

QString nowIso()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QString shortUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

QByteArray compactLine(const QJsonObject& record)
{
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

// A recovery that finds the new, still empty file takes its lock for the
// moment it needs to see that there is nothing in it; the run waits that out.
bool lockNewJournal(const QFile& file)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (JournalLock::lockOpenFile(file))
            return true;
        QThread::msleep(20);
    }
    return false;
}

// ---- reading a journal back ---------------------------------------------

constexpr qint64 maxByteCount = qint64(1) << 53; // exact in a JSON number

int recordId(const QJsonObject& record)
{
    const QJsonValue value = record.value(keys::id);
    return value.isDouble() ? value.toInt(-1) : -1;
}

QString textOf(const QJsonObject& record, QLatin1String key)
{
    return record.value(key).toString();
}

void readRecord(ParsedJournal& journal, QHash<int, qsizetype>& positions, const QByteArray& rawLine)
{
    const QByteArray line = rawLine.trimmed();
    if (line.isEmpty())
        return;
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return;
    const QJsonObject record = document.object();
    const QString rec = textOf(record, keys::rec);
    if (rec == recordNames::begin) {
        journal.kind = OpLog::parseKind(textOf(record, keys::kind));
        journal.meta = record.value(keys::meta).toObject();
        journal.started = textOf(record, keys::started);
        journal.pid = record.value(keys::pid).toInteger(0);
        journal.host = textOf(record, keys::host);
        journal.locked = record.value(QLatin1String(OpLog::LockKey)).toBool(false);
    } else if (rec == recordNames::op) {
        JournalOp op;
        op.id = recordId(record);
        op.src = textOf(record, keys::src);
        op.dst = textOf(record, keys::dst);
        const QJsonValue bytes = record.value(keys::bytes);
        // A size that is not a whole number in range marks the op as one no
        // run wrote.
        op.bytes = bytes.isUndefined() ? 0
            : bytes.isDouble() && bytes.toDouble() >= 0 && bytes.toDouble() <= double(maxByteCount)
                && bytes.toDouble() == double(bytes.toInteger(-1))
            ? bytes.toInteger(0)
            : -1;
        op.parked = textOf(record, keys::parked);
        op.srcId = textOf(record, QLatin1String(OpLog::SourceIdKey));
        op.tmp = textOf(record, QLatin1String(OpLog::TempKey));
        op.tmpId = textOf(record, QLatin1String(OpLog::TempIdKey));
        op.dstId = textOf(record, QLatin1String(OpLog::ParkedIdKey));
        positions.insert(op.id, journal.ops.size());
        journal.ops.append(op);
    } else if (rec == recordNames::done || rec == recordNames::fail || rec == recordNames::skip) {
        const auto found = positions.constFind(recordId(record));
        if (found == positions.constEnd())
            return;
        JournalOp& op = journal.ops[*found];
        if (rec == recordNames::done) {
            op.done = true;
            op.final = textOf(record, keys::final);
        } else if (rec == recordNames::fail) {
            op.failed = true;
            if (record.value(keys::dirty).toBool(false)) {
                op.dirty = true;
                journal.dirty = true;
            }
        } else {
            op.skipped = true;
        }
    } else if (rec == recordNames::tmp) {
        // The identity of the temporary file the op named, taken from its
        // handle once it had been made.
        const auto found = positions.constFind(recordId(record));
        if (found == positions.constEnd())
            return;
        JournalOp& op = journal.ops[*found];
        if (!op.tmp.isEmpty() && op.tmpId.isEmpty())
            op.tmpId = textOf(record, QLatin1String(OpLog::TempIdKey));
    } else if (rec == recordNames::sum) {
        // The digest of the op's finished copy, written before the copy
        // took its name.
        const auto found = positions.constFind(recordId(record));
        if (found == positions.constEnd())
            return;
        JournalOp& op = journal.ops[*found];
        const QString hex = textOf(record, QLatin1String(OpLog::DigestKey));
        bool ok = false;
        const quint64 digest = hex.toULongLong(&ok, 16);
        if (ok && hex.size() == 16 && !op.tmp.isEmpty()) {
            op.digest = digest;
            op.digested = true;
        }
    } else if (rec == recordNames::end) {
        journal.hasEnd = true;
        journal.cancelled = record.value(keys::cancelled).toBool(false);
    } else if (rec == recordNames::recovered) {
        journal.recovered = true;
    }
}

} // namespace

OpLog::OpLog(Kind kind, const QJsonObject& meta, const QString& dir)
{
    const QString folder = dir.isEmpty() ? defaultDir() : dir;
    FolderCommits made;
    if (folder.isEmpty() || !made.makePath(folder))
        return;

    // A recovery that finds a journal still empty and its lock free takes it
    // for one a run left before its first record and removes it. A run that
    // loses its new file so, between creating and locking it, starts again.
    for (int attempt = 0;; ++attempt) {
        path = folder
            + QStringLiteral("/oplog-%1-%2.jsonl")
                  .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz")), shortUuid());
        file = new QFile(path);
        if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            delete file;
            file = nullptr;
            path.clear();
            return;
        }
        // Held until the file is closed: while it is, no recovery touches
        // the journal or the files it names.
        locked = lockNewJournal(*file);
        if (!locked || fileIdentityOf(path) == fileIdentityOf(*file))
            break;
        delete file;
        file = nullptr;
        path.clear();
        locked = false;
        if (attempt == 2)
            return;
    }
    // The journal's name must survive a power cut as well as its lines, and
    // so must the folder's own name, whoever made it (the write probe makes
    // it at the first start).
    commitFolderToDisk(folder);
    made.noteInto(QFileInfo(folder).absolutePath());
    made.commitAll();

    QJsonObject begin;
    begin.insert(keys::app, QCoreApplication::applicationVersion());
    begin.insert(keys::host, QSysInfo::machineHostName());
    begin.insert(keys::kind, kindName(kind));
    if (locked)
        begin.insert(QLatin1String(LockKey), true);
    begin.insert(keys::meta, meta);
    begin.insert(keys::pid, QCoreApplication::applicationPid());
    begin.insert(keys::rec, recordNames::begin);
    begin.insert(keys::schema, 1);
    begin.insert(keys::started, nowIso());
    writeRecord(begin);
}

OpLog::~OpLog()
{
    delete file;
}

bool OpLog::isOpen() const
{
    return file && file->isOpen();
}

void OpLog::writeRecord(const QJsonObject& record)
{
    if (!file || !file->isOpen())
        return;
    const QByteArray bytes = compactLine(record);
    const qint64 wrote = file->write(bytes);
    const qint64 lf = file->write("\n", 1);
    if (lf != 1 || wrote != bytes.size())
        writeFailed = true;
    uncommitted = true;
    if (!holding)
        commitNow();
    else if (!file->flush()) // in the file at once; only the disk commit waits
        writeFailed = true;
}

bool OpLog::commitNow()
{
    if (!file || !file->isOpen())
        return false;
    if (!uncommitted)
        return !writeFailed;
    const bool flushed = file->flush();
    const int fd = file->handle();
    const bool committed = fd != -1 && commitFileToDisk(fd);
    if (!flushed || fd == -1 || !committed)
        writeFailed = true;
    uncommitted = false;
    return !writeFailed;
}

void OpLog::holdCommits()
{
    holding = true;
}

bool OpLog::commitHeld()
{
    holding = false;
    return commitNow();
}

int OpLog::op(const QString& src, const QString& dst, qint64 bytes, const QString& parked, const QJsonObject& extra)
{
    const int id = nextId++;
    QJsonObject record = extra;
    if (bytes > 0)
        record.insert(keys::bytes, bytes);
    record.insert(keys::dst, dst);
    record.insert(keys::id, id);
    if (!parked.isEmpty())
        record.insert(keys::parked, parked);
    record.insert(keys::rec, recordNames::op);
    record.insert(keys::src, src);
    writeRecord(record);
    return id;
}

void OpLog::tempMade(int id, const QString& tempId)
{
    QJsonObject record;
    record.insert(keys::id, id);
    record.insert(keys::rec, recordNames::tmp);
    record.insert(QLatin1String(TempIdKey), tempId);
    writeRecord(record);
}

void OpLog::copied(int id, quint64 digest)
{
    QJsonObject record;
    record.insert(QLatin1String(DigestKey), QString::number(digest, 16).rightJustified(16, QLatin1Char('0')));
    record.insert(keys::id, id);
    record.insert(keys::rec, recordNames::sum);
    writeRecord(record);
}

void OpLog::done(int id, const QString& final)
{
    QJsonObject record;
    if (!final.isEmpty())
        record.insert(keys::final, final);
    record.insert(keys::id, id);
    record.insert(keys::rec, recordNames::done);
    writeRecord(record);
}

void OpLog::fail(int id, const QString& err, bool dirtyFail)
{
    if (dirtyFail)
        dirty = true;
    QJsonObject record;
    if (dirtyFail)
        record.insert(keys::dirty, true);
    record.insert(keys::err, err);
    record.insert(keys::id, id);
    record.insert(keys::rec, recordNames::fail);
    writeRecord(record);
}

void OpLog::skip(int id)
{
    QJsonObject record;
    record.insert(keys::id, id);
    record.insert(keys::rec, recordNames::skip);
    writeRecord(record);
}

void OpLog::end(int ok, int failCount, int skipCount, bool cancelled)
{
    if (!isOpen())
        return;
    QJsonObject record;
    if (cancelled)
        record.insert(keys::cancelled, true);
    if (dirty)
        record.insert(keys::dirty, true);
    record.insert(keys::ended, nowIso());
    record.insert(keys::fail, failCount);
    record.insert(keys::ok, ok);
    record.insert(keys::rec, recordNames::end);
    record.insert(keys::skip, skipCount);
    holding = false;
    writeRecord(record);
    ended = true;
    if (locked)
        JournalLock::unlockOpenFile(*file);
    file->close();
}

void OpLog::removeIfClean()
{
    // A dirty journal stays even when some writes failed: its dirty record is
    // what leads the next start to an original still under a hidden name.
    if (ended && !dirty && !path.isEmpty())
        QFile::remove(path);
}

bool OpLog::canWrite()
{
    const QString folder = defaultDir();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    QString probePath = folder + QLatin1Char('/');
    probePath += writeProbeMarker;
    QFile probe(probePath + shortUuid());
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    // A full disk shows only once the byte leaves the buffer.
    const qint64 wrote = probe.write("x", 1);
    const bool flushed = probe.flush();
    probe.close();
    probe.remove();
    return wrote == 1 && flushed;
}

QString OpLog::defaultDir()
{
    const QString fromEnv = qEnvironmentVariable("CLIPHARBOUR_OPLOG_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!appData.isEmpty())
        return appData + QStringLiteral("/oplog");
    return QDir::homePath() + QStringLiteral("/.clipharbour") + QStringLiteral("/oplog");
}

namespace {

bool allOf(QStringView text, bool (*accepts)(QChar))
{
    return std::all_of(text.begin(), text.end(), accepts);
}

bool isDecimalDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isLowerHexDigit(QChar c)
{
    return isDecimalDigit(c) || (c >= u'a' && c <= u'f');
}

} // namespace

// Read by hand, not with QRegularExpression: the runs call this on their
// worker threads, and a regular expression matched there leaves Qt's
// per-thread match stack (a thread_local with a destructor) behind. The
// MinGW-w64 runtime frees a thread's thread_local storage before it runs
// the destructors of the objects in it, so the stack's destructor reads
// freed memory when the thread ends; where that faults, the thread's exit
// is cut short with a lock of the runtime held, and the process hangs at
// its own exit (seen under Wine after every few deletes).
QString OpLog::idOf(const QString& journalPath)
{
    // "oplog-" 8 digits "T" 9 digits "-" 8 lower-case hex digits ".jsonl"
    const QString fileName = QFileInfo(journalPath).fileName();
    const QStringView name(fileName);
    constexpr qsizetype length = 6 + 8 + 1 + 9 + 1 + 8 + 6;
    if (name.size() != length || !name.startsWith(u"oplog-") || !name.endsWith(u".jsonl") || name.at(14) != u'T'
        || name.at(24) != u'-' || !allOf(name.mid(6, 8), isDecimalDigit) || !allOf(name.mid(15, 9), isDecimalDigit)
        || !allOf(name.mid(25, 8), isLowerHexDigit))
        return {};
    return name.mid(25, 8).toString();
}

QString OpLog::kindName(int kind)
{
    switch (kind) {
    case Rebalance:
        return QStringLiteral("rebalance");
    case Delete:
        return QStringLiteral("delete");
    case Copy:
        return QStringLiteral("copy");
    default:
        return QStringLiteral("move");
    }
}

OpLog::Kind OpLog::parseKind(const QString& text, bool* ok)
{
    if (ok)
        *ok = true;
    if (text == QLatin1String("move"))
        return Move;
    if (text == QLatin1String("rebalance"))
        return Rebalance;
    if (text == QLatin1String("delete"))
        return Delete;
    if (text == QLatin1String("copy"))
        return Copy;
    if (ok)
        *ok = false;
    return Move;
}

// A line longer than MaxLineBytes is passed over as it streams by, so no
// line is held longer than that and every byte is looked at once.
ParsedJournal OpLog::read(JournalLock& file)
{
    ParsedJournal journal;
    journal.path = file.path;
    QHash<int, qsizetype> positions;
    QByteArray pending;
    bool skippingLongLine = false;
    constexpr qint64 chunk = 64 * 1024;
    QByteArray buffer(chunk, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), chunk);
        if (got <= 0)
            break;
        const char* at = buffer.constData();
        const char* const stop = at + got;
        while (at < stop) {
            const void* found = std::memchr(at, '\n', size_t(stop - at));
            const char* lineEnd = found ? static_cast<const char*>(found) : stop;
            if (!skippingLongLine) {
                if (pending.size() + (lineEnd - at) > MaxLineBytes) {
                    pending.clear();
                    pending.squeeze();
                    skippingLongLine = true;
                } else {
                    pending.append(at, lineEnd - at);
                }
            }
            if (!found)
                break;
            if (!skippingLongLine)
                readRecord(journal, positions, pending);
            pending.clear();
            skippingLongLine = false;
            at = lineEnd + 1;
        }
    }
    if (!skippingLongLine)
        readRecord(journal, positions, pending);
    return journal;
}

bool OpLog::appendRecovered(const QString& path, int reversed, int failed)
{
    JournalLock journal(path);
    if (journal.status != JournalLock::Open || !journal.tryLock())
        return false;
    return appendRecovered(journal, reversed, failed);
}

bool OpLog::appendRecovered(JournalLock& journal, int reversed, int failed)
{
    if (journal.status != JournalLock::Open || !journal.writable)
        return false;
    // A kill or a full disk can leave the last line cut off; a record written
    // straight after it would fuse with it and never be read.
    bool needsNewLine = false;
    const qint64 size = journal.size();
    char last = '\n';
    if (size > 0 && journal.readAt(size - 1, &last, 1) == 1)
        needsNewLine = last != '\n';
    QJsonObject record;
    record.insert(keys::failed, failed);
    record.insert(keys::rec, recordNames::recovered);
    record.insert(keys::reversed, reversed);
    record.insert(keys::ts, nowIso());
    QByteArray line;
    if (needsNewLine)
        line.append('\n');
    line.append(compactLine(record));
    line.append('\n');
    return journal.append(line);
}

QString OpLog::openFailedMessage(int kind)
{
    return QStringLiteral("Couldn't open the operations journal — this %1 runs without crash recovery.")
        .arg(kindName(kind));
}

QString OpLog::stoppedWritingMessage()
{
    return QStringLiteral("The operations journal stopped accepting writes (disk full?). The run continues, "
                          "but crash recovery can't protect files from here on.");
}

QString OpLog::runStoppedMessage(const QString& path)
{
    return QStringLiteral("The operations journal %1 couldn't be written (is its disk full?), so the run stopped: "
                          "ClipHarbour takes no step on your files that its journal can't record.")
        .arg(QDir::toNativeSeparators(path));
}

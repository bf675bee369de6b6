#include "ops/oplog.h"

#include "ops/foldercommits.h"
#include "platform/diskcommit.h"
#include "platform/fileidentity.h"
#include "platform/journallock.h"
#include "platform/writeprobe.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QUuid>

namespace {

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
    begin.insert(QStringLiteral("app"), QCoreApplication::applicationVersion());
    begin.insert(QStringLiteral("host"), QSysInfo::machineHostName());
    begin.insert(QStringLiteral("kind"), kindName(kind));
    if (locked)
        begin.insert(QLatin1String(LockKey), true);
    begin.insert(QStringLiteral("meta"), meta);
    begin.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    begin.insert(QStringLiteral("rec"), QStringLiteral("begin"));
    begin.insert(QStringLiteral("schema"), 1);
    begin.insert(QStringLiteral("started"), nowIso());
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
        record.insert(QStringLiteral("bytes"), bytes);
    record.insert(QStringLiteral("dst"), dst);
    record.insert(QStringLiteral("id"), id);
    if (!parked.isEmpty())
        record.insert(QStringLiteral("parked"), parked);
    record.insert(QStringLiteral("rec"), QStringLiteral("op"));
    record.insert(QStringLiteral("src"), src);
    writeRecord(record);
    return id;
}

void OpLog::tempMade(int id, const QString& tempId)
{
    QJsonObject record;
    record.insert(QStringLiteral("id"), id);
    record.insert(QStringLiteral("rec"), QStringLiteral("tmp"));
    record.insert(QLatin1String(TempIdKey), tempId);
    writeRecord(record);
}

void OpLog::copied(int id, quint64 digest)
{
    QJsonObject record;
    record.insert(QLatin1String(DigestKey), QString::number(digest, 16).rightJustified(16, QLatin1Char('0')));
    record.insert(QStringLiteral("id"), id);
    record.insert(QStringLiteral("rec"), QStringLiteral("sum"));
    writeRecord(record);
}

void OpLog::done(int id, const QString& final)
{
    QJsonObject record;
    if (!final.isEmpty())
        record.insert(QStringLiteral("final"), final);
    record.insert(QStringLiteral("id"), id);
    record.insert(QStringLiteral("rec"), QStringLiteral("done"));
    writeRecord(record);
}

void OpLog::fail(int id, const QString& err, bool dirtyFail)
{
    if (dirtyFail)
        dirty = true;
    QJsonObject record;
    if (dirtyFail)
        record.insert(QStringLiteral("dirty"), true);
    record.insert(QStringLiteral("err"), err);
    record.insert(QStringLiteral("id"), id);
    record.insert(QStringLiteral("rec"), QStringLiteral("fail"));
    writeRecord(record);
}

void OpLog::skip(int id)
{
    QJsonObject record;
    record.insert(QStringLiteral("id"), id);
    record.insert(QStringLiteral("rec"), QStringLiteral("skip"));
    writeRecord(record);
}

void OpLog::end(int ok, int failCount, int skipCount, bool cancelled)
{
    if (!isOpen())
        return;
    QJsonObject record;
    if (cancelled)
        record.insert(QStringLiteral("cancelled"), true);
    if (dirty)
        record.insert(QStringLiteral("dirty"), true);
    record.insert(QStringLiteral("ended"), nowIso());
    record.insert(QStringLiteral("fail"), failCount);
    record.insert(QStringLiteral("ok"), ok);
    record.insert(QStringLiteral("rec"), QStringLiteral("end"));
    record.insert(QStringLiteral("skip"), skipCount);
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

QString OpLog::idOf(const QString& journalPath)
{
    static const QRegularExpression name(QStringLiteral("^oplog-\\d{8}T\\d{9}-([0-9a-f]{8})\\.jsonl$"));
    const QRegularExpressionMatch match = name.match(QFileInfo(journalPath).fileName());
    return match.hasMatch() ? match.captured(1) : QString();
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
    record.insert(QStringLiteral("failed"), failed);
    record.insert(QStringLiteral("rec"), QStringLiteral("recovered"));
    record.insert(QStringLiteral("reversed"), reversed);
    record.insert(QStringLiteral("ts"), nowIso());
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

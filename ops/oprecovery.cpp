#include "ops/oprecovery.h"

#include "core/hiddennames.h"
#include "ops/parkguard.h"
#include "ops/proberecovery.h"
#include "ops/verifiedcopy.h"
#include "platform/fileidentity.h"
#include "platform/journallock.h"
#include "platform/processalive.h"
#include "platform/removefile.h"
#include "platform/renamenoreplace.h"
#include "platform/systemtrash.h"
#include "platform/volumeroot.h"
#include "platform/writeprobe.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLockFile>
#include <QSet>
#include <QStorageInfo>
#include <QSysInfo>
#include <QUuid>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Something lies at `path`: a file, a folder or a link, dangling or not.
bool exists(const QString& path)
{
    return fileIdentityOf(path).valid;
}

// The journal recorded identities for this op: a run that writes them
// writes every one its step has, so the lack of one is meaningful.
bool keyed(const JournalOp& op)
{
    return !op.srcId.isEmpty() || !op.tmpId.isEmpty() || !op.dstId.isEmpty();
}

// The file at `path` is the one the journal recorded as `recorded`: where
// the volume keeps its file numbers, found again by the volume's own UUID or
// serial and the number, whatever device it came back on. A number recorded
// where the volume keeps none (FAT, exFAT, a share) proves nothing after a
// remount, and one from an older journal (device and number) counts only
// where the volume keeps its numbers.
bool isRecorded(const QString& path, const QString& recorded)
{
    const FileIdentity wanted = FileIdentity::fromString(recorded);
    if (!wanted.valid)
        return false;
    const FileIdentity now = fileIdentityOf(path);
    return wanted.legacy ? now.durable() && now == wanted : now.isDurablyThe(wanted);
}

// A number recorded as `recorded` can tell whether a file is that one: it
// was taken where the volume keeps its numbers (for an older journal: the
// volume the file lies on keeps them).
bool numberTells(const QString& path, const QString& recorded)
{
    const FileIdentity wanted = FileIdentity::fromString(recorded);
    if (!wanted.valid)
        return false;
    return wanted.legacy ? fileIdentityOf(path).durable() : wanted.durable();
}

bool isPlainFile(const QString& path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && !info.isSymLink() && info.isFile();
}

// XXH3-64 of the file at `path` equals `digest`.
bool holdsDigest(const QString& path, quint64 digest)
{
    QByteArray storage;
    const CopyCore::HashOutcome outcome = CopyCore::hash(path, CopyCore::alignedChunk(storage), [] { return false; });
    return outcome.code == CopyCore::Outcome::Done && outcome.digest == digest;
}

// The file at `path` holds the bytes of the run's finished copy: known by
// its number where the volume keeps one, otherwise by the digest the run
// recorded before the copy took its name, read again.
bool isOwnCopy(const JournalOp& op, const QString& path)
{
    if (!isPlainFile(path))
        return false;
    if (isRecorded(path, op.tmpId))
        return true;
    return op.digested && (op.bytes <= 0 || QFileInfo(path).size() == op.bytes) && holdsDigest(path, op.digest);
}

// The set-aside original lies under the op's parked name. That name (with
// its fresh UUID) was in the journal before the rename that gave it, and no
// one but the run ever used it: whatever is there is the original, on every
// file system and after any remount.
bool parkedOriginalThere(const JournalOp& op)
{
    return !op.parked.isEmpty() && exists(op.parked);
}

// The source is still the whole file the run started from: by the digest
// of the run's copy where the journal has it, else by its recorded number.
bool sourceWhole(const JournalOp& op)
{
    if (!isPlainFile(op.src) || (op.bytes > 0 && QFileInfo(op.src).size() != op.bytes))
        return false;
    if (op.digested)
        return holdsDigest(op.src, op.digest);
    return op.srcId.isEmpty() || isRecorded(op.src, op.srcId);
}

// The recorded source number was taken on a volume that keeps no numbers
// (FAT, exFAT, a share), so nothing can show that a file is the one moved.
bool sourceNumberFleeting(const JournalOp& op)
{
    const FileIdentity recorded = FileIdentity::fromString(op.srcId);
    return recorded.valid && !recorded.legacy && !recorded.durable();
}

// A copy is written under its marked temporary name first; whatever lies
// under that name is the run's own partial or unplaced copy. The op record
// names the file before it is made, with a fresh UUID in the name, and only
// the run ever made a file by it.
bool removeOwnTemporary(const JournalOp& op, OpRecovery::UndoContext* context)
{
    if (op.tmp.isEmpty())
        return false;
    // Killed while a placeholder held the finished copy's name for it (a
    // volume without a no-replace rename): it names the run's own copy.
    removeRenamePlaceholder(op.dst, op.tmp);
    if (!isPlainFile(op.tmp) || !removeFile(op.tmp))
        return false;
    if (context)
        ++context->incompleteCopiesRemoved;
    return true;
}

QString bothNamesMessage(const JournalOp& op)
{
    return QStringLiteral("Left both %1 and %2 — the move was cut off and the file is under both names now; neither "
                          "was removed.")
        .arg(op.src, op.dst);
}

// Two plain files of the same size and the same bytes.
bool sameBytes(const QString& a, const QString& b)
{
    if (!isPlainFile(a) || !isPlainFile(b) || QFileInfo(a).size() != QFileInfo(b).size())
        return false;
    QByteArray storage;
    const CopyCore::HashOutcome first = CopyCore::hash(a, CopyCore::alignedChunk(storage), [] { return false; });
    return first.code == CopyCore::Outcome::Done && holdsDigest(b, first.digest);
}

QString nameTakenMessage(const JournalOp& op)
{
    return QStringLiteral("Left %1 where it is — %2 is taken now, so it wasn't moved back.").arg(op.dst, op.src);
}

qint64 sizeOf(const QString& path)
{
    return QFileInfo(path).size();
}

// A destination that cannot be the finished result of its op.
bool isPartial(const JournalOp& op, const QString& path)
{
    return !op.done && op.bytes >= 1 && sizeOf(path) != op.bytes;
}

bool onDifferentVolumes(const QString& file, const QString& folder)
{
    const QString a = volumeRootPath(file);
    const QString b = volumeRootPath(folder);
    return !a.isEmpty() && !b.isEmpty() && a != b;
}

// Puts `from` back under `to`, which must be free. Within a volume that is a
// rename. Across volumes the file is copied beside `to` under a hidden name,
// verified and committed, then given its name; `from` goes only after that,
// so a kill at any moment leaves a whole file under a real name.
bool moveBack(const QString& from, const QString& to, OpRecovery::UndoContext* context)
{
    const FileIdentity fromIdentity = fileIdentityOf(from);
    const QString folder = QFileInfo(to).absolutePath();
    if (context)
        context->commits.makePath(folder);
    else
        QDir().mkpath(folder);
    if (renameNoReplace(from, to))
        return true;
    if (!onDifferentVolumes(from, folder))
        return false;
    const QString temp = ParkGuard::besideName(to, QStringLiteral("."), recoveryMarker);
    if (verifiedCopy(from, temp, true, nullptr) != int(CopyCore::Outcome::Done))
        return false;
    if (!renameNoReplace(temp, to)) {
        removeFile(temp);
        return false;
    }
    // The copy now stands under its name; what goes is the file that was
    // copied, not whatever took its place meanwhile.
    if (fileIdentityOf(from) == fromIdentity)
        removeFile(from);
    return true;
}

int idOf(const QJsonObject& record)
{
    const QJsonValue value = record.value(QStringLiteral("id"));
    return value.isDouble() ? value.toInt(-1) : -1;
}

QString text(const QJsonObject& record, const char* key)
{
    return record.value(QLatin1String(key)).toString();
}

// The originals a move run set aside for items it settled as done are no
// longer wanted once its end record is written; it removes them only after
// that record, so an ended move journal may still name some. One goes only
// when the journal shows it is the set-aside original (its identity) and the
// moved file stands at its name; older journals leave it in place. A copy's
// set-aside original is left as it is.
QStringList removeSettledParkedFiles(const ParsedJournal& journal)
{
    QStringList left;
    if (journal.kind != OpLog::Move || !journal.hasEnd)
        return left;
    for (const JournalOp& op : journal.ops) {
        if (!op.done || op.dstId.isEmpty() || !exists(op.parked)
            || !OpRecovery::implausibility(journal.kind, op).isEmpty() || !OpRecovery::opBelongsToRun(journal, op))
            continue;
        const bool renamedHere = op.tmp.isEmpty() && sourceNumberFleeting(op) && isPlainFile(op.dst)
            && (op.bytes <= 0 || QFileInfo(op.dst).size() == op.bytes);
        const bool movedFileThere = isOwnCopy(op, op.dst) || isRecorded(op.dst, op.srcId) || renamedHere;
        // The hidden name is the run's own; the file under it goes only
        // once its replacement is shown to stand at its name.
        if (movedFileThere && removeFile(op.parked))
            continue;
        left.append(QStringLiteral("Left %1 where it is — it is the file a finished move replaced, but the moved file "
                                   "isn't at %2 now.")
                        .arg(QDir::toNativeSeparators(op.parked), QDir::toNativeSeparators(op.dst)));
    }
    return left;
}

QString incompleteCopiesText(int count)
{
    return count == 1 ? QStringLiteral(", removed 1 incomplete copy")
                      : QStringLiteral(", removed %1 incomplete copies").arg(count);
}

bool isFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// A delete run tries the system trash of each volume with a probe file named
// after its journal, in the folder of the volume's first file; a kill can
// leave it there or in the trash.
void removeTrashProbes(const ParsedJournal& journal)
{
    const QString id = OpLog::idOf(journal.path);
    if (id.isEmpty())
        return;
    const QDateTime since = QDateTime::fromString(journal.started, Qt::ISODateWithMs);
    QSet<QString> folders;
    QSet<QString> roots;
    for (const JournalOp& op : journal.ops) {
        if (!OpRecovery::implausibility(journal.kind, op).isEmpty())
            continue;
        const QString folder = QFileInfo(op.src).absolutePath();
        if (folders.contains(folder))
            continue;
        folders.insert(folder);
        const QString probe = trashProbePath(folder, id);
        QFile::remove(probe);
        const QString root = volumeRootPath(folder);
        if (!since.isValid() || roots.contains(root))
            continue;
        roots.insert(root);
        for (const TrashedItem& item : findTrashedItems(probe, since))
            removeFromTrash(item.file);
    }
}

struct JournalOutcome
{
    int putBack = 0;
    int failures = 0;
    int incompleteCopiesRemoved = 0;
    QStringList errors;
};

// ---- reading a journal --------------------------------------------------

constexpr qsizetype maxPathLength = 32767;       // the longest path Windows takes
constexpr qsizetype maxNameLength = 255;         // the longest name any supported file system takes
constexpr qint64 maxByteCount = qint64(1) << 53; // exact in a JSON number

void readRecord(ParsedJournal& journal, QHash<int, qsizetype>& positions, const QByteArray& rawLine)
{
    const QByteArray line = rawLine.trimmed();
    if (line.isEmpty())
        return;
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return;
    const QJsonObject record = document.object();
    const QString rec = text(record, "rec");
    if (rec == QLatin1String("begin")) {
        journal.kind = OpLog::parseKind(text(record, "kind"));
        journal.meta = record.value(QStringLiteral("meta")).toObject();
        journal.started = text(record, "started");
        journal.pid = record.value(QStringLiteral("pid")).toInteger(0);
        journal.host = text(record, "host");
        journal.locked = record.value(QLatin1String(OpLog::LockKey)).toBool(false);
    } else if (rec == QLatin1String("op")) {
        JournalOp op;
        op.id = idOf(record);
        op.src = text(record, "src");
        op.dst = text(record, "dst");
        const QJsonValue bytes = record.value(QStringLiteral("bytes"));
        // A size that is not a whole number in range marks the op as one no
        // run wrote.
        op.bytes = bytes.isUndefined() ? 0
            : bytes.isDouble() && bytes.toDouble() >= 0 && bytes.toDouble() <= double(maxByteCount)
                && bytes.toDouble() == double(bytes.toInteger(-1))
            ? bytes.toInteger(0)
            : -1;
        op.parked = text(record, "parked");
        op.srcId = text(record, OpLog::SourceIdKey);
        op.tmp = text(record, OpLog::TempKey);
        op.tmpId = text(record, OpLog::TempIdKey);
        op.dstId = text(record, OpLog::ParkedIdKey);
        positions.insert(op.id, journal.ops.size());
        journal.ops.append(op);
    } else if (rec == QLatin1String("done") || rec == QLatin1String("fail") || rec == QLatin1String("skip")) {
        const auto found = positions.constFind(idOf(record));
        if (found == positions.constEnd())
            return;
        JournalOp& op = journal.ops[*found];
        if (rec == QLatin1String("done")) {
            op.done = true;
            op.final = text(record, "final");
        } else if (rec == QLatin1String("fail")) {
            op.failed = true;
            if (record.value(QStringLiteral("dirty")).toBool(false)) {
                op.dirty = true;
                journal.dirty = true;
            }
        } else {
            op.skipped = true;
        }
    } else if (rec == QLatin1String("tmp")) {
        // The identity of the temporary file the op named, taken from its
        // handle once it had been made.
        const auto found = positions.constFind(idOf(record));
        if (found == positions.constEnd())
            return;
        JournalOp& op = journal.ops[*found];
        if (!op.tmp.isEmpty() && op.tmpId.isEmpty())
            op.tmpId = text(record, OpLog::TempIdKey);
    } else if (rec == QLatin1String("sum")) {
        // The digest of the op's finished copy, written before the copy
        // took its name.
        const auto found = positions.constFind(idOf(record));
        if (found == positions.constEnd())
            return;
        JournalOp& op = journal.ops[*found];
        const QString hex = text(record, OpLog::DigestKey);
        bool ok = false;
        const quint64 digest = hex.toULongLong(&ok, 16);
        if (ok && hex.size() == 16 && !op.tmp.isEmpty()) {
            op.digest = digest;
            op.digested = true;
        }
    } else if (rec == QLatin1String("end")) {
        journal.hasEnd = true;
        journal.cancelled = record.value(QStringLiteral("cancelled")).toBool(false);
    } else if (rec == QLatin1String("recovered")) {
        journal.recovered = true;
    }
}

// Reads the whole journal through its open handle in fixed chunks. A line
// longer than OpRecovery::MaxLineBytes is passed over as it streams by, so
// no line is held longer than that and every byte is looked at once.
ParsedJournal readJournal(JournalLock& file)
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
                if (pending.size() + (lineEnd - at) > OpRecovery::MaxLineBytes) {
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

// ---- what a run could have written --------------------------------------

QString pathProblem(const QString& path, const char* what)
{
    const QString name = QLatin1String(what);
    if (path.isEmpty())
        return name + QStringLiteral(" is empty");
    if (path.size() > maxPathLength)
        return name + QStringLiteral(" is too long");
    if (!QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path || path.contains(QChar(0)))
        return name + QStringLiteral(" is not a full, plain path");
    qsizetype from = 0;
    while (from < path.size()) {
        qsizetype next = path.indexOf(QLatin1Char('/'), from);
        if (next < 0)
            next = path.size();
        if (next - from > maxNameLength)
            return name + QStringLiteral(" has a name that is too long");
        from = next + 1;
    }
    return {};
}

// `path` is `dst` given `marker` and a UUID in the same folder, as
// ParkGuard::besideName makes it: the name before the marker is the
// destination's, or, where that was too long, its stem cut short followed
// by its extension.
bool isBesideName(const QString& path, const QString& dst, const QString& marker)
{
    const QFileInfo info(path);
    const QFileInfo target(dst);
    if (info.path() != target.path())
        return false;
    const QString name = info.fileName();
    const qsizetype at = name.lastIndexOf(marker);
    if (at < 0)
        return false;
    const QString uuid = name.mid(at + marker.size());
    if (uuid.size() != 36 || QUuid::fromString(uuid).toString(QUuid::WithoutBraces) != uuid)
        return false;
    const QString before = name.left(at);
    const QString dstName = target.fileName();
    if (before == dstName)
        return true;
    QString stem = dstName;
    QString extension;
    const qsizetype dot = dstName.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && dstName.size() - dot <= 16) {
        stem = dstName.left(dot);
        extension = dstName.mid(dot);
    }
    if (!before.endsWith(extension))
        return false;
    const QString shortStem = before.left(before.size() - extension.size());
    return shortStem.size() < stem.size() && stem.startsWith(shortStem);
}

bool inOwnTrash(const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    return parts.size() >= 3 && parts.mid(0, parts.size() - 1).contains(ownTrashFolderName);
}

bool inSomeTrash(const QString& path)
{
    return inOwnTrash(path) || !trashRecordOf(path).isEmpty();
}

bool identityProblem(const QString& text)
{
    return !text.isEmpty() && !FileIdentity::fromString(text).valid;
}

QString leftAloneLine(const JournalOp& op, const QString& why)
{
    return QStringLiteral("Left an entry for %1 alone — it isn't one ClipHarbour could have written (%2).")
        .arg(op.src.isEmpty() ? QStringLiteral("an unnamed file") : op.src.left(300), why);
}

QString notOfRunLine(const JournalOp& op, const QString& why)
{
    return QStringLiteral("Left an entry for %1 alone — it doesn't belong to the run that journaled it (%2).")
        .arg(op.src.isEmpty() ? QStringLiteral("an unnamed file") : op.src.left(300), why);
}

// `name` is `original` or a Keep Both name made from it (".Copy.NN" before
// the extension, once or more).
bool isNameOrCopyName(const QString& name, const QString& original)
{
    if (name == original)
        return true;
    const QFileInfo info(original);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix();
    QString rest = name;
    if (!suffix.isEmpty()) {
        if (!rest.endsWith(QLatin1Char('.') + suffix))
            return false;
        rest.chop(suffix.size() + 1);
    }
    if (!rest.startsWith(base))
        return false;
    rest = rest.mid(base.size());
    static const QRegularExpression tags(QStringLiteral("^(\\.Copy\\.\\d{2,3})+$"));
    return tags.match(rest).hasMatch();
}

// `path` lies below the folder `folder`.
bool isBelow(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    QString prefix = QDir::cleanPath(folder);
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    return path.size() > prefix.size() && path.startsWith(prefix);
}

// A place in the program's own trash mirrors the source: the folders after
// the trash folder's name end the source's folder, and the name is the
// source's or a Keep Both name of it.
QString ownTrashMismatch(const QString& place, const QString& src)
{
    const QString marker = QLatin1Char('/') + QString(ownTrashFolderName) + QLatin1Char('/');
    const qsizetype at = place.lastIndexOf(marker);
    if (at < 0)
        return QStringLiteral("a trash place outside the trash");
    const QString mirrored = place.mid(at + marker.size());
    const QFileInfo inTrash(mirrored);
    const QFileInfo source(src);
    if (!isNameOrCopyName(inTrash.fileName(), source.fileName()))
        return QStringLiteral("a trash place under another name than the file's");
    const QString folder = inTrash.path() == QLatin1String(".") ? QString() : inTrash.path();
    if (!folder.isEmpty() && !(source.path() + QLatin1Char('/')).endsWith(QLatin1Char('/') + folder + QLatin1Char('/')))
        return QStringLiteral("a trash place in another folder than the file's");
    return {};
}

// ---- the journal folder ---------------------------------------------------

enum class FolderTrouble { None, ReadOnly, Full, Other };

FolderTrouble folderTrouble(const QString& folder)
{
    QString path = folder + QLatin1Char('/');
    path += writeProbeMarker;
    QFile probe(path + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return probe.error() == QFileDevice::ResourceError ? FolderTrouble::Full : FolderTrouble::ReadOnly;
    const bool wrote = probe.write(QByteArray(512, 'x')) == 512 && probe.flush();
    const QFileDevice::FileError error = probe.error();
    probe.close();
    probe.remove();
    if (wrote)
        return FolderTrouble::Other;
    return error == QFileDevice::ResourceError || error == QFileDevice::WriteError ? FolderTrouble::Full
                                                                                   : FolderTrouble::Other;
}

QString folderTroubleNotice(const QString& folder, FolderTrouble trouble)
{
    const QString after = QStringLiteral(" Start ClipHarbour again afterwards to put back what the interrupted "
                                         "operations left.");
    switch (trouble) {
    case FolderTrouble::ReadOnly:
        return QStringLiteral("Nothing was recovered: the journal folder %1 can't be written to (read-only, or no "
                              "permission). Make it writable.")
                   .arg(QDir::toNativeSeparators(folder))
            + after;
    case FolderTrouble::Full:
        return QStringLiteral("Nothing was recovered: the disk that holds the journal folder %1 is full. Free some "
                              "space on it.")
                   .arg(QDir::toNativeSeparators(folder))
            + after;
    case FolderTrouble::Other:
    case FolderTrouble::None:
        break;
    }
    return QStringLiteral("Nothing was recovered: the journal folder %1 can't be used. Check that it is writable "
                          "and its disk has room.")
               .arg(QDir::toNativeSeparators(folder))
        + after;
}

QStringList journalNames(const QDir& folder)
{
    // System lists links whose target is gone as well, so that a planted
    // link is seen and reported rather than passed over.
    return folder.entryList({QStringLiteral("oplog-*.jsonl")}, QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
}

// The folders the undo of `journal` may have renamed files in and out of:
// where files went back to (committed first), then where they came from.
void noteTouchedFolders(const ParsedJournal& journal, FolderCommits& commits)
{
    auto folderOf = [](const QString& path) { return path.isEmpty() ? QString() : QFileInfo(path).absolutePath(); };
    auto isFolder = [](const QString& folder) { return !folder.isEmpty() && QFileInfo(folder).isDir(); };
    for (const JournalOp& op : journal.ops) {
        if ((journal.hasEnd && !op.dirty) || !OpRecovery::implausibility(journal.kind, op).isEmpty())
            continue;
        if (const QString folder = folderOf(op.src); isFolder(folder))
            commits.noteInto(folder);
        for (const QString& path : {op.dst, op.final, op.parked, op.tmp})
            if (const QString folder = folderOf(path); isFolder(folder))
                commits.noteOutOf(folder);
    }
}

void removeJournal(const QString& path, const FileIdentity& identity)
{
    if (fileIdentityOf(path) == identity)
        removeFile(path);
}

} // namespace

OpRecovery::Summary OpRecovery::run(const QString& dir)
{
    const QString folder = dir.isEmpty() ? OpLog::defaultDir() : dir;
    // Two instances recovering the same journals would each act on files the
    // other is changing. The lock goes stale only when its owner has died.
    std::optional<QLockFile> lock;
    if (QFileInfo(folder).isDir()) {
        lock.emplace(folder + QStringLiteral("/recovery.lock"));
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0)) {
            if (lock->error() == QLockFile::LockFailedError) {
                qInfo("Another ClipHarbour is recovering the interrupted operations; this one leaves them alone.");
                return {};
            }
            // The folder cannot even take the lock file: nothing in it can be
            // recovered until it is mended, and the user must know which.
            Summary summary;
            if (!journalNames(QDir(folder)).isEmpty())
                summary.notices.append(folderTroubleNotice(folder, folderTrouble(folder)));
            return summary;
        }
    }

    const QDir journalFolder(folder);
    const QStringList names = journalFolder.exists() ? journalNames(journalFolder) : QStringList();
    const QString thisHost = QSysInfo::machineHostName();
    QList<JournalOutcome> outcomes(names.size());
    QList<OpLog::Kind> kinds(names.size(), OpLog::Move);
    Summary summary;

    // Newest first: a file that two interrupted runs moved one after the
    // other only gets back to where it started when the later run is undone
    // first, as the ops inside one journal are.
    for (qsizetype i = names.size() - 1; i >= 0; --i) {
        const QString path = journalFolder.filePath(names.at(i));
        JournalLock file(path);
        if (file.status == JournalLock::Link) {
            summary.notices.append(QStringLiteral("Left %1 alone — it is a link, not a journal file, so nothing it "
                                                  "names was touched.")
                                       .arg(QDir::toNativeSeparators(path)));
            continue;
        }
        // A journal whose lock is held belongs to a run that is still going,
        // here or on another computer that shares the folder.
        if (file.status != JournalLock::Open || !file.tryLock())
            continue;
        const FileIdentity identity = fileIdentityOf(path);
        // Empty under its lock: its run died before the first record, or is
        // between creating the file and locking it, and then starts over
        // with a new one when it finds this one gone. Nothing to undo.
        if (file.size() == 0) {
            removeJournal(path, identity);
            continue;
        }

        ParsedJournal journal = readJournal(file);
        kinds[i] = journal.kind;
        if (journal.recovered) {
            removeJournal(path, identity);
            continue;
        }
        // Another computer's paths name its own drives; undone here they
        // would name other files.
        if (journal.host != thisHost) {
            summary.notices.append(
                QStringLiteral("Left the journal %1 alone: its %2 was started on the computer \"%3\", so it must be "
                               "recovered on that computer.")
                    .arg(QDir::toNativeSeparators(path), OpLog::kindName(journal.kind),
                         journal.host.isEmpty() ? QStringLiteral("(unknown)") : journal.host.left(255)));
            continue;
        }
        if (journal.hasEnd && !journal.dirty) {
            summary.notices.append(removeSettledParkedFiles(journal));
            removeJournal(path, identity);
            continue;
        }
        // A journal that no lock covers (written before runs held one) keeps
        // the process test.
        if (!journal.locked && journal.pid >= 1
            && isPossibleJournalWriter(journal.pid, QDateTime::fromString(journal.started, Qt::ISODateWithMs))) {
            continue;
        }

        JournalOutcome& outcome = outcomes[i];
        UndoContext context;
        context.journalStarted = QDateTime::fromString(journal.started, Qt::ISODateWithMs);
        for (qsizetype k = journal.ops.size() - 1; k >= 0; --k) {
            const JournalOp& op = journal.ops.at(k);
            if (journal.hasEnd && !op.dirty)
                continue;
            const QString problem = implausibility(journal.kind, op);
            if (!problem.isEmpty()) {
                outcome.errors.append(leftAloneLine(op, problem));
                ++outcome.failures;
                continue;
            }
            if (const QString mismatch = runMismatch(journal, op); !mismatch.isEmpty()) {
                outcome.errors.append(notOfRunLine(op, mismatch));
                ++outcome.failures;
                continue;
            }
            const UndoResult result = undoOp(journal.kind, op, outcome.errors, &context);
            if (result == PutBack)
                ++outcome.putBack;
            else if (result == UndoFailed)
                ++outcome.failures;
        }
        outcome.incompleteCopiesRemoved = context.incompleteCopiesRemoved;
        noteTouchedFolders(journal, context.commits);
        outcome.errors.append(removeSettledParkedFiles(journal));
        if (journal.kind == OpLog::Delete)
            removeTrashProbes(journal);

        const QString mxfRoot = journal.meta.value(QLatin1String(OpLog::MxfRootKey)).toString();
        if (journal.kind == OpLog::Rebalance && !mxfRoot.isEmpty()
            && pathProblem(mxfRoot, OpLog::MxfRootKey).isEmpty()) {
            const ProbeRecoveryResult probes = recoverStrandedProbes(mxfRoot);
            outcome.putBack += int(probes.restored.size());
            for (const QString& name : probes.stranded) {
                outcome.errors.append(
                    QStringLiteral("A pre-flight rename is still stranded as '%1' — its original name may be taken.")
                        .arg(name));
                ++outcome.failures;
            }
        }

        // What the undo renamed and removed is on the disk before the record
        // that says it is done; otherwise the next start looks again.
        QStringList uncommitted;
        if (context.commits.commitAll(&uncommitted)) {
            OpLog::appendRecovered(file, outcome.putBack, outcome.failures);
        } else {
            summary.notices.append(
                QStringLiteral("The disk didn't confirm the changes recovery made in %1; the "
                               "interrupted %2 is looked at again at the next start.")
                    .arg(QDir::toNativeSeparators(uncommitted.value(0)), OpLog::kindName(journal.kind)));
        }
    }

    for (qsizetype i = 0; i < names.size(); ++i) {
        const JournalOutcome& outcome = outcomes.at(i);
        if (outcome.putBack == 0 && outcome.failures == 0 && outcome.incompleteCopiesRemoved == 0)
            continue;
        ++summary.operationsRecovered;
        summary.filesPutBack += outcome.putBack;
        summary.failures += outcome.failures;
        summary.incompleteCopiesRemoved += outcome.incompleteCopiesRemoved;
        QString line = QStringLiteral("Recovered an interrupted %1 — %2 file(s) put back")
                           .arg(OpLog::kindName(kinds.at(i)))
                           .arg(outcome.putBack);
        if (outcome.incompleteCopiesRemoved > 0)
            line += incompleteCopiesText(outcome.incompleteCopiesRemoved);
        line += QLatin1Char('.');
        if (outcome.failures >= 1)
            line += QStringLiteral(" %1 couldn't be undone.").arg(outcome.failures);
        summary.messages.append(line);
        summary.messages.append(outcome.errors);
    }
    // Newest first above; the notices read in journal order like the rest.
    std::reverse(summary.notices.begin(), summary.notices.end());
    return summary;
}

QList<ParsedJournal> OpRecovery::listJournals(const QString& dir)
{
    const QDir folder(dir.isEmpty() ? OpLog::defaultDir() : dir);
    QList<ParsedJournal> journals;
    if (!folder.exists())
        return journals;
    for (const QString& name : journalNames(folder)) {
        if (std::optional<ParsedJournal> journal = parseJournal(folder.filePath(name)))
            journals.append(std::move(*journal));
    }
    return journals;
}

std::optional<ParsedJournal> OpRecovery::parseJournal(const QString& path)
{
    JournalLock file(path);
    if (file.status != JournalLock::Open)
        return std::nullopt;
    return readJournal(file);
}

QString OpRecovery::implausibility(OpLog::Kind kind, const JournalOp& op)
{
    if (op.id < 0)
        return QStringLiteral("no id");
    if (op.bytes < 0)
        return QStringLiteral("a size out of range");
    if (const QString problem = pathProblem(op.src, "the source"); !problem.isEmpty())
        return problem;
    if (identityProblem(op.srcId) || identityProblem(op.tmpId) || identityProblem(op.dstId))
        return QStringLiteral("an identity that is not one");
    if (kind == OpLog::Delete) {
        if (!op.parked.isEmpty() || !op.tmp.isEmpty())
            return QStringLiteral("a delete that sets files aside");
        if (!op.dst.isEmpty()) {
            if (const QString problem = pathProblem(op.dst, "the trash place"); !problem.isEmpty())
                return problem;
            if (!inOwnTrash(op.dst))
                return QStringLiteral("a trash place outside the trash");
        }
        if (!op.final.isEmpty()) {
            if (const QString problem = pathProblem(op.final, "the trashed file"); !problem.isEmpty())
                return problem;
            if (!inSomeTrash(op.final))
                return QStringLiteral("a trashed file outside a trash");
        }
        return {};
    }
    if (const QString problem = pathProblem(op.dst, "the destination"); !problem.isEmpty())
        return problem;
    if (op.dst == op.src)
        return QStringLiteral("the source is the destination");
    const FileIdentity source = fileIdentityOf(op.src);
    if (source.valid && source == fileIdentityOf(op.dst))
        return QStringLiteral("the source and the destination are one file");
    if (!op.final.isEmpty())
        return QStringLiteral("a trashed file for a file that went nowhere near a trash");
    if (!op.parked.isEmpty()) {
        const QString marker = kind == OpLog::Copy ? QString(copyReplaceMarker)
            : kind == OpLog::Move                  ? QString(moveReplaceMarker)
                                                   : QString();
        if (marker.isEmpty() || !isBesideName(op.parked, op.dst, marker))
            return QStringLiteral("a set-aside name of the wrong shape");
    }
    if (!op.tmp.isEmpty()) {
        if (kind == OpLog::Rebalance || !isBesideName(op.tmp, op.dst, copyTempMarker))
            return QStringLiteral("a temporary name of the wrong shape");
    }
    return {};
}

OpRecovery::UndoResult OpRecovery::undoOp(OpLog::Kind kind, const JournalOp& op, QStringList& errors,
                                          UndoContext* context)
{
    switch (kind) {
    case OpLog::Move:
    case OpLog::Rebalance:
        return undoMove(op, errors, context);
    case OpLog::Delete:
        return undoDelete(op, errors, context);
    case OpLog::Copy: {
        removeOwnTemporary(op, context);
        if (op.done || op.skipped || (op.failed && !op.dirty))
            return NothingToUndo;
        if (parkedOriginalThere(op)) {
            // The original goes back only where nothing but the run's own
            // copy stands in its way.
            if (exists(op.dst) && !(isOwnCopy(op, op.dst) && removeFile(op.dst))) {
                errors.append(restoreFailedMessage(op, true));
                return UndoFailed;
            }
            return restoreParked(op, errors, true) ? PutBack : UndoFailed;
        }
        // A copy cut short in an older journal left its bytes under the real
        // name; nothing there shows whose file that is now, so it stays and
        // the user hears of it. With a parked name announced but not taken,
        // the file at the destination is still the user's original.
        if (!keyed(op) && op.parked.isEmpty() && exists(op.src) && exists(op.dst) && isPartial(op, op.dst)) {
            errors.append(QStringLiteral("Left %1 where it is — it may be an incomplete copy of %2, but nothing "
                                         "shows it is this run's own.")
                              .arg(op.dst, op.src));
            return UndoFailed;
        }
        return NothingToUndo;
    }
    }
    return NothingToUndo;
}

OpRecovery::UndoResult OpRecovery::undoMove(const JournalOp& op, QStringList& errors, UndoContext* context)
{
    removeOwnTemporary(op, context);
    if ((op.failed && !op.dirty) || op.skipped)
        return NothingToUndo;

    const bool withIdentities = keyed(op);
    const bool parkedWaiting = parkedOriginalThere(op);

    if (exists(op.src)) {
        if (exists(op.dst)) {
            if (isOwnCopy(op, op.dst)) {
                // The run's whole copy, given its name before the source was
                // removed: the source still being whole, the copy goes.
                if (!sourceWhole(op)) {
                    errors.append(QStringLiteral("Left the copy at %1 — the original %2 has changed since, so "
                                                 "both stay.")
                                      .arg(op.dst, op.src));
                    // The file it replaced stays set aside: say where.
                    if (parkedWaiting)
                        errors.append(restoreFailedMessage(op, false));
                    return UndoFailed;
                }
                if (!removeFile(op.dst)) {
                    errors.append(QStringLiteral("Couldn't remove the copy at %1; the original is still at %2.")
                                      .arg(op.dst, op.src));
                    return UndoFailed;
                }
                if (context)
                    ++context->incompleteCopiesRemoved;
            } else if (!op.parked.isEmpty() && !parkedWaiting) {
                // Killed after the op record, before the park rename: the
                // file at the destination is still the user's.
                return NothingToUndo;
            } else if (parkedWaiting) {
                if (withIdentities && op.tmp.isEmpty() && sameBytes(op.src, op.dst))
                    errors.append(bothNamesMessage(op));
                errors.append(restoreFailedMessage(op, false));
                return UndoFailed;
            } else if (withIdentities && !isRecorded(op.dst, op.srcId)) {
                // Not shown to be the run's file. A power cut between the
                // commits of the two folders of a rename, on a volume that
                // journals no names, leaves the moved file under both: the
                // same bytes under both names. Neither goes; the user hears
                // of both.
                if (sameBytes(op.src, op.dst)) {
                    errors.append(bothNamesMessage(op));
                    return UndoFailed;
                }
                // Someone else's file: the run never got as far as the
                // destination.
                return NothingToUndo;
            } else {
                // The moved file, or what may be the run's copy, with the
                // source's name taken as well.
                errors.append(nameTakenMessage(op));
                return UndoFailed;
            }
        }
        if (!parkedWaiting)
            return NothingToUndo;
        if (!restoreParked(op, errors, false))
            return UndoFailed;
        return op.dirty ? PutBack : NothingToUndo;
    }

    if (exists(op.dst)) {
        const bool ownCopy = isOwnCopy(op, op.dst);
        // A file renamed on a volume that keeps no numbers has none to be
        // known by: what stands whole at the name only the run's rename
        // could have freed the source for goes back under the source's name,
        // never over anything.
        const bool renamedHere =
            op.tmp.isEmpty() && sourceNumberFleeting(op) && isPlainFile(op.dst) && !isPartial(op, op.dst);
        if (withIdentities && !ownCopy && !renamedHere && !isRecorded(op.dst, op.srcId)) {
            errors.append(QStringLiteral("Couldn't put %1 back — the file at %2 isn't the one this run moved.")
                              .arg(op.src, op.dst));
            if (parkedWaiting)
                errors.append(restoreFailedMessage(op, false));
            return UndoFailed;
        }
        if (isPartial(op, op.dst)) {
            errors.append(QStringLiteral("Left a partial copy of %1 where it was — the original was "
                                         "already gone, so nothing got overwritten.")
                              .arg(op.src));
            return UndoFailed;
        }
        if (!moveBack(op.dst, op.src, context)) {
            errors.append(QStringLiteral("Couldn't move %1 back to %2.").arg(op.dst, op.src));
            return UndoFailed;
        }
        if (parkedWaiting)
            return restoreParked(op, errors, false) ? PutBack : UndoFailed;
        return PutBack;
    }

    errors.append(
        QStringLiteral("Couldn't put %1 back — neither the original nor the moved copy is there now.").arg(op.src));
    // The original that was set aside is still the user's file; give it its
    // name back rather than leave it hidden.
    if (parkedWaiting)
        restoreParked(op, errors, false);
    return UndoFailed;
}

OpRecovery::UndoResult OpRecovery::undoDelete(const JournalOp& op, QStringList& errors, UndoContext* context)
{
    if (op.failed || op.skipped)
        return NothingToUndo;
    const QDateTime since = context ? context->journalStarted : QDateTime();
    if (exists(op.src)) {
        // A kill inside the system trash's own steps can leave its record of
        // the file without the file.
        if (!op.done && since.isValid()) {
            for (const TrashedItem& item : findTrashedItems(op.src, since)) {
                if (!QFileInfo::exists(item.file))
                    QFile::remove(item.record);
            }
        }
        return NothingToUndo;
    }
    // The deleted file keeps its identity in the trash; where the journal
    // has it, nothing else is taken for it.
    // Where the volume keeps no numbers, its size is all there is to go by;
    // bringing a file back from a trash never replaces anything.
    auto isTheFile = [&op](const QString& path) {
        if (!isFile(path))
            return false;
        if (numberTells(path, op.srcId))
            return isRecorded(path, op.srcId);
        return op.bytes <= 0 || sizeOf(path) == op.bytes;
    };
    QString from;
    if (exists(op.final)) {
        if (numberTells(op.final, op.srcId) && !isRecorded(op.final, op.srcId)) {
            errors.append(QStringLiteral("Couldn't restore %1 — the file at %2 in the Trash isn't the one that was "
                                         "deleted.")
                              .arg(op.src, op.final));
            return UndoFailed;
        }
        from = op.final;
    }
    if (op.final.isEmpty()) {
        // No place recorded: the run's own trash target was written with the
        // op, and the system trash's record names the file it took.
        if (isTheFile(op.dst)) {
            from = op.dst;
        } else if (since.isValid()) {
            for (const TrashedItem& item : findTrashedItems(op.src, since)) {
                if (isTheFile(item.file)) {
                    from = item.file;
                    break;
                }
            }
        }
    }
    if (!from.isEmpty()) {
        if (moveBack(from, op.src, context)) {
            // Without its record the trash would list a dead entry.
            removeTrashRecord(from);
            return PutBack;
        }
        errors.append(QStringLiteral("Couldn't restore %1 from the Trash.").arg(op.src));
        return UndoFailed;
    }
    errors.append(
        QStringLiteral("Couldn't restore %1 — it's no longer in the Trash.").arg(QFileInfo(op.src).fileName()));
    return UndoFailed;
}

bool OpRecovery::restoreParked(const JournalOp& op, QStringList& errors, bool afterCopy)
{
    if (renameNoReplace(op.parked, op.dst))
        return true;
    errors.append(restoreFailedMessage(op, afterCopy));
    return false;
}

QString OpRecovery::restoreFailedMessage(const JournalOp& op, bool afterCopy)
{
    return QStringLiteral("Couldn't put the original %1 back%2 — it's still in the same folder, named '%3'.")
        .arg(op.dst, afterCopy ? QStringLiteral(" after an interrupted copy") : QString(),
             QFileInfo(op.parked).fileName());
}

QString OpRecovery::runMismatch(const ParsedJournal& journal, const JournalOp& op)
{
    switch (journal.kind) {
    case OpLog::Copy:
    case OpLog::Move: {
        const QString destination = journal.meta.value(QStringLiteral("dest")).toString();
        if (destination.isEmpty() || !pathProblem(destination, "the run's destination").isEmpty())
            return QStringLiteral("its run names no destination");
        if (!isBelow(op.dst, destination))
            return QStringLiteral("a destination outside the run's");
        if (!isNameOrCopyName(QFileInfo(op.dst).fileName(), QFileInfo(op.src).fileName()))
            return QStringLiteral("a destination under another name than the source's");
        return {};
    }
    case OpLog::Delete:
        if (!op.dst.isEmpty())
            if (const QString why = ownTrashMismatch(op.dst, op.src); !why.isEmpty())
                return why;
        if (inOwnTrash(op.final))
            return ownTrashMismatch(op.final, op.src);
        return {};
    case OpLog::Rebalance:
        return {};
    }
    return {};
}

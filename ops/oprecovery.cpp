#include "ops/oprecovery.h"

#include "ops/parkguard.h"
#include "ops/verifiedcopy.h"
#include "platform/processalive.h"
#include "platform/removefile.h"
#include "platform/renamenoreplace.h"
#include "platform/systemtrash.h"
#include "platform/volumeroot.h"
#include "rebalance/rebalancer.h"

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

#include <cstring>
#include <optional>

namespace {

bool exists(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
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

bool sameContents(const QString& a, const QString& b)
{
    QFile fa(a);
    QFile fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    constexpr qint64 chunk = 1024 * 1024;
    QByteArray ba(chunk, Qt::Uninitialized);
    QByteArray bb(chunk, Qt::Uninitialized);
    for (;;) {
        const qint64 ra = fa.read(ba.data(), chunk);
        const qint64 rb = fb.read(bb.data(), chunk);
        if (ra < 0 || rb < 0 || ra != rb)
            return false;
        if (ra == 0)
            return true;
        if (std::memcmp(ba.constData(), bb.constData(), size_t(ra)) != 0)
            return false;
    }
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
bool moveBack(const QString& from, const QString& to)
{
    const QString folder = QFileInfo(to).absolutePath();
    QDir().mkpath(folder);
    if (renameNoReplace(from, to))
        return true;
    if (!onDifferentVolumes(from, folder))
        return false;
    const QString temp = ParkGuard::besideName(to, QStringLiteral("."), QStringLiteral(".__recovery_"));
    if (verifiedCopy(from, temp, true, nullptr) != 0)
        return false;
    if (!renameNoReplace(temp, to)) {
        QFile::remove(temp);
        return false;
    }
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
// that record, so an ended move journal may still name some. A copy's
// set-aside original is left as it is.
void removeSettledParkedFiles(const ParsedJournal& journal)
{
    if (journal.kind != OpLog::Move || !journal.hasEnd)
        return;
    for (const JournalOp& op : journal.ops) {
        if (op.done && exists(op.parked) && exists(op.dst))
            removeFile(op.parked);
    }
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
        const QString folder = QFileInfo(op.src).absolutePath();
        if (folders.contains(folder))
            continue;
        folders.insert(folder);
        const QString probe = folder + QStringLiteral("/.ch_trashprobe_") + id + QStringLiteral(".tmp");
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
            qInfo("Another ClipHarbour is recovering the interrupted operations; this one leaves them alone.");
            return {};
        }
    }

    const QList<ParsedJournal> journals = listJournals(folder);
    const QString thisHost = QSysInfo::machineHostName();
    QList<JournalOutcome> outcomes(journals.size());

    // Newest first: a file that two interrupted runs moved one after the
    // other only gets back to where it started when the later run is undone
    // first, as the ops inside one journal are.
    for (qsizetype i = journals.size() - 1; i >= 0; --i) {
        const ParsedJournal& journal = journals.at(i);
        if (journal.recovered) {
            QFile::remove(journal.path);
            continue;
        }
        if (journal.hasEnd && !journal.dirty) {
            removeSettledParkedFiles(journal);
            QFile::remove(journal.path);
            continue;
        }
        if (journal.pid >= 1 && journal.host == thisHost
            && isPossibleJournalWriter(journal.pid,
                                       QDateTime::fromString(journal.started, Qt::ISODateWithMs))) {
            continue;
        }

        JournalOutcome& outcome = outcomes[i];
        UndoContext context;
        context.journalStarted = QDateTime::fromString(journal.started, Qt::ISODateWithMs);
        for (qsizetype k = journal.ops.size() - 1; k >= 0; --k) {
            const JournalOp& op = journal.ops.at(k);
            if (journal.hasEnd && !op.dirty)
                continue;
            const int result = undoOp(journal.kind, op, outcome.errors, &context);
            if (result == 0)
                ++outcome.putBack;
            else if (result == 2)
                ++outcome.failures;
        }
        outcome.incompleteCopiesRemoved = context.incompleteCopiesRemoved;
        removeSettledParkedFiles(journal);
        if (journal.kind == OpLog::Delete)
            removeTrashProbes(journal);

        const QString mxfRoot = journal.meta.value(QStringLiteral("mxfRoot")).toString();
        if (journal.kind == OpLog::Rebalance && !mxfRoot.isEmpty()) {
            const ProbeRecoveryResult probes = Rebalancer::recoverStrandedProbes(mxfRoot);
            outcome.putBack += int(probes.restored.size());
            for (const QString& name : probes.stranded) {
                outcome.errors.append(
                    QStringLiteral("A pre-flight rename is still stranded as '%1' — its original name may be taken.")
                        .arg(name));
                ++outcome.failures;
            }
        }

        OpLog::appendRecovered(journal.path, outcome.putBack, outcome.failures);
    }

    Summary summary;
    for (qsizetype i = 0; i < journals.size(); ++i) {
        const JournalOutcome& outcome = outcomes.at(i);
        if (outcome.putBack == 0 && outcome.failures == 0 && outcome.incompleteCopiesRemoved == 0)
            continue;
        ++summary.operationsRecovered;
        summary.filesPutBack += outcome.putBack;
        summary.failures += outcome.failures;
        summary.incompleteCopiesRemoved += outcome.incompleteCopiesRemoved;
        QString line = QStringLiteral("Recovered an interrupted %1 — %2 file(s) put back")
                           .arg(OpLog::kindName(journals.at(i).kind))
                           .arg(outcome.putBack);
        if (outcome.incompleteCopiesRemoved > 0)
            line += incompleteCopiesText(outcome.incompleteCopiesRemoved);
        line += QLatin1Char('.');
        if (outcome.failures >= 1)
            line += QStringLiteral(" %1 couldn't be undone.").arg(outcome.failures);
        summary.messages.append(line);
        summary.messages.append(outcome.errors);
    }
    return summary;
}

QList<ParsedJournal> OpRecovery::listJournals(const QString& dir)
{
    const QDir folder(dir.isEmpty() ? OpLog::defaultDir() : dir);
    QList<ParsedJournal> journals;
    if (!folder.exists())
        return journals;
    const QStringList names =
        folder.entryList({QStringLiteral("oplog-*.jsonl")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        if (std::optional<ParsedJournal> journal = parseJournal(folder.filePath(name)))
            journals.append(std::move(*journal));
    }
    return journals;
}

std::optional<ParsedJournal> OpRecovery::parseJournal(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;

    ParsedJournal journal;
    journal.path = path;
    QHash<int, qsizetype> positions;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isObject())
            continue;
        const QJsonObject record = document.object();
        const QString rec = text(record, "rec");
        if (rec == QLatin1String("begin")) {
            journal.kind = OpLog::parseKind(text(record, "kind"));
            journal.meta = record.value(QStringLiteral("meta")).toObject();
            journal.started = text(record, "started");
            journal.pid = record.value(QStringLiteral("pid")).toInteger(0);
            journal.host = text(record, "host");
        } else if (rec == QLatin1String("op")) {
            JournalOp op;
            op.id = idOf(record);
            op.src = text(record, "src");
            op.dst = text(record, "dst");
            op.bytes = record.value(QStringLiteral("bytes")).toInteger(0);
            op.parked = text(record, "parked");
            op.srcId = text(record, OpLog::SourceIdKey);
            op.tmp = text(record, OpLog::TempKey);
            op.tmpId = text(record, OpLog::TempIdKey);
            op.dstId = text(record, OpLog::ParkedIdKey);
            positions.insert(op.id, journal.ops.size());
            journal.ops.append(op);
        } else if (rec == QLatin1String("done") || rec == QLatin1String("fail")
                   || rec == QLatin1String("skip")) {
            const auto found = positions.constFind(idOf(record));
            if (found == positions.constEnd())
                continue;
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
        } else if (rec == QLatin1String("end")) {
            journal.hasEnd = true;
            journal.cancelled = record.value(QStringLiteral("cancelled")).toBool(false);
        } else if (rec == QLatin1String("recovered")) {
            journal.recovered = true;
        }
    }
    return journal;
}

int OpRecovery::undoOp(OpLog::Kind kind, const JournalOp& op, QStringList& errors, UndoContext* context)
{
    switch (kind) {
    case OpLog::Move:
    case OpLog::Rebalance:
        return undoMove(op, errors, context);
    case OpLog::Delete:
        return undoDelete(op, errors, context);
    case OpLog::Copy: {
        const bool unsettled = !op.done && !op.skipped && !op.failed;
        if (!op.done && !op.skipped && (!op.failed || op.dirty) && exists(op.parked)) {
            QFile::remove(op.dst);
            return restoreParked(op, errors, true) ? 0 : 2;
        }
        // A copy cut short leaves a file under the real name that looks like
        // a finished one. It is the run's own only when nothing was set aside
        // for it; with a parked name announced but not yet taken, the file at
        // the destination is still the user's original.
        if (unsettled && op.parked.isEmpty() && exists(op.src) && exists(op.dst)
            && isPartial(op, op.dst) && QFile::remove(op.dst) && context) {
            ++context->incompleteCopiesRemoved;
        }
        return 1;
    }
    }
    return 1;
}

int OpRecovery::undoMove(const JournalOp& op, QStringList& errors, UndoContext* context)
{
    if ((op.failed && !op.dirty) || op.skipped)
        return 1;

    const bool parkedWaiting = exists(op.parked);
    if (exists(op.src)) {
        // Between the op record and the park rename the file at the
        // destination is still the user's; only the run's own may go.
        const bool ownDestination = op.parked.isEmpty() || parkedWaiting;
        if (ownDestination && exists(op.dst) && isPartial(op, op.dst) && QFile::remove(op.dst) && context)
            ++context->incompleteCopiesRemoved;
        if (!parkedWaiting)
            return 1;
        if (exists(op.dst)) {
            // A whole copy of the source is the run's own and stands between
            // the original and its name.
            if (!sameContents(op.src, op.dst) || !QFile::remove(op.dst)) {
                errors.append(restoreFailedMessage(op, false));
                return 2;
            }
        }
        if (!restoreParked(op, errors, false))
            return 2;
        return op.dirty ? 0 : 1;
    }

    if (exists(op.dst)) {
        if (isPartial(op, op.dst)) {
            errors.append(QStringLiteral("Left a partial copy of %1 where it was — the original was "
                                         "already gone, so nothing got overwritten.")
                              .arg(op.src));
            return 2;
        }
        if (!moveBack(op.dst, op.src)) {
            errors.append(QStringLiteral("Couldn't move %1 back to %2.").arg(op.dst, op.src));
            return 2;
        }
        if (exists(op.parked))
            return restoreParked(op, errors, false) ? 0 : 2;
        return 0;
    }

    errors.append(QStringLiteral("Couldn't put %1 back — neither the original nor the moved copy is there now.")
                      .arg(op.src));
    // The original that was set aside is still the user's file; give it its
    // name back rather than leave it hidden.
    if (parkedWaiting)
        restoreParked(op, errors, false);
    return 2;
}

int OpRecovery::undoDelete(const JournalOp& op, QStringList& errors, UndoContext* context)
{
    if (op.failed || op.skipped)
        return 1;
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
        return 1;
    }
    QString from = exists(op.final) ? op.final : QString();
    if (op.final.isEmpty()) {
        // No place recorded: the run's own trash target was written with the
        // op, and the system trash's record names the file it took.
        if (isFile(op.dst) && sizeOf(op.dst) == op.bytes) {
            from = op.dst;
        } else if (since.isValid()) {
            for (const TrashedItem& item : findTrashedItems(op.src, since)) {
                if (isFile(item.file) && (op.bytes <= 0 || sizeOf(item.file) == op.bytes)) {
                    from = item.file;
                    break;
                }
            }
        }
    }
    if (!from.isEmpty()) {
        if (moveBack(from, op.src)) {
            // Without its record the trash would list a dead entry.
            removeTrashRecord(from);
            return 0;
        }
        errors.append(QStringLiteral("Couldn't restore %1 from the Trash.").arg(op.src));
        return 2;
    }
    errors.append(QStringLiteral("Couldn't restore %1 — it's no longer in the Trash.")
                      .arg(QFileInfo(op.src).fileName()));
    return 2;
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
        .arg(op.dst,
             afterCopy ? QStringLiteral(" after an interrupted copy") : QString(),
             QFileInfo(op.parked).fileName());
}

#include "ops/oprecovery.h"

#include "core/hiddennames.h"
#include "ops/parkguard.h"
#include "ops/verifiedcopy.h"
#include "platform/fileidentity.h"
#include "platform/removefile.h"
#include "platform/renamenoreplace.h"
#include "platform/systemtrash.h"
#include "platform/volumeroot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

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
    if (verifiedCopy(from, temp, true, nullptr) != CopyCore::Outcome::Done)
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

bool isFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

// The originals a move run set aside for items it settled as done are no
// longer wanted once its end record is written; it removes them only after
// that record, so an ended move journal may still name some. One goes only
// when the journal shows it is the set-aside original (its identity) and the
// moved file stands at its name; older journals leave it in place. A copy's
// set-aside original is left as it is.
QStringList OpRecovery::removeSettledParkedFiles(const ParsedJournal& journal, Verdicts& verdicts)
{
    QStringList left;
    if (journal.kind != OpLog::Move || !journal.hasEnd)
        return left;
    for (qsizetype k = 0; k < journal.ops.size(); ++k) {
        const JournalOp& op = journal.ops.at(k);
        if (!op.done || op.dstId.isEmpty() || !exists(op.parked) || !verdicts.plausible(k)
            || !opBelongsToRun(journal, op))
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

// A delete run tries the system trash of each volume with a probe file named
// after its journal, in the folder of the volume's first file; a kill can
// leave it there or in the trash.
void OpRecovery::removeTrashProbes(const ParsedJournal& journal, Verdicts& verdicts)
{
    const QString id = OpLog::idOf(journal.path);
    if (id.isEmpty())
        return;
    const QDateTime since = QDateTime::fromString(journal.started, Qt::ISODateWithMs);
    QSet<QString> folders;
    QSet<QString> roots;
    for (qsizetype k = 0; k < journal.ops.size(); ++k) {
        const JournalOp& op = journal.ops.at(k);
        if (!verdicts.plausible(k))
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

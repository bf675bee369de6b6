#include "ops/oprecovery.h"

#include "core/hiddennames.h"
#include "core/pathutil.h"
#include "ops/proberecovery.h"
#include "platform/fileidentity.h"
#include "platform/journallock.h"
#include "platform/processalive.h"
#include "platform/removefile.h"
#include "platform/systemtrash.h"
#include "platform/writeprobe.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QUuid>

#include <algorithm>
#include <optional>

namespace {

QString incompleteCopiesText(int count)
{
    return count == 1 ? QStringLiteral(", removed 1 incomplete copy")
                      : QStringLiteral(", removed %1 incomplete copies").arg(count);
}

struct JournalOutcome
{
    int putBack = 0;
    int failures = 0;
    int incompleteCopiesRemoved = 0;
    QStringList errors;
};

// ---- what a run could have written --------------------------------------

constexpr qsizetype maxPathLength = 32767; // the longest path Windows takes
constexpr qsizetype maxNameLength = 255;   // the longest name any supported file system takes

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
    const qsizetype extensionAt = extensionStart(dstName);
    const QString stem = dstName.left(extensionAt);
    const QString extension = dstName.mid(extensionAt);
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
    // One ".Copy.NN" tag or more (two or three digits each), read by hand:
    // recovery runs on a pool thread (see CONTRIBUTING.md).
    QStringView tags = QStringView(rest).mid(base.size());
    if (tags.isEmpty())
        return false;
    while (!tags.isEmpty()) {
        if (!tags.startsWith(u".Copy."))
            return false;
        tags = tags.mid(6);
        qsizetype digits = 0;
        while (digits < tags.size() && tags.at(digits) >= u'0' && tags.at(digits) <= u'9')
            ++digits;
        if (digits < 2 || digits > 3)
            return false;
        tags = tags.mid(digits);
    }
    return true;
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
    // "oplog-*.jsonl", in any case as a name filter matches, picked by hand:
    // recovery runs on a pool thread (see CONTRIBUTING.md).
    QStringList names = folder.entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    names.removeIf([](const QString& name) {
        return name.size() < 12 || !name.startsWith(QLatin1String("oplog-"), Qt::CaseInsensitive)
            || !name.endsWith(QLatin1String(".jsonl"), Qt::CaseInsensitive);
    });
    return names;
}

// The folders the undo of `journal` may have renamed files in and out of:
// where files went back to (committed first), then where they came from.
void noteTouchedFolders(const ParsedJournal& journal, OpRecovery::Verdicts& verdicts, FolderCommits& commits)
{
    auto folderOf = [](const QString& path) { return path.isEmpty() ? QString() : QFileInfo(path).absolutePath(); };
    auto isFolder = [](const QString& folder) { return !folder.isEmpty() && QFileInfo(folder).isDir(); };
    for (qsizetype k = 0; k < journal.ops.size(); ++k) {
        const JournalOp& op = journal.ops.at(k);
        if ((journal.hasEnd && !op.dirty) || !verdicts.plausible(k))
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

        ParsedJournal journal = OpLog::read(file);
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
        Verdicts verdicts(journal);
        if (journal.hasEnd && !journal.dirty) {
            summary.notices.append(removeSettledParkedFiles(journal, verdicts));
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
            const QString& problem = verdicts.of(k);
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
        noteTouchedFolders(journal, verdicts, context.commits);
        outcome.errors.append(removeSettledParkedFiles(journal, verdicts));
        if (journal.kind == OpLog::Delete)
            removeTrashProbes(journal, verdicts);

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
    return OpLog::read(file);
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

const QString& OpRecovery::Verdicts::of(qsizetype index)
{
    std::optional<QString>& verdict = found[index];
    if (!verdict)
        verdict = implausibility(journal.kind, journal.ops.at(index));
    return *verdict;
}

QString OpRecovery::runMismatch(const ParsedJournal& journal, const JournalOp& op)
{
    switch (journal.kind) {
    case OpLog::Copy:
    case OpLog::Move: {
        const QString destination = journal.meta.value(QLatin1String(OpLog::DestinationKey)).toString();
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

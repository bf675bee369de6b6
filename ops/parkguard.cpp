/*
 * Sets an existing destination aside under a hidden name, writes the new copy under a marked
 * temporary name beside it, and moves that copy into place with no-replace renames, undoing the
 * run's own changes when a write does not finish. The constructor decides whether anything needs
 * parking. Calls then go park, arm, createTemp and place, each setting the flags the later steps
 * read, and end in restore, commit or commitKeepingParked. Every identity-checked removal goes
 * through removeOwn, which compares the identity recorded at creation or park time with whatever
 * lies at the path at that moment.
 */
#include "ops/parkguard.h"

#include "core/pathutil.h"
#include "ops/oplog.h"
#include "ops/verifiedcopy.h"
#include "platform/removefile.h"
#include "platform/renamenoreplace.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {

// The byte limit besideName keeps its names under, shared by the common file systems.
constexpr qsizetype nameLimit = 255;

// Bytes of a name on disk: UTF-8 here; on Windows the limit counts UTF-16
// units, never more than these bytes.
qsizetype nameBytes(const QString& name)
{
    return name.toUtf8().size();
}

} // namespace

ParkGuard::ParkGuard(const QString& destination, const QString& suffix)
    : dest(destination)
{
    // The identity taken here is the one park later checks against. A destination that was free at
    // construction leaves parkedPath empty, so park returns false without renaming anything.
    if (CopyCore::occupied(destination)) {
        parkedPath = besideName(destination, QString(), suffix);
        parkedId = fileIdentityOf(destination);
    }
}

ParkGuard::~ParkGuard()
{
    // restore does nothing unless armed, so an unarmed guard leaving scope only removes its own
    // temporary file, and only while that file still has the identity it was made with.
    restore();
    if (tempFile)
        tempFile->close();
    if (!tempPath.isEmpty() && tempId.valid)
        removeOwn(tempPath, tempId);
}

QString ParkGuard::besideName(const QString& path, const QString& prefix, const QString& marker)
{
    const QFileInfo info(path);
    const QString folder = info.path();
    const QString name = info.fileName();
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const qsizetype at = extensionStart(name);
    QString stem = name.left(at);
    const QString extension = name.mid(at);
    // Example: an empty prefix, a 4-byte extension, a 10-byte marker and a 36-byte UUID leave 255
    // - 4 - 10 - 36 = 205 bytes for the stem. When room is zero or less, the loop below shortens
    // the stem to nothing.
    const qsizetype room = nameLimit - nameBytes(prefix) - nameBytes(extension) - nameBytes(marker) - nameBytes(uuid);
    while (!stem.isEmpty() && nameBytes(stem) > room) {
        stem.chop(1);
        // Chopping one UTF-16 unit can split a surrogate pair and leave a lone high surrogate at
        // the end; dropping it as well keeps the stem a valid string.
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return joinPath(folder, QString(prefix + stem + extension + marker + uuid));
}

bool ParkGuard::removeOwn(const QString& path, const FileIdentity& identity)
{
    // An invalid identity never matches anything, so a path is never removed here without a
    // recorded identity.
    if (!identity.valid || fileIdentityOf(path) != identity)
        return false;
    return removeFile(path);
}

bool ParkGuard::park()
{
    wrongFile = false;
    if (parkedPath.isEmpty())
        return false;
    parked = renameNoReplace(dest, parkedPath);
    // Where a rename renumbers the file (FAT and exFAT under Windows) the
    // number cannot tell; the hidden name is the run's own either way.
    if (parked && parkedId.valid && parkedId.keptOnRename && fileIdentityOf(parkedPath) != parkedId) {
        // Someone else's file took the name between the check and the
        // rename: it goes back where it was, untouched.
        wrongFile = true;
        // The put-back is also a no-replace rename. If it fails, restoreFailed records that the
        // other file is stranded under the hidden name.
        if (renameNoReplace(parkedPath, dest))
            parked = false;
        else
            restoreFailed = true;
        return false;
    }
    return parked;
}

void ParkGuard::arm()
{
    armed = true;
}

bool ParkGuard::createTemp(QString* error)
{
    if (tempPath.isEmpty())
        tempPath = besideName(dest, QString(), QString::fromLatin1(OpLog::TempMarker));
    tempFile = std::make_unique<QFile>(tempPath);
    // New only: never opens a file that is already there.
    if (!tempFile->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (error)
            *error = tempFile->errorString();
        tempFile.reset();
        tempPath.clear();
        return false;
    }
    // The identity is read from the open handle, so it names the file this call created even if
    // something else takes the path afterwards.
    tempId = fileIdentityOf(*tempFile);
    if (!tempId.valid) {
        if (error)
            *error = QStringLiteral("Couldn't read the identity of the new file");
        tempFile->close();
        tempFile.reset();
        removeFile(tempPath);
        tempPath.clear();
        return false;
    }
    return true;
}

bool ParkGuard::place(QString* error)
{
    if (tempFile)
        tempFile->close();
    // A missing path or a changed identity means the written bytes are not known to be at
    // tempPath, so nothing is renamed.
    if (tempPath.isEmpty() || fileIdentityOf(tempPath) != tempId) {
        if (error)
            *error = QStringLiteral("The copy is no longer where it was written");
        return false;
    }
    if (!renameNoReplace(tempPath, dest, error))
        return false;
    // Where renames keep identities, the temporary file's identity still holds; otherwise the
    // destination's identity is read again right after the rename.
    ownId = tempId.keptOnRename ? tempId : fileIdentityOf(dest);
    written = true;
    tempPath.clear();
    tempId = FileIdentity();
    return true;
}

void ParkGuard::restore()
{
    if (!armed)
        return;
    if (tempFile)
        tempFile->close();
    if (!tempPath.isEmpty() && tempId.valid) {
        if (removeOwn(tempPath, tempId)) {
            tempPath.clear();
            tempId = FileIdentity();
        } else {
            noteLeftBehind(tempPath, tempId);
        }
    }
    if (written) {
        if (!removeOwn(dest, ownId))
            noteLeftBehind(dest, ownId);
        written = false;
    }
    // A failed put-back leaves armed set, so a later restore, including the destructor's, tries
    // the rename again.
    if (parked) {
        if (renameNoReplace(parkedPath, dest)) {
            parked = false;
            armed = false;
            restoreFailed = false;
        } else {
            restoreFailed = true;
        }
        return;
    }
    armed = false;
    restoreFailed = false;
}

void ParkGuard::noteLeftBehind(const QString& path, const FileIdentity& identity)
{
    // A file that has since been replaced is not reported, and a path already listed is not added
    // twice.
    if (identity.valid && fileIdentityOf(path) == identity && !leftBehind.contains(path))
        leftBehind.append(path);
}

void ParkGuard::commit()
{
    if (parked) {
        // The identity check is used only where renames keep identities; otherwise the parked file
        // is removed by its path.
        if (parkedId.valid && parkedId.keptOnRename)
            removeOwn(parkedPath, parkedId);
        else
            removeFile(parkedPath);
        parked = false;
    }
    armed = false;
    written = false;
}

QString ParkGuard::commitKeepingParked()
{
    QString kept;
    if (parked) {
        // Clearing parked hands the parked file to the caller, so neither a later restore nor the
        // destructor brings it back.
        kept = parkedPath;
        parked = false;
    }
    armed = false;
    written = false;
    return kept;
}

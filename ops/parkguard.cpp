#include "ops/parkguard.h"

#include "ops/verifiedcopy.h"
#include "platform/removefile.h"
#include "platform/renamenoreplace.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {

constexpr qsizetype nameLimit = 255;

// Bytes of a name on disk: UTF-8 here; on Windows the limit counts UTF-16
// units, never more than these bytes.
qsizetype nameBytes(const QString& name)
{
    return name.toUtf8().size();
}

} // namespace

ParkGuard::ParkGuard(const QString& dest, const QString& suffix)
    : dest(dest)
{
    if (CopyCore::occupied(dest))
        parkedPath = besideName(dest, QString(), suffix);
}

ParkGuard::~ParkGuard()
{
    restore();
}

QString ParkGuard::besideName(const QString& path, const QString& prefix, const QString& marker)
{
    const QFileInfo info(path);
    const QString folder = info.path();
    const QString name = info.fileName();
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString stem = name;
    QString extension;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && name.size() - dot <= 16) {
        stem = name.left(dot);
        extension = name.mid(dot);
    }
    const qsizetype room = nameLimit - nameBytes(prefix) - nameBytes(extension) - nameBytes(marker)
        - nameBytes(uuid);
    while (!stem.isEmpty() && nameBytes(stem) > room) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return folder + QLatin1Char('/') + prefix + stem + extension + marker + uuid;
}

bool ParkGuard::park()
{
    if (parkedPath.isEmpty())
        return false;
    parked = renameNoReplace(dest, parkedPath);
    return parked;
}

void ParkGuard::arm()
{
    armed = true;
}

void ParkGuard::restore()
{
    if (!armed)
        return;
    if (written) {
        QFile::remove(dest);
        written = false;
    }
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

void ParkGuard::commit()
{
    if (parked) {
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
        kept = parkedPath;
        parked = false;
    }
    armed = false;
    written = false;
    return kept;
}

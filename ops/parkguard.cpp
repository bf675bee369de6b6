#include "ops/parkguard.h"

#include "platform/renamenoreplace.h"

#include <QFile>
#include <QUuid>

ParkGuard::ParkGuard(const QString& dest, const QString& suffix)
    : dest(dest)
{
    if (QFile::exists(dest))
        parkedPath = dest + suffix + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

ParkGuard::~ParkGuard()
{
    restore();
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
    QFile::remove(dest);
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
        QFile::remove(parkedPath);
        parked = false;
    }
    armed = false;
}

QString ParkGuard::commitKeepingParked()
{
    QString kept;
    if (parked) {
        kept = parkedPath;
        parked = false;
    }
    armed = false;
    return kept;
}

#include "ops/mediamanager.h"

#include "core/hiddennames.h"
#include "ops/deleterun.h"
#include "platform/filenamecodec.h"
#include "platform/fileidentity.h"
#include "platform/removefile.h"
#include "platform/systemtrash.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

QString MediaManager::unsafeNameMessage()
{
    return QStringLiteral("This file's name isn't valid UTF-8, so ClipHarbour can't be sure which file it names. "
                          "File left alone — rename it and scan again.");
}

QString MediaManager::unsafeNameMessage(const QString& path)
{
    // Only a name the Windows side refuses reads well as UTF-8.
    if (!pathHasWindowsMappedName(path) || path.contains(QChar::ReplacementCharacter))
        return unsafeNameMessage();
    return QStringLiteral("Windows reads this file's name as another one (it ends in a dot or a space, or it is a "
                          "device name such as AUX, CON or NUL), so ClipHarbour can't be sure which file it names. "
                          "File left alone — rename it and scan again.");
}

bool MediaManager::probeSystemTrash(const QString& filePath, const QString& probeId)
{
    // Named after the run's journal, so that recovery can find a probe that a
    // kill left behind.
    const QString id = probeId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).left(8) : probeId;
    const QString probe = trashProbePath(QFileInfo(filePath).absolutePath(), id);
    FileIdentity made;
    {
        QFile file(probe);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        made = fileIdentityOf(file);
        file.write("probe", 5);
        file.close();
    }
    // Wherever the probe is now, only the file made here is removed.
    auto removeProbeAt = [&made](const QString& at, bool inTrash) {
        if (!made.valid || fileIdentityOf(at) != made)
            return;
        removeFile(at);
        if (inTrash)
            removeTrashRecord(at);
    };
    QString location;
    // Where the move would hang, each file meets the same check on its own.
    if (!systemTrashCanTake(probe) || !sendToSystemTrash(probe, &location)) {
        removeProbeAt(probe, false);
        return true;
    }
    if (DeleteRun::trustedLocation(location)) {
        removeProbeAt(location, true);
        return true;
    }
    // The probe went somewhere the trash would not say; clear it up if it
    // can be found, and count this volume's trash as untrustworthy.
    if (!location.isEmpty()) {
        removeProbeAt(DeleteRun::reportedPlace(location), true);
    }
    return false;
}

void MediaManager::runDelete(QList<MediaFile> files)
{
    DeleteRun run(*this, files);
    run.openJournal();
    while (run.goesOn() && run.announceDeletes())
        run.settleDeletes(run.deleteBatch());
    run.finishDelete();
}

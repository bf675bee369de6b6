#include "platform/volumeroot.h"

#include <QStorageInfo>

QString volumeRootPath(const QString& path)
{
    // Newer Qt finds no volume for a network path; the share is its root on
    // every version.
    const QString share = networkShareRoot(path);
    if (!share.isEmpty())
        return share;
    return QStorageInfo(path).rootPath();
}

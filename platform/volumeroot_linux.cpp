/*
 * Asks QStorageInfo which mount holds path and returns its root.
 */
#include "platform/volumeroot.h"

#include <QStorageInfo>

QString volumeRootPath(const QString& path)
{
    return QStorageInfo(path).rootPath();
}

#include "platform/volumekind.h"

#include <QFile>
#include <QFileInfo>

bool isRemoteVolume(const QString& rootPath)
{
    if (rootPath.isEmpty())
        return false;
    const QFileInfo info(rootPath);
    QString path = info.canonicalFilePath();
    if (path.isEmpty())
        path = info.absoluteFilePath();
    QFile mountInfo(QStringLiteral("/proc/self/mountinfo"));
    // procfs reports a size of 0, so the file is read to its end, not by size.
    if (!mountInfo.open(QIODevice::ReadOnly))
        return false;
    return isRemoteFileSystemType(mountFileSystemType(mountInfo.readAll(), path));
}

#include "core/pathutil.h"

#include <QFileInfo>

QString normalizePath(const QString& path)
{
    if (path.isEmpty())
        return path;
    const QFileInfo info(path);
    QString result = info.canonicalFilePath();
    if (result.isEmpty())
        result = info.absoluteFilePath();
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

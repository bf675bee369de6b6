#include "core/pathutil.h"

#include <QFileInfo>

// Path helpers for comparing, joining and splitting Qt's '/'-separated file names.
QString normalizePath(const QString& path)
{
    if (path.isEmpty())
        return path;
    const QFileInfo info(path);
    // canonicalFilePath resolves links and is empty for a path that does not exist; the absolute
    // path used then resolves nothing.
    QString result = info.canonicalFilePath();
    if (result.isEmpty())
        result = info.absoluteFilePath();
    // "/Volumes/Card/" becomes "/Volumes/Card", and the size check keeps "/" as it is.
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

QString joinPath(const QString& folder, QStringView name)
{
    QString joined;
    joined.reserve(folder.size() + 1 + name.size());
    joined.append(folder);
    // Both separators are accepted, so "C:\\" gets no second separator.
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\')))
        joined.append(QLatin1Char('/'));
    joined.append(name);
    return joined;
}

qsizetype extensionStart(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "clip.mxf" gives 4. ".hidden" gives 7, because its only dot is at 0. A dot followed by 17 or
    // more characters counts as no extension.
    return dot > 0 && name.size() - dot <= 16 ? dot : name.size();
}

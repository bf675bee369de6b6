/*
 * Converts Windows path text to and from the extended-length form by prefix checks alone, without
 * touching the file system.
 */
#include "platform/longpath.h"

namespace {

bool isDriveLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

} // namespace

QString extendedLengthPath(const QString& fullPath)
{
    if (fullPath.startsWith(QLatin1String("\\\\?\\")) || fullPath.startsWith(QLatin1String("\\\\.\\")))
        return fullPath;
    // A share path gets the UNC form: \\server\share\x becomes \\?\UNC\server\share\x, with the
    // two leading backslashes dropped.
    if (fullPath.startsWith(QLatin1String("\\\\")))
        return QStringLiteral("\\\\?\\UNC\\") + fullPath.mid(2);
    if (fullPath.size() >= 3 && isDriveLetter(fullPath.at(0)) && fullPath.at(1) == u':' && fullPath.at(2) == u'\\')
        return QStringLiteral("\\\\?\\") + fullPath;
    return fullPath;
}

QString withoutExtendedPrefix(const QString& path)
{
    if (path.startsWith(QLatin1String("\\\\?\\UNC\\"), Qt::CaseInsensitive))
        return QStringLiteral("\\\\") + path.mid(8);
    if (path.startsWith(QLatin1String("\\\\?\\")) && path.size() >= 6 && isDriveLetter(path.at(4))
        && path.at(5) == u':')
        return path.mid(4);
    return path;
}

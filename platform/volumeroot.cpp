/*
 * Takes the server-and-share prefix of a Windows network path by string work alone.
 */
#include "platform/volumeroot.h"

QString networkShareRoot(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // mid(8) drops the eight characters of "//?/UNC/", so "\\?\UNC\srv\share\dir" becomes
    // "//srv/share/dir".
    if (p.startsWith(QLatin1String("//?/UNC/"), Qt::CaseInsensitive))
        p = QLatin1String("//") + p.mid(8);
    // "//./" and "//?/" are device and extended-length paths, not servers.
    if (!p.startsWith(QLatin1String("//")) || p.startsWith(QLatin1String("//./"))
        || p.startsWith(QLatin1String("//?/")))
        return QString();
    // For "//srv/share/dir" serverEnd is 5 and shareEnd 11, giving "//srv/share/"; an empty server
    // ("///x") or share ("//srv//x") gives empty.
    const qsizetype serverEnd = p.indexOf(QLatin1Char('/'), 2);
    if (serverEnd <= 2)
        return QString();
    qsizetype shareEnd = p.indexOf(QLatin1Char('/'), serverEnd + 1);
    if (shareEnd < 0)
        shareEnd = p.size();
    if (shareEnd == serverEnd + 1)
        return QString();
    return p.left(shareEnd) + QLatin1Char('/');
}

/*
 * Finds names Windows treats specially: a name ending in a dot or space, or a reserved device name
 * before the first dot, in any case. pathHasWindowsMappedName turns backslashes into slashes,
 * drops a leading extended-length or device prefix, splits the rest, skips a drive in the first
 * part and asks nameWindowsMaps about each remaining part.
 */
#include "platform/filenamecodec.h"

#include <QStringList>

#include <array>

bool nameWindowsMaps(const QString& name)
{
    // Dot and dot-dot are folder references, not names, though they end in a dot.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return true;
    // The device is the part before the first dot, spaces after it dropped.
    QString base = name.left(name.indexOf(QLatin1Char('.')));
    // With no dot, indexOf gives -1 and left(-1) the whole name; "nul .txt" gives "nul" once its
    // spaces go.
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    if (base.size() == 3) {
        static const std::array<QLatin1String, 4> devices = {QLatin1String("aux"), QLatin1String("con"),
                                                             QLatin1String("nul"), QLatin1String("prn")};
        for (const QLatin1String device : devices) {
            if (base.compare(device, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
    // COM and LPT take one digit 0 to 9 or a superscript one, two or three: "lpt²" matches,
    // "com10" does not.
    if (base.size() == 4
        && (base.startsWith(QLatin1String("com"), Qt::CaseInsensitive)
            || base.startsWith(QLatin1String("lpt"), Qt::CaseInsensitive))) {
        const QChar digit = base.at(3);
        return (digit >= u'0' && digit <= u'9') || digit == u'\u00b9' || digit == u'\u00b2' || digit == u'\u00b3';
    }
    return false;
}

bool pathHasWindowsMappedName(const QString& path)
{
    QString text = path;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The extended-length and device prefixes are no names.
    if (text.startsWith(QLatin1String("//?/")) || text.startsWith(QLatin1String("//./")))
        text = text.mid(4);
    // Empty parts left by doubled, leading or trailing slashes are skipped.
    const QStringList parts = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        // A drive ("C:") is not a name.
        if (i == 0 && part.size() == 2 && part.at(1) == u':')
            continue;
        if (nameWindowsMaps(part))
            return true;
    }
    return false;
}

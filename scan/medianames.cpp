/*
 * Name tests the scan uses to decide which directory entries are media, plus its message for names
 * the file-name codec cannot read.
 */
#include "scan/medianames.h"

#include "core/hiddennames.h"

QStringView nameBeforeParkingMarker(QStringView name)
{
    static constexpr QLatin1StringView markers[] = {copyReplaceMarker, moveReplaceMarker, rebalanceProbeMarker};
    for (QLatin1StringView marker : markers) {
        const qsizetype pos = name.lastIndexOf(marker);
        // A marker at position 0 is not taken as one, so such a name is judged whole; the first
        // marker in the list that appears wins over later ones.
        if (pos > 0)
            return name.left(pos);
    }
    return name;
}

bool hasMediaExtension(QStringView name)
{
    return name.endsWith(u".mxf", Qt::CaseInsensitive) || name.endsWith(u".omf", Qt::CaseInsensitive)
        || name.endsWith(u".aif", Qt::CaseInsensitive) || name.endsWith(u".wav", Qt::CaseInsensitive);
}

bool isListedMediaFileName(QStringView name)
{
    return !name.startsWith(u'.') && hasMediaExtension(nameBeforeParkingMarker(name));
}

QString unreadableNamesMessage(int count, const QString& folderName)
{
    return QStringLiteral("  %1 name(s) in /%2 skipped: they are not valid UTF-8, so they can't be told apart from "
                          "other names. Rename them to see them here.")
        .arg(count)
        .arg(folderName);
}

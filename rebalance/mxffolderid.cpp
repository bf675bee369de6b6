/*
 * Converts between MXF folder names and ids. folderName formats an id, parse accepts only names
 * that folderName would write again, and fromFilePath parses the folder segment just above a file.
 */
#include "rebalance/mxffolderid.h"

QString MxfFolderId::folderName(const MxfFolderId& id)
{
    if (id.prefix.isEmpty())
        return QString::number(id.number);
    return QStringLiteral("%1.%2").arg(id.prefix).arg(id.number);
}

std::optional<MxfFolderId> MxfFolderId::parse(const QString& name)
{
    // The split is at the last dot, so "a.b.3" has prefix "a.b"; ".5" reads as 5 but formats as
    // "5" and fails the round trip.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    MxfFolderId id;
    QStringView numberText(name);
    if (dot >= 0) {
        id.prefix = name.left(dot);
        numberText = QStringView(name).mid(dot + 1);
    }
    bool ok = false;
    id.number = numberText.toInt(&ok, 10);
    if (!ok || id.number <= 0)
        return std::nullopt;
    if (folderName(id) != name)
        return std::nullopt;
    return id;
}

std::optional<MxfFolderId> MxfFolderId::fromFilePath(const QString& filePath)
{
    const qsizetype slash = filePath.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return std::nullopt;
    // "/root/7/a.mxf" gives slash 7 and before 5, so the segment is "7"; with no earlier slash,
    // before is -1 and the segment starts at 0.
    const qsizetype before = filePath.lastIndexOf(QLatin1Char('/'), slash - 1);
    return parse(filePath.mid(before + 1, slash - before - 1));
}

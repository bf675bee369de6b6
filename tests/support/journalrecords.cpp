/*
 * Parses each non-empty line as JSON; a line that is not a JSON object yields an empty object.
 */
#include "journalrecords.h"

#include "filebytes.h"

#include <QJsonDocument>

QList<QJsonObject> journalRecords(const QString& path)
{
    QList<QJsonObject> out;
    for (const QByteArray& line : readAll(path).split('\n'))
        if (!line.isEmpty())
            out.append(QJsonDocument::fromJson(line).object());
    return out;
}

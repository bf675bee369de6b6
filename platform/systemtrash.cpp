/*
 * Removes a trashed file and then its record; the record is removed even when the file could not
 * be.
 */
#include "platform/systemtrash.h"

#include <QFile>

void removeTrashRecord(const QString& trashedPath)
{
    const QString record = trashRecordOf(trashedPath);
    if (!record.isEmpty())
        QFile::remove(record);
}

void removeFromTrash(const QString& trashedPath)
{
    QFile::remove(trashedPath);
    removeTrashRecord(trashedPath);
}

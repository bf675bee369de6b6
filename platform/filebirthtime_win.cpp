/*
 * Stamps an open file's creation time through Qt's file-time setter.
 */
#include "platform/filebirthtime.h"

bool setFileBirthTime(QFileDevice& file, const QDateTime& time)
{
    return file.setFileTime(time, QFileDevice::FileBirthTime);
}

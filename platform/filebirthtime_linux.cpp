#include "platform/filebirthtime.h"

bool setFileBirthTime(QFileDevice& file, const QDateTime& time)
{
    // Linux keeps the birth time the kernel gave the inode; it cannot be set
    // and a new file never inherits an older one's.
    Q_UNUSED(file);
    Q_UNUSED(time);
    return true;
}

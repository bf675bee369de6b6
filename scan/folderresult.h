#pragma once

#include <QList>

#include "core/logmsg.h"
#include "core/mediafile.h"

// What one folder task produces. Its console messages travel with it so the
// scan thread can queue them in folder order.
struct FolderResult
{
    QList<MediaFile> files;
    QList<LogMsg> logs;
    // The folder could not be listed: its files are missing, not absent.
    bool unreadable = false;
};

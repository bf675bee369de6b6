#pragma once

#include <QMetaType>
#include <QString>

// One mounted volume or local Avid media folder.
struct VolumeInfo
{
    QString name;
    QString rootPath;
    qint64 totalBytes = 0;
    qint64 usedBytes = 0;
    QString kind;
    bool hasAvidMediaFiles = false;
};

Q_DECLARE_METATYPE(VolumeInfo)

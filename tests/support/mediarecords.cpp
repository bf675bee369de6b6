/*
 * Builds MediaFile records for tests. media() fills a record under a fixed volume and folder,
 * deriving the file name, path and mob id from the clip name, so no file is needed; mediaFile()
 * takes the name and size from a real file.
 */
#include "mediarecords.h"

#include <QFileInfo>

MediaFile media(const QString& clip, const QString& project, int kind, qint64 size, const QString& master)
{
    MediaFile file;
    file.clipName = clip;
    // For example, clip "A001" gives "A001.mxf", its path under "/media/vol/Avid
    // MediaFiles/MXF/1/", and mob id "mob-A001".
    file.fileName = clip + QStringLiteral(".mxf");
    file.filePath = QStringLiteral("/media/vol/Avid MediaFiles/MXF/1/") + file.fileName;
    file.folder = QStringLiteral("1");
    file.volumeName = QStringLiteral("vol");
    file.volumePath = QStringLiteral("/media/vol");
    file.kind = kind;
    file.project = project;
    file.masterMobId = master;
    file.mobId = QStringLiteral("mob-") + clip;
    file.sizeBytes = size;
    return file;
}

MediaFile mediaFile(const QString& path, const QString& folder)
{
    MediaFile file;
    file.filePath = path;
    file.fileName = QFileInfo(path).fileName();
    file.folder = folder;
    // QFileInfo gives 0 for a path that does not exist.
    file.sizeBytes = QFileInfo(path).size();
    return file;
}

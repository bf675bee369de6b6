#pragma once

#include <QString>

// The root of the volume that holds `path` (an existing file or folder) as
// QStorageInfo::rootPath gives it ("C:/", "/mnt/media"); empty when it cannot
// be found. On Windows a network path's root is its share, "//server/share/",
// whatever the Qt version's volume lookup makes of it.
QString volumeRootPath(const QString& path);

// The share of a Windows network path: "//server/share/" for
// "\\server\share\..." or "//server/share/..." (also in the extended-length
// form "\\?\UNC\server\share\..."), with the server and share as written.
// Empty for any other path, and for one that names no share.
QString networkShareRoot(const QString& path);

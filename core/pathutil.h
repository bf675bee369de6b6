#pragma once

#include <QString>

// The canonical path of an existing file or folder, else its absolute path,
// without trailing forward slashes ("/" stays "/"). Empty stays empty.
QString normalizePath(const QString& path);

// `folder` and `name` with one separator between them, also when `folder` is
// a root that ends in one ("/", "C:/").
QString joinPath(const QString& folder, QStringView name);

// Where the extension of the file name `name` starts, as the hidden names
// made beside a file keep it (ParkGuard::besideName, and recovery reading
// such a name back): at the last dot, where the part from it has at most 16
// characters and the name does not start with it; else at the name's end,
// for a name without one.
qsizetype extensionStart(QStringView name);

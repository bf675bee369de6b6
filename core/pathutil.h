#pragma once

#include <QString>

// The canonical path of an existing file or folder, else its absolute path,
// without trailing forward slashes ("/" stays "/"). Empty stays empty.
QString normalizePath(const QString& path);

// `folder` and `name` with one separator between them, also when `folder` is
// a root that ends in one ("/", "C:/").
QString joinPath(const QString& folder, QStringView name);

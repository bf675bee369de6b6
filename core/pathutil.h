#pragma once

#include <QString>

// The canonical path of an existing file or folder, else its absolute path,
// without trailing forward slashes ("/" stays "/"). Empty stays empty.
QString normalizePath(const QString& path);

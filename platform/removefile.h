#pragma once

#include <QString>

// Removes the file (or the link itself) at `path`, never a folder. On
// failure `error` (may be null) says why.
bool removeFile(const QString& path, QString* error = nullptr);

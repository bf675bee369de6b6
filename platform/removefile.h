#pragma once

#include <QString>

// Removes the file (or the link itself) at `path`, never a folder; only for
// a file the caller is about to remove as its own. On Windows a read-only
// file is removed too (its read-only attribute is cleared for the removal,
// and put back when the removal still fails), and a removal refused because
// another program holds the file for a moment is tried again for about 2 s.
// On failure `error` (may be null) says why.
bool removeFile(const QString& path, QString* error = nullptr);

#pragma once

#include <QString>
#include <QtGlobal>

// The XXH3 64-bit digest of the file's bytes, read from the disk; 0 with
// `ok` false where the file cannot be opened or read to its end.
quint64 fileDigest(const QString& path, bool* ok = nullptr);

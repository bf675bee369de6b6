#pragma once

#include <QString>

// A file opened for plain forward reads from its start, for readers that
// open thousands of files once each and need nothing else of them.
struct ReadOnlyFile;

// Null when the file cannot be opened; `errorString` (may be null) then says why.
ReadOnlyFile* openReadOnlyFile(const QString& path, QString* errorString);

// Reads up to `maxBytes` at the current position; fewer only at the end of
// the file. -1 on a read error, with `errorString` (may be null) saying why.
qint64 readFromFile(ReadOnlyFile* file, char* data, qint64 maxBytes, QString* errorString);

// Closes the file and frees the handle; null is ignored.
void closeReadOnlyFile(ReadOnlyFile* file);

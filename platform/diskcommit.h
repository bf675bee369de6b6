#pragma once

#include <QString>

class QFileDevice;

// Forces what was written to an open file descriptor onto the disk. True
// when the system confirmed it.
bool commitFileToDisk(int fd);

// Flushes the file's own buffer, then commits its descriptor. False when the
// file is not open, the flush fails or the system does not confirm.
bool commitFileToDisk(QFileDevice& file);

// Makes the names created in or removed from `folder` durable. Where the file
// system journals its metadata on its own this returns true at once.
bool commitFolderToDisk(const QString& folder);

// The system's part of commitFolderToDisk, without the observer below.
bool commitFolderToDiskNow(const QString& folder);

// Test seam: when set, called with the folder of every commitFolderToDisk
// before the commit. Null removes it.
using FolderCommitObserver = void (*)(const QString& folder);
void setFolderCommitObserver(FolderCommitObserver observer);

// Asks the system to start writing the given range of an open file to disk
// without waiting for it; a later commit then has less left to wait for.
void startWriteBack(int fd, qint64 offset, qint64 length);

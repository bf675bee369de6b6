#pragma once

#include <QByteArray>
#include <QString>

// Whether the volume holding rootPath is a network ("remote") volume. Any
// answer other than a clear "remote" counts as local.
bool isRemoteVolume(const QString& rootPath);

// The file-system type of the mount that holds `path`, read from the text of
// a /proc/<pid>/mountinfo file (Linux's mount table, read as text, so this
// works anywhere); empty when no mount holds it.
QByteArray mountFileSystemType(const QByteArray& mountInfo, const QString& path);

// What that mount was made from ("/dev/sdb1", "tmpfs", "server:/share"), read
// the same way; empty when no mount holds `path`.
QByteArray mountSource(const QByteArray& mountInfo, const QString& path);

// Network file systems, including the FUSE ones ("fuse.sshfs" and the like).
bool isRemoteFileSystemType(const QByteArray& type);

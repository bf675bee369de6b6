#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Files named by the exact bytes of their names, as a program that does not
// keep to UTF-8 makes them. Where names are not bytes (Windows) nothing is
// made: `rawNamesSupported()` is false and the cases that need them skip.
bool rawNamesSupported();
bool writeRawNamed(const QByteArray& path, const QByteArray& data);
QByteArray readRawNamed(const QByteArray& path);
bool removeRawNamed(const QByteArray& path);
bool makeRawNamedFolder(const QByteArray& path);
bool removeRawNamedFolder(const QByteArray& path);

// The name of the user's own trash folder at the top of a volume that is
// not the home volume (freedesktop ".Trash-$uid"); none where the system
// trash is not a freedesktop one.
std::optional<QString> volumeTrashFolderName();

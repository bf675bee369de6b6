#pragma once

#include <QString>

// Win32 file calls take a path longer than MAX_PATH (260 characters) only in
// the extended-length form "\\?\C:\..." or "\\?\UNC\server\share\...". The
// system passes that form on as it is, so it must be a full path with
// backslashes and no "." or ".." parts.

// The extended-length form of `fullPath`, a full path with native
// separators. A path already in that form, or a device path ("\\.\"), is
// returned unchanged, and so is one that is not full (nothing to add to).
QString extendedLengthPath(const QString& fullPath);

// `path` without the extended-length prefix: "\\?\UNC\server\share" becomes
// "\\server\share" and "\\?\C:\dir" "C:\dir"; other paths are unchanged.
QString withoutExtendedPrefix(const QString& path);

// Windows: `path` (any separators, relative to the working folder or
// not) made full and given the extended-length form, for a W call.
QString win32LongPath(const QString& path);

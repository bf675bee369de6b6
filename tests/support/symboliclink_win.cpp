#include "tests/support/symboliclink.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

bool makeSymbolicLink(const QString& target, const QString& link)
{
    const QString from = QDir::toNativeSeparators(link);
    const QString to = QDir::toNativeSeparators(target);
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (QFileInfo(target).isDir())
        flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    const auto name = reinterpret_cast<LPCWSTR>(from.utf16());
    if (!CreateSymbolicLinkW(name, reinterpret_cast<LPCWSTR>(to.utf16()), flags))
        return false;
    // Only a reparse point is a link; anything else made under the name is not.
    const DWORD attributes = GetFileAttributesW(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

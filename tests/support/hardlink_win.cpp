/*
 * Calls CreateHardLinkW with native separators; it takes the new name first and the existing file
 * second.
 */
#include "tests/support/hardlink.h"

#include <QDir>

#include <windows.h>

bool makeHardLink(const QString& existing, const QString& link)
{
    const QString from = QDir::toNativeSeparators(existing);
    const QString to = QDir::toNativeSeparators(link);
    return CreateHardLinkW(reinterpret_cast<LPCWSTR>(to.utf16()), reinterpret_cast<LPCWSTR>(from.utf16()), nullptr);
}

/*
 * Probes a folder by starting a search for all its entries and closing it at once; a failure comes
 * back as the system's error text.
 */
#include "platform/folderaccess.h"

#include <windows.h>

#include "platform/longpath.h"

QString folderListingError(const QString& folderPath)
{
    const QString pattern = win32LongPath(folderPath) + QStringLiteral("\\*");
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileExW(reinterpret_cast<const wchar_t*>(pattern.utf16()), FindExInfoBasic, &data,
                                           FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A folder without even "." and ".." is still a folder that lists.
        if (error == ERROR_FILE_NOT_FOUND)
            return QString();
        // Any other code gives non-empty text, which callers read as the folder not listing.
        return qt_error_string(int(error));
    }
    ::FindClose(find);
    return QString();
}

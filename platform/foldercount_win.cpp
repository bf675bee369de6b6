/*
 * Counts matching files with one FindFirstFileEx search over the folder, reading names and
 * attributes straight from the search results with no further call per entry.
 */
#include "platform/foldercount.h"

#include "platform/longpath.h"

#include <windows.h>

int countFolderFiles(const QString& folderPath, bool (*wanted)(QStringView name))
{
    QString pattern = win32LongPath(folderPath);
    // The extended form is taken literally: a drive root keeps its one backslash.
    if (!pattern.endsWith(QLatin1Char('\\')))
        pattern += QLatin1Char('\\');
    pattern += QLatin1Char('*');
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(reinterpret_cast<LPCWSTR>(pattern.utf16()), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    int count = 0;
    do {
        // Folders, hidden entries and devices are skipped by attribute alone, before the name is
        // judged.
        if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DEVICE))
            continue;
        // cFileName is null-terminated, so the view takes its length from the terminator.
        const QStringView name(reinterpret_cast<const char16_t*>(data.cFileName));
        if (name.isEmpty() || name.front() == u'.')
            continue;
        if (wanted(name))
            ++count;
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return count;
}

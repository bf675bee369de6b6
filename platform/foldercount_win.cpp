#include "platform/foldercount.h"

#include <QDir>

#include <windows.h>

int countFolderFiles(const QString& folderPath, bool (*wanted)(QStringView name))
{
    const QString pattern = QDir::toNativeSeparators(folderPath) + QStringLiteral("\\*");
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(reinterpret_cast<LPCWSTR>(pattern.utf16()), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    int count = 0;
    do {
        if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DEVICE))
            continue;
        const QStringView name(reinterpret_cast<const char16_t*>(data.cFileName));
        if (name.isEmpty() || name.front() == u'.')
            continue;
        if (wanted(name))
            ++count;
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return count;
}

#include "platform/diskcommit.h"

#include "platform/longpath.h"
#include "platform/volumeroot.h"
#include "platform/win32call_win.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <io.h>
#include <windows.h>

namespace {

// The answers of a file system that cannot open or flush a folder at all, as
// opposed to a folder that is not there or a disk that failed.
bool refusesFolderCommits(DWORD code)
{
    switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_HANDLE:
    case ERROR_CALL_NOT_IMPLEMENTED:
        return true;
    default:
        return false;
    }
}

void warnFolderCommitsRefused(const QString& folder, const QString& why)
{
    static QMutex mutex;
    static QSet<QString> warned;
    QString volume = volumeRootPath(folder);
    if (volume.isEmpty())
        volume = folder;
    {
        const QMutexLocker lock(&mutex);
        if (warned.contains(volume.toCaseFolded()))
            return;
        warned.insert(volume.toCaseFolded());
    }
    qWarning("Folder entries on %s can't be committed to disk (%s): a rename or removal there may not survive a "
             "power cut",
             qUtf8Printable(QDir::toNativeSeparators(volume)), qUtf8Printable(why));
}

} // namespace

bool commitFileToDisk(int fd)
{
    if (fd < 0)
        return false;
    return _commit(fd) == 0;
}

bool commitFolderToDiskNow(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QString native = win32LongPath(folder);
    const auto name = reinterpret_cast<LPCWSTR>(native.utf16());
    const DWORD attributes = GetFileAttributesW(name);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // A folder opens only with backup semantics, and FlushFileBuffers wants
    // write access. NTFS and ReFS write the folder's entries out; FAT32 and
    // exFAT keep no journal, so there this is what makes a rename or a
    // removal durable.
    const HANDLE handle =
        CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    DWORD code = ERROR_SUCCESS;
    if (handle == INVALID_HANDLE_VALUE) {
        code = GetLastError();
    } else {
        if (!FlushFileBuffers(handle))
            code = GetLastError();
        CloseHandle(handle);
    }
    if (code == ERROR_SUCCESS)
        return true;
    if (!refusesFolderCommits(code))
        return false;
    // The file system (or the share's server) will not commit a folder: its
    // names are as durable as it makes them. Said once per volume.
    warnFolderCommitsRefused(folder, win32ErrorText(code));
    return true;
}

void startWriteBack(int fd, qint64 offset, qint64 length)
{
    // The cache manager writes behind on its own.
    Q_UNUSED(fd);
    Q_UNUSED(offset);
    Q_UNUSED(length);
}

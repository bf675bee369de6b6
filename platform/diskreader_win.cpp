#include "platform/diskreader.h"

#include <QDir>

#include <windows.h>

namespace {

// Unbuffered handles bypass the cache manager, so every read comes from the
// volume. They need sector-aligned buffers, offsets and lengths; reads of
// whole aligned chunks keep the offset aligned, and the last one returns the
// tail short.
HANDLE openUnbuffered(const QString& path)
{
    QString native = QDir::toNativeSeparators(QDir::cleanPath(path));
    if (native.size() >= MAX_PATH - 12 && !native.startsWith(QLatin1String("\\\\?\\"))) {
        if (native.startsWith(QLatin1String("\\\\")))
            native = QLatin1String("\\\\?\\UNC\\") + native.mid(2);
        else
            native.prepend(QLatin1String("\\\\?\\"));
    }
    return ::CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

} // namespace

DiskReader::DiskReader(const QString& path)
{
    const HANDLE h = openUnbuffered(path);
    if (h != INVALID_HANDLE_VALUE)
        handle = reinterpret_cast<qintptr>(h);
}

DiskReader::~DiskReader()
{
    if (handle != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

qint64 DiskReader::read(char* buffer, qint64 capacity)
{
    if (handle == -1 || capacity <= 0 || capacity % alignment != 0
        || reinterpret_cast<quintptr>(buffer) % quintptr(alignment) != 0)
        return -1;
    const HANDLE h = reinterpret_cast<HANDLE>(handle);
    qint64 done = 0;
    while (done < capacity) {
        const DWORD part = DWORD(qMin<qint64>(capacity - done, qint64(1) << 30));
        DWORD got = 0;
        if (!::ReadFile(h, buffer + done, part, &got, nullptr))
            return -1;
        done += got;
        if (got < part)
            break; // the end of the file
    }
    return done;
}

bool DiskReader::dropCachedPages(const QString& path)
{
    // Opening a file unbuffered makes the cache manager flush and purge what
    // it holds of it.
    const HANDLE h = openUnbuffered(path);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(h);
    return true;
}

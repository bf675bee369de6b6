#include "platform/diskreader.h"

#include "platform/volumeroot.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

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

bool usableSectorSize(qint64 bytes)
{
    return bytes >= 512 && bytes <= 1024 * 1024 && (bytes & (bytes - 1)) == 0;
}

// What an unbuffered handle's offsets, lengths and buffers must be a
// multiple of: the volume's own sector size (the largest of the logical,
// the physical one for performance and the one the file system writes
// atomically), else the bytes per sector the volume's root reports, else
// 4,096.
qint64 volumeSectorSize(HANDLE h, const QString& path)
{
    FILE_STORAGE_INFO storage = {};
    if (::GetFileInformationByHandleEx(h, FileStorageInfo, &storage, sizeof(storage))) {
        qint64 largest = 0;
        for (const ULONG bytes : {storage.LogicalBytesPerSector, storage.PhysicalBytesPerSectorForPerformance,
                                  storage.FileSystemEffectivePhysicalBytesPerSectorForAtomicity}) {
            if (usableSectorSize(qint64(bytes)))
                largest = qMax(largest, qint64(bytes));
        }
        if (largest > 0)
            return largest;
    }
    const QString root = QDir::toNativeSeparators(volumeRootPath(QFileInfo(path).absoluteFilePath()));
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD clusters = 0;
    if (!root.isEmpty()
        && ::GetDiskFreeSpaceW(reinterpret_cast<LPCWSTR>(root.utf16()), &sectorsPerCluster, &bytesPerSector,
                               &freeClusters, &clusters)
        && usableSectorSize(qint64(bytesPerSector)))
        return qint64(bytesPerSector);
    return 4096;
}

} // namespace

DiskReader::DiskReader(const QString& path)
{
    const HANDLE h = openUnbuffered(path);
    if (h == INVALID_HANDLE_VALUE)
        return;
    handle = reinterpret_cast<qintptr>(h);
    sector = volumeSectorSize(h, path);
}

DiskReader::~DiskReader()
{
    if (handle != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

qint64 DiskReader::read(char* buffer, qint64 capacity)
{
    const qint64 step = qMax(sector, alignment);
    if (handle == -1 || capacity <= 0 || capacity % step != 0)
        return -1;
    if (reinterpret_cast<quintptr>(buffer) % quintptr(step) != 0) {
        // A volume with sectors larger than the caller aligned to.
        if (bounce.size() != capacity + step)
            bounce.resize(capacity + step);
        const auto start = reinterpret_cast<quintptr>(bounce.data());
        char* aligned = bounce.data() + (quintptr(step) - start % quintptr(step)) % quintptr(step);
        const qint64 got = read(aligned, capacity);
        if (got > 0)
            std::memcpy(buffer, aligned, size_t(got));
        return got;
    }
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

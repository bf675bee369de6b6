#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Reads a file as its disk holds it, not as the system's cache of it does:
// the read-back that decides whether the only other copy may go must see what
// was stored. The file must have been committed to disk before it is opened
// (pages not yet written cannot be left out of the cache).
class DiskReader
{
public:
    // Buffers given to read() start at a multiple of this and hold a multiple
    // of it. A volume whose sectors are larger (sectorSize) is read through
    // the reader's own buffer, aligned to them; a capacity must then still
    // be a multiple of the sector size.
    static constexpr qint64 alignment = 4096;

    explicit DiskReader(const QString& path);
    ~DiskReader();

    DiskReader(const DiskReader&) = delete;
    DiskReader& operator=(const DiskReader&) = delete;

    bool isOpen() const { return handle != -1; }
    // What the volume's reads must be aligned to, once open: its sector
    // size as the volume reports it (4,096 where it reports none; 1 where
    // the system's reads need no alignment).
    qint64 sectorSize() const { return sector; }
    // The next bytes, up to `capacity`; 0 at the end, -1 on failure.
    qint64 read(char* buffer, qint64 capacity);

    // Leaves a committed file's data out of the system's cache, so that its
    // next reader reads the disk. False where that cannot be done.
    static bool dropCachedPages(const QString& path);

private:
    qintptr handle = -1;
    qint64 sector = 1;
    // Aligned to the sector where the caller's buffer is not.
    QByteArray bounce;
};

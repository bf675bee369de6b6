#include "platform/journallock.h"

#include "platform/longpath.h"

#include <QFileDevice>

#include <io.h>
#include <windows.h>

namespace {

// Windows byte-range locks are mandatory: a locked range can be neither read
// nor written through any other handle. So the lock covers one byte far past
// any journal's end, where it keeps nobody from reading or appending the
// records themselves. LockFileEx accepts ranges beyond the end of a file.
constexpr DWORD lockOffsetLow = 0xFFFFFFFEu;
constexpr DWORD lockOffsetHigh = 0x7FFFFFFFu;

HANDLE toHandle(qintptr value)
{
    return reinterpret_cast<HANDLE>(value);
}

bool lockHandle(HANDLE file, bool exclusive)
{
    if (file == INVALID_HANDLE_VALUE || file == nullptr)
        return false;
    OVERLAPPED where = {};
    where.Offset = lockOffsetLow;
    where.OffsetHigh = lockOffsetHigh;
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    // A handle opened for synchronous access completes the call before it
    // returns, so the OVERLAPPED only carries the offset.
    return LockFileEx(file, flags, 0, 1, 0, &where) != 0;
}

void unlockHandle(HANDLE file)
{
    OVERLAPPED where = {};
    where.Offset = lockOffsetLow;
    where.OffsetHigh = lockOffsetHigh;
    UnlockFileEx(file, 0, 1, 0, &where);
}

HANDLE handleOf(const QFileDevice& file)
{
    const int fd = file.handle();
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

} // namespace

JournalLock::JournalLock(const QString& journalPath)
    : path(journalPath)
{
    if (journalPath.isEmpty())
        return;
    const QString native = win32LongPath(journalPath);
    const auto name = reinterpret_cast<LPCWSTR>(native.utf16());
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction itself instead of
    // its target; it is refused below. Sharing matches what QFile allows, so
    // the writer's handle and this one can stand side by side.
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    constexpr DWORD attributes = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, attributes, nullptr);
    writable = file != INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT || error == ERROR_SHARING_VIOLATION)
            file = CreateFileW(name, GENERIC_READ, share, nullptr, OPEN_EXISTING, attributes, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) {
        writable = false;
        status = Unopened;
        return;
    }
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) {
        CloseHandle(file);
        writable = false;
        status = Unopened;
        return;
    }
    if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        CloseHandle(file);
        writable = false;
        status = Link;
        return;
    }
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) || GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        writable = false;
        status = NotAFile;
        return;
    }
    handle = reinterpret_cast<qintptr>(file);
    status = Open;
}

JournalLock::~JournalLock()
{
    if (handle == -1)
        return;
    // Closing the handle releases the lock too, but the system may take a
    // while over it; unlocking first frees it at once.
    if (locked)
        unlockHandle(toHandle(handle));
    CloseHandle(toHandle(handle));
}

bool JournalLock::tryLock()
{
    if (handle == -1)
        return false;
    if (!locked)
        locked = lockHandle(toHandle(handle), writable);
    return locked;
}

qint64 JournalLock::read(char* buffer, qint64 size)
{
    if (handle == -1)
        return -1;
    const DWORD wanted = DWORD(qMin<qint64>(size, 1 << 30));
    DWORD got = 0;
    if (!ReadFile(toHandle(handle), buffer, wanted, &got, nullptr))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return qint64(got);
}

qint64 JournalLock::readAt(qint64 offset, char* buffer, qint64 size)
{
    if (handle == -1 || offset < 0)
        return -1;
    OVERLAPPED where = {};
    where.Offset = DWORD(quint64(offset) & 0xFFFFFFFFu);
    where.OffsetHigh = DWORD(quint64(offset) >> 32);
    const DWORD wanted = DWORD(qMin<qint64>(size, 1 << 30));
    DWORD got = 0;
    if (!ReadFile(toHandle(handle), buffer, wanted, &got, &where))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return qint64(got);
}

qint64 JournalLock::size() const
{
    LARGE_INTEGER value;
    if (handle == -1 || !GetFileSizeEx(toHandle(handle), &value))
        return -1;
    return qint64(value.QuadPart);
}

bool JournalLock::append(const QByteArray& bytes)
{
    if (handle == -1 || !writable)
        return false;
    HANDLE file = toHandle(handle);
    LARGE_INTEGER zero = {};
    if (!SetFilePointerEx(file, zero, nullptr, FILE_END))
        return false;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const DWORD chunk = DWORD(qMin<qsizetype>(bytes.size() - written, 1 << 30));
        DWORD wrote = 0;
        if (!WriteFile(file, bytes.constData() + written, chunk, &wrote, nullptr) || wrote == 0)
            return false;
        written += qsizetype(wrote);
    }
    return FlushFileBuffers(file) != 0;
}

bool JournalLock::lockOpenFile(const QFileDevice& file)
{
    return lockHandle(handleOf(file), true);
}

void JournalLock::unlockOpenFile(const QFileDevice& file)
{
    const HANDLE native = handleOf(file);
    if (native != INVALID_HANDLE_VALUE && native != nullptr)
        unlockHandle(native);
}

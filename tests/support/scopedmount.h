#pragma once

#include <QString>

// A mount made by a test and undone when the object goes: a small tmpfs (a
// second file system, or a disk that fills up) or a read-only bind mount
// (tests run as root, so permission bits alone stop nothing). `ok` is false
// when the machine does not allow it; `why` then says so for a QSKIP.
class ScopedMount
{
public:
    // `inodes` above 0 caps the number of files and folders it can hold.
    static ScopedMount tmpfs(const QString& mountPoint, qint64 sizeBytes, qint64 inodes = 0);
    static ScopedMount readOnlyBind(const QString& source, const QString& mountPoint);
    // A writable bind mount, to be made read-only later (remountReadOnly),
    // as a drive the system turns read-only while a run writes to it.
    static ScopedMount bind(const QString& source, const QString& mountPoint);
    // Fails (busy) while a file is open for writing through the mount.
    bool remountReadOnly(QString* why = nullptr) const;

    ScopedMount(ScopedMount&& other) noexcept;
    ScopedMount& operator=(ScopedMount&&) = delete;
    ScopedMount(const ScopedMount&) = delete;
    ~ScopedMount();

    void unmount();

    bool ok = false;
    QString why;
    QString mountPoint;

private:
    ScopedMount() = default;
};

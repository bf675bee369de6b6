#pragma once

#include <QString>

// A real exFAT volume for a test: an image file in `workFolder`, formatted
// with mkfs.exfat, attached to a loop device and mounted at `mountPoint`
// through exfat-fuse, the driver Debian ships. That driver has neither hard
// links nor a no-replace rename. Unmounted and detached when the object goes.
// `ok` is false when the machine cannot (no mkfs.exfat, mount.exfat-fuse,
// losetup or /dev/fuse, or not allowed); `why` then says so for a QSKIP.
class ExfatVolume
{
public:
    ExfatVolume(const QString& workFolder, const QString& mountPoint, qint64 sizeBytes = 64 << 20);
    ExfatVolume(const ExfatVolume&) = delete;
    ExfatVolume& operator=(const ExfatVolume&) = delete;
    ~ExfatVolume();

    void unmount();

    bool ok = false;
    QString why;
    QString mountPoint;

private:
    QString image;
    QString device;
    bool mounted = false;
};

#pragma once

#include <QString>

// A volume of its own for a test: an image file formatted with `mkfs.ext4`
// (or another mkfs), attached to a loop device and mounted. `reattach`
// brings it back as a power cut or a replugged drive does: unmounted, then
// mounted again from another loop device, so the device number differs while
// the file system and its inode numbers stay. Unmounted and detached when
// the object goes. `ok` is false when the machine does not allow it (no loop
// devices, no tools, not root); `why` then says so for a QSKIP.
class LoopVolume
{
public:
    LoopVolume(const QString& imagePath, const QString& mountPoint, qint64 sizeBytes,
               const QString& type = QStringLiteral("ext4"));
    ~LoopVolume();

    LoopVolume(const LoopVolume&) = delete;
    LoopVolume& operator=(const LoopVolume&) = delete;

    bool reattach();
    void release();

    bool ok = false;
    QString why;
    QString imagePath;
    QString mountPoint;
    QString type;
    QString device;

private:
    bool attach(QString* attached);
    bool mount();
    void unmount();
    void detach(const QString& loop);

    bool mounted = false;
};

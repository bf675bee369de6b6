/*
 * Builds nothing on Windows: ok stays false, why holds the skip reason, and unmount() only clears
 * ok.
 */
#include "tests/support/exfatvolume.h"

ExfatVolume::ExfatVolume(const QString& workFolder, const QString& mountPoint_, qint64 sizeBytes)
    : mountPoint(mountPoint_)
{
    Q_UNUSED(workFolder);
    Q_UNUSED(sizeBytes);
    why = QStringLiteral("Windows has no loop images and no exfat-fuse");
}

ExfatVolume::~ExfatVolume()
{
    unmount();
}

void ExfatVolume::unmount()
{
    ok = false;
}

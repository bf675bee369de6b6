#include "tests/support/fileprobe.h"

// Windows tells neither which pages of a file it caches nor caps a process's
// file sizes.
qint64 residentPages(const QString&)
{
    return -1;
}

struct FileSizeCap::Saved
{
};

FileSizeCap::FileSizeCap() = default;

FileSizeCap::~FileSizeCap() = default;

bool FileSizeCap::supported() const
{
    return false;
}

bool FileSizeCap::cap(qint64)
{
    return false;
}

/*
 * residentPages maps the file and asks mincore which of its pages are cached. FileSizeCap saves
 * the RLIMIT_FSIZE limit and the SIGXFSZ handler when built, lowers the soft limit in cap(), and
 * restores both when destroyed.
 */
#include "tests/support/fileprobe.h"

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

qint64 residentPages(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const qint64 size = QFileInfo(path).size();
    qint64 resident = -1;
    // An empty file is never mapped, so it reports -1.
    if (size > 0) {
        void* map = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            const long page = ::sysconf(_SC_PAGESIZE);
            // One entry per page, rounded up: 10000 bytes with 4096-byte pages gives 3.
            std::vector<unsigned char> pages(size_t((size + page - 1) / page));
            if (::mincore(map, size_t(size), pages.data()) == 0) {
                resident = 0;
                for (unsigned char p : pages)
                    resident += p & 1;
            }
            ::munmap(map, size_t(size));
        }
    }
    ::close(fd);
    return resident;
}

struct FileSizeCap::Saved
{
    struct rlimit limit
    {
    };
    void (*handler)(int) = SIG_DFL;
    bool valid = false;
};

FileSizeCap::FileSizeCap()
    : saved(new Saved)
{
    saved->valid = ::getrlimit(RLIMIT_FSIZE, &saved->limit) == 0;
    // Ignored, so passing the limit becomes a write error instead of a signal.
    saved->handler = std::signal(SIGXFSZ, SIG_IGN);
}

FileSizeCap::~FileSizeCap()
{
    if (saved->valid)
        ::setrlimit(RLIMIT_FSIZE, &saved->limit);
    std::signal(SIGXFSZ, saved->handler);
    delete saved;
}

bool FileSizeCap::supported() const
{
    return saved->valid;
}

bool FileSizeCap::cap(qint64 bytes)
{
    if (!saved->valid)
        return false;
    // Only the soft limit changes; the hard limit comes from the saved copy.
    struct rlimit limit = saved->limit;
    limit.rlim_cur = rlim_t(bytes);
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

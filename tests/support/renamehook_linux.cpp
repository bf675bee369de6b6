#include "tests/support/renamehook.h"

#include <atomic>
#include <cerrno>

#include <dlfcn.h>

namespace {

std::atomic<RenameHook> currentHook{nullptr};

} // namespace

// Stands in for the C library's call within the test program that installs
// a hook (this file is linked in only there).
extern "C" int renameat2(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned int flags) noexcept
{
    using Real = int (*)(int, const char*, int, const char*, unsigned int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "renameat2"));
    if (const RenameHook hook = currentHook.load()) {
        if (const int error = hook(oldPath)) {
            errno = error;
            return -1;
        }
    }
    return real(oldDir, oldPath, newDir, newPath, flags);
}

bool installRenameHook(RenameHook hook)
{
    currentHook.store(hook);
    return true;
}

// A recorder of file-system steps, preloaded into a child run: every open,
// write, truncate, kernel copy, rename, link, unlink, mkdir, rmdir, commit and
// close that touches a path below FSRECORDER_ROOT is appended as one line to
// FSRECORDER_LOG. Names are logged by the identity (device:inode) of their
// folder, files by their own identity, so a replay can follow them through
// renames. A commit of a file also stores what the file holds at that moment
// in FSRECORDER_BLOB (the bytes a power cut keeps). The program may leave a
// note in the log through fsrecorder_note().
//
// Line forms (fields separated by one tab, names last):
//   N <call> <parent> <id> <d|f> <name>    a name was made (create, mkdir, link)
//   U <call> <parent> <name>               a name was removed
//   R <call> <oldparent> <newparent> <id> <oldname> / <newname>
//   S <call> <id> <offset> <length>        a file was committed; bytes in the blob
//   D <call> <id>                          a folder was committed
//   W <call> <id>                          data changed (write, truncate, copy)
//   C <call> <id>                          a file was closed
//   X <text>                               a note from the program

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Held by every recording wrapper for its whole call, so the log lines and blob appends of
// different threads never interleave and blobOffset stays in step with the blob's length.
std::recursive_mutex lock;
// -2 means the environment has not been read yet; ready() sets it to -1 before trying, so a run
// without the variables checks them only once and then records nothing.
int logFd = -2;
int blobFd = -1;
// Where the next committed bytes will start in the blob; an S line carries this value as its
// offset. The blob is truncated on opening, so each run starts at 0.
long long blobOffset = 0;
// Always ends in '/' once set, so watched() can compare by prefix.
std::string root;
// Count of Scopes open on this thread; while it is above zero ready() is false, so the fstatat,
// readlink, pread and similar calls the recorder makes itself pass straight through unrecorded.
thread_local int depth = 0;

// The recorder's own writes go straight to the kernel, past the wrappers.
void rawWrite(int fd, const char* data, size_t length)
{
    // Loops because the kernel may take fewer bytes than asked; EINTR is retried, any other
    // failure or a zero-length result drops the rest silently.
    while (length > 0) {
        const long n = syscall(SYS_write, fd, data, length);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        data += n;
        length -= size_t(n);
    }
}

// On first use reads the three variables and opens the log for appending and the blob truncated,
// both by raw syscall so the openat wrapper never sees them.
bool ready()
{
    if (logFd == -2) {
        logFd = -1;
        const char* logPath = std::getenv("FSRECORDER_LOG");
        const char* blobPath = std::getenv("FSRECORDER_BLOB");
        const char* rootPath = std::getenv("FSRECORDER_ROOT");
        if (logPath && blobPath && rootPath && *rootPath) {
            root = rootPath;
            // Example: root "/tmp/a" becomes "/tmp/a/", so "/tmp/ab/x" does not match the prefix
            // while "/tmp/a/x" does.
            if (root.back() != '/')
                root += '/';
            logFd = int(syscall(SYS_openat, AT_FDCWD, logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
            blobFd = int(syscall(SYS_openat, AT_FDCWD, blobPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        }
    }
    return logFd >= 0 && blobFd >= 0 && depth == 0;
}

// Members are set up in order, so the lock is taken before errno is saved; the destructor restores
// errno, and the wrappers overwrite saved right after the real call so the caller sees that call's
// errno, not the recorder's.
struct Scope
{
    std::lock_guard<std::recursive_mutex> guard{lock};
    int saved = errno;
    Scope() { ++depth; }
    ~Scope()
    {
        --depth;
        errno = saved;
    }
};

// Resolves a path given relative to a folder descriptor into an absolute one, using the working
// folder or the descriptor's /proc link; "." and ".." are kept as written. Returns empty on
// failure, which watched() treats as outside the root.
std::string absolute(int dirFd, const char* path)
{
    if (!path)
        return {};
    if (path[0] == '/')
        return path;
    char base[PATH_MAX];
    if (dirFd == AT_FDCWD) {
        if (!getcwd(base, sizeof base))
            return {};
    } else {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirFd);
        // The /proc link holds the folder's current path, so a folder renamed since it was opened
        // still resolves correctly.
        const ssize_t n = readlink(link, base, sizeof base - 1);
        if (n <= 0)
            return {};
        base[n] = 0;
    }
    return std::string(base) + "/" + path;
}

// The second test lets the root itself match: with root "/r/", the path "/r" gives "/r/" and is
// watched.
bool watched(const std::string& path)
{
    return !path.empty() && (path.compare(0, root.size(), root) == 0 || path + "/" == root);
}

// The kernel's current path for an open descriptor, so files that were renamed are judged by where
// they are now.
std::string pathOfFd(int fd)
{
    char link[64];
    char target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return {};
    target[n] = 0;
    return target;
}

// Example: device 0x803, inode 0x1a gives "803:1a"; the replay follows files and folders by this
// text.
std::string idOf(const struct stat& st)
{
    char text[64];
    std::snprintf(text, sizeof text, "%llx:%llx", (unsigned long long)st.st_dev, (unsigned long long)st.st_ino);
    return text;
}

bool statPath(const std::string& path, struct stat* st)
{
    // Does not follow symlinks, so a link is logged by its own identity rather than its target's.
    return fstatat(AT_FDCWD, path.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string parentOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // A slash at position 0 means the parent is the filesystem root: "/x" gives "/", "/r/a/b"
    // gives "/r/a".
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

// "?" when the parent cannot be stat'ed, so the line is still written.
std::string parentId(const std::string& path)
{
    struct stat st;
    return statPath(parentOf(path), &st) ? idOf(st) : std::string("?");
}

void line(const std::string& text)
{
    // One write per line on an O_APPEND descriptor, with the lock held, keeps each line whole.
    const std::string whole = text + "\n";
    rawWrite(logFd, whole.data(), whole.size());
}

// Stats the name after the call that made it, so the line carries the new file's or folder's
// identity; if the name is already gone, nothing is logged.
void logNamed(const char* call, const std::string& path)
{
    struct stat st;
    if (!statPath(path, &st))
        return;
    line(std::string("N\t") + call + "\t" + parentId(path) + "\t" + idOf(st) + "\t" + (S_ISDIR(st.st_mode) ? "d" : "f")
         + "\t" + nameOf(path));
}

// The parent's identity is passed in because it has to be taken before the name is removed.
void logRemoved(const char* call, const std::string& path, const std::string& parent)
{
    line(std::string("U\t") + call + "\t" + parent + "\t" + nameOf(path));
}

// For calls on an open file: its identity when it lies below the root.
bool watchedFd(int fd, std::string* id, bool* isDir = nullptr)
{
    if (fd < 0)
        return false;
    // Decided by the descriptor's path now: a file moved out of the root stops being logged even
    // while it stays open.
    if (!watched(pathOfFd(fd)))
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    *id = idOf(st);
    if (isDir)
        *isDir = S_ISDIR(st.st_mode);
    return true;
}

void logFdStep(const char* kind, const char* call, int fd)
{
    std::string id;
    if (watchedFd(fd, &id))
        line(std::string(kind) + "\t" + call + "\t" + id);
}

// A folder commit logs only D; a file commit copies the whole file into the blob and logs where
// those bytes sit.
void logCommit(const char* call, int fd)
{
    std::string id;
    bool isDir = false;
    if (!watchedFd(fd, &id, &isDir))
        return;
    if (isDir) {
        line(std::string("D\t") + call + "\t" + id);
        return;
    }
    // What the file holds now is what the commit made durable.
    struct stat st;
    // The size at this moment bounds the copy.
    if (fstat(fd, &st) != 0)
        return;
    // The program's descriptor may be write-only: read through a second one.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // Reopening the /proc link yields a new read-only descriptor on the same file; if that fails,
    // done stays 0 and an S line with length 0 is still logged.
    const int readFd = int(syscall(SYS_openat, AT_FDCWD, link, O_RDONLY | O_CLOEXEC));
    const long long start = blobOffset;
    long long done = 0;
    char buffer[65536];
    while (readFd >= 0 && done < st.st_size) {
        const ssize_t n = pread(readFd, buffer, sizeof buffer, off_t(done));
        if (n <= 0)
            break;
        rawWrite(blobFd, buffer, size_t(n));
        done += n;
    }
    if (readFd >= 0)
        syscall(SYS_close, readFd);
    // Advances by the bytes read, so the next S line starts right after these; a short read gives
    // a shorter recorded length.
    blobOffset += done;
    line(std::string("S\t") + call + "\t" + id + "\t" + std::to_string(start) + "\t" + std::to_string(done));
}

template <typename F>
F real(const char* name)
{
    // RTLD_NEXT finds the next definition after this library, normally libc's, so each wrapper can
    // call the real function.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Shared by every open form: a new name when the file was not there before.
int afterOpen(const char* call, int dirFd, const char* path, int flags, bool existed, int fd)
{
    if (fd < 0)
        return fd;
    const std::string full = absolute(dirFd, path);
    if (!watched(full))
        return fd;
    // A newly created name logs N; opening an existing file with O_TRUNC logs W instead. A new
    // file with O_TRUNC logs only N, since it starts empty anyway.
    if ((flags & O_CREAT) && !existed)
        logNamed(call, full);
    else if (flags & O_TRUNC)
        logFdStep("W", call, fd);
    return fd;
}

bool existsBefore(int dirFd, const char* path, int flags)
{
    // Without O_CREAT no new name can appear, so the answer does not matter and no stat is made.
    if (!(flags & O_CREAT))
        return true;
    struct stat st;
    return fstatat(dirFd, path, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Every open form goes through here to libc's openat; existence is checked before the call because
// afterwards the file exists either way.
int openCommon(const char* call, int dirFd, const char* path, int flags, mode_t mode)
{
    using Fn = int (*)(int, const char*, int, ...);
    // Resolved once per process, on the first call.
    static Fn next = real<Fn>("openat");
    if (!ready())
        return next(dirFd, path, flags, mode);
    Scope scope;
    const bool existed = existsBefore(dirFd, path, flags);
    const int fd = next(dirFd, path, flags, mode);
    scope.saved = errno;
    return afterOpen(call, dirFd, path, flags, existed, fd);
}

mode_t modeArg(int flags, va_list args)
{
    // The mode argument is read only when O_CREAT or O_TMPFILE is set, because only then does the
    // caller pass one.
    return (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(args, int)) : 0;
}

} // namespace

extern "C" {

// Exported so the program can call it; the text is appended as one X line exactly as given. The
// lock is taken before ready() so notes are serialised with other lines.
__attribute__((visibility("default"))) void fsrecorder_note(const char* text)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (ready())
        line(std::string("X\t") + text);
}

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArg(flags, args);
    va_end(args);
    return openCommon("open", AT_FDCWD, path, flags, mode);
}

// The 64-bit forms log under the same call names as the plain ones.
int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArg(flags, args);
    va_end(args);
    return openCommon("open", AT_FDCWD, path, flags, mode);
}

// The fortified entry points take no mode; 0 is passed on.
int __open_2(const char* path, int flags)
{
    return openCommon("open", AT_FDCWD, path, flags, 0);
}

int __open64_2(const char* path, int flags)
{
    return openCommon("open", AT_FDCWD, path, flags, 0);
}

int openat(int dirFd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArg(flags, args);
    va_end(args);
    return openCommon("openat", dirFd, path, flags, mode);
}

int openat64(int dirFd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArg(flags, args);
    va_end(args);
    return openCommon("openat", dirFd, path, flags, mode);
}

int __openat_2(int dirFd, const char* path, int flags)
{
    return openCommon("openat", dirFd, path, flags, 0);
}

int __openat64_2(int dirFd, const char* path, int flags)
{
    return openCommon("openat", dirFd, path, flags, 0);
}

int creat(const char* path, mode_t mode)
{
    // Behaves as open with create, write-only and truncate, so a new file logs N and an existing
    // one W.
    return openCommon("creat", AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

int creat64(const char* path, mode_t mode)
{
    return openCommon("creat", AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

// Without recording the call runs directly; otherwise it runs inside a Scope and, on success, logs
// the step for fd as it is after the call.
#define FSRECORDER_FD_STEP(kind, call, fd, expr)                                                                       \
    do {                                                                                                               \
        if (!ready())                                                                                                  \
            return expr;                                                                                               \
        Scope scope;                                                                                                   \
        const auto result = expr;                                                                                      \
        scope.saved = errno;                                                                                           \
        if (result >= 0)                                                                                               \
            logFdStep(kind, call, fd);                                                                                 \
        return result;                                                                                                 \
    } while (false)

ssize_t write(int fd, const void* data, size_t length)
{
    static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    FSRECORDER_FD_STEP("W", "write", fd, next(fd, data, length));
}

ssize_t pwrite(int fd, const void* data, size_t length, off_t offset)
{
    static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    FSRECORDER_FD_STEP("W", "pwrite", fd, next(fd, data, length, offset));
}

ssize_t pwrite64(int fd, const void* data, size_t length, off64_t offset)
{
    static auto next = real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    FSRECORDER_FD_STEP("W", "pwrite", fd, next(fd, data, length, offset));
}

ssize_t writev(int fd, const struct iovec* vec, int count)
{
    static auto next = real<ssize_t (*)(int, const struct iovec*, int)>("writev");
    FSRECORDER_FD_STEP("W", "writev", fd, next(fd, vec, count));
}

ssize_t pwritev(int fd, const struct iovec* vec, int count, off_t offset)
{
    static auto next = real<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
    FSRECORDER_FD_STEP("W", "pwritev", fd, next(fd, vec, count, offset));
}

int ftruncate(int fd, off_t length)
{
    static auto next = real<int (*)(int, off_t)>("ftruncate");
    FSRECORDER_FD_STEP("W", "ftruncate", fd, next(fd, length));
}

int ftruncate64(int fd, off64_t length)
{
    static auto next = real<int (*)(int, off64_t)>("ftruncate64");
    FSRECORDER_FD_STEP("W", "ftruncate", fd, next(fd, length));
}

ssize_t copy_file_range(int inFd, off64_t* inOffset, int outFd, off64_t* outOffset, size_t length, unsigned int flags)
{
    static auto next = real<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned int)>("copy_file_range");
    // Logged against the output descriptor only, since that is the file whose data changed.
    FSRECORDER_FD_STEP("W", "copy_file_range", outFd, next(inFd, inOffset, outFd, outOffset, length, flags));
}

ssize_t sendfile(int outFd, int inFd, off_t* offset, size_t count)
{
    static auto next = real<ssize_t (*)(int, int, off_t*, size_t)>("sendfile");
    FSRECORDER_FD_STEP("W", "sendfile", outFd, next(outFd, inFd, offset, count));
}

ssize_t sendfile64(int outFd, int inFd, off64_t* offset, size_t count)
{
    static auto next = real<ssize_t (*)(int, int, off64_t*, size_t)>("sendfile64");
    FSRECORDER_FD_STEP("W", "sendfile", outFd, next(outFd, inFd, offset, count));
}

int close(int fd)
{
    static auto next = real<int (*)(int)>("close");
    if (!ready())
        return next(fd);
    Scope scope;
    std::string id;
    // The identity must be read before the real close, since afterwards the descriptor no longer
    // refers to the file.
    const bool logIt = watchedFd(fd, &id);
    const int result = next(fd);
    scope.saved = errno;
    if (result == 0 && logIt)
        line("C\tclose\t" + id);
    return result;
}

int fsync(int fd)
{
    static auto next = real<int (*)(int)>("fsync");
    if (!ready())
        return next(fd);
    Scope scope;
    const int result = next(fd);
    scope.saved = errno;
    // Logged only on success and after the call, so the blob holds the file as it was once the
    // commit returned.
    if (result == 0)
        logCommit("fsync", fd);
    return result;
}

int fdatasync(int fd)
{
    static auto next = real<int (*)(int)>("fdatasync");
    if (!ready())
        return next(fd);
    Scope scope;
    const int result = next(fd);
    scope.saved = errno;
    if (result == 0)
        logCommit("fdatasync", fd);
    return result;
}

int syncfs(int fd)
{
    static auto next = real<int (*)(int)>("syncfs");
    // Only a note is logged: the replay takes nothing as committed by it.
    if (ready()) {
        Scope scope;
        line("X\tsyncfs is not modelled");
    }
    return next(fd);
}

void sync()
{
    static auto next = real<void (*)()>("sync");
    if (ready()) {
        Scope scope;
        line("X\tsync is not modelled");
    }
    next();
}

int renameat2(int oldDir, const char* from, int newDir, const char* to, unsigned int flags)
{
    static auto next = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    if (!ready())
        return next(oldDir, from, newDir, to, flags);
    Scope scope;
    const std::string oldPath = absolute(oldDir, from);
    const std::string newPath = absolute(newDir, to);
    // The old parent's identity is taken before the rename; the new parent and the moved file are
    // stat'ed after it, at the new path.
    const std::string oldParent = parentId(oldPath);
    const int result = next(oldDir, from, newDir, to, flags);
    scope.saved = errno;
    // Either side below the root is enough, so moves into and out of the tree are both logged.
    if (result == 0 && (watched(oldPath) || watched(newPath))) {
        struct stat st;
        if (statPath(newPath, &st))
            line("R\trename\t" + oldParent + "\t" + parentId(newPath) + "\t" + idOf(st) + "\t" + nameOf(oldPath)
                 + "\t/\t" + nameOf(newPath));
    }
    return result;
}

int renameat(int oldDir, const char* from, int newDir, const char* to)
{
    static auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
    if (!ready())
        return next(oldDir, from, newDir, to);
    Scope scope;
    const std::string oldPath = absolute(oldDir, from);
    const std::string newPath = absolute(newDir, to);
    const std::string oldParent = parentId(oldPath);
    const int result = next(oldDir, from, newDir, to);
    scope.saved = errno;
    if (result == 0 && (watched(oldPath) || watched(newPath))) {
        struct stat st;
        if (statPath(newPath, &st))
            line("R\trename\t" + oldParent + "\t" + parentId(newPath) + "\t" + idOf(st) + "\t" + nameOf(oldPath)
                 + "\t/\t" + nameOf(newPath));
    }
    return result;
}

int rename(const char* from, const char* to)
{
    // Calls this library's renameat, so the rename is logged once, as one R line.
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

int linkat(int oldDir, const char* from, int newDir, const char* to, int flags)
{
    static auto next = real<int (*)(int, const char*, int, const char*, int)>("linkat");
    if (!ready())
        return next(oldDir, from, newDir, to, flags);
    Scope scope;
    const int result = next(oldDir, from, newDir, to, flags);
    scope.saved = errno;
    const std::string newPath = absolute(newDir, to);
    // Only the new name is logged; it carries the existing file's identity, so the replay sees a
    // second name for one file.
    if (result == 0 && watched(newPath))
        logNamed("link", newPath);
    return result;
}

int link(const char* from, const char* to)
{
    return linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

int unlinkat(int dirFd, const char* path, int flags)
{
    static auto next = real<int (*)(int, const char*, int)>("unlinkat");
    if (!ready())
        return next(dirFd, path, flags);
    Scope scope;
    const std::string full = absolute(dirFd, path);
    // Taken before the call; the U line names only the parent and the removed name, not the
    // removed file's identity.
    const std::string parent = parentId(full);
    const int result = next(dirFd, path, flags);
    scope.saved = errno;
    if (result == 0 && watched(full))
        logRemoved((flags & AT_REMOVEDIR) ? "rmdir" : "unlink", full, parent);
    return result;
}

int unlink(const char* path)
{
    return unlinkat(AT_FDCWD, path, 0);
}

int rmdir(const char* path)
{
    return unlinkat(AT_FDCWD, path, AT_REMOVEDIR);
}

int mkdirat(int dirFd, const char* path, mode_t mode)
{
    static auto next = real<int (*)(int, const char*, mode_t)>("mkdirat");
    if (!ready())
        return next(dirFd, path, mode);
    Scope scope;
    const int result = next(dirFd, path, mode);
    scope.saved = errno;
    const std::string full = absolute(dirFd, path);
    // Logged after the folder exists, so its new identity and kind "d" are recorded.
    if (result == 0 && watched(full))
        logNamed("mkdir", full);
    return result;
}

int mkdir(const char* path, mode_t mode)
{
    return mkdirat(AT_FDCWD, path, mode);
}

} // extern "C"

// A pass-through file system that takes names as NTFS, exFAT, SMB shares and
// APFS do: two spellings that differ only in case or in Unicode
// normalisation (NFC and NFD) name one file. Names are kept as they were
// created. Usage: casefoldfs <backing folder> <mount point> [fuse options];
// it stays in the foreground until the mount point is unmounted.
#define FUSE_USE_VERSION 35

#include <fuse3/fuse.h>

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Absolute path of the backing folder, set in main before fuse_main starts; every operation
// resolves paths beneath it.
std::string backing;

// Names match when their NFC forms fold to the same case, so "Café" spelled in NFD matches "CAFÉ"
// in NFC.
QString folded(const char* name)
{
    return QString::fromUtf8(name).normalized(QString::NormalizationForm_C).toCaseFolded();
}

// The real path of `path`: each existing part by the name it was created
// with; a missing last part as it is spelled.
std::string real(const char* path)
{
    std::string at = backing;
    const std::string whole(path);
    size_t start = 1;
    // Walks the path one part at a time, starting after the leading slash, and skips empty parts
    // left by doubled or trailing slashes.
    while (start <= whole.size()) {
        size_t end = whole.find('/', start);
        if (end == std::string::npos)
            end = whole.size();
        const std::string part = whole.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        std::string next = at + '/' + part;
        struct stat st;
        // An exact name is used as it is, even if a differently cased twin exists; the folder is
        // scanned only when lstat fails, and the first folded match wins. With no match, or an
        // unreadable folder, the spelling as given is kept, so create, mkdir and symlink use it.
        if (::lstat(next.c_str(), &st) != 0) {
            if (DIR* dir = ::opendir(at.c_str())) {
                const QString wanted = folded(part.c_str());
                while (dirent* entry = ::readdir(dir)) {
                    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0
                        && folded(entry->d_name) == wanted) {
                        next = at + '/' + entry->d_name;
                        break;
                    }
                }
                ::closedir(dir);
            }
        }
        // Once one part is missing, later parts are searched for inside a folder that does not
        // exist, so they too keep their spelling.
        at = next;
    }
    return at;
}

int fail()
{
    // FUSE takes a negative errno as the result of a failed operation.
    return -errno;
}

void* init(fuse_conn_info*, fuse_config* cfg)
{
    // Inode numbers from the backing files are passed through. The zero timeouts mean each lookup
    // and attribute query comes back to this process rather than being answered from a kernel
    // cache.
    cfg->use_ino = 1;
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    return nullptr;
}

int getattr(const char* path, struct stat* st, fuse_file_info*)
{
    return ::lstat(real(path).c_str(), st) == 0 ? 0 : fail();
}

int readlinkOp(const char* path, char* buf, size_t size)
{
    // One byte is kept back for the terminating zero, so a longer target is cut short.
    const ssize_t n = ::readlink(real(path).c_str(), buf, size - 1);
    if (n < 0)
        return fail();
    buf[n] = '\0';
    return 0;
}

int readdirOp(const char* path, void* buf, fuse_fill_dir_t filler, off_t, fuse_file_info*, fuse_readdir_flags)
{
    DIR* dir = ::opendir(real(path).c_str());
    if (!dir)
        return fail();
    // Entries are listed under their stored names; the offset is ignored and the whole folder is
    // filled in one call.
    while (dirent* entry = ::readdir(dir))
        filler(buf, entry->d_name, nullptr, 0, fuse_fill_dir_flags(0));
    ::closedir(dir);
    return 0;
}

int mkdirOp(const char* path, mode_t mode)
{
    return ::mkdir(real(path).c_str(), mode) == 0 ? 0 : fail();
}

int unlinkOp(const char* path)
{
    return ::unlink(real(path).c_str()) == 0 ? 0 : fail();
}

int rmdirOp(const char* path)
{
    return ::rmdir(real(path).c_str()) == 0 ? 0 : fail();
}

int symlinkOp(const char* target, const char* path)
{
    return ::symlink(target, real(path).c_str()) == 0 ? 0 : fail();
}

int renameOp(const char* from, const char* to, unsigned int flags)
{
    const std::string source = real(from);
    const std::string target = real(to);
    // A change of case only is a rename of the file onto itself.
    if (source == target)
        return 0;
    // A case-only rename has already returned, so the stored spelling stays. Any flags are handed
    // to renameat2 unchanged.
    return ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), flags) == 0 ? 0 : fail();
}

int linkOp(const char* from, const char* to)
{
    return ::link(real(from).c_str(), real(to).c_str()) == 0 ? 0 : fail();
}

int chmodOp(const char* path, mode_t mode, fuse_file_info*)
{
    return ::chmod(real(path).c_str(), mode) == 0 ? 0 : fail();
}

int chownOp(const char* path, uid_t uid, gid_t gid, fuse_file_info*)
{
    return ::lchown(real(path).c_str(), uid, gid) == 0 ? 0 : fail();
}

int truncateOp(const char* path, off_t size, fuse_file_info* fi)
{
    // With an open handle, the descriptor stored by open or create is used and the path is not
    // resolved again.
    if (fi)
        return ::ftruncate(int(fi->fh), size) == 0 ? 0 : fail();
    return ::truncate(real(path).c_str(), size) == 0 ? 0 : fail();
}

int utimensOp(const char* path, const timespec tv[2], fuse_file_info* fi)
{
    if (fi)
        return ::futimens(int(fi->fh), tv) == 0 ? 0 : fail();
    // AT_SYMLINK_NOFOLLOW sets the times of a link itself, matching the lstat in getattr.
    return ::utimensat(AT_FDCWD, real(path).c_str(), tv, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : fail();
}

int openOp(const char* path, fuse_file_info* fi)
{
    // O_DIRECT is removed from the caller's flags. The descriptor kept in fi->fh serves read,
    // write, fsync and release.
    const int fd = ::open(real(path).c_str(), fi->flags & ~O_DIRECT);
    if (fd < 0)
        return fail();
    fi->fh = uint64_t(fd);
    return 0;
}

int createOp(const char* path, mode_t mode, fuse_file_info* fi)
{
    // A new file gets the name as spelled, since real() keeps a missing last part.
    const int fd = ::open(real(path).c_str(), (fi->flags & ~O_DIRECT) | O_CREAT, mode);
    if (fd < 0)
        return fail();
    fi->fh = uint64_t(fd);
    return 0;
}

int readOp(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi)
{
    const ssize_t n = ::pread(int(fi->fh), buf, size, offset);
    // The byte count, which may be short at end of file, is returned as the FUSE result.
    return n < 0 ? fail() : int(n);
}

int writeOp(const char*, const char* buf, size_t size, off_t offset, fuse_file_info* fi)
{
    const ssize_t n = ::pwrite(int(fi->fh), buf, size, offset);
    return n < 0 ? fail() : int(n);
}

int statfsOp(const char* path, struct statvfs* st)
{
    return ::statvfs(real(path).c_str(), st) == 0 ? 0 : fail();
}

int flushOp(const char*, fuse_file_info*)
{
    // Nothing is buffered here; the descriptor is closed only in release.
    return 0;
}

int releaseOp(const char*, fuse_file_info* fi)
{
    ::close(int(fi->fh));
    return 0;
}

int fsyncOp(const char*, int dataOnly, fuse_file_info* fi)
{
    const int result = dataOnly ? ::fdatasync(int(fi->fh)) : ::fsync(int(fi->fh));
    return result == 0 ? 0 : fail();
}

int opendirOp(const char* path, fuse_file_info*)
{
    struct stat st;
    if (::stat(real(path).c_str(), &st) != 0)
        return fail();
    // stat follows symlinks, so a link to a folder opens as a folder.
    return S_ISDIR(st.st_mode) ? 0 : -ENOTDIR;
}

int fsyncdirOp(const char* path, int, fuse_file_info*)
{
    const int fd = ::open(real(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return fail();
    const int result = ::fsync(fd);
    ::close(fd);
    // Any fsync failure is reported as EIO; errno is not read after close.
    return result == 0 ? 0 : -EIO;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: casefoldfs <backing folder> <mount point> [fuse options]\n");
        return 2;
    }
    // Resolved to an absolute path, since real() builds every path on it.
    char* resolved = ::realpath(argv[1], nullptr);
    if (!resolved) {
        std::perror("casefoldfs: backing folder");
        return 2;
    }
    backing = resolved;
    std::free(resolved);

    // Zero-initialised, so every operation not set below stays absent.
    fuse_operations ops{};
    ops.init = init;
    ops.getattr = getattr;
    ops.readlink = readlinkOp;
    ops.readdir = readdirOp;
    ops.mkdir = mkdirOp;
    ops.unlink = unlinkOp;
    ops.rmdir = rmdirOp;
    ops.symlink = symlinkOp;
    ops.rename = renameOp;
    ops.link = linkOp;
    ops.chmod = chmodOp;
    ops.chown = chownOp;
    ops.truncate = truncateOp;
    ops.utimens = utimensOp;
    ops.open = openOp;
    ops.create = createOp;
    ops.read = readOp;
    ops.write = writeOp;
    ops.statfs = statfsOp;
    ops.flush = flushOp;
    ops.release = releaseOp;
    ops.fsync = fsyncOp;
    ops.opendir = opendirOp;
    ops.fsyncdir = fsyncdirOp;

    // Foreground, one thread: the test ends it by unmounting.
    QByteArrayList storage = {QByteArray(argv[0]), QByteArray("-f"), QByteArray("-s"), QByteArray(argv[2])};
    for (int i = 3; i < argc; ++i)
        storage.append(QByteArray(argv[i]));
    // fuse_main takes a char* array; the QByteArrays in storage own the strings and outlive the
    // call.
    std::vector<char*> args;
    for (QByteArray& arg : storage)
        args.push_back(arg.data());
    return fuse_main(int(args.size()), args.data(), &ops, nullptr);
}

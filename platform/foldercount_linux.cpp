/*
 * Counts matching regular files in one pass over the folder's entries, judging each name before
 * asking the file system anything more about it.
 */
#include "platform/foldercount.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

int countFolderFiles(const QString& folderPath, bool (*wanted)(QStringView name))
{
    DIR* dir = ::opendir(QFile::encodeName(folderPath).constData());
    if (!dir)
        return 0;
    const int fd = ::dirfd(dir);
    int count = 0;
    // A name of 256 bytes or more does not fit here and goes through decodeName instead.
    char16_t ascii[256];
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        if (e->d_type != DT_REG && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN)
            continue;
        // Names are nearly always short ASCII: judge them without decoding.
        const size_t length = std::strlen(e->d_name);
        bool plain = length < sizeof(ascii) / sizeof(ascii[0]);
        for (size_t i = 0; plain && i < length; ++i) {
            const unsigned char c = static_cast<unsigned char>(e->d_name[i]);
            plain = c < 0x80;
            ascii[i] = char16_t(c);
        }
        // The view over the stack buffer lives only for this call.
        const bool accepted =
            plain ? wanted(QStringView(ascii, qsizetype(length))) : wanted(QFile::decodeName(e->d_name));
        if (!accepted)
            continue;
        // Links and entries of unknown kind are settled by fstatat, which follows links; a broken
        // link, or one to a folder, is not counted.
        if (e->d_type != DT_REG) {
            struct stat st;
            if (::fstatat(fd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
                continue;
        }
        ++count;
    }
    ::closedir(dir);
    return count;
}

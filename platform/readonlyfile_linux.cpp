#include "platform/readonlyfile.h"

#include <QFile>
#include <QVarLengthArray>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

// A bare descriptor: QFile asks for the file's status at open and again at
// the first read, two system calls per file more than the reads need.
struct ReadOnlyFile
{
    int fd = -1;
};

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

ReadOnlyFile* openReadOnlyFile(const QString& path, QString* errorString)
{
    // A path of plain ASCII, as nearly every media path is, is its own bytes
    // in every file-name codec: made on the stack, not in two new texts.
    QVarLengthArray<char, 1024> bytes;
    bool ascii = true;
    bytes.resize(path.size() + 1);
    for (qsizetype i = 0; i < path.size() && ascii; ++i) {
        const char16_t c = path.at(i).unicode();
        ascii = c != 0 && c < 0x80;
        bytes[i] = char(c);
    }
    bytes[path.size()] = '\0';
    const int fd = ascii ? ::open(bytes.constData(), O_RDONLY | O_CLOEXEC)
                         : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errorString)
            *errorString = errnoText(errno);
        return nullptr;
    }
    return new ReadOnlyFile{fd};
}

qint64 readFromFile(ReadOnlyFile* file, char* data, qint64 maxBytes, QString* errorString)
{
    if (!file)
        return -1;
    qint64 got = 0;
    while (got < maxBytes) {
        const ssize_t r = ::read(file->fd, data + got, size_t(maxBytes - got));
        if (r == 0)
            break;
        if (r < 0) {
            if (errno == EINTR)
                continue;
            if (errorString)
                *errorString = errnoText(errno);
            return got > 0 ? got : -1;
        }
        got += r;
    }
    return got;
}

void closeReadOnlyFile(ReadOnlyFile* file)
{
    if (!file)
        return;
    ::close(file->fd);
    delete file;
}

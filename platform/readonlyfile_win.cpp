#include "platform/readonlyfile.h"

#include <QFile>

// QFile already reads through the native handle here, with long-path
// support; unbuffered, it adds no copy.
struct ReadOnlyFile
{
    QFile file;
};

ReadOnlyFile* openReadOnlyFile(const QString& path, QString* errorString)
{
    auto* f = new ReadOnlyFile;
    f->file.setFileName(path);
    if (!f->file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (errorString)
            *errorString = f->file.errorString();
        delete f;
        return nullptr;
    }
    return f;
}

qint64 readFromFile(ReadOnlyFile* file, char* data, qint64 maxBytes, QString* errorString)
{
    if (!file)
        return -1;
    const qint64 got = file->file.read(data, maxBytes);
    if (got < 0 && errorString)
        *errorString = file->file.errorString();
    return got;
}

void closeReadOnlyFile(ReadOnlyFile* file)
{
    delete file;
}

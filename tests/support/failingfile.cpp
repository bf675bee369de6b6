/*
 * Counts the bytes delivered through readData and fails reads once failAt is reached.
 */
#include "tests/support/failingfile.h"

#include <algorithm>

FailingFile::FailingFile(const QString& path, qint64 failAt)
    : QFile(path)
    , failAt(failAt)
{
}

qint64 FailingFile::readData(char* data, qint64 maxSize)
{
    if (delivered >= failAt && delivered < size()) {
        setErrorString(QStringLiteral("Input/output error"));
        return -1;
    }
    // A read that would cross failAt is cut short there: with failAt 100 and 256 asked, 100 come
    // back and the next read fails.
    const qint64 got = QFile::readData(data, delivered < failAt ? std::min(maxSize, failAt - delivered) : maxSize);
    if (got > 0)
        delivered += got;
    return got;
}

#pragma once

#include <QFile>

// A real file whose reads fail with an I/O error once `failAt` bytes have
// been delivered before the file's end, as a disk or network share does when
// it goes bad mid-file.
class FailingFile : public QFile
{
public:
    FailingFile(const QString& path, qint64 failAt);

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    qint64 failAt;
    qint64 delivered = 0;
};

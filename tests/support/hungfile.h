#pragma once

#include <QByteArray>
#include <QString>

// A named pipe standing in for a file on a hung network share: its reader
// waits in the open until a writer comes, then in the read while the writer
// stays silent. Where the system makes no such pipes in folders
// (`supported()` is false), nothing is made and the file is never valid.
class HungFile
{
public:
    static bool supported();

    explicit HungFile(const QString& path);
    ~HungFile();
    HungFile(const HungFile&) = delete;
    HungFile& operator=(const HungFile&) = delete;

    bool isValid() const { return created; }
    // True once a reader has opened the pipe, which is then held in its read.
    bool readerHeld();
    void release();

private:
    QByteArray path;
    bool created = false;
    int writer = -1;
};

/*
 * Makes a FIFO with mode 0600. A write end opened without blocking succeeds only while a reader
 * has the FIFO open, and readerHeld uses that to tell.
 */
#include "tests/support/hungfile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool HungFile::supported()
{
    return true;
}

HungFile::HungFile(const QString& path)
    : path(QFile::encodeName(path))
{
    created = ::mkfifo(this->path.constData(), 0600) == 0;
}

HungFile::~HungFile()
{
    release();
}

bool HungFile::readerHeld()
{
    if (writer < 0)
        writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
    return writer >= 0;
}

void HungFile::release()
{
    if (writer < 0)
        writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
    // Opening and closing a writer frees a reader stuck in open or read, which then sees end of
    // file.
    if (writer >= 0)
        ::close(writer);
    writer = -1;
}

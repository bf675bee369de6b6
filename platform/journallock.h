#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QFileDevice;

// An operations journal opened as itself (a link at the end of its path is
// never followed) together with the operating-system lock that says whether
// a live run still writes it. A run holds that lock on its journal from the
// moment it opens the file until it closes it; whoever else takes the lock
// knows the writer is gone and nothing will write the file behind its back.
// The lock is released when the object is destroyed.
class JournalLock
{
public:
    enum Status {
        Open,     // opened as a plain file
        Link,     // a symbolic link or other reparse point: not opened
        NotAFile, // a folder, a pipe or a device: not opened
        Unopened, // missing, or refused by the system
    };

    explicit JournalLock(const QString& path);
    ~JournalLock();

    JournalLock(const JournalLock&) = delete;
    JournalLock& operator=(const JournalLock&) = delete;

    // Takes the lock without waiting; false when another open file holds it
    // (or the file is not open).
    bool tryLock();

    // Reads on from where the last read ended; 0 at the end, -1 on failure.
    qint64 read(char* buffer, qint64 size);
    // Reads at `offset`; -1 on failure. On Windows this moves the place the
    // sequential reads go on from, so callers do not mix the two.
    qint64 readAt(qint64 offset, char* buffer, qint64 size);
    // The size of the file now; -1 when not open.
    qint64 size() const;
    // Writes `bytes` at the end of the file and commits them to disk; false
    // when the file was opened for reading only or any step failed.
    bool append(const QByteArray& bytes);

    // The writer's side: takes the same lock on the journal it has just
    // created, through its own handle, without waiting. It lasts until that
    // handle is closed or `unlockOpenFile` is called.
    static bool lockOpenFile(const QFileDevice& file);
    static void unlockOpenFile(const QFileDevice& file);

    Status status = Unopened;
    bool writable = false;
    bool locked = false;
    QString path;

private:
    qintptr handle = -1;
};

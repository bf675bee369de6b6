#pragma once

#include <QString>
#include <QtGlobal>

class QFileDevice;

// What makes a file the file it is, whatever its name: the volume it lives
// on and its number there (device and inode; volume serial and file index).
// Two names that one file system takes as the same give one identity.
struct FileIdentity
{
    quint64 volume = 0;
    quint64 file = 0;
    bool valid = false;

    bool operator==(const FileIdentity& other) const
    {
        return valid && other.valid && volume == other.volume && file == other.file;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }

    // "volume:file" in lower-case hexadecimal, as the journals keep it; empty
    // when not valid.
    QString toString() const;
    // The form toString writes; an invalid identity for anything else.
    static FileIdentity fromString(const QString& text);
};

size_t qHash(const FileIdentity& identity, size_t seed = 0);

// The identity of what lies at `path`, not following a link at its end (a
// link has its own identity). Invalid when nothing lies there.
FileIdentity fileIdentityOf(const QString& path);

// The identity of an open file, taken from its handle.
FileIdentity fileIdentityOf(const QFileDevice& file);

// The volume that `path` (an existing file or folder) lies on, following
// links; 0 with `ok` false when it cannot be read.
quint64 volumeIdOf(const QString& path, bool* ok = nullptr);

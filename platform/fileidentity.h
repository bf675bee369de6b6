#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

class QFileDevice;

// What makes a file the file it is, whatever its name: the volume it lives
// on and its number there (device and inode; volume serial and file ID).
// Two names that one file system takes as the same give one identity.
//
// The number holds only while the volume stays mounted, and only some file
// systems keep it beyond that: FAT and exFAT number their files anew at
// every mount (and on Windows at a rename), a remote share may give every
// file the same number, and the device a volume comes back on may be
// another. Where the file system keeps its numbers for good, `durableVolume`
// names the volume by what it carries itself (its UUID or serial), so a
// recorded identity can be looked for again after a remount.
struct FileIdentity
{
    quint64 volume = 0;
    quint64 file = 0;
    // The upper half of a 128-bit file ID (Windows FILE_ID_INFO); 0 elsewhere.
    quint64 fileHigh = 0;
    // The volume's own UUID or serial where its file system keeps file
    // numbers across remounts and renames; 0 where it does not.
    quint64 durableVolume = 0;
    // Read from a journal written before durability was recorded: nothing
    // is known of the volume beyond `volume`.
    bool legacy = false;
    // The file keeps its number when renamed while mounted (not so on FAT
    // and exFAT under Windows).
    bool keptOnRename = true;
    bool valid = false;

    // Same file on the same mounted volume.
    bool operator==(const FileIdentity& other) const
    {
        return valid && other.valid && volume == other.volume && file == other.file && fileHigh == other.fileHigh;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }

    bool durable() const { return valid && durableVolume != 0; }

    // `recorded` (read back from a journal) names this file, on a volume
    // that keeps its numbers: the same volume by its own UUID or serial and
    // the same number. Never true where the volume keeps no numbers, nor
    // for a number recorded where it kept none.
    bool isDurablyThe(const FileIdentity& recorded) const;

    // "volume:file@durableVolume" in lower-case hexadecimal, as the journals
    // keep it (a 128-bit file ID as 32 digits); empty when not valid.
    QString toString() const;
    // The form toString writes, and the older "volume:file"; an invalid
    // identity for anything else.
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

// What lies at a path, each from as few calls to the system as it allows:
// a run asks these once per item, and the system resolves the path's
// folders itself (never name by name, as a canonical path is found).

// Something lies at `path`: a file, a folder, or a link even when it leads
// nowhere.
bool anythingAt(const QString& path);

// A file as one look at it finds it, not following a link at the end of
// the path.
struct FileStatus
{
    // As fileIdentityOf gives it; invalid when nothing lies there.
    FileIdentity identity;
    bool isLink = false;
    // For anything but a link: the size in bytes, the modification time in
    // milliseconds since the epoch and the change time in nanoseconds (as
    // fileChangeTimeOf gives it); -1 otherwise.
    qint64 size = -1;
    qint64 modifiedMs = -1;
    qint64 changedNs = -1;
};
FileStatus fileStatusOf(const QString& path);

// The file at `path` (not following a link at its end) is the one
// `identity` names, on the same mounted volume.
bool sameFileAt(const QString& path, const FileIdentity& identity);

// The volume of the folder `path` leads to (following links); none when no
// folder is there or it cannot be read.
std::optional<quint64> folderVolumeOf(const QString& path);

#pragma once

#include "platform/fileidentity.h"

#include <QString>
#include <QStringList>

#include <memory>

class QFile;

// Scope over a destination a run may overwrite. An existing file is set
// aside ("parked") under a hidden name first; a copy is written under a
// marked temporary name beside the destination and renamed into place
// without replace. A failed or cancelled write removes only what the run
// made (checked by identity right before removing) and puts the parked file
// back.
class ParkGuard
{
public:
    ParkGuard(const QString& destination, const QString& suffix);
    ~ParkGuard();

    ParkGuard(const ParkGuard&) = delete;
    ParkGuard& operator=(const ParkGuard&) = delete;

    // Renames the existing destination to `parkedPath`; true on success.
    // When `parkedId` is valid the parked file must be that file: another
    // one is put back at once and the park counts as failed (`wrongFile`).
    bool park();
    // From here on, a restore puts the destination back as it was.
    void arm();
    // Creates the empty temporary file, new only, under `tempPath` (a fresh
    // name when that is empty), and takes its identity from the handle; the
    // handle stays open in `tempFile` for the copy.
    bool createTemp(QString* error = nullptr);
    // Renames the finished temporary file to `dest` without replace. On
    // success the file at `dest` is the run's own (`ownId`).
    bool place(QString* error = nullptr);
    // When armed: removes the run's own files (the temporary one, and what
    // it placed at `dest`) and puts a parked file back. A file someone else
    // put there is left alone.
    void restore();
    // The write succeeded: removes a parked file and disarms.
    void commit();
    // Like commit, but leaves the parked file for the caller to remove later;
    // returns its path (empty when nothing was parked).
    QString commitKeepingParked();

    // A hidden name beside `path` in its folder: `prefix`, the file name,
    // `marker` and a fresh UUID. The file name's stem is shortened where the
    // whole would pass the file systems' 255-byte limit; its extension and
    // the marker stay, so the scan still knows the file for what it is.
    static QString besideName(const QString& path, const QString& prefix, const QString& marker);
    // Removes the file at `path` only while it is the file `identity` names.
    static bool removeOwn(const QString& path, const FileIdentity& identity);
    // Adds `path` to `leftBehind` while it is still the file `identity` names.
    void noteLeftBehind(const QString& path, const FileIdentity& identity);

    QString dest;
    QString parkedPath;
    // The file the conflict check found at `dest`, the one to set aside.
    FileIdentity parkedId;
    bool parked = false;
    bool armed = false;
    bool restoreFailed = false;
    // The file at `parkedPath` after a park was not the one the check found.
    bool wrongFile = false;
    // What lies at `dest` was written by the run: the file `ownId` names.
    bool written = false;
    FileIdentity ownId;
    QString tempPath;
    FileIdentity tempId;
    std::unique_ptr<QFile> tempFile;
    // The run's own files a restore could not remove (the volume refused):
    // they stand under these names still.
    QStringList leftBehind;
    // XXH3-64 of the bytes written into the temporary file, once the copy
    // has finished (`digested`).
    quint64 digest = 0;
    bool digested = false;
};

#pragma once

#include <QString>

// Scope over a destination a run may overwrite. An existing file is set
// aside ("parked") under a hidden name first; a failed or cancelled write
// removes what the run wrote and puts the parked file back.
class ParkGuard
{
public:
    ParkGuard(const QString& dest, const QString& suffix);
    ~ParkGuard();

    ParkGuard(const ParkGuard&) = delete;
    ParkGuard& operator=(const ParkGuard&) = delete;

    // Renames the existing destination to `parkedPath`; true on success.
    bool park();
    // From here on, a restore puts the destination back as it was.
    void arm();
    // When armed: removes `dest` if the run wrote it and puts a parked file
    // back. A file someone else put there is left alone.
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

    QString dest;
    QString parkedPath;
    bool parked = false;
    bool armed = false;
    bool restoreFailed = false;
    // What lies at `dest` was written by the run.
    bool written = false;
};

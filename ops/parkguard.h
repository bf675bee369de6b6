#pragma once

#include <QString>

// Scope over a destination a run may overwrite. An existing file is set
// aside ("parked") under a hidden name first; a failed or cancelled write
// removes what was written and puts the parked file back.
class ParkGuard
{
public:
    ParkGuard(const QString& dest, const QString& suffix);
    ~ParkGuard();

    ParkGuard(const ParkGuard&) = delete;
    ParkGuard& operator=(const ParkGuard&) = delete;

    // Renames the existing destination to `parkedPath`; true on success.
    bool park();
    // From here on, a restore removes `dest`.
    void arm();
    // Removes `dest` when armed and puts a parked file back.
    void restore();
    // The write succeeded: removes a parked file and disarms.
    void commit();
    // Like commit, but leaves the parked file for the caller to remove later;
    // returns its path (empty when nothing was parked).
    QString commitKeepingParked();

    QString dest;
    QString parkedPath;
    bool parked = false;
    bool armed = false;
    bool restoreFailed = false;
};

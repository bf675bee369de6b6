#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>

#include <atomic>

#include "readers/mdbreader.h"

class MediaScanner;

// What one scan shares with the pool tasks it starts. The scanner, the scan
// thread and every task hold it through a shared pointer: a task stuck in a
// read on a hung share may outlive its scan, its scan thread and the scanner,
// and then still touches only this.
class ScanState
{
public:
    explicit ScanState(MediaScanner* owner);

    // The scan's cancel flag as the scan thread and the tasks read it.
    std::atomic_bool stopRequested{false};

    QMutex oversizedMutex;
    QList<QPair<QString, int>> oversizedFolders;
    QMutex mdbCacheMutex;
    // Each folder's mob table by its normalised path.
    QHash<QString, MdbTable> mdbCache;

    // Emits the scanner's progress signal, unless the scanner has gone.
    void emitProgress(int current, int total, const QString& path);
    // The scanner is going away: no task reports through it any more, and the
    // scan thread waits for no task, since nobody takes the result.
    void detachScanner();
    bool scannerGone() const { return gone.load(); }

private:
    QMutex scannerMutex;
    MediaScanner* scanner = nullptr;
    std::atomic_bool gone{false};
};

/*
 * Reports progress through the scanner only while one is attached; detaching takes the same lock,
 * so no signal is emitted once detachScanner returns.
 */
#include "scan/scanstate.h"

#include <QMutexLocker>

#include "scan/mediascanner.h"

ScanState::ScanState(MediaScanner* owner)
    : scanner(owner)
{
}

void ScanState::emitProgress(int current, int total, const QString& path)
{
    QMutexLocker lock(&scannerMutex);
    if (scanner)
        emit scanner->scanProgress(current, total, path);
}

void ScanState::detachScanner()
{
    gone = true;
    stopRequested = true;
    QMutexLocker lock(&scannerMutex);
    scanner = nullptr;
}

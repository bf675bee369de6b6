#pragma once

#include <QDateTime>

// Whether a process with this id exists on this machine and has not exited.
bool isProcessAlive(qint64 pid);

// When the process with this id started, in UTC; invalid when that cannot be
// read (no such process, or the system will not say).
QDateTime processStartTime(qint64 pid);

// Whether the process with this id could be the one that wrote a journal
// begun at `journalStarted`: it is alive and did not start after that time.
// Process ids are reused, so an alive process that started later is someone
// else. A start time that cannot be read, or an invalid `journalStarted`,
// leaves only the alive test: taking a live writer for dead would undo a run
// that is still going.
bool isPossibleJournalWriter(qint64 pid, const QDateTime& journalStarted);

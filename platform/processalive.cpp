#include "platform/processalive.h"

namespace {

// Start times come with coarse clocks (whole-second boot time on Linux) and
// the wall clock may be stepped between boot and the journal's start.
constexpr qint64 startTimeSlackMs = 2000;

} // namespace

bool isPossibleJournalWriter(qint64 pid, const QDateTime& journalStarted)
{
    if (!isProcessAlive(pid))
        return false;
    if (!journalStarted.isValid())
        return true;
    const QDateTime started = processStartTime(pid);
    if (!started.isValid())
        return true;
    return started.toMSecsSinceEpoch() <= journalStarted.toMSecsSinceEpoch() + startTimeSlackMs;
}

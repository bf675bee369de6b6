#include "tests/support/killprocess.h"

#include <QProcess>

#include <csignal>

void killAtOnce(QProcess& process)
{
    // Straight to the system, without QProcess's own bookkeeping first.
    ::kill(pid_t(process.processId()), SIGKILL);
}

#include "tests/support/killprocess.h"

#include <QProcess>

void killAtOnce(QProcess& process)
{
    // TerminateProcess: the child runs no further code.
    process.kill();
}

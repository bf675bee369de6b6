#include "tests/support/privatemounts.h"

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// The table the process came with, held open so it stays reachable.
int machineTable = -1;

} // namespace

QString machineMountTable()
{
    if (machineTable < 0)
        return QString();
    return QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(machineTable);
}

bool enterPrivateMountTable(QString* why)
{
    if (machineTable < 0)
        machineTable = ::open("/proc/self/ns/mnt", O_RDONLY);
    if (::unshare(CLONE_NEWNS) != 0) {
        if (why)
            *why = QStringLiteral("cannot make a private mount namespace here: %1").arg(qt_error_string(errno));
        return false;
    }
    // The copy still shares its mounts' propagation with the machine's
    // table until every mount of it is made private.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        if (why)
            *why = QStringLiteral("cannot make the mount namespace private: %1").arg(qt_error_string(errno));
        return false;
    }
    return true;
}

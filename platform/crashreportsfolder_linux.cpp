#include "platform/crashreportsfolder.h"

QString systemCrashReportsFolder()
{
    // The crash handlers (systemd-coredump, apport) name their files after
    // the executable's path or a process id, never "ClipHarbour*.ips|.crash",
    // so there is nothing to collect.
    return QString();
}

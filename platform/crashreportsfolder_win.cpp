#include "platform/crashreportsfolder.h"

QString systemCrashReportsFolder()
{
    // Windows Error Reporting keeps no folder of reports named after the program.
    return QString();
}

/*
 * Defines each logging category as a function that returns a function-local static. Each category
 * is therefore built on first use, and the language makes that first construction thread-safe.
 */
#include "core/logcategories.h"

// The QtWarningMsg threshold leaves debug and info messages off and lets warnings and worse
// through until filter rules switch more on.
#define CLIPHARBOUR_CATEGORY(accessor, name)                                                                           \
    const QLoggingCategory& accessor()                                                                                 \
    {                                                                                                                  \
        static const QLoggingCategory category(name, QtWarningMsg);                                                    \
        return category;                                                                                               \
    }

// Every name starts with "clipharbour.", which is what initLogging's "clipharbour.*.debug=true"
// rule matches.
CLIPHARBOUR_CATEGORY(lcAvb, "clipharbour.avb")
CLIPHARBOUR_CATEGORY(lcMdb, "clipharbour.mdb")
CLIPHARBOUR_CATEGORY(lcMxf, "clipharbour.mxf")
CLIPHARBOUR_CATEGORY(lcPmr, "clipharbour.pmr")
CLIPHARBOUR_CATEGORY(lcScanner, "clipharbour.scanner")
CLIPHARBOUR_CATEGORY(lcVolume, "clipharbour.volume")
CLIPHARBOUR_CATEGORY(lcWorker, "clipharbour.worker")

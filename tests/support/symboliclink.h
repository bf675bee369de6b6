#pragma once

#include "tests/support/wine.h"

#include <QString>

// Makes `link` a symbolic link to `target` (which need not exist; a folder
// target makes a folder link). On Windows QFile::link makes a shortcut
// (.lnk), not a link the file system follows, so tests that need a real link
// make it here. False when no such link was made.
bool makeSymbolicLink(const QString& target, const QString& link);

// Makes the link or ends the case: skipped under Wine, which makes no
// symbolic links, failed anywhere else.
#define MAKE_SYMBOLIC_LINK(target, link)                                                                               \
    do {                                                                                                               \
        if (!makeSymbolicLink(target, link)) {                                                                         \
            SKIP_UNDER_WINE("it makes no symbolic links");                                                             \
            QFAIL("couldn't make a symbolic link");                                                                    \
        }                                                                                                              \
    } while (false)

#pragma once

#include <QString>

// Whether this test program runs under Wine rather than on Windows itself:
// Wine's ntdll exports wine_get_version, Windows' does not. Always false on
// Linux. Tests skip a case under Wine only where Wine is known to behave
// unlike Windows, naming the difference.
bool runningUnderWine();

// Wine's version text ("8.0"), empty when not under Wine.
QString wineVersion();

// Wine's shell moves a trashed file into the desktop's freedesktop trash
// (and reports it there), not into a Recycle Bin on its volume.
#define wineTrashDifference "its shell's recycle bin is the desktop's trash, not a Recycle Bin on the volume"

// Wine finds a name in a folder by reading the whole folder (it matches
// names without regard to case on a file system that does not), so each new
// file in a folder of thousands costs a read of them all.
#define wineLargeFolderDifference                                                                                      \
    "it reads a whole folder to look up each name, so filling a folder with thousands of files takes many minutes"

// Skips the current case under Wine, with the difference as the reason.
#define SKIP_UNDER_WINE(difference)                                                                                    \
    do {                                                                                                               \
        if (runningUnderWine())                                                                                        \
            QSKIP("Under Wine: " difference);                                                                          \
    } while (false)

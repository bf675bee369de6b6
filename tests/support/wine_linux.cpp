/*
 * Fixed answers for Linux, where the program never runs under Wine.
 */
#include "tests/support/wine.h"

bool runningUnderWine()
{
    return false;
}

QString wineVersion()
{
    return QString();
}

/*
 * Windows has no mount table per program, so both calls report that none exists.
 */
#include "tests/support/privatemounts.h"

bool enterPrivateMountTable(QString* why)
{
    if (why)
        *why = QStringLiteral("this system gives a program no mount table of its own");
    return false;
}

QString machineMountTable()
{
    return QString();
}

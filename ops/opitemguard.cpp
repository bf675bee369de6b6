/*
 * Fails a still-unsettled journal item as "interrupted" when its guard is destroyed.
 */
#include "ops/opitemguard.h"

#include "ops/oplog.h"

#include <QString>

OpItemGuard::OpItemGuard(OpLog* journal)
    : log(journal)
{
}

OpItemGuard::~OpItemGuard()
{
    // A null log or settled item writes nothing; passing false keeps the journal from being marked
    // dirty.
    if (log && !settled)
        log->fail(id, QStringLiteral("interrupted"), false);
}

#include "tests/support/casefoldmount.h"

#include <QDir>

// NTFS already takes names that differ in case as one (though not names
// in two Unicode normalisation forms).
CaseFoldMount::CaseFoldMount(const QString& backing, const QString& mountPoint)
    : mountPoint(backing)
{
    Q_UNUSED(mountPoint);
    ok = QDir().mkpath(backing);
    if (!ok)
        why = QStringLiteral("cannot create %1").arg(backing);
}

CaseFoldMount::~CaseFoldMount() = default;

void CaseFoldMount::unmount()
{
    ok = false;
}

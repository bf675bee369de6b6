#include "core/numberlocale.h"

#include <QThreadStorage>

// Each thread builds its own locale on its first call and keeps it for the thread's life, so the
// returned reference belongs to the calling thread alone.
QLocale& numberLocale()
{
    // QThreadStorage, not thread_local: see CONTRIBUTING.md.
    static QThreadStorage<QLocale> locales;
    if (!locales.hasLocalData())
        locales.setLocalData(QLocale(QLocale::English, QLocale::UnitedKingdom));
    return locales.localData();
}

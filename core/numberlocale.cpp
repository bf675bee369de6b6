#include "core/numberlocale.h"

QLocale& numberLocale()
{
    thread_local QLocale locale(QLocale::English, QLocale::UnitedKingdom);
    return locale;
}

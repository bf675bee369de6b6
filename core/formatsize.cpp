#include "core/formatsize.h"

QString formatSize(qint64 bytes)
{
    const qint64 n = qMax<qint64>(bytes, 0);
    const double d = double(n);
    // The unit is chosen on the exact value, before rounding, so 999,600
    // bytes read "1000 KB" rather than jumping to "1.0 MB".
    if (n >= 1000000000000LL)
        return QStringLiteral("%1 TB").arg(QString::number(d / 1e12, 'f', 1));
    if (n >= 1000000000LL)
        return QStringLiteral("%1 GB").arg(QString::number(d / 1e9, 'f', 1));
    if (n >= 1000000LL)
        return QStringLiteral("%1 MB").arg(QString::number(d / 1e6, 'f', 1));
    if (n >= 1000LL)
        return QStringLiteral("%1 KB").arg(QString::number(d / 1e3, 'f', 0));
    return QStringLiteral("%1 B").arg(n);
}

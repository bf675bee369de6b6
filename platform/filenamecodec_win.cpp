#include "platform/filenamecodec.h"

bool nameBytesRoundTrip(const QByteArray&)
{
    return true;
}

bool pathRoundTrips(const QString& path)
{
    // Names are UTF-16 already; but the path calls read some names as others.
    return !pathHasWindowsMappedName(path);
}

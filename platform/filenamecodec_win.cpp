#include "platform/filenamecodec.h"

bool nameBytesRoundTrip(const QByteArray&)
{
    return true;
}

bool pathRoundTrips(const QString&)
{
    return true;
}

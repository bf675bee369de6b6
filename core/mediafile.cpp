#include "core/mediafile.h"

#include "core/logmsg.h"
#include "core/volumeinfo.h"

void registerMediaMetaTypes()
{
    qRegisterMetaType<MediaFile>("MediaFile");
    qRegisterMetaType<VolumeInfo>("VolumeInfo");
    qRegisterMetaType<LogMsg>("LogMsg");
    qRegisterMetaType<QList<MediaFile>>();
    qRegisterMetaType<QList<VolumeInfo>>();
    qRegisterMetaType<QList<LogMsg>>();
}

#include "platform/publicavidfolders.h"

QStringList publicAvidFolders()
{
    // Media Composer keeps no machine-wide media folder here.
    return {};
}

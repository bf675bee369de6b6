/*
 * Returns two fixed machine-wide folder paths, always in this order.
 */
#include "platform/publicavidfolders.h"

QStringList publicAvidFolders()
{
    return {QStringLiteral("C:/Users/Public/Documents/Avid Media Composer"),
            QStringLiteral("C:/Users/Public/AvidMediaComposer")};
}

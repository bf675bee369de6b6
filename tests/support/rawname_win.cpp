/*
 * On Windows names are not raw bytes, so every call reports failure, an empty array or no trash
 * folder, and the cases that need them skip.
 */
#include "tests/support/rawname.h"

bool rawNamesSupported()
{
    return false;
}

bool writeRawNamed(const QByteArray&, const QByteArray&)
{
    return false;
}

QByteArray readRawNamed(const QByteArray&)
{
    return {};
}

bool removeRawNamed(const QByteArray&)
{
    return false;
}

bool makeRawNamedFolder(const QByteArray&)
{
    return false;
}

bool removeRawNamedFolder(const QByteArray&)
{
    return false;
}

std::optional<QString> volumeTrashFolderName()
{
    return std::nullopt;
}

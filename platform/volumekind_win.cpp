#include "platform/volumekind.h"

#include <QDir>

#include <windows.h>

bool isRemoteVolume(const QString& rootPath)
{
    if (rootPath.isEmpty())
        return false;
    QString native = QDir::toNativeSeparators(rootPath);
    // GetDriveTypeW wants a root directory with its trailing backslash.
    if (!native.endsWith(QLatin1Char('\\')))
        native += QLatin1Char('\\');
    return GetDriveTypeW(reinterpret_cast<LPCWSTR>(native.utf16())) == DRIVE_REMOTE;
}

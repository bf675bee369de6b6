#include "platform/volumekind.h"

#include <QDir>

#include <windows.h>

#include <vector>

bool isRemoteVolume(const QString& rootPath)
{
    if (rootPath.isEmpty())
        return false;
    QString native = QDir::toNativeSeparators(rootPath);
    // GetDriveTypeW wants a root directory with its trailing backslash.
    if (!native.endsWith(QLatin1Char('\\')))
        native += QLatin1Char('\\');
    // For a folder below a drive root GetDriveTypeW answers "no root dir", so
    // an added folder on a mapped share would count as local: ask for the
    // root of the volume that holds it.
    std::vector<wchar_t> volumeRoot(size_t(qMax<qsizetype>(native.size() + 2, MAX_PATH + 1)), L'\0');
    if (GetVolumePathNameW(reinterpret_cast<LPCWSTR>(native.utf16()), volumeRoot.data(),
                           DWORD(volumeRoot.size())))
        return GetDriveTypeW(volumeRoot.data()) == DRIVE_REMOTE;
    return GetDriveTypeW(reinterpret_cast<LPCWSTR>(native.utf16())) == DRIVE_REMOTE;
}

#include "platform/volumekind.h"

#include "platform/longpath.h"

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
    const QString longForm = win32LongPath(native);
    std::vector<wchar_t> volumeRoot(size_t(qMax<qsizetype>(longForm.size() + 2, MAX_PATH + 1)), L'\0');
    if (GetVolumePathNameW(reinterpret_cast<LPCWSTR>(longForm.utf16()), volumeRoot.data(), DWORD(volumeRoot.size()))) {
        const QString root = withoutExtendedPrefix(QString::fromWCharArray(volumeRoot.data()));
        return GetDriveTypeW(reinterpret_cast<LPCWSTR>(root.utf16())) == DRIVE_REMOTE;
    }
    return GetDriveTypeW(reinterpret_cast<LPCWSTR>(native.utf16())) == DRIVE_REMOTE;
}

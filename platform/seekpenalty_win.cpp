/*
 * Finds the volume that holds the path, opens that volume's device with no access rights, and asks
 * the storage stack for its seek-penalty property. Any step that fails gives no answer.
 */
#include "platform/seekpenalty.h"

#include "platform/longpath.h"

#include <windows.h>
#include <winioctl.h>

#include <string>
#include <vector>

std::optional<bool> hasSeekPenalty(const QString& path)
{
    const QString longForm = win32LongPath(path);
    // The buffer holds at least MAX_PATH + 1 characters, or the path's length plus two when the
    // path is longer, leaving room for a trailing backslash and the terminator.
    std::vector<wchar_t> root(size_t(qMax<qsizetype>(longForm.size() + 2, MAX_PATH + 1)), L'\0');
    if (!GetVolumePathNameW(reinterpret_cast<LPCWSTR>(longForm.utf16()), root.data(), DWORD(root.size())))
        return std::nullopt;
    // The volume's device ("\\?\Volume{…}" without its last backslash) answers
    // for the disks it lies on.
    const QString rootPath = withoutExtendedPrefix(QString::fromWCharArray(root.data()));
    wchar_t volume[MAX_PATH + 1] = {};
    if (!GetVolumeNameForVolumeMountPointW(reinterpret_cast<LPCWSTR>(rootPath.utf16()), volume, MAX_PATH + 1))
        return std::nullopt;
    std::wstring device(volume);
    if (!device.empty() && device.back() == L'\\')
        device.pop_back();
    // Access 0 is enough for a property query, so no administrator rights are needed.
    const HANDLE handle =
        CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = StorageDeviceSeekPenaltyProperty;
    query.QueryType = PropertyStandardQuery;
    DEVICE_SEEK_PENALTY_DESCRIPTOR answer = {};
    DWORD returned = 0;
    const BOOL asked = DeviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &answer,
                                       sizeof(answer), &returned, nullptr);
    CloseHandle(handle);
    // A short answer means the descriptor was not filled.
    if (!asked || returned < sizeof(answer))
        return std::nullopt;
    return answer.IncursSeekPenalty != FALSE;
}

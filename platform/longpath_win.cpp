#include "platform/longpath.h"

#include <QDir>

#include <windows.h>

#include <vector>

QString win32LongPath(const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    if (native.startsWith(QLatin1String("\\\\?\\")) || native.startsWith(QLatin1String("\\\\.\\")))
        return native;
    // GetFullPathNameW works on the text alone and takes long paths; it
    // resolves "." and "..", which the extended form would not.
    const auto* in = reinterpret_cast<LPCWSTR>(native.utf16());
    std::vector<wchar_t> buffer(size_t(native.size()) + MAX_PATH);
    DWORD length = GetFullPathNameW(in, DWORD(buffer.size()), buffer.data(), nullptr);
    if (length >= buffer.size()) {
        buffer.resize(length);
        length = GetFullPathNameW(in, DWORD(buffer.size()), buffer.data(), nullptr);
    }
    if (length == 0 || length >= buffer.size())
        return native;
    return extendedLengthPath(QString::fromWCharArray(buffer.data(), int(length)));
}

/*
 * Reveals a file in Explorer in two tries: first the shell's parse-and-select calls inside a COM
 * apartment, then a detached explorer.exe with /select. The path is first made absolute with
 * GetFullPathNameW. Each failed way logs one warning, and false comes only when the path cannot be
 * made absolute or both ways fail. The parent folder is not used.
 */
#include "platform/reveal.h"

#include <QDir>
#include <QProcess>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

namespace {

constexpr DWORD pathBufferSize = 4096;

// Gives an HRESULT as eight zero-padded hex digits; E_FAIL, for example, gives 80004005.
QString hresultHex(HRESULT result)
{
    return QStringLiteral("%1").arg(quint32(result), 8, 16, QLatin1Char('0'));
}

// Explorer by its full path in the Windows folder (%WINDIR%): a bare
// "explorer.exe" is looked for in the program's own folder first.
QString explorerProgram()
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
    QString windows =
        length > 0 && length < MAX_PATH ? QString::fromWCharArray(folder, int(length)) : qEnvironmentVariable("WINDIR");
    if (windows.isEmpty())
        windows = qEnvironmentVariable("SystemRoot", QStringLiteral("C:\\Windows"));
    if (!windows.endsWith(QLatin1Char('\\')))
        windows += QLatin1Char('\\');
    return windows + QStringLiteral("explorer.exe");
}

} // namespace

bool revealWithShell(const QString& path, const QString& parentFolder, const RevealLog& log)
{
    Q_UNUSED(parentFolder);
    const QString native = QDir::toNativeSeparators(path);
    wchar_t buffer[pathBufferSize] = {};
    const DWORD length = GetFullPathNameW(reinterpret_cast<LPCWSTR>(native.utf16()), pathBufferSize, buffer, nullptr);
    // A length at or above the buffer size is the size the path would need, so the full path did
    // not fit.
    if (length == 0 || length >= pathBufferSize) {
        log(QtWarningMsg, QStringLiteral("GetFullPathNameW failed; opening parent folder"));
        return false;
    }
    const QString fullPath = QString::fromWCharArray(buffer, int(length));

    // Only S_OK and S_FALSE are paired with CoUninitialize below; any other result leaves the
    // thread's apartment as it was, and the shell calls are still tried.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool shown = false;
    PIDLIST_ABSOLUTE items = nullptr;
    SFGAOF attributes = 0;
    const HRESULT parsed = SHParseDisplayName(buffer, nullptr, &items, 0, &attributes);
    if (SUCCEEDED(parsed) && items) {
        const HRESULT opened = SHOpenFolderAndSelectItems(items, 0, nullptr, 0);
        // The item list is freed whether or not the selection worked.
        CoTaskMemFree(items);
        if (SUCCEEDED(opened))
            shown = true;
        else
            log(QtWarningMsg, QStringLiteral("SHOpenFolderAndSelectItems failed: 0x%1").arg(hresultHex(opened)));
    } else {
        log(QtWarningMsg, QStringLiteral("SHParseDisplayName failed: 0x%1").arg(hresultHex(parsed)));
    }
    // S_FALSE means the thread already had this apartment; the count still rose.
    if (init == S_OK || init == S_FALSE)
        CoUninitialize();
    if (shown)
        return true;

    // Explorer parses its own command line: the path goes in quotes, verbatim.
    QProcess explorer;
    explorer.setProgram(explorerProgram());
    explorer.setNativeArguments(QStringLiteral("/select,\"%1\"").arg(fullPath));
    // A started process counts as shown; Explorer's own outcome is not waited for.
    if (explorer.startDetached())
        return true;
    log(QtWarningMsg, QStringLiteral("Shell API + explorer.exe /select both failed; opening parent"));
    return false;
}

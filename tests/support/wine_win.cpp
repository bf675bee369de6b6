/*
 * Detects Wine by looking up its version export in the ntdll module that is already loaded. Both
 * public calls share this lookup, and a null result means the program runs on Windows itself.
 */
#include "tests/support/wine.h"

#include <windows.h>

namespace {

using WineGetVersion = const char* (*)();

WineGetVersion wineGetVersion()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll)
        return nullptr;
    return reinterpret_cast<WineGetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
}

} // namespace

bool runningUnderWine()
{
    return wineGetVersion() != nullptr;
}

QString wineVersion()
{
    const WineGetVersion get = wineGetVersion();
    return get ? QString::fromLatin1(get()) : QString();
}

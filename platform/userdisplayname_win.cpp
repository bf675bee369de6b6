/*
 * Asks Windows for the current user's display name in a 256-unit buffer; empty when that fails.
 */
#include "platform/userdisplayname.h"

#define SECURITY_WIN32
#include <windows.h>
#include <security.h>
#include <secext.h>

QString systemUserDisplayName()
{
    wchar_t buffer[256] = {};
    ULONG size = 256;
    if (GetUserNameExW(NameDisplay, buffer, &size) && size > 0)
        return QString::fromWCharArray(buffer, int(size));
    return QString();
}

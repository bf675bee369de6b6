#include "tests/support/renamehook.h"

// MoveFileExW cannot be stood in for from inside the test program.
bool installRenameHook(RenameHook)
{
    return false;
}

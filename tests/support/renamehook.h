#pragma once

// A way into the renames the program makes through the system's no-replace
// rename, for tests that hold or refuse one. The hook sees each rename's
// source path before the rename runs; it returns 0 to let it go ahead, or an
// error number (EBUSY, ...) with which the rename fails. Null removes it.
// Returns false where the platform lets a test program put nothing in front
// of the system's call; the cases that need a hook skip there.
using RenameHook = int (*)(const char* fromPath);
bool installRenameHook(RenameHook hook);

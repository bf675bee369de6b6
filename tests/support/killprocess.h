#pragma once

class QProcess;

// Ends the running child at once, as a crash would: no clean-up runs in it.
// Returns immediately; the caller waits for the end.
void killAtOnce(QProcess& process);

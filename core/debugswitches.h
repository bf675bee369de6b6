#pragma once

#include <atomic>

// Debug menu switches, written on the GUI thread and polled by workers
// between files, folders and chunks. They last until the program quits.
extern std::atomic<bool> slowModeEnabled;
extern std::atomic<bool> verificationEnabled;

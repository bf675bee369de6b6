/*
 * Slow mode starts off and verification starts on until the Debug menu changes them.
 */
#include "core/debugswitches.h"

std::atomic<bool> slowModeEnabled{false};
std::atomic<bool> verificationEnabled{true};

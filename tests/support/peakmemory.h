#pragma once

#include <QtGlobal>

// The most memory this process has held at once so far (its peak resident
// set), in bytes; 0 when the system will not say.
qint64 peakMemoryBytes();

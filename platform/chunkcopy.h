#pragma once

#include <QString>
#include <QtGlobal>

// Writes one chunk of a copy to the destination descriptor at its current
// position. `data` holds the `length` bytes that lie in the source
// descriptor at `fromOffset`; where the system can copy between the two
// files inside the kernel it does so (far cheaper than writing from user
// memory on some machines), otherwise, or for whatever it left, `data` is
// written. Returns the bytes written, -1 on failure with `error` saying why.
qint64 writeChunk(int fromFd, qint64 fromOffset, int toFd, const char* data, qint64 length, QString* error);

#pragma once

#include <QString>
#include <QtGlobal>

// How much one write call hands the kernel. Single writes above 1 MiB run
// far slower on some kernels (seen on 6.x guests); smaller ones cost more
// calls for nothing (bench/copy_bench).
constexpr qint64 writeSliceBytes = 1024 * 1024;

// Writes `length` bytes from `data` to the descriptor at its current
// position, in slices of at most writeSliceBytes. Returns the bytes written,
// -1 on failure with `error` saying why.
qint64 writeChunk(int toFd, const char* data, qint64 length, QString* error);

#pragma once

#include <QList>

#include "core/mediafile.h"

// A table of plausible scan results for the media table's tests and benchmarks:
// Avid-style clip and file names (a few with accents), a handful of projects,
// bins, codecs, sizes and frame rates, about a third audio, and every status flag
// on a small share of the files, consistent with the record's invariants.
// The same seed gives the same records.
QList<MediaFile> generateMediaFiles(int count, quint32 seed = 1);

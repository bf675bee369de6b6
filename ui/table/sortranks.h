#pragma once

#include <QList>

#include <vector>

#include "core/mediafile.h"

// The media table's column order as a rank per row: row a sorts before row b in
// ascending order exactly when ranks[a] < ranks[b]; rows that compare equal share
// a rank. Computed from keys taken once out of each record, so a sort afterwards
// compares two ints per step. Columns outside 0..12 give every row rank 0.
std::vector<int> columnSortRanks(const QList<MediaFile>& files, int column, bool codecAsRawHex);

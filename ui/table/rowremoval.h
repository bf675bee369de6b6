#pragma once

#include <cstddef>
#include <vector>

// The table's rows after the ones marked in `gone` (one flag per row) are
// removed, for the per-row caches beside the model.

// Each old row's number after the removal; -1 for a row removed.
std::vector<int> rowNumbersAfterRemoval(const std::vector<bool>& gone);

// Drops the entries of the rows removed and keeps the others in their order.
// Entries that are not one a row (another count than `gone` has) are all
// dropped, and false is returned.
template <typename T>
bool dropRemovedRows(std::vector<T>& values, const std::vector<bool>& gone)
{
    if (values.size() != gone.size()) {
        values.clear();
        return false;
    }
    std::size_t kept = 0;
    for (std::size_t row = 0; row < values.size(); ++row) {
        if (!gone[row])
            values[kept++] = values[row];
    }
    values.resize(kept);
    return true;
}

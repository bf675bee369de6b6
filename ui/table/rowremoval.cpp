/*
 * Numbers the kept rows from 0 in order and gives each removed row -1.
 */
#include "ui/table/rowremoval.h"

std::vector<int> rowNumbersAfterRemoval(const std::vector<bool>& gone)
{
    std::vector<int> newRow(gone.size(), -1);
    int next = 0;
    for (std::size_t row = 0; row < gone.size(); ++row) {
        if (!gone[row])
            newRow[row] = next++;
    }
    return newRow;
}

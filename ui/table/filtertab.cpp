/*
 * Lays out the filter tab bar as a table whose row index is the tab index, each row giving a
 * filter category, a label and an optional tooltip. A compile-time check rejects the table unless
 * every category in range appears exactly once and every row has a label.
 */
#include "ui/table/filtertab.h"

// Tab order need not follow category numbers: the fourth tab shows category 4 and the fifth shows
// category 3.
constexpr FilterTab filterTabTable[filterCategoryCount] = {
    {0, "All", nullptr},
    {1, "Video", nullptr},
    {2, "Audio", nullptr},
    {4, "No Project", nullptr},
    {3, "No Reference",
     "No reference in the folder's MDB or PMR databases\n"
     "(msmMMOB.mdb / msmFMID.pmr). Expected in Interplay\n"
     "environments \u2014 the media may still be in use."},
    {5, "No Database",
     "The folder's Avid databases are missing or unreadable,\n"
     "so references could not be checked."},
    {6, "Bad UMID", nullptr},
    {7, "Non-Portable", nullptr},
    {8, "Quarantined", nullptr},
};

namespace {

// Every category has exactly one tab, and every tab a label.
constexpr bool eachCategoryHasOneTab()
{
    for (int category = 0; category < filterCategoryCount; ++category) {
        int tabs = 0;
        for (const FilterTab& row : filterTabTable) {
            if (!row.label || row.category < 0 || row.category >= filterCategoryCount)
                return false;
            tabs += row.category == category ? 1 : 0;
        }
        if (tabs != 1)
            return false;
    }
    return true;
}
static_assert(eachCategoryHasOneTab(), "filterTabTable needs one labelled row per FilterCategory");

} // namespace

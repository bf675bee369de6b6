#pragma once

#include "ui/table/filtercategory.h"

// One row of the filter tab bar; the row index is the tab index.
struct FilterTab
{
    int category;
    const char* label;
    const char* tooltip;
};

extern const FilterTab filterTabTable[filterCategoryCount];

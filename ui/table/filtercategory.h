#pragma once

#include <QList>
#include <QtGlobal>

#include <array>

struct MediaFile;

// The filter tabs' categories. Stored and passed as plain ints (a tab row, the
// proxy's category); values outside 0.._Count - 1 behave as All. A new category
// goes before _Count, with its test in matchesCategory and its row in the tab
// table; everything else follows the count.
enum class FilterCategory : int {
    All = 0,
    Video = 1,
    Audio = 2,
    NoReference = 3,
    NoProject = 4,
    NoDatabase = 5,
    BadUmid = 6,
    NonPortable = 7,
    Quarantined = 8,
    _Count
};

inline constexpr int filterCategoryCount = int(FilterCategory::_Count);

// True for the categories that narrow the table (every one but All); any other
// value shows every row.
constexpr bool narrowsByCategory(int category)
{
    return category > int(FilterCategory::All) && category < filterCategoryCount;
}

// One bit per narrowing category, category c at bit c - 1.
using FilterCategoryBits = quint16;
static_assert(filterCategoryCount - 1 <= int(sizeof(FilterCategoryBits) * 8),
              "FilterCategoryBits needs a bit for every category but All");

constexpr FilterCategoryBits filterCategoryBit(int category)
{
    return narrowsByCategory(category) ? FilterCategoryBits(1u << (category - 1)) : FilterCategoryBits(0);
}

bool matchesCategory(int category, const MediaFile& file);

// Per-category counts over a whole file list, gathered in a single walk over the
// records so the tab bar can be relabelled without one pass per tab.
//   files[c]  number of files for which matchesCategory(c, file) holds
//             (files[0] is every file); index by the category value, not the tab
//   bytes[c]  sum of their sizeBytes (bytes[0] is the size of the whole table)
struct FilterCategoryCounts
{
    std::array<int, filterCategoryCount> files{};
    std::array<qint64, filterCategoryCount> bytes{};
};

FilterCategoryCounts countFilterCategories(const QList<MediaFile>& files);

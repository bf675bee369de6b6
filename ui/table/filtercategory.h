#pragma once

#include <QList>
#include <QtGlobal>

#include <array>

struct MediaFile;

// The filter tabs' categories. Stored and passed as plain ints (a tab row, the
// proxy's category); values outside 0..8 behave as All.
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
};

inline constexpr int filterCategoryCount = 9;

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

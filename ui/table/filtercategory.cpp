/*
 * Tests a file against one filter category and tallies files and bytes for every category in a
 * single pass over a list.
 */
#include "ui/table/filtercategory.h"

#include "core/mediafile.h"

bool matchesCategory(int category, const MediaFile& file)
{
    switch (FilterCategory(category)) {
    case FilterCategory::Video:
        return file.kind == MediaFile::Video;
    case FilterCategory::Audio:
        return file.kind == MediaFile::Audio;
    case FilterCategory::NoReference:
        return file.noReference;
    case FilterCategory::NoProject:
        return file.noProject;
    case FilterCategory::NoDatabase:
        // Only files whose databases were not read and that have no match still pending count
        // here.
        return file.dbStatus != MediaFile::DatabasesRead && !file.matchPending;
    case FilterCategory::BadUmid:
        return file.badUmid;
    case FilterCategory::NonPortable:
        return file.nonPortable;
    case FilterCategory::Quarantined:
        return file.inQuarantine;
    // All, _Count and any int outside the enum fall through to true, so every file matches them.
    case FilterCategory::All:
    case FilterCategory::_Count:
        break;
    }
    return true;
}

FilterCategoryCounts countFilterCategories(const QList<MediaFile>& files)
{
    FilterCategoryCounts counts;
    for (const MediaFile& f : files) {
        // A file counts in each category it matches, so files[0] equals the list size and the
        // other counts may together exceed it.
        for (int c = 0; c < filterCategoryCount; ++c) {
            if (matchesCategory(c, f)) {
                ++counts.files[c];
                counts.bytes[c] += f.sizeBytes;
            }
        }
    }
    return counts;
}

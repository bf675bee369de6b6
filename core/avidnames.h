#pragma once

#include <QLatin1StringView>
#include <QString>

// The names Avid Media Composer gives its media folders and folder databases.

// Every volume's media tree: "Avid MediaFiles/MXF", numbered folders below.
inline constexpr QLatin1StringView avidMediaFilesFolderName("Avid MediaFiles");
inline constexpr QLatin1StringView mxfFolderName("MXF");
// The older tree of OMF media, scanned like an MXF folder.
inline constexpr QLatin1StringView omfiMediaFilesFolderName("OMFI MediaFiles");
// Where Avid puts media it will not use; never a numbered folder.
inline constexpr QLatin1StringView quarantineFolderName("Quarantined Files");

// The two databases of a media folder: the mobs (clip names, bins, source
// files) and the file index (file names to file mobs, master mobs, projects).
inline constexpr QLatin1StringView mobDatabaseName("msmMMOB.mdb");
inline constexpr QLatin1StringView fileDatabaseName("msmFMID.pmr");

// "Avid MediaFiles/MXF": where the numbered folders lie below a volume's root.
inline QString avidMxfTree()
{
    return QString(avidMediaFilesFolderName) + QLatin1Char('/') + mxfFolderName;
}

// Avid slows down once a media folder holds this many files; the rebalance
// keeps every folder below it.
inline constexpr int avidFolderFileLimit = 5000;
// From here on a folder is getting full: the scan lists folders above it,
// a rebalance preview shows folders at it in orange.
inline constexpr int folderNearlyFullCount = 4500;

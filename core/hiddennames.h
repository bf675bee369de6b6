#pragma once

#include <QLatin1StringView>
#include <QString>

// The names of the files and folders the program makes itself beside the
// user's media. Recovery finds its own leftovers by these names (and then
// checks them by identity); the scan cuts the parking and probe markers off
// a name before it judges it (scan/medianames.h). The journal folder's write
// probe is platform/writeprobe.h's writeProbeMarker.

// Hidden names beside a destination: the destination's name, the marker and
// a UUID. An existing file set aside before a copy or a move replaces it:
inline constexpr QLatin1StringView copyReplaceMarker(".__copyreplace_");
inline constexpr QLatin1StringView moveReplaceMarker(".__movereplace_");
// The name a copy is written under until it is verified and placed.
inline constexpr QLatin1StringView copyTempMarker(".__copytemp_");
// The name recovery renames a file through on its way back.
inline constexpr QLatin1StringView recoveryMarker(".__recovery_");

// A rebalance's pre-flight test rename: the source's name, this marker and
// the run's UUID.
inline constexpr QLatin1StringView rebalanceProbeMarker(".__rebalprobe_");

// The file a delete puts in the system trash to learn whether the trash
// keeps track of files on that volume; named after the run's journal id.
inline constexpr QLatin1StringView trashProbePrefix(".ch_trashprobe_");
inline QString trashProbePath(const QString& folder, const QString& id)
{
    return folder + QLatin1Char('/') + trashProbePrefix + id + QLatin1StringView(".tmp");
}

// The program's own trash at a volume's root, for files the system trash
// would lose track of.
inline constexpr QLatin1StringView ownTrashFolderName("_ClipHarbour_Trash");

#pragma once

#include <QString>

// Renames `from` to `to` on the same volume. Never copies data and never
// replaces a file that exists at `to`. On failure `error` (may be null) says
// why; a rename across volumes fails, and the caller decides whether to copy.
// On Windows a rename refused because another program holds the file for a
// moment (a sharing or lock violation) is tried again for about 2 s.
bool renameNoReplace(const QString& from, const QString& to, QString* error = nullptr);

// Where the file system has neither a no-replace rename nor hard links, the
// rename first claims `to` with an exclusive create of a file holding this
// head, a UUID, " for " and the file name of `from`, one line; the rename then
// replaces that claim. A process killed in between leaves the claim.
inline constexpr char PlacementClaimHead[] = "ClipHarbour placement claim ";

// Removes the file at `path` when it is such a claim, left by a rename of a
// file named like `from`. True when one was removed.
bool removePlacementClaim(const QString& path, const QString& from);

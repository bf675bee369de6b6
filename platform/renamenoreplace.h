#pragma once

#include <QString>

// Renames `from` to `to` on the same volume. Never copies data and never
// replaces a file that exists at `to`. On failure `error` (may be null) says
// why; a rename across volumes fails, and the caller decides whether to copy.
// On Windows a rename refused because another program holds the file for a
// moment (a sharing or lock violation) is tried again for about 2 s.
bool renameNoReplace(const QString& from, const QString& to, QString* error = nullptr);

// Where the file system has neither a no-replace rename nor hard links, the
// rename first takes `to` with a placeholder, made by an exclusive create and
// holding this head, a UUID, " for " and the file name of `from`, one line;
// the rename then replaces that placeholder. A process killed in between
// leaves the placeholder.
inline constexpr char renamePlaceholderHead[] = "ClipHarbour rename placeholder ";

// Removes the file at `path` when it is such a placeholder, left by a rename of a
// file named like `from`. True when one was removed.
bool removeRenamePlaceholder(const QString& path, const QString& from);

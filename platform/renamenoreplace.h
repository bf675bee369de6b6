#pragma once

#include <QString>

// Renames `from` to `to` on the same volume. Never copies data and never
// replaces a file that exists at `to`. On failure `error` (may be null) says
// why; a rename across volumes fails, and the caller decides whether to copy.
// On Windows a rename refused because another program holds the file for a
// moment (a sharing or lock violation) is tried again for about 2 s.
bool renameNoReplace(const QString& from, const QString& to, QString* error = nullptr);

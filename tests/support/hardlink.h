#pragma once

#include <QString>

// Gives the file at `existing` a second name `link` on the same volume; both
// name one file, so it outlives the removal of either. False on failure.
bool makeHardLink(const QString& existing, const QString& link);

#pragma once

#include <QStringList>

// The machine-wide folders, outside any user's own, in which Avid Media
// Composer keeps local media here, in the order they are looked at.
QStringList publicAvidFolders();

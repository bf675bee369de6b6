#pragma once

#include <QString>

// Why `folderPath` cannot be opened for listing, in the system's words; empty
// when it can. A listing that comes back empty is an empty folder only when
// this is empty too.
QString folderListingError(const QString& folderPath);

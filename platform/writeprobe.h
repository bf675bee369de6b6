#pragma once

#include <QString>
#include <QStringView>

// The start of the name of the hidden file that shows whether a folder takes
// new files; the rest of the name is random.
inline constexpr QStringView writeProbeMarker = u".write-probe-";

// Why no new file can be written in `folder`, in the system's words; empty
// when one can. Creates a probe file there, writes one byte to the disk and
// removes the probe again (only that file, by its identity).
QString folderWriteError(const QString& folder);

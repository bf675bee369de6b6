#pragma once

#include <QString>

#include "core/mediafile.h"

// A record of clip `clip` as a scan of the volume "vol" at "/media/vol"
// lists it, in folder 1, with mob id "mob-" + clip; no file stands behind it.
MediaFile media(const QString& clip, const QString& project = QStringLiteral("Alpha"), int kind = 0, qint64 size = 1000,
                const QString& master = QString());

// A record of the real file at `path` in Avid folder `folder`, with its
// size on the disk.
MediaFile mediaFile(const QString& path, const QString& folder = QStringLiteral("1"));
